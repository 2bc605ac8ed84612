// The Busy Sync page (the report of one sync, or the gate while Busy is not ready) and the table
// of past syncs the Overview and Activity pages show.
import { useEffect, useRef, useState } from 'react';
import { Badge, Button, Spinner } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, Skeleton } from '../../shared/ui/feedback';
import { cn } from '../../shared/lib/cn';
import { count, dateTime } from '../../shared/lib/format';
import type { BusySyncRun, BusySyncSnapshot } from '../../shared/lib/busyRecords';
import { useTallyUi } from '../../shared/session/views';
import { PageHeader } from '../../shared/ui/pageHeader';
import { formatDuration, useElapsedSince } from '../../shared/lib/elapsed';
import {
  busyErrorCode,
  busyErrorWords,
  isBusySyncRunning,
  useBusyCheckAgain,
  useBusyHistory,
  useBusySync,
  useBusySyncCancel,
  useBusySyncStart,
  useBusyView,
} from './busyState';
import {
  BUSY_ACTION,
  BUSY_CONFIRM,
  BUSY_FACT,
  BUSY_FAILED,
  BUSY_HISTORY,
  BUSY_SYNC,
  busyRunResult,
  busySyncSentence,
  busyTotalsLine,
} from './busyWords';
import { readPercent } from './busyPageState';
import { BusyConfirm } from './BusyCard';
import { ScrollRegion } from '../../shared/ui/scrollRegion';

// ---- the Sync page ------------------------------------------------------------------------

export function BusySyncPage() {
  const { view } = useBusyView();
  const sync = useBusySync();
  const start = useBusySyncStart();
  const cancel = useBusySyncCancel();
  const checkAgain = useBusyCheckAgain();
  const setView = useTallyUi((u) => u.setView);
  const [notice, setNotice] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [askError, setAskError] = useState<string | null>(null);
  const [stopFor, setStopFor] = useState<string | null>(null);
  const region = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (document.activeElement === document.body) region.current?.focus({ preventScroll: true });
  }, []);
  const snap = sync.data ?? null;
  const running = !!snap && isBusySyncRunning(snap.state);
  const stopping = running && stopFor === snap?.session_id;
  return (
    <div ref={region} tabIndex={-1} className="max-w-[760px] outline-none">
      <PageHeader title={BUSY_SYNC.title} sub={BUSY_SYNC.sub}>
        {running ? (
          <Button variant="danger" disabled={stopping} onClick={() => (setAskError(null), setAsking(true))}>
            {stopping ? BUSY_ACTION.stopping : BUSY_ACTION.cancelSync}
          </Button>
        ) : (
          <Button
            loading={start.pending}
            disabled={!view.canSync}
            title={view.canSync ? undefined : view.sentence}
            onClick={() => {
              setNotice(null);
              void start.run(false).catch((e: unknown) => setNotice(busyErrorWords(e, BUSY_FAILED.syncStart)));
            }}
          >
            {BUSY_ACTION.syncNow}
          </Button>
        )}
      </PageHeader>
      {notice && <InlineAlert message={notice} onDismiss={() => setNotice(null)} />}
      {sync.isError && !snap && (
        <InlineAlert
          message={busyErrorWords(sync.error, BUSY_FAILED.syncRead)}
          action={{ label: BUSY_ACTION.tryAgain, onClick: () => void sync.refetch() }}
        />
      )}
      {snap && !running && !view.canSync && view.key !== 'checking' && (
        <InlineAlert tone="warning" message={view.sentence} action={{ label: BUSY_ACTION.goOverview, onClick: () => setView('busy') }} />
      )}
      <div className="mt-3">
        {snap ? (
          <BusySyncReport snapshot={snap} />
        ) : sync.isPending ? (
          <section aria-busy="true" aria-label={BUSY_SYNC.loading} className="rounded-panel border border-border p-5">
            <Skeleton className="mb-2 h-5 w-40" />
            <Skeleton className="h-4 w-72" />
          </section>
        ) : !view.canSync ? (
          <EmptyState
            dashed
            title={view.label}
            help={view.sentence}
            action={
              <div className="flex gap-2">
                <Button variant="secondary" onClick={() => setView('busy')}>
                  {BUSY_ACTION.goOverview}
                </Button>
                <Button loading={checkAgain.pending} onClick={() => void checkAgain.run()}>
                  {BUSY_ACTION.check}
                </Button>
              </div>
            }
          />
        ) : (
          <EmptyState dashed title={BUSY_SYNC.emptyTitle} help={BUSY_SYNC.emptyText} />
        )}
      </div>
      <BusyConfirm
        words={asking && running ? BUSY_CONFIRM.cancelSync : null}
        danger
        pending={cancel.pending}
        error={askError}
        onClose={() => setAsking(false)}
        onConfirm={() => {
          const session = snap?.session_id ?? null;
          void cancel
            .run()
            .then((done) => {
              if (!done) return;
              setStopFor(session);
              setAsking(false);
            })
            .catch((e: unknown) => setAskError(busyErrorWords(e, BUSY_FAILED.syncCancel)));
        }}
      />
    </div>
  );
}

const BADGE_TONE: Record<BusySyncSnapshot['state'], 'info' | 'success' | 'warning' | 'danger' | 'neutral'> = {
  reading: 'info',
  sending: 'info',
  done: 'success',
  done_with_errors: 'warning',
  failed: 'danger',
  cancelled: 'neutral',
};

// Each state's mark beside its word in a badge: drawn, never written, so the badge reads as its words.
type Mark = 'check' | 'warning' | 'cross' | 'minus';
const STATE_MARK: Record<BusySyncSnapshot['state'], Mark | 'spinner'> = {
  reading: 'spinner',
  sending: 'spinner',
  done: 'check',
  done_with_errors: 'warning',
  failed: 'cross',
  cancelled: 'minus',
};
const MARK_PATHS: Record<Mark, string[]> = {
  check: ['M5 12.5l4.5 4.5L19 7'],
  warning: ['M12 4 2.5 20h19Z', 'M12 10v4', 'M12 17.5v.01'],
  cross: ['M6 6l12 12', 'M18 6L6 18'],
  minus: ['M6 12h12'],
};

function StateMark({ state }: { state: BusySyncSnapshot['state'] }) {
  const mark = STATE_MARK[state];
  if (mark === 'spinner') return <Spinner size="sm" />;
  return (
    <svg data-mark={mark} aria-hidden="true" viewBox="0 0 24 24" className="size-3.5" fill="none" stroke="currentColor" strokeWidth="2.5">
      {MARK_PATHS[mark].map((d) => (
        <path key={d} d={d} strokeLinecap="round" strokeLinejoin="round" />
      ))}
    </svg>
  );
}

const NUMBERS = ['total', 'sent', 'created', 'updated', 'deleted', 'skipped', 'failed'] as const;

function BusySyncReport({ snapshot: s }: { snapshot: BusySyncSnapshot }) {
  const running = isBusySyncRunning(s.state);
  const elapsed = useElapsedSince(s.started_at, running);
  const took =
    !running && s.finished_at && Date.parse(s.finished_at) >= Date.parse(s.started_at)
      ? formatDuration((Date.parse(s.finished_at) - Date.parse(s.started_at)) / 1000)
      : '';
  const time = [
    running && elapsed != null ? BUSY_SYNC.runningFor(formatDuration(elapsed)) : '',
    took ? BUSY_SYNC.took(took) : '',
    BUSY_SYNC.started(dateTime(s.started_at)),
  ].filter(Boolean);
  const sentence = busySyncSentence(s);
  const groups = s.groups.filter((g) => NUMBERS.some((k) => g[k] !== 0));
  const read = s.read ? readPercent(s.read) : null;
  return (
    <section aria-label={BUSY_SYNC.title} className="rounded-panel border border-border bg-white p-5">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={BADGE_TONE[s.state]} icon={<StateMark state={s.state} />}>
          {BUSY_SYNC.badge[s.state]}
        </Badge>
        {s.full && <Badge variant="outline">{BUSY_SYNC.full}</Badge>}
        <span className="ml-auto text-body-sm text-ink-muted">{time.join(' · ')}</span>
      </div>
      <p className="mt-2 text-body text-qx-navy" aria-live="polite" data-testid="busy-sync-sentence">
        {sentence}
      </p>
      {s.message?.trim() && s.message.trim() !== sentence && <p className="text-body-sm text-ink-muted">{s.message}</p>}
      <div className="mt-2 min-h-[24px] text-body-sm text-ink-muted">
        {running ? (
          read && (
            <div className="flex items-center gap-2">
              <div
                role="progressbar"
                aria-label={BUSY_SYNC.readProgress(read.done, read.total)}
                aria-valuenow={read.percent}
                aria-valuemin={0}
                aria-valuemax={100}
                className="h-2 w-48 overflow-hidden rounded-full bg-slate-200"
              >
                <div className="h-full bg-qx-navy" style={{ width: `${read.percent}%` }} />
              </div>
              <span>{BUSY_SYNC.readProgress(read.done, read.total)}</span>
            </div>
          )
        ) : (
          <span data-testid="busy-sync-totals">{busyTotalsLine(s.groups)}</span>
        )}
      </div>
      {groups.length === 0 ? (
        <p className="mt-3 text-body-sm text-ink-muted">{running ? BUSY_SYNC.nothingRead : BUSY_SYNC.nothingToShow}</p>
      ) : (
        <ScrollRegion label="Sync results table" className="mt-3">
          <table className="w-full text-body-sm">
            <caption className="sr-only">{BUSY_SYNC.tableCaption}</caption>
            <thead>
              <tr className="text-left text-ink-muted">
                <th className="py-1 pr-3">{BUSY_SYNC.heads.label}</th>
                {NUMBERS.map((k) => (
                  <th key={k} className="py-1 pr-3 text-right">
                    {BUSY_SYNC.heads[k]}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {groups.map((g) => (
                <tr key={g.resource_type} className="border-t border-border">
                  <td className="py-1 pr-3">{g.label}</td>
                  {NUMBERS.map((k) => (
                    <td
                      key={k}
                      className={cn('py-1 pr-3 text-right tabular-nums', k === 'failed' && g.failed > 0 && 'font-bold text-qx-ink-error')}
                    >
                      {count(g[k])}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </ScrollRegion>
      )}
      {s.issues.length > 0 && (
        <div className="mt-4">
          <div className="flex items-center justify-between">
            <h3 className="text-body font-bold text-qx-navy">{BUSY_SYNC.issuesHeading}</h3>
            {s.issues_total > s.issues.length && (
              <span className="text-body-sm text-ink-muted">{BUSY_SYNC.issuesCapped(s.issues.length, s.issues_total)}</span>
            )}
          </div>
          <ul className="mt-1 max-h-64 overflow-y-auto text-body-sm">
            {s.issues.map((issue, i) => (
              <li key={i} className="flex gap-2 py-0.5">
                <span
                  aria-hidden="true"
                  className={cn(
                    issue.kind === 'error' ? 'text-qx-ink-error' : issue.kind === 'warning' ? 'text-qx-ink-warning' : 'text-ink-muted',
                  )}
                >
                  {issue.kind === 'error' ? '!' : issue.kind === 'warning' ? '▲' : '»'}
                </span>
                <span className="sr-only">{BUSY_SYNC.issueKind[issue.kind]}</span>
                <span>
                  {issue.reference && <b>{issue.reference} </b>}
                  {issue.message}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

// ---- the history table --------------------------------------------------------------------

const RESULT_TONE = { info: 'info', neutral: 'neutral', success: 'success', warning: 'warning', danger: 'danger' } as const;

export function BusyHistoryTable({ limit }: { limit?: number }) {
  const size = limit ?? 25;
  const history = useBusyHistory(size);
  const setView = useTallyUi((u) => u.setView);
  const rows: BusySyncRun[] = limit ? history.rows.slice(0, limit) : history.rows;
  const heads = BUSY_HISTORY.heads;
  const head = (
    <thead>
      <tr className="text-left text-ink-muted">
        <th className="px-3 py-2">{heads.when}</th>
        <th className="px-3 py-2">{heads.company}</th>
        <th className="px-3 py-2">{heads.startedBy}</th>
        <th className="px-3 py-2 text-right">{heads.records}</th>
        <th className="px-3 py-2 text-right">{heads.result}</th>
      </tr>
    </thead>
  );
  if (history.isPending) {
    return (
      <table aria-label={BUSY_HISTORY.loading} aria-busy="true" className="w-full rounded-panel border border-border bg-white text-body-sm">
        {head}
        <tbody>
          {Array.from({ length: limit ?? 8 }, (_, i) => (
            <tr key={i}>
              <td colSpan={5} className="px-3 py-2">
                <Skeleton className="h-4 w-full" />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  }
  if (history.isError && rows.length === 0) {
    return (
      <div title={busyErrorCode(history.error) ?? undefined} className="flex flex-col items-start gap-2">
        <InlineAlert message={BUSY_HISTORY.failed} />
        <Button variant="secondary" loading={history.isFetching} onClick={() => void history.refetch()}>
          {BUSY_ACTION.tryAgain}
        </Button>
      </div>
    );
  }
  return (
    <div className="rounded-panel border border-border bg-white">
      {rows.length === 0 ? (
        <p className="p-4 text-body-sm text-ink-muted">{BUSY_HISTORY.empty}</p>
      ) : (
        <table className="w-full text-body-sm" aria-label={BUSY_HISTORY.recent(null)}>
          {head}
          <tbody>
            {rows.map((r) => {
              const result = busyRunResult(r);
              const took =
                r.finished_at && Date.parse(r.finished_at) >= Date.parse(r.started_at)
                  ? formatDuration((Date.parse(r.finished_at) - Date.parse(r.started_at)) / 1000)
                  : '';
              return (
                <tr key={r.session_id} className="border-t border-border align-top" data-testid="busy-history-row">
                  <td className="px-3 py-2">
                    <div>{dateTime(r.started_at)}</div>
                    {took && <div className="text-ink-muted">{BUSY_HISTORY.took(took)}</div>}
                  </td>
                  <td className="px-3 py-2">
                    <div className={cn(!r.company_name && 'text-ink-muted')}>{r.company_name ?? BUSY_HISTORY.notRecorded}</div>
                    {r.financial_year_from && <div className="text-ink-muted">{BUSY_FACT.yearStarting(r.financial_year_from)}</div>}
                  </td>
                  <td className="px-3 py-2">
                    <div className={cn(!r.started_by && 'text-ink-muted')}>{r.started_by ?? BUSY_HISTORY.notRecorded}</div>
                    <div className="text-ink-muted">{r.full ? BUSY_HISTORY.everythingAgain : BUSY_HISTORY.syncNow}</div>
                  </td>
                  <td className="px-3 py-2 text-right">
                    <div>{BUSY_HISTORY.sent(r.totals.sent)}</div>
                    <div className="text-ink-muted">
                      {BUSY_HISTORY.changes(r.totals.created, r.totals.updated)}
                      {r.totals.failed > 0 && <span className="text-qx-ink-error"> · {BUSY_HISTORY.failedRecords(r.totals.failed)}</span>}
                    </div>
                  </td>
                  <td className="px-3 py-2 text-right">
                    <Badge tone={RESULT_TONE[result.tone]} icon={<StateMark state={r.state} />}>
                      {result.label}
                    </Badge>
                    {!result.running && r.state !== 'done' && r.message && <div className="truncate text-ink-muted">{r.message}</div>}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <div className="flex items-center gap-3 border-t border-border px-3 py-2 text-body-sm text-ink-muted">
        {limit ? (
          <Button size="sm" variant="ghost" onClick={() => setView('busy-activity')}>
            {BUSY_ACTION.viewAll}
          </Button>
        ) : (
          <>
            <span>{BUSY_HISTORY.foot}</span>
            {history.isFetchNextPageError ? (
              <span>
                {BUSY_HISTORY.olderFailed}{' '}
                <Button size="sm" variant="ghost" onClick={() => void history.fetchNextPage()}>
                  {BUSY_ACTION.tryAgain}
                </Button>
              </span>
            ) : (
              history.hasNextPage && (
                <Button size="sm" variant="ghost" loading={history.isFetchingNextPage} onClick={() => void history.fetchNextPage()}>
                  {history.isFetchingNextPage ? BUSY_HISTORY.reading : BUSY_HISTORY.older}
                </Button>
              )
            )}
          </>
        )}
      </div>
    </div>
  );
}
