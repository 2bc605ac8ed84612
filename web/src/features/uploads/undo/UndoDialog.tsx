// The undo of a booking: the cloud's preview says what goes back (the record, its payments, the
// entries, a locked period), then the undo runs with Tally's side first.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { rupees } from '../../../shared/lib/format';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Dialog } from '../../../shared/ui/overlays';
import { readUndoPreview, undoWithTally, type Outcome, type UndoPreview, type UploadTarget } from './undoWorkflow';

export function PreviewFacts({ preview, inTally, deleting = false }: { preview: UndoPreview; inTally: boolean; deleting?: boolean }) {
  const rec = preview.record;
  return (
    <div className="flex flex-col gap-2 text-body-sm">
      {rec && (
        <p>
          {rec.number ? `${rec.number}` : 'The booked record'}
          {rec.total ? ` for ${rupees(rec.total)}` : ''} {deleting ? 'is deleted.' : 'goes back to review.'}
        </p>
      )}
      {preview.payments.length > 0 && (
        <div>
          <p>
            {preview.payments.length === 1
              ? 'Its payment is taken back too:'
              : `Its ${preview.payments.length} payments are taken back too:`}
          </p>
          <ul className="ml-4 list-disc">
            {preview.payments.map((p) => (
              <li key={p.id}>
                {p.number || `Payment ${p.id}`}
                {p.amount ? `, ${rupees(p.amount)}` : ''}
                {p.mode ? ` (${p.mode})` : ''}
              </li>
            ))}
          </ul>
        </div>
      )}
      {preview.ledger === 'reverse' && <p>The period is locked, so reversing entries are posted instead of removing the old ones.</p>}
      {preview.ledger === 'remove' && <p>Its entries are taken out of the books.</p>}
      {preview.replacedFile && <p>The file it replaced comes back.</p>}
      {inTally && (
        <p className="font-semibold text-qx-navy">
          {preview.payments.length
            ? 'Its payments and then its voucher are taken out of Tally first.'
            : 'Its voucher is taken out of Tally first.'}
        </p>
      )}
    </div>
  );
}

export function UndoDialog({
  open,
  target,
  onClose,
  onDone,
}: {
  open: boolean;
  target: UploadTarget;
  onClose: () => void;
  /** After an undo that ran, whether it went through or stopped. */
  onDone: (out: Outcome) => void;
}) {
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // A closed dialog forgets what went wrong last time.
  useEffect(() => {
    if (!open) setProblem(null);
  }, [open]);
  const preview = useQuery({
    queryKey: ['uploads', 'undo-preview', target.uploadId],
    queryFn: async () => readUndoPreview(await ipc.uploadsUndoPreview(String(target.uploadId))),
    enabled: open,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  const run = async () => {
    if (!preview.data) return;
    setBusy(true);
    setProblem(null);
    const out = await undoWithTally(target, note, preview.data);
    setBusy(false);
    if (!out.ok) setProblem(out.message);
    onDone(out);
  };
  const close = () => {
    setProblem(null);
    onClose();
  };
  return (
    <Dialog
      open={open}
      onClose={close}
      busy={busy}
      title="Undo this booking?"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={close}>
            Keep it
          </Button>
          <Button variant="danger" loading={busy} disabled={!preview.data} onClick={() => void run()}>
            Undo booking
          </Button>
        </>
      }
    >
      {preview.isPending ? (
        <LoadingRegion label="Reading what the undo takes back">
          <SkeletonText lines={2} />
        </LoadingRegion>
      ) : preview.isError ? (
        <InlineAlert message={`What the undo takes back could not be read: ${describeError(preview.error).message}`} />
      ) : (
        <PreviewFacts preview={preview.data} inTally={target.inTally} />
      )}
      <label className="mt-3 flex flex-col gap-1 text-body-sm">
        <span className="font-semibold text-qx-navy">Note (optional)</span>
        <textarea
          className="rounded-control border border-border px-2 py-1"
          rows={2}
          value={note}
          disabled={busy}
          onChange={(e) => setNote(e.target.value)}
        />
      </label>
      {problem && (
        <div className="mt-2">
          <InlineAlert message={problem} />
        </div>
      )}
    </Dialog>
  );
}
