// The delete of one upload from the list. A booked one shows what its undo takes back (the
// cloud's preview) and whether Tally holds its voucher, by Tally's own answer when Tally is ready;
// the steps run in order and the first that fails stops the rest, with its words.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { remoteIdOf } from '../../../shared/tally/postingPipeline';
import { useTallyState } from '../../../shared/tally/tallyState';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Dialog } from '../../../shared/ui/overlays';
import { PreviewFacts } from './UndoDialog';
import {
  DELETE_STEP_WORDS,
  deleteUploadWorkflow,
  readUndoPreview,
  undoPostWorkflow,
  type DeleteStep,
  type UploadTarget,
} from './undoWorkflow';

export function DeleteDialog({
  target,
  onClose,
  onDeleted,
}: {
  target: UploadTarget;
  onClose: () => void;
  onDeleted: (words: string) => void;
}) {
  const tally = useTallyState();
  const booked = target.kind != null && target.recordId != null;
  const [step, setStep] = useState<DeleteStep | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const preview = useQuery({
    queryKey: ['uploads', 'undo-preview', target.uploadId],
    queryFn: async () => readUndoPreview(await ipc.uploadsUndoPreview(String(target.uploadId))),
    enabled: booked,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  // Tally's own answer: the cloud's flag trails a post until its registration is read back.
  const present = useQuery({
    queryKey: ['uploads', 'delete-in-tally', target.uploadId],
    enabled: booked && tally.ready,
    retry: false,
    staleTime: 0,
    gcTime: 0,
    queryFn: async () => {
      const remote = remoteIdOf(target.kind!, target.recordId!);
      return (await ipc.uploadsTallyPresentRemote([remote])).includes(remote);
    },
  });
  const inTally = target.inTally || present.data === true;
  const run = async () => {
    setProblem(null);
    const out = await deleteUploadWorkflow({ ...target, inTally }, setStep, preview.data ?? null);
    setStep(null);
    if (out.ok) onDeleted(out.message);
    else setProblem(out.message);
  };
  // Only the post undone: out of Tally, the invoice back to be fixed and posted again.
  const [undoingPost, setUndoingPost] = useState(false);
  const undoPost = async () => {
    if (!preview.data) return;
    setProblem(null);
    setUndoingPost(true);
    const out = await undoPostWorkflow({ ...target, inTally }, preview.data);
    setUndoingPost(false);
    if (out.ok) onDeleted(out.message);
    else setProblem(out.message);
  };
  const busy = step != null || undoingPost;
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      title="Delete this upload?"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Keep it
          </Button>
          {booked && inTally && (
            <Button variant="secondary" loading={undoingPost} disabled={busy || !preview.data} onClick={() => void undoPost()}>
              Undo the post only
            </Button>
          )}
          <Button variant="danger" loading={step != null} disabled={busy || (booked && !preview.data)} onClick={() => void run()}>
            Delete the upload
          </Button>
        </>
      }
    >
      <p className="text-body-sm">
        {booked ? `${target.name} is booked. Its invoice is deleted with it.` : `${target.name} is deleted. Nothing was booked from it.`}
      </p>
      {booked && (
        <div className="mt-2">
          {preview.isPending ? (
            <LoadingRegion label="Reading what the booking holds">
              <SkeletonText lines={2} />
            </LoadingRegion>
          ) : preview.isError ? (
            <InlineAlert message={`What the booking holds could not be read: ${describeError(preview.error).message}`} />
          ) : (
            <PreviewFacts preview={preview.data} inTally={inTally} deleting />
          )}
        </div>
      )}
      {step && (
        <p role="status" className="mt-2 text-body-sm text-ink-muted">
          {DELETE_STEP_WORDS[step]}…
        </p>
      )}
      {problem && (
        <div className="mt-2">
          <InlineAlert message={problem} />
        </div>
      )}
    </Dialog>
  );
}
