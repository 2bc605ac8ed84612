// The Sync page: starts, pauses, resumes, cancels and retries a push and shows its progress;
// with a past run open, that run read-only (or with a retry when it is the latest and failed).
import { useRef, useState } from 'react';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import type { PushSnapshot } from '../../shared/lib/tallyRecords';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { PageHeader } from '../../shared/ui/pageHeader';
import { useTallyUi } from '../../shared/session/views';
import { PushProgress } from './PushProgress';
import { useCompanyWebBase, useElapsedSince, usePush, usePushSession, useSyncHistory, useSyncSkips } from './pushData';
import { controlBy, formatDuration, heldLine, secondsBetween, skipsLine } from './syncWords';
import { dateTime } from '../../shared/lib/format';

const finishingWords = (sent: number) =>
  sent > 0 ? `${sent} ${sent === 1 ? 'batch already sent is finishing.' : 'batches already sent are finishing.'}` : null;

/** The subtitle of the live Sync page. */
export function syncSubtitle(s: PushSnapshot | null, starting: boolean, elapsed: number | null): string {
  const running = s?.state === 'running';
  const cancelling = running && !!s?.cancelled;
  const paused = running && !cancelling && !!s?.paused;
  const fin = finishingWords(s?.sent_batches ?? 0);
  if (cancelling) return `Cancelling. ${fin ?? 'Finishing up.'}`;
  if (paused) return `Paused${controlBy(s?.paused)}. ${fin ?? 'Nothing more is sent until you resume.'}`;
  if (running || starting)
    return `Syncing from Tally — masters first, then vouchers.${elapsed != null ? ` · ${formatDuration(elapsed)}` : ''}`;
  if (s?.last_synced_at) {
    const took = s.state === 'done' || s.state === 'done_with_errors' ? secondsBetween(s.started_at, s.finished_at) : null;
    return `Last synced ${dateTime(s.last_synced_at, '')}${took != null ? ` · took ${formatDuration(took)}` : ''}. Quorvane syncs automatically — use “Sync now” for an immediate refresh.`;
  }
  return 'Quorvane syncs automatically. Use “Sync now” for an immediate refresh.';
}

/** The cancel question's body lines. */
export function cancelBody(s: PushSnapshot | null, starting: boolean): string[] {
  if (!s || s.state !== 'running' || s.reading) {
    if (starting || s?.reading)
      return ['The sync is still reading from Tally. Nothing has been sent to Quorvane yet, and nothing will be.'];
  }
  const applied = s?.applied ?? 0;
  const sent = s?.sent_records ?? 0;
  const batches = s?.sent_batches ?? 0;
  const unsent = s?.unsent_records ?? 0;
  const lines = [
    applied > 0
      ? `${applied} ${applied === 1 ? 'record already imported stays' : 'records already imported stay'} in Quorvane. Nothing is undone.`
      : 'Nothing has been imported yet.',
  ];
  if (sent > 0)
    lines.push(
      `${sent} ${sent === 1 ? 'record' : 'records'} in ${batches} ${batches === 1 ? 'batch' : 'batches'} already sent will finish importing.`,
    );
  lines.push(
    unsent > 0
      ? `${unsent} ${unsent === 1 ? 'record is' : 'records are'} not sent. The next sync picks them up.`
      : 'Nothing else is waiting to be sent.',
  );
  return lines;
}

const RETRY_HINT =
  "Re-read the failed batches' records from Tally (masters from the current masters, vouchers from the dates each batch covers) and send them again.";

function LiveSync() {
  const push = usePush();
  const webBase = useCompanyWebBase();
  const s = push.snapshot;
  const running = s?.state === 'running';
  const cancelling = running && !!s?.cancelled;
  const paused = running && !cancelling && !!s?.paused;
  const done = s?.state === 'done' || s?.state === 'done_with_errors';
  const [startBusy, setStartBusy] = useState(false);
  const [controlBusy, setControlBusy] = useState(false);
  const [asking, setAsking] = useState(false);
  // Two clicks inside one frame both see the old render; this guard sees the first.
  const inFlight = useRef(false);
  const locked = startBusy || push.starting;
  const elapsed = useElapsedSince(running ? s?.started_at : push.startedAtMs, running || push.starting);
  const skips = useSyncSkips(!running && !push.starting);

  const startWith = (run: () => Promise<unknown>, fallback: string, ok?: string) => async () => {
    if (locked || running || inFlight.current) return;
    inFlight.current = true;
    setStartBusy(true);
    try {
      await run();
      if (ok) toast.success(ok);
    } catch (e) {
      toast.error(describeError(e).message || fallback);
    } finally {
      inFlight.current = false;
      setStartBusy(false);
    }
  };
  const control = (run: () => Promise<unknown>, fallback: string) => async () => {
    setControlBusy(true);
    try {
      await run();
    } catch (e) {
      toast.error(describeError(e).message || fallback);
    } finally {
      setControlBusy(false);
    }
  };
  const cancel = async () => {
    await control(push.cancel, 'Could not cancel the sync')();
    setAsking(false);
  };

  const held = !running && !push.starting ? heldLine(skips.data) : null;
  const skipped = !running && !push.starting ? skipsLine(skips.data) : null;
  return (
    <>
      <PageHeader
        title="Sync from Tally"
        sub={
          <>
            <p>{syncSubtitle(s, push.starting, elapsed)}</p>
            {held && <p>{held}</p>}
            {skipped && <p>{skipped}</p>}
          </>
        }
      >
        {running || push.starting ? (
          cancelling ? (
            <span className="text-body-sm text-ink-muted">Cancelling…</span>
          ) : (
            <>
              {paused ? (
                <Button variant="secondary" loading={controlBusy} onClick={control(push.resume, 'Could not resume the sync')}>
                  Resume
                </Button>
              ) : running && !s?.reading ? (
                <Button
                  variant="secondary"
                  loading={controlBusy}
                  title="Send nothing more until you resume. Batches already sent finish."
                  onClick={control(push.pause, 'Could not pause the sync')}
                >
                  Pause
                </Button>
              ) : null}
              <Button variant="dangerGhost" onClick={() => setAsking(true)}>
                Cancel sync…
              </Button>
            </>
          )
        ) : (
          <>
            {s?.state === 'done_with_errors' && (
              <Button
                variant="secondary"
                disabled={locked}
                title={RETRY_HINT}
                onClick={startWith(push.retryFailed, 'Could not retry', 'Retrying failed records')}
              >
                Retry failed
              </Button>
            )}
            {done && (
              <Button
                variant="secondary"
                disabled={locked}
                title="Make Quorvane match Tally: re-send every record, ignoring the sync watermark — records deleted in Quorvane are restored from Tally. Also recovers anything stranded by an earlier run."
                onClick={startWith(
                  push.reimportAll,
                  'Could not start the full re-sync',
                  'Re-syncing everything — restoring Quorvane to match Tally.',
                )}
              >
                Re-sync everything
              </Button>
            )}
            <Button variant="accent" disabled={locked} loading={locked} onClick={startWith(push.start, 'Could not start the sync')}>
              {push.starting ? 'Syncing…' : 'Sync now'}
            </Button>
          </>
        )}
      </PageHeader>
      <PushProgress
        snapshot={s}
        webBase={webBase}
        starting={push.starting}
        setupPhase={push.setupPhase}
        upToDateCheckedAtMs={push.upToDateCheckedAtMs}
        actions={{ retryBatch: push.retryBatch }}
      />
      <Dialog
        open={asking && (running || push.starting) && !cancelling}
        onClose={() => setAsking(false)}
        busy={controlBusy}
        title="Cancel this sync?"
        footer={
          <>
            <Button variant="secondary" disabled={controlBusy} onClick={() => setAsking(false)}>
              Keep syncing
            </Button>
            <Button variant="danger" loading={controlBusy} onClick={() => void cancel()}>
              Cancel sync
            </Button>
          </>
        }
      >
        {cancelBody(s, push.starting).map((l) => (
          <p key={l} className="mb-2">
            {l}
          </p>
        ))}
        {running && !paused && (
          <button
            type="button"
            className="text-body-sm text-qx-navy underline"
            onClick={() => {
              setAsking(false);
              void control(push.pause, 'Could not pause the sync')();
            }}
          >
            Pause instead: keep the unsent records waiting and resume later
          </button>
        )}
      </Dialog>
    </>
  );
}

function PastSync({ sessionId }: { sessionId: string }) {
  const run = usePushSession(sessionId);
  const push = usePush();
  const history = useSyncHistory(25);
  const setView = useTallyUi((s) => s.setView);
  const webBase = useCompanyWebBase();
  const row = history.rows.find((r) => r.session_id === sessionId);
  const s = run.data ?? null;
  const retryable = push.snapshot?.session_id === sessionId && s?.state === 'done_with_errors';
  const file = row?.tally_company_name ?? s?.meta?.tally_company_name;
  const took = s?.finished_at ? secondsBetween(s.started_at, s.finished_at) : null;
  const tail = `${took != null ? ` · took ${formatDuration(took)}` : ''}${retryable ? '' : ' · read-only'}`;
  const sub = s?.started_at ? `Synced ${dateTime(s.started_at, '')}${file ? ` from ${file}` : ''}${tail}` : `A previous sync${tail}`;
  const retry = async () => {
    try {
      await push.retryFailed();
      toast.info('Retrying failed records');
      useTallyUi.getState().openHistory(null);
    } catch (e) {
      toast.error(describeError(e).message || 'Could not retry');
    }
  };
  return (
    <>
      <PageHeader title="Past sync" sub={sub}>
        <Button variant="secondary" onClick={() => setView('activity')}>
          Back to history
        </Button>
        {retryable && (
          <Button variant="secondary" title={RETRY_HINT} onClick={() => void retry()}>
            Retry failed
          </Button>
        )}
      </PageHeader>
      <PushProgress snapshot={s} webBase={webBase} past actions={retryable ? { retryBatch: push.retryBatch } : undefined} />
    </>
  );
}

export function ImportView() {
  const sessionId = useTallyUi((s) => s.historySessionId);
  return sessionId ? <PastSync sessionId={sessionId} /> : <LiveSync />;
}
