// The sync history table: the newest runs on the Overview, every run page by page on Activity.
import { cn } from '../../shared/lib/cn';
import { count, dateTime } from '../../shared/lib/format';
import { describeError } from '../../shared/lib/ipc';
import type { PushHistoryItem } from '../../shared/lib/tallyRecords';
import { Button, Spinner } from '../../shared/ui/controls';
import { SkeletonRows } from '../../shared/ui/feedback';
import { useTallyUi } from '../../shared/session/views';
import { useSyncHistory } from './pushData';
import { failedNotSent, failurePhrase, formatDuration, reconNotSentLine, secondsBetween } from './syncWords';

type Tone = 'warning' | 'info' | 'neutral' | 'danger' | 'success';

/** The mark drawn in a result chip beside its label. */
export type ChipMark = 'pause' | 'spinner' | 'cloud-off' | 'cross' | 'check' | null;

/** The result chip of a run, first condition that holds. */
export function resultChip(r: PushHistoryItem): { label: string; tone: Tone; mark: ChipMark } {
  const s = r.summary;
  if (r.state === 'running' && r.paused) return { label: 'Paused', tone: 'warning', mark: 'pause' };
  if (r.state === 'running' && r.cancelled) return { label: 'Cancelling', tone: 'info', mark: 'spinner' };
  if (r.state === 'running') return { label: 'Syncing', tone: 'info', mark: 'spinner' };
  if (r.cancelled && r.failed === 0) return { label: 'Cancelled', tone: 'neutral', mark: null };
  const phrase = failurePhrase(s, r.not_sent);
  if (r.failed > 0)
    return { label: phrase ?? `${count(r.failed)} failed`, tone: 'danger', mark: failedNotSent(s, r.not_sent) ? 'cloud-off' : 'cross' };
  if (r.held > 0) return { label: phrase ?? `${count(r.held)} held`, tone: 'warning', mark: 'pause' };
  if (r.applied === 0 && r.skipped > 0) return { label: 'Nothing changed', tone: 'neutral', mark: null };
  return { label: 'Synced', tone: 'success', mark: 'check' };
}

// Each mark's strokes on a 24-unit square: drawn, never written, so the chip's text is its words.
const MARK_PATHS: Record<Exclude<ChipMark, 'spinner' | null>, string[]> = {
  'cloud-off': ['M7 18h10a4 4 0 0 0 .9-7.9A6 6 0 0 0 6.3 9.2 4.5 4.5 0 0 0 7 18Z', 'M3 3l18 18'],
  pause: ['M9 6v12', 'M15 6v12'],
  cross: ['M6 6l12 12', 'M18 6L6 18'],
  check: ['M5 12.5l4.5 4.5L19 7'],
};

function ChipMarkIcon({ mark }: { mark: ChipMark }) {
  if (mark === 'spinner') return <Spinner size="sm" />;
  if (!mark) return null;
  return (
    <svg data-mark={mark} aria-hidden="true" viewBox="0 0 24 24" className="size-3.5" fill="none" stroke="currentColor" strokeWidth="2.5">
      {MARK_PATHS[mark].map((d) => (
        <path key={d} d={d} strokeLinecap="round" strokeLinejoin="round" />
      ))}
    </svg>
  );
}

const REASON_WORDS: Record<string, string> = {
  app_opened: 'App opened',
  tally_reconnected: 'Tally reconnected',
  tally_changed: 'Tally changed',
  company_opened: 'Company opened in Tally',
  periodic: 'Periodic check',
  sync_now: 'Sync now',
  first_after_link: 'First sync after linking',
  full_resync: 'Re-sync everything',
  practice_home: 'Started from the practice home',
  reimport: 'Re-import from reconciliation',
};

/** Who started a run and how. */
export function startedBy(r: PushHistoryItem): { who: string; how: string | null } {
  const name = r.started_by?.name || 'Not recorded';
  // A first sync or a re-sync of everything sends every voucher anyway: its trigger says why.
  if (r.recheck_all && r.trigger !== 'first' && r.trigger !== 'full_resync')
    return { who: r.trigger === 'auto' ? 'Automatic' : name, how: 'Re-checking every voucher once after an update' };
  switch (r.trigger) {
    case 'auto':
      return { who: 'Automatic', how: (r.trigger_reason && REASON_WORDS[r.trigger_reason]) || 'Quorvane synced on its own' };
    case 'manual':
      return { who: name, how: r.trigger_reason === 'reimport' ? 'Re-import from reconciliation' : 'Sync now' };
    case 'first':
      return { who: name, how: 'First sync after linking' };
    case 'full_resync':
      return { who: name, how: 'Re-sync everything' };
    default:
      return { who: 'Not recorded', how: null };
  }
}

/** "1,200 of 1,240 · 3 failed · 2 held", or only "{n} not sent" when nothing else happened. */
export function recordsCell(r: PushHistoryItem): string {
  const notSent = failedNotSent(r.summary, r.not_sent);
  if (notSent && r.applied === 0 && r.held === 0) return `${count(r.failed)} not sent`;
  let s = `${count(r.applied)} of ${count(r.total)}`;
  if (r.failed > 0) s += ` · ${count(r.failed)} ${notSent ? 'not sent' : 'failed'}`;
  if (r.held > 0) s += ` · ${count(r.held)} held`;
  return s;
}

const TONE: Record<Tone, string> = {
  warning: 'bg-amber-50 text-qx-ink-warning',
  info: 'bg-sky-50 text-qx-ink-info',
  neutral: 'bg-canvas-muted text-ink-muted',
  danger: 'bg-rose-50 text-qx-ink-error',
  success: 'bg-emerald-50 text-qx-ink-success',
};

const COLUMNS = ['When', 'Tally file', 'Started by', 'Records', 'Result'];

export function ImportHistoryTable({ limit }: { limit?: number }) {
  const history = useSyncHistory(limit ?? 25);
  const openHistory = useTallyUi((s) => s.openHistory);
  const setView = useTallyUi((s) => s.setView);
  const openId = useTallyUi((s) => s.historySessionId);
  const rows = limit ? history.rows.slice(0, limit) : history.rows;
  const head = (
    <thead>
      <tr className="text-left text-[12px] text-ink-muted">
        {COLUMNS.map((c) => (
          <th key={c} className="px-2 py-1 font-semibold">
            {c}
          </th>
        ))}
      </tr>
    </thead>
  );
  let body;
  if (history.isPending) {
    body = (
      <div aria-busy="true">
        <table className="w-full text-body-sm">{head}</table>
        <SkeletonRows rows={limit ?? 8} columns={COLUMNS.length} />
      </div>
    );
  } else if (history.isError && rows.length === 0) {
    body = (
      <div className="flex items-center gap-3 p-4 text-body-sm">
        <span title={describeError(history.error).code}>Could not read the sync history on this computer.</span>
        <Button size="sm" variant="secondary" onClick={() => void history.refetch()}>
          Try again
        </Button>
      </div>
    );
  } else if (rows.length === 0) {
    body = <p className="p-4 text-body-sm text-ink-muted">No syncs yet.</p>;
  } else {
    body = (
      <table className="w-full text-body-sm">
        {head}
        <tbody>
          {rows.map((r) => {
            const chip = resultChip(r);
            const by = startedBy(r);
            const took = secondsBetween(r.started_at, r.finished_at);
            return (
              <tr
                key={r.session_id}
                tabIndex={0}
                aria-selected={openId === r.session_id}
                data-session={r.session_id}
                className={cn('cursor-pointer border-t border-border hover:bg-canvas-muted', openId === r.session_id && 'bg-sky-50')}
                onClick={() => openHistory(r.session_id)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    openHistory(r.session_id);
                  }
                }}
              >
                <td className="px-2 py-1.5">
                  {dateTime(r.started_at, '')}
                  {took != null && r.finished_at && <div className="text-[12px] text-ink-muted">took {formatDuration(took)}</div>}
                </td>
                <td className="px-2 py-1.5">{r.tally_company_name || 'Not recorded'}</td>
                <td className="px-2 py-1.5">
                  <span className={cn(!by.how && 'text-ink-muted')}>{by.who}</span>
                  {by.how && <div className="text-[12px] text-ink-muted">{by.how}</div>}
                </td>
                <td
                  className="px-2 py-1.5"
                  title={r.not_synced > 0 ? `${count(r.total)} synced · ${count(r.not_synced)} not synced by design` : undefined}
                >
                  {recordsCell(r)}
                </td>
                <td className="px-2 py-1.5">
                  <span
                    data-testid="result-chip"
                    className={cn('inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[12px] font-semibold', TONE[chip.tone])}
                  >
                    <ChipMarkIcon mark={chip.mark} />
                    {chip.label}
                  </span>
                  {r.recon_not_sent !== undefined && <div className="text-[12px] text-ink-muted">{reconNotSentLine(r.recon_not_sent)}</div>}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    );
  }
  return (
    <section aria-label="Sync history" className="rounded-panel border border-border bg-white">
      {body}
      <footer className="flex items-center gap-3 border-t border-border px-3 py-2 text-body-sm text-ink-muted">
        {limit ? (
          <Button size="sm" variant="ghost" onClick={() => setView('activity')}>
            View all
          </Button>
        ) : (
          <>
            <span>Syncs run from this computer, newest first.</span>
            {history.isFetchNextPageError ? (
              <>
                <span>Could not read older syncs.</span>
                <Button size="sm" variant="secondary" onClick={() => void history.fetchNextPage()}>
                  Try again
                </Button>
              </>
            ) : (
              history.hasNextPage && (
                <Button size="sm" variant="secondary" onClick={() => void history.fetchNextPage()}>
                  {history.isFetchingNextPage ? 'Reading…' : 'Show older syncs'}
                </Button>
              )
            )}
          </>
        )}
      </footer>
    </section>
  );
}
