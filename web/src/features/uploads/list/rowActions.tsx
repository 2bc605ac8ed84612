// A row's own actions in the uploads list: Retry for a file the cloud could not read, the hand
// to the auditor for a spreadsheet, the link to the upload's page in the web app, and Delete.
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { getVaspUploadTargetPath } from '../../../shared/lib/domain';
import { describeError } from '../../../shared/lib/ipc';
import { WEB_APP_URL, openExternal } from '../../../shared/lib/links';
import { toast } from '../../../shared/lib/toast';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { Button } from '../../../shared/ui/controls';
import { canHandToAuditor } from './HandToAuditorDialog';

/** The upload's page in the web app, or none when it has nowhere to go there. */
export function webLinkOf(row: VaspUploadRow & { resource_slug?: string | null }, companySlug: string | null | undefined): string | null {
  const path = getVaspUploadTargetPath(row);
  if (!path || !companySlug) return null;
  return `${WEB_APP_URL}/${companySlug}${path}`;
}

export function RowActions({
  row,
  companySlug,
  onChanged,
  onHand,
  onDelete,
}: {
  row: VaspUploadRow;
  companySlug: string | null | undefined;
  onChanged: () => void;
  onHand: (row: VaspUploadRow) => void;
  onDelete: (row: VaspUploadRow) => void;
}) {
  const [retrying, setRetrying] = useState(false);
  const name = row.name || 'Untitled';
  const web = webLinkOf(row, companySlug);
  const retry = async () => {
    setRetrying(true);
    try {
      await ipc.uploadsRetry(String(row.id));
      toast.success('Parsing restarted');
    } catch (e) {
      toast.error(describeError(e).message);
    } finally {
      setRetrying(false);
      onChanged();
    }
  };
  return (
    <div className="flex flex-wrap justify-end gap-1">
      {row.status === 'failed' && (
        <Button variant="secondary" size="sm" aria-label={`Retry ${name}`} loading={retrying} onClick={() => void retry()}>
          Retry
        </Button>
      )}
      {canHandToAuditor(row) && (
        <Button variant="ghost" size="sm" aria-label={`Hand to the auditor: ${name}`} onClick={() => onHand(row)}>
          Hand to the auditor
        </Button>
      )}
      {web && (
        <Button
          variant="ghost"
          size="sm"
          aria-label={`Web app: ${name}`}
          onClick={() =>
            void openExternal(web).then((opened) => {
              if (!opened) toast.error('The web app could not be opened.');
            })
          }
        >
          Web app
        </Button>
      )}
      <Button variant="ghost" size="sm" aria-label={`Delete ${name}`} onClick={() => onDelete(row)}>
        Delete
      </Button>
    </div>
  );
}
