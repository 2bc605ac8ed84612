// The push progress panel: draws one snapshot with a summary bar and one row per record kind.
// It calls no command; the screen that holds it passes the snapshot and the retry action.
import { useEffect, useId, useState } from 'react';
import { cn } from '../../shared/lib/cn';
import { count, dateTime } from '../../shared/lib/format';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { WEB_MODULE_ROUTE, openExternal, webRecordUrl } from '../../shared/lib/links';
import type { BatchCounts, PushGroup, PushSnapshot, RecordErr } from '../../shared/lib/tallyRecords';
import { Button, Spinner } from '../../shared/ui/controls';
import { HintTip } from '../../shared/ui/hints';
import type { SetupPhase } from '../../shared/session/views';
import { FlowBar, PhasesLine, phasesOf, type FlowTone } from './FlowBar';
import {
  controlBy,
  failurePhrase,
  formatDuration,
  heldLine,
  readingLines,
  runPace,
  secondsBetween,
  skipsLine,
  summaryLine,
  timeLeftWords,
} from './syncWords';

export interface RecordActions {
  retryBatch?: (batchKey: string) => Promise<unknown>;
}

export interface PushProgressProps {
  snapshot: PushSnapshot | null;
  webBase?: string | null;
  starting?: boolean;
  setupPhase?: SetupPhase | null;
  past?: boolean;
  upToDateCheckedAtMs?: number | null;
  actions?: RecordActions;
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [active]);
  return now;
}

/** The percent of a run answered so far; a total of 0 counts as 1. */
export function progressPercent(s: PushSnapshot): number {
  const total = s.summary?.total ?? 0;
  const answered = s.records_answered ?? total - (s.summary?.in_progress ?? 0);
  return Math.round((Math.min(total, answered) / (total || 1)) * 100);
}

const finishing = (sent: number) =>
  sent > 0 ? `· ${sent} ${sent === 1 ? 'batch already sent is finishing' : 'batches already sent are finishing'}` : '· finishing up';

/** The heading of the card: what the run is doing or how it ended. */
export function headingOf(s: PushSnapshot, past: boolean): { mark: 'spinner' | 'pause' | 'check' | 'warn'; text: string } {
  const running = s.state === 'running';
  const cancelling = running && !!s.cancelled;
  const paused = running && !cancelling && !!s.paused;
  const phrase = failurePhrase(s.summary, s.not_sent);
  if (cancelling) return { mark: 'spinner', text: `Cancelling… ${finishing(s.sent_batches ?? 0)}` };
  if (paused) {
    const tail = (s.sent_batches ?? 0) > 0 ? finishing(s.sent_batches ?? 0) : `·${controlBy(s.paused)}`;
    return { mark: 'pause', text: `Sync paused ${tail}`.trimEnd() };
  }
  if (running) {
    const labels = (s.groups ?? []).filter((g) => g.batches_sending > 0).map((g) => g.label);
    return { mark: 'spinner', text: `Syncing your books…${labels.length ? ` · importing ${labels.join(', ')}` : ''}` };
  }
  if (!past && s.cancelled && (s.summary?.failed ?? 0) === 0) return { mark: 'check', text: `Sync cancelled ·${controlBy(s.cancelled)}` };
  if (past) return { mark: phrase ? 'warn' : 'check', text: `Sync on ${dateTime(s.started_at, '')}${phrase ? ` · ${phrase}` : ''}` };
  if (phrase) return { mark: 'warn', text: phrase };
  return { mark: 'check', text: 'Synced' };
}

const CHIP: Record<string, string> = {
  waiting: 'Waiting',
  applied: 'Applied',
  partial: 'Partial',
  failed: 'Failed',
  skipped: 'Not applied',
  cancelled: 'Cancelled',
  unsupported: 'Not supported',
  coming_soon: 'Coming soon',
};

export function groupChip(g: PushGroup): string {
  if (g.state !== 'pushing') return CHIP[g.state] ?? g.state;
  if (g.batches_sending === 0) return 'Queued';
  if (g.records_answered === 0 && g.batches_done === 0) return 'Waiting';
  return 'Importing';
}

/** One part of a kind's counts, with the hint that says what it counts where one is needed. */
export interface CountPart {
  text: string;
  hint?: string;
}

const RESTORED_HINT = 'Brought back by this full re-sync.';
const UNCHANGED_HINT = 'Already up to date.';
const HELD_HINT = 'Held back for a reason given under the row.';

/** One kind's counts: "12 created · 2 restored · 3 updated · 40 unchanged (3 deleted by you) · 1 held
 *  · 2 failed", each only when above zero. */
export function countsParts(c: BatchCounts): CountPart[] {
  const deleted = c.skipped_deleted ?? 0;
  const parts: Array<[number, string, string?]> = [
    [c.created - c.restored, 'created'],
    [c.restored, 'restored', RESTORED_HINT],
    [c.updated, 'updated'],
    [c.skipped - c.held, deleted > 0 ? `unchanged (${count(deleted)} deleted by you)` : 'unchanged', UNCHANGED_HINT],
    [c.held, 'held', HELD_HINT],
    [c.failed, 'failed'],
  ];
  return parts.filter(([n]) => n > 0).map(([n, w, hint]) => ({ text: `${count(n)} ${w}`, ...(hint ? { hint } : {}) }));
}

/** A group's counts line, part by part: the progress while pushing, the counts (or the record
 *  count), what failed batches left out, and the group's message. */
export function groupCountParts(g: PushGroup): CountPart[] {
  const out: CountPart[] = [];
  if (g.state === 'pushing') {
    let s = `${count(g.records_answered)} of ${count(g.total)}`;
    if (g.batches_total > 1)
      s += ` · batch ${count(Math.min(g.batches_total, g.batches_done + Math.max(1, g.batches_sending)))} of ${count(g.batches_total)}`;
    out.push({ text: s });
  }
  const c = g.counts;
  if (c.created || c.updated || c.skipped || c.failed) out.push(...countsParts(c));
  else if (g.state !== 'pushing') out.push({ text: `${count(g.total)} records` });
  const notImported = g.unfinished.reduce((a, b) => a + Math.max(0, b.records - b.imported), 0);
  if (notImported > 0) out.push({ text: `${count(notImported)} not imported` });
  if (g.message && !g.unfinished.some((u) => u.message === g.message)) out.push({ text: g.message });
  return out;
}

function PartsText({ parts }: { parts: CountPart[] }) {
  return (
    <span className="text-body-sm text-ink-muted">
      {parts.map((p, k) => (
        <span key={k}>
          {k > 0 && ' · '}
          {p.hint ? (
            <HintTip hint={p.hint}>
              <span tabIndex={0} className="underline decoration-dotted underline-offset-2">
                {p.text}
              </span>
            </HintTip>
          ) : (
            p.text
          )}
        </span>
      ))}
    </span>
  );
}

/** One kind's counts, each part with its hint. */
export function CountsLine({ counts }: { counts: BatchCounts }) {
  return <PartsText parts={countsParts(counts)} />;
}

function GroupCounts({ g }: { g: PushGroup }) {
  return <PartsText parts={groupCountParts(g)} />;
}

const bestName = (r: RecordErr) => r.name || r.voucher_number || r.external_id || '—';

const NO_BROWSER = 'Open the Quorvane web app to view these.';

function RecordLine({ r, actions, webBase }: { r: RecordErr; actions?: RecordActions; webBase?: string | null }) {
  // The document the server named as the one this record clashes with, when it has a web page.
  const clash = webRecordUrl(webBase, r.internal_record_type, r.internal_record_id);
  const [noBrowser, setNoBrowser] = useState(false);
  const copy = () =>
    navigator.clipboard.writeText(`external_id: ${r.external_id ?? ''}\nbatch_key: ${r.batch_key ?? ''}\nmessage: ${r.message ?? ''}`).then(
      () => toast.success('Copied'),
      () => toast.error('Could not copy'),
    );
  const retry = () =>
    actions?.retryBatch?.(r.batch_key!).then(
      () => toast.info('Retrying this batch'),
      (e) => toast.error(describeError(e).message || 'Could not retry this batch'),
    );
  return (
    <li className="flex flex-wrap items-baseline gap-2 py-1 text-body-sm">
      <span className="font-semibold">{bestName(r)}</span>
      <span className="text-ink-muted">{r.gstin || [r.party, r.date].filter(Boolean).join(' · ')}</span>
      <span>{r.message}</span>
      <Button size="sm" variant="ghost" onClick={copy}>
        Copy
      </Button>
      {r.batch_key && actions?.retryBatch && (
        <Button size="sm" variant="ghost" onClick={retry}>
          Retry this batch
        </Button>
      )}
      {clash && (
        <Button size="sm" variant="ghost" onClick={() => void openExternal(clash).then((opened) => setNoBrowser(!opened))}>
          Open in Quorvane
        </Button>
      )}
      {noBrowser && <span className="text-ink-muted">{NO_BROWSER}</span>}
    </li>
  );
}

function Toggle({ label, open: start = false, children }: { label: string; open?: boolean; children: React.ReactNode }) {
  const [open, setOpen] = useState(start);
  return (
    <div>
      <button type="button" className="text-body-sm text-qx-navy underline" aria-expanded={open} onClick={() => setOpen(!open)}>
        {label}
      </button>
      {open && <ul className="ml-3">{children}</ul>}
    </div>
  );
}

function GroupRow({ g, webBase, actions, now }: { g: PushGroup; webBase?: string | null; actions?: RecordActions; now: number }) {
  const route = WEB_MODULE_ROUTE[g.resource_type];
  // No browser could be opened: the note says where these records are seen instead.
  const [noBrowser, setNoBrowser] = useState(false);
  const live = g.state === 'pushing' && !!g.sent_at;
  const took = live ? secondsBetween(g.sent_at, new Date(now).toISOString()) : secondsBetween(g.sent_at, g.finished_at);
  const dot =
    g.state === 'failed' ? 'bg-qx-error' : g.state === 'applied' ? 'bg-qx-success' : g.state === 'pushing' ? 'bg-sky-500' : 'bg-qx-warning';
  return (
    <li data-group={`${g.resource_type}/${g.subtype}`} className="border-t border-border py-2">
      <div className="flex items-center gap-2">
        <span className={cn('size-2 rounded-full', dot)} aria-hidden="true" />
        <span className="font-semibold text-qx-navy">{g.label}</span>
        <span className="rounded-full bg-canvas-muted px-2 text-[12px]">{groupChip(g)}</span>
        {g.state === 'pushing' && g.batches_sending > 0 && <Spinner size="sm" />}
        <GroupCounts g={g} />
        {took != null && <span className="ml-auto text-[12px] text-ink-muted">{formatDuration(took)}</span>}
        {route && webBase && (
          <Button size="sm" variant="ghost" onClick={() => void openExternal(`${webBase}${route}`).then((opened) => setNoBrowser(!opened))}>
            Open {g.label} in Quorvane
          </Button>
        )}
        {noBrowser && <span className="text-body-sm text-ink-muted">{NO_BROWSER}</span>}
      </div>
      {g.state === 'pushing' && (
        <div className="mt-1 h-1 rounded bg-canvas-muted" aria-hidden="true">
          <div className="h-1 rounded bg-sky-500" style={{ width: `${Math.min(100, (g.records_answered / (g.total || 1)) * 100)}%` }} />
        </div>
      )}
      {g.warnings.length > 0 && (
        <Toggle label={`${count(g.warnings.length)} need attention`}>
          {g.warnings.slice(0, 100).map((r, i) => (
            <RecordLine key={i} r={r} />
          ))}
        </Toggle>
      )}
      {g.held.length > 0 && (
        <Toggle label={`${count(g.held.length)} held`}>
          {g.held.slice(0, 100).map((r, i) => (
            <RecordLine key={i} r={r} actions={actions} webBase={webBase} />
          ))}
        </Toggle>
      )}
      {g.unfinished.length > 0 && (
        <Toggle
          open
          label={`${count(g.unfinished.length)} ${g.unfinished.length === 1 ? 'batch did not finish' : 'batches did not finish'}`}
        >
          {g.unfinished.slice(0, 100).map((u) => (
            <li key={u.batch_key} className="py-1 text-body-sm">
              Batch {count(u.number)} of {count(g.batches_total)},{' '}
              {u.imported > 0
                ? `stopped at ${count(u.imported)} of ${count(u.records)} · ${count(u.records - u.imported)} not imported`
                : `${count(u.records)} not imported`}
              {' — '}
              {u.message || 'Quorvane gave no reason.'}
              {actions?.retryBatch && (
                <Button
                  size="sm"
                  variant="ghost"
                  onClick={() =>
                    actions.retryBatch!(u.batch_key).then(
                      () => toast.info('Retrying this batch'),
                      (e) => toast.error(describeError(e).message || 'Could not retry this batch'),
                    )
                  }
                >
                  Retry this batch
                </Button>
              )}
            </li>
          ))}
        </Toggle>
      )}
      {g.errors.length > 0 && (
        <Toggle label={`${count(g.errors.length)} failed`}>
          {g.errors.slice(0, 100).map((r, i) => (
            <RecordLine key={i} r={r} actions={actions} webBase={webBase} />
          ))}
        </Toggle>
      )}
    </li>
  );
}

const pad = (n: number) => String(n).padStart(2, '0');

/** What the rows count: the records as the cloud keeps them, which is not always Tally's own
 *  voucher type (an accountant comparing them with Tally's Day Book needs to know). */
export const KINDS_CAPTION = "Records for Quorvane, counted by Quorvane's record kind (not by Tally voucher type)";
/** A payment or receipt that settles no bill, or moves no cash or bank money, is sent as a
 *  journal entry, so it counts under Journals rather than Payments or Receipts. */
export const JOURNALS_NOTE =
  'A payment or receipt that settles no bill, or moves no cash or bank money, goes to Quorvane as a journal entry and is counted under Journals.';
const isJournals = (g: PushGroup) => g.resource_type === 'journal_entry' && g.subtype !== 'contra';

export function PushProgress({ snapshot: s, webBase, starting, setupPhase, past, upToDateCheckedAtMs, actions }: PushProgressProps) {
  const running = s?.state === 'running';
  const now = useNow(!!running);
  const kindsId = useId();
  if (starting && !running) {
    const line =
      setupPhase?.phase === 'pulling' && setupPhase.window_count > 0
        ? `Reading vouchers from Tally · window ${setupPhase.window_index} of ${setupPhase.window_count}.`
        : 'Contacting Tally and reading what changed — masters first, then vouchers.';
    return (
      <section aria-label="Sync progress" className="rounded-panel border border-border bg-white p-4">
        <FlowBar pct={0} running paused={false} tone="accent" />
        <p className="flex items-center gap-2 font-semibold text-qx-navy">
          <Spinner size="sm" /> Starting sync…
        </p>
        <p className="text-body-sm text-ink-muted">{line}</p>
      </section>
    );
  }
  const stalled =
    running && s?.stalled ? (
      <p role="alert" data-testid="sync-stalled" className="mt-2 rounded bg-amber-50 px-3 py-2 text-body-sm text-qx-ink-warning">
        {s.stalled.message}
      </p>
    ) : null;
  const unsent =
    !past && s?.unsent_watermark ? (
      <p role="status" data-testid="sync-watermark-unsent" className="mt-2 rounded bg-amber-50 px-3 py-2 text-body-sm text-qx-ink-warning">
        {s.unsent_watermark.message}
      </p>
    ) : null;
  if (running && s?.reading && !s.groups?.length) {
    const [step, done] = readingLines(s.reading, s.sent_records ?? 0);
    const { window_index: k, window_count: n } = s.reading;
    const pct = s.reading.phase === 'vouchers' && n > 0 ? Math.round((100 * Math.max(k - 1, 0)) / n) : 0;
    return (
      <section aria-label="Sync progress" data-state="reading" className="rounded-panel border border-border bg-white p-4">
        <FlowBar pct={pct} running paused={false} tone="accent" />
        <p className="flex items-center gap-2 font-semibold text-qx-navy" data-testid="sync-heading">
          <Spinner size="sm" /> Reading from Tally…
        </p>
        <p className="text-body-sm text-ink-muted" data-testid="sync-reading-step">
          {step}
        </p>
        <p className="text-body-sm text-ink-muted" data-testid="sync-reading-counts">
          {done}
        </p>
        <p className="mt-2 text-body-sm text-ink-muted">Nothing is sent to Quorvane until the whole book is read.</p>
        {stalled}
        {unsent}
      </section>
    );
  }
  if (!s || s.state === 'idle' || !s.groups?.length) {
    return (
      <section
        aria-label="Sync progress"
        className="flex flex-col items-center gap-1 rounded-panel border border-dashed border-border p-6 text-center"
      >
        <Spinner size="sm" />
        <p className="font-semibold text-qx-navy">Reading from Tally…</p>
        <p className="text-body-sm text-ink-muted">Preparing your accounts, customers, vendors &amp; vouchers to import.</p>
      </section>
    );
  }
  const cancelling = running && !!s.cancelled;
  const paused = running && !cancelling && !!s.paused;
  const pct = progressPercent(s);
  const tone: FlowTone = paused ? 'warning' : running ? 'accent' : (s.summary?.failed ?? 0) > 0 ? 'warning' : 'success';
  const phases = phasesOf(s.groups ?? [], now);
  const heading = headingOf(s, !!past);
  const finishedAt = Date.parse(s.finished_at ?? '');
  const upToDate =
    !past && !running && !starting && upToDateCheckedAtMs != null && (!Number.isFinite(finishedAt) || upToDateCheckedAtMs > finishedAt);
  const pace = running && !paused && !cancelling ? runPace(s, now) : null;
  const warnings = (s.groups ?? []).reduce((a, g) => a + g.warnings.length, 0);
  let summary = summaryLine(s.summary);
  if (s.summary?.replayed_any && s.replayed_at)
    summary += ` · ${count(s.summary.unchanged ?? 0)} already imported on ${dateTime(s.replayed_at, '')}`;
  if (warnings > 0) summary += ` · ${count(warnings)} need attention in Tally`;
  const checked = upToDateCheckedAtMs != null ? new Date(upToDateCheckedAtMs) : null;
  const held = heldLine(s.skips);
  const skipped = skipsLine(s.skips);
  return (
    <section aria-label="Sync progress" data-state={s.state} className="rounded-panel border border-border bg-white p-4">
      {upToDate && checked && (
        <p role="status" className="mb-3 rounded bg-emerald-50 px-3 py-2 text-body-sm text-qx-ink-success">
          Up to date — checked at {pad(checked.getHours())}:{pad(checked.getMinutes())}. Nothing new in Tally; the report below is from your
          last sync.
        </p>
      )}
      {phases && <PhasesLine phases={phases} />}
      <FlowBar pct={pct} running={running} paused={paused} tone={tone} />
      <p className="flex items-center gap-2 font-semibold text-qx-navy" data-testid="sync-heading">
        {heading.mark === 'spinner' ? (
          <Spinner size="sm" />
        ) : (
          <span aria-hidden="true">{heading.mark === 'pause' ? '⏸' : heading.mark === 'warn' ? '⚠' : '✓'}</span>
        )}
        {heading.text}
      </p>
      <p className="text-body-sm text-ink-muted" data-testid="sync-summary">
        {summary}
      </p>
      {stalled}
      {unsent}
      {pace?.perMinute != null && (
        <p className="text-body-sm text-ink-muted">
          {count(pace.answered)} of {count(pace.total)} records · about {count(Math.round(pace.perMinute))} a minute
          {timeLeftWords(pace.secondsLeft) ? ` · ${timeLeftWords(pace.secondsLeft)}` : ''}
        </p>
      )}
      {held && <p className="text-body-sm text-ink-muted">{held}</p>}
      {skipped && <p className="text-body-sm text-ink-muted">{skipped}</p>}
      <p id={kindsId} className="mt-3 text-body-sm font-semibold text-qx-navy" data-testid="sync-kinds-caption">
        {KINDS_CAPTION}
      </p>
      {(s.groups ?? []).some(isJournals) && (
        <p className="text-body-sm text-ink-muted" data-testid="sync-kinds-note">
          {JOURNALS_NOTE}
        </p>
      )}
      <ul className="mt-1" aria-labelledby={kindsId}>
        {(s.groups ?? []).map((g) => (
          <GroupRow key={`${g.resource_type}/${g.subtype}`} g={g} webBase={webBase} actions={actions} now={now} />
        ))}
      </ul>
      {past && s.cancelled && (
        <p className="mt-2 text-body-sm text-ink-muted">Cancelled{controlBy(s.cancelled)}. Records not sent were left for the next sync.</p>
      )}
      {running && (
        <p className="mt-2 text-body-sm text-ink-muted">
          {cancelling
            ? 'Batches already sent finish importing; nothing else is sent. Records not sent wait for the next sync.'
            : paused
              ? 'Nothing more is sent until you resume. Automatic syncs for this company wait too. Posting to Tally carries on.'
              : 'Pause holds the batches not yet sent; Cancel leaves them for the next sync. Either way, batches already sent finish on the server.'}
        </p>
      )}
    </section>
  );
}
