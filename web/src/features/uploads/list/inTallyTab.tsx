// The In Tally tab: whether Tally still holds each voucher of the page, by Tally's own Day Book
// (the invoices by their ids, the notes by their REMOTEIDs, in one read kept for a minute and not
// retried), and what a person does about one: look at it as Tally holds it, take it out of
// Tally, or, for a voucher Tally no longer has, leave it out, post it again or record that it
// was removed. A check that could not run calls no voucher missing.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import type { VaspUploadRow } from '../../../shared/lib/uploadsRecords';
import { DOCUMENT_KINDS, remoteIdOf } from '../../../shared/tally/postingPipeline';
import { Button } from '../../../shared/ui/controls';
import { manualPostSummary, postTicked } from '../autopost/manualPost';
import { pushedKeys, targetOfRow } from '../undo/undoWorkflow';

export const PRESENCE_FRESH_MS = 60_000;

interface Booked {
  kind: NonNullable<ReturnType<typeof targetOfRow>['kind']>;
  recordId: string;
  remote: string;
}

export function bookedOf(row: VaspUploadRow): Booked | null {
  const t = targetOfRow(row);
  if (!t.kind || !t.recordId) return null;
  return { kind: t.kind, recordId: t.recordId, remote: remoteIdOf(t.kind, t.recordId) };
}

/** The REMOTEIDs of the page's vouchers that Tally holds now. */
export async function presentInTally(rows: VaspUploadRow[]): Promise<Set<string>> {
  const booked = rows.map(bookedOf).filter((b): b is Booked => b != null);
  const invoices = booked.filter((b) => !DOCUMENT_KINDS[b.kind].note);
  const notes = booked.filter((b) => DOCUMENT_KINDS[b.kind].note);
  const [ids, remotes] = await Promise.all([
    invoices.length ? ipc.uploadsTallyPresent(invoices.map((b) => Number(b.recordId))) : Promise.resolve([] as number[]),
    notes.length ? ipc.uploadsTallyPresentRemote(notes.map((b) => b.remote)) : Promise.resolve([] as string[]),
  ]);
  const held = new Set(remotes);
  const heldIds = new Set(ids.map(String));
  for (const b of invoices) if (heldIds.has(b.recordId)) held.add(b.remote);
  return held;
}

export function useTallyPresence(companyId: number | null, rows: VaspUploadRow[], enabled: boolean) {
  const remotes = rows
    .map(bookedOf)
    .filter((b) => b != null)
    .map((b) => b.remote);
  return useQuery({
    queryKey: ['uploads', companyId, 'tally-present', remotes],
    queryFn: () => presentInTally(rows),
    enabled: enabled && companyId != null && remotes.length > 0,
    staleTime: PRESENCE_FRESH_MS,
    retry: false,
  });
}

const LEFT_OUT = 'Left out of Tally on the desktop';
const POST_AGAIN = 'Deleted in Tally; posted again from the desktop';
const REMOVED_THERE = 'Deleted in Tally';
const NOT_TOLD = 'The voucher was removed from Tally, but Quorvane could not be told: ';

/** The row's answer and actions in the In Tally tab. */
export function InTallyCell({
  companyId,
  row,
  present,
  onView,
}: {
  companyId: number;
  row: VaspUploadRow;
  /** Tally's answer for this voucher; none when it is not known. */
  present: boolean | null;
  onView: () => void;
}) {
  const qc = useQueryClient();
  const [busy, setBusy] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  // Taken out of Tally while the cloud could not be told: the next removal only tells it.
  const [removedUntold, setRemovedUntold] = useState(false);
  const b = bookedOf(row);
  if (!b) return null;
  const name = row.name || 'Untitled';
  const reread = () => qc.invalidateQueries({ queryKey: ['uploads', companyId] });

  const unlink = async (reason: string) => ipc.uploadsTallyUnlink(b.kind, b.recordId, pushedKeys(b.kind, b.recordId), reason);
  const act = async (label: string, work: () => Promise<string | null>) => {
    setBusy(label);
    setProblem(null);
    try {
      const words = await work();
      if (words) toast.success(words);
    } catch (e) {
      setProblem(e instanceof Error && e.message.startsWith(NOT_TOLD) ? e.message : describeError(e).message);
    } finally {
      setBusy(null);
      void reread();
    }
  };
  const tellRemoved = async (reason: string) => {
    try {
      await unlink(reason);
    } catch (e) {
      throw new Error(NOT_TOLD + describeError(e).message);
    }
    setRemovedUntold(false);
  };
  const removeFromTally = () =>
    act('remove', async () => {
      if (removedUntold || present === false) {
        await tellRemoved(REMOVED_THERE);
        return 'Recorded as out of Tally.';
      }
      try {
        await ipc.uploadsDeletePosted(b.kind, b.recordId, { revertCloud: false });
      } catch (e) {
        // What Tally holds now decides what the words say.
        const held = await ipc.uploadsTallyPresentRemote([b.remote]).then(
          (r) => r.includes(b.remote),
          () => null,
        );
        if (held === false) {
          setRemovedUntold(true);
          throw new Error(NOT_TOLD + describeError(e).message);
        }
        throw e;
      }
      return 'Taken out of Tally.';
    });
  const leaveOut = () =>
    act('leave', async () => {
      await tellRemoved(LEFT_OUT);
      return 'Left out of Tally.';
    });
  const postAgain = () =>
    act('post', async () => {
      await tellRemoved(POST_AGAIN);
      const r = await postTicked(companyId, [row]);
      if (r.posted === 0) throw new Error(r.problems[0] ?? manualPostSummary(r));
      return manualPostSummary(r);
    });

  const state = removedUntold ? 'Out of Tally' : present === true ? 'Yes' : present === false ? 'No longer in Tally' : 'Not known';
  return (
    <div className="flex flex-col gap-1">
      <div className="flex flex-wrap items-center gap-2">
        <span className={present === false ? 'font-semibold text-qx-ink-warning' : 'text-qx-navy'}>{state}</span>
        {present === true && !removedUntold && (
          <>
            <Button variant="ghost" size="sm" aria-label={`View Tally voucher of ${name}`} disabled={busy != null} onClick={onView}>
              View Tally voucher
            </Button>
            <Button
              variant="secondary"
              size="sm"
              aria-label={`Remove from Tally: ${name}`}
              loading={busy === 'remove'}
              disabled={busy != null}
              onClick={() => void removeFromTally()}
            >
              Remove from Tally
            </Button>
          </>
        )}
        {(present === false || removedUntold) && (
          <>
            {!removedUntold && (
              <>
                <Button
                  variant="ghost"
                  size="sm"
                  aria-label={`Leave out: ${name}`}
                  loading={busy === 'leave'}
                  disabled={busy != null}
                  onClick={() => void leaveOut()}
                >
                  Leave out
                </Button>
                <Button
                  variant="secondary"
                  size="sm"
                  aria-label={`Post again: ${name}`}
                  loading={busy === 'post'}
                  disabled={busy != null}
                  onClick={() => void postAgain()}
                >
                  Post again
                </Button>
              </>
            )}
            <Button
              variant="secondary"
              size="sm"
              aria-label={`Remove from Tally: ${name}`}
              loading={busy === 'remove'}
              disabled={busy != null}
              onClick={() => void removeFromTally()}
            >
              Remove from Tally
            </Button>
          </>
        )}
      </div>
      {problem && (
        <p role="alert" className="text-caption text-qx-ink-error">
          {problem}
        </p>
      )}
    </div>
  );
}
