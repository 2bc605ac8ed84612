// The push-request runner's driver, mounted once with the company workspace: it reports the
// conditions (company, Tally ready, queued count) to the runner, and asks the person before a
// request that takes a voucher out of Tally and posts it again.
import { useEffect } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { useActiveCompany } from '../../shared/session/companies';
import {
  answerConfirmation,
  requestLabel,
  updateRequestRunner,
  useQueuedPushRequests,
  useRequestRunner,
} from '../../shared/tally/pushRequests';
import { useTallyState } from '../../shared/tally/tallyState';

export function PushRequestDriver() {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  const ready = useTallyState().ready;
  const queued = useQueuedPushRequests(companyId);
  const count = queued.data?.length ?? null;
  const answeredAt = queued.dataUpdatedAt;
  useEffect(() => {
    updateRequestRunner({ qc, companyId, tallyReady: ready, queued: count });
  }, [qc, companyId, ready, count, answeredAt]);
  const confirm = useRequestRunner((s) => s.confirm);
  if (!confirm) return null;
  // Every text here comes from the cloud; it is rendered as text, never as markup.
  return (
    <Dialog
      open
      onClose={() => answerConfirmation(false)}
      title={requestLabel(confirm.request.action)}
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => answerConfirmation(false)}>
            Not now
          </Button>
          <Button variant="danger" onClick={() => answerConfirmation(true)}>
            Delete and post again
          </Button>
        </div>
      }
    >
      <p className="text-body-sm">{confirm.words}</p>
    </Dialog>
  );
}
