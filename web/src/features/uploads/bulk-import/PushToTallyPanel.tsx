// Where the batch's vouchers stand after a push to Tally: how many still wait for their Tally id
// to be read back, how many Tally acknowledged but never saved (released here for a fresh push),
// and how many the cloud has not accepted yet; with "Retry linking" to read the ids back now.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { PushLinkStatus } from '../../../shared/lib/uploadsRecords';
import { useActiveCompany } from '../../../shared/session/companies';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';

/** How often the counts are read again while the linking moves on. */
export const LINK_POLL_MS = 2000;

const vouchers = (n: number) => (n === 1 ? '1 voucher' : `${n} vouchers`);

export function PushToTallyPanel({ batchId, recordIds }: { batchId: string; recordIds: string[] }) {
  const companyId = useActiveCompany().data?.id ?? null;
  const queryClient = useQueryClient();
  const key = ['bulk-import-links', companyId, batchId, recordIds.join(',')];
  const status = useQuery({
    queryKey: key,
    queryFn: () => ipc.uploadsLinkStatus(recordIds),
    enabled: recordIds.length > 0,
    retry: false,
    // Read again while anything moves on its own: a sweep runs, links wait for it, the cloud is
    // still to accept a registration. What Tally never saved waits for the user.
    refetchInterval: (q) => {
      const d = q.state.data;
      return d && (d.resolving || d.pending > 0 || d.unregistered > 0) ? LINK_POLL_MS : false;
    },
  });
  const [busy, setBusy] = useState<'retry' | 'release' | null>(null);
  const [said, setSaid] = useState<{ text: string; tone: 'info' | 'error' } | null>(null);
  if (recordIds.length === 0) return null;

  const retry = async () => {
    setBusy('retry');
    setSaid(null);
    try {
      const answer = await ipc.uploadsLinkRetry();
      // The answer counts every link of the company: only whether the sweep is under way is
      // taken from it; the batch's own counts are read again.
      queryClient.setQueryData<PushLinkStatus>(key, (old) => old && { ...old, resolving: answer.resolving });
      await queryClient.invalidateQueries({ queryKey: key });
    } catch (e) {
      setSaid({ text: describeError(e).message, tone: 'error' });
    } finally {
      setBusy(null);
    }
  };
  const release = async () => {
    setBusy('release');
    setSaid(null);
    try {
      const released = await ipc.uploadsReleaseUnsaved(recordIds);
      setSaid({
        text:
          released.length === 0
            ? 'Nothing was released: Quorvane could not be told. Try again.'
            : `${vouchers(released.length)} released. Send to Tally again to post ${released.length === 1 ? 'it' : 'them'} afresh.`,
        tone: released.length === 0 ? 'error' : 'info',
      });
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: key }),
        queryClient.invalidateQueries({ queryKey: ['uploads-pushed'] }),
        queryClient.invalidateQueries({ queryKey: ['bulk-import-presence'] }),
      ]);
    } catch (e) {
      setSaid({ text: describeError(e).message, tone: 'error' });
    } finally {
      setBusy(null);
    }
  };

  const s: PushLinkStatus | undefined = status.data;
  const settled = s && !s.resolving && s.pending === 0 && s.needs_push === 0 && s.unregistered === 0;
  return (
    <div aria-label="Linking with Tally" role="group" className="flex flex-col gap-1.5 border-t border-border pt-2">
      <h3 className="font-semibold text-qx-navy">Linking with Tally</h3>
      {status.isError && <p>{describeError(status.error).message}</p>}
      {s && (
        <ul aria-label="Link status" className="flex flex-col gap-0.5">
          {s.resolving && <li>Reading the vouchers’ ids back from Tally…</li>}
          {s.pending > 0 && <li>{s.pending === 1 ? '1 voucher waits' : `${s.pending} vouchers wait`} to be linked to Tally.</li>}
          {s.needs_push > 0 && (
            <li>{s.needs_push === 1 ? '1 voucher was' : `${s.needs_push} vouchers were`} acknowledged by Tally but never saved.</li>
          )}
          {s.unregistered > 0 && (
            <li>
              {s.unregistered === 1
                ? '1 voucher is in Tally, and Quorvane has not accepted it yet.'
                : `${s.unregistered} vouchers are in Tally, and Quorvane has not accepted them yet.`}
            </li>
          )}
          {settled && <li>Every voucher sent from this computer is linked.</li>}
        </ul>
      )}
      <div className="flex items-center gap-2">
        <Button variant="secondary" size="sm" loading={busy === 'retry'} disabled={busy != null} onClick={() => void retry()}>
          Retry linking
        </Button>
        {s && s.needs_push > 0 && (
          <Button variant="secondary" size="sm" loading={busy === 'release'} disabled={busy != null} onClick={() => void release()}>
            Release {s.needs_push === 1 ? 'it' : `the ${s.needs_push}`} for a fresh push
          </Button>
        )}
      </div>
      {said && <InlineAlert tone={said.tone} message={said.text} onDismiss={() => setSaid(null)} />}
    </div>
  );
}
