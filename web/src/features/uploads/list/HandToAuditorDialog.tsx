// A spreadsheet the cloud sorted as a bulk import or a bank statement can go to the auditor as a
// workbook instead; once the cloud takes it, the file's auditor chat opens.
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';
import { Dialog } from '../../../shared/ui/overlays';

const SPREADSHEET = /\.(xlsx|xlsm|xls|ods|csv|tsv)$/i;
const HANDED_TYPES = new Set(['bulk_invoices', 'bulk_journals', 'bank_details']);

/** Whether the list offers the hand to the auditor: a spreadsheet sorted as a bulk import or a
 *  statement, not with the auditor already and not booked. */
export function canHandToAuditor(row: VaspUploadRow): boolean {
  return (
    HANDED_TYPES.has(row.upload_type ?? '') &&
    SPREADSHEET.test(row.name ?? '') &&
    row.status !== 'with_auditor' &&
    row.document_intent !== 'workbook' &&
    row.review_status !== 'approved'
  );
}

export function HandToAuditorDialog({
  row,
  onClose,
  onHanded,
}: {
  row: VaspUploadRow;
  onClose: () => void;
  onHanded: (row: VaspUploadRow) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const hand = async () => {
    setBusy(true);
    setProblem(null);
    try {
      await ipc.uploadsHandToAuditor(String(row.id));
      onHanded(row);
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      title="Hand this file to the auditor?"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Keep it here
          </Button>
          <Button variant="primary" loading={busy} onClick={() => void hand()}>
            Hand to the auditor
          </Button>
        </>
      }
    >
      <p className="text-body-sm">
        {row.name || 'The file'} is worked through with VaspAuditor as a workbook instead of being imported here. The auditor cannot take it
        once anything from it is in the books.
      </p>
      {problem && (
        <div className="mt-2">
          <InlineAlert message={problem} />
        </div>
      )}
    </Dialog>
  );
}
