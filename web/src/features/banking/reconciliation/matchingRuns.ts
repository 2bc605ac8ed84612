// Matching starts as the reconciliation page follows them, and the words of its run controls and
// strips. The server answers a start before its run exists, so an accepted start waits here until
// the account's first run event, at most a minute; what started each run is noted, so Try again on
// a failed run restarts exactly that.
import { create } from 'zustand';
import { plural } from '../core/bankingFormat';
import type { BankingFrame } from '../core/bankingLive';
import { accountsInWords, elapsedText, matchingWatch, runLabel, useMatchingWatch } from './matchingCorner';
import type { ActiveRun, RunNotice } from '../core/reconciliationStore';

export const START_WAIT_MS = 60_000;
export const RESULT_STRIP_SECONDS = 6;

type Origin = { statementId: number } | { lines: number[] };

interface StartsState {
  /** Accounts whose start was accepted (or not answered) and whose run is not heard of yet. */
  starting: Record<number, { since: number; label: string }>;
  /** Accounts whose start request is out: whether a run event already answered it. */
  out: Record<number, boolean>;
  /** The lines the latest picked-lines start sent on each account. */
  picked: Record<number, number[]>;
  origins: Record<number, Origin>;
  linesStarting: number[];
}

const EMPTY: StartsState = { starting: {}, out: {}, picked: {}, origins: {}, linesStarting: [] };
export const useMatchStarts = create<StartsState>()(() => EMPTY);

const without = <T>(r: Record<number, T>, id: number): Record<number, T> => {
  if (!(id in r)) return r;
  const next = { ...r };
  delete next[id];
  return next;
};

export const matchStarts = {
  reset: () => useMatchStarts.setState(EMPTY),
  beginOut: (ids: readonly number[]) =>
    useMatchStarts.setState((s) => ({ out: { ...s.out, ...Object.fromEntries(ids.map((id) => [id, false])) } })),
  endOut: (ids: readonly number[]) =>
    useMatchStarts.setState((s) => {
      const out = { ...s.out };
      for (const id of ids) delete out[id];
      return { out };
    }),
  /** The start was accepted or not answered: it waits for its run, unless a run event came first.
   *  Answered after the page was left, it waits in the watch, whose corner follows it and hands it
   *  back to the page when that opens again. */
  waiting(id: number, label: string, now: number, lines: number[] | null = null) {
    if (useMatchingWatch.getState().pages === 0) {
      if (useMatchStarts.getState().out[id] !== true) matchingWatch.handOver([{ bankDetailId: id, label, since: now }]);
      return;
    }
    useMatchStarts.setState((s) => ({
      picked: lines ? { ...s.picked, [id]: lines } : without(s.picked, id),
      starting: s.out[id] === true ? s.starting : { ...s.starting, [id]: { since: now, label } },
    }));
  },
  settle: (id: number) =>
    useMatchStarts.setState((s) => ({
      out: id in s.out ? { ...s.out, [id]: true } : s.out,
      starting: without(s.starting, id),
    })),
  /** Starts handed over by the watch when the page opens. */
  takeOver: (starts: ReadonlyArray<{ bankDetailId: number; label: string; since: number }>) =>
    useMatchStarts.setState((s) => ({
      starting: { ...s.starting, ...Object.fromEntries(starts.map((x) => [x.bankDetailId, { since: x.since, label: x.label }])) },
    })),
  dropStarting: () => useMatchStarts.setState({ starting: {} }),
  linesOn: (ids: readonly number[]) => useMatchStarts.setState((s) => ({ linesStarting: [...s.linesStarting, ...ids] })),
  linesOff: (ids: readonly number[]) =>
    useMatchStarts.setState((s) => ({ linesStarting: s.linesStarting.filter((x) => !ids.includes(x)) })),

  /** A run event heard by the page: note what started the run, and settle the account's start. */
  hear(e: BankingFrame) {
    const runId = e.run_id == null ? null : Number(e.run_id);
    const account = e.bank_detail_id == null ? null : Number(e.bank_detail_id);
    if ((e.event === 'run_created' || e.event === 'run_failed') && runId != null && account != null) {
      useMatchStarts.setState((s) => {
        if (runId in s.origins) return s;
        if (e.bank_statement_id != null)
          return { origins: { ...s.origins, [runId]: { statementId: Number(e.bank_statement_id) } }, picked: without(s.picked, account) };
        const lines = s.picked[account];
        return lines ? { origins: { ...s.origins, [runId]: { lines } }, picked: without(s.picked, account) } : s;
      });
    }
    if (['run_created', 'run_completed', 'run_failed', 'run_skipped'].includes(e.event) && account != null) matchStarts.settle(account);
  },

  /** What Try again on a failed run restarts. */
  retryTarget(e: BankingFrame): RetryTarget | null {
    if (e.bank_detail_id == null) return null;
    const account = Number(e.bank_detail_id);
    const s = useMatchStarts.getState();
    const origin = e.run_id == null ? undefined : s.origins[Number(e.run_id)];
    if (origin)
      return 'statementId' in origin
        ? { kind: 'statement', statementId: origin.statementId, account }
        : { kind: 'lines', ids: origin.lines };
    if (e.bank_statement_id != null) return { kind: 'statement', statementId: Number(e.bank_statement_id), account };
    if (s.picked[account]) return { kind: 'lines', ids: s.picked[account] };
    return { kind: 'account', account };
  },
};

export type RetryTarget =
  { kind: 'statement'; statementId: number; account: number } | { kind: 'lines'; ids: number[] } | { kind: 'account'; account: number };

// ---- Words

const startOf = (created: string | null | undefined, now: number) => {
  const t = created ? Date.parse(created) : NaN;
  return Number.isFinite(t) ? t : now;
};

/** The oldest run's start, in ms. */
export const oldestStart = (runs: readonly ActiveRun[], now: number) => Math.min(now, ...runs.map((r) => startOf(r.created_at, now)));

export type RunButtonView =
  | { kind: 'running'; title: string; label: string; elapsed: string }
  | { kind: 'none' }
  | { kind: 'starting' }
  | { kind: 'run'; disabled: boolean; tip: string };

/** The toolbar's Run AI matching control. */
export function runButtonView(o: {
  canUpdate: boolean;
  runs: readonly ActiveRun[];
  starting: boolean;
  matchable: readonly string[];
  outOfYear: readonly string[];
  now: number;
}): RunButtonView {
  if (o.runs.length > 0) {
    const elapsed = elapsedText(oldestStart(o.runs, o.now), o.now);
    const title = `Matching ${plural(o.runs.length, 'account')}`;
    return { kind: 'running', title, elapsed, label: `${title}, ${elapsed} so far. Show progress` };
  }
  if (!o.canUpdate) return { kind: 'none' };
  if (o.starting) return { kind: 'starting' };
  if (o.matchable.length === 0)
    return {
      kind: 'run',
      disabled: true,
      tip: o.outOfYear.length
        ? `Nothing to match: ${accountsInWords(o.outOfYear)} ${o.outOfYear.length === 1 ? 'only has' : 'have'} lines from before this financial year.`
        : 'No bank lines to match yet. Import a statement first.',
    };
  return {
    kind: 'run',
    disabled: false,
    tip: `The AI matches the open lines of ${accountsInWords(o.matchable)} against your invoices, bills and journal vouchers, then your matching rules run.`,
  };
}

/** One row of the running panel: the account, the lines it sent and its own time, its state. */
export function runRow(r: ActiveRun, now: number): { label: string; detail: string; state: string } {
  const lines = r.lines_sent ? `${plural(r.lines_sent, 'line')} · ` : '';
  return {
    label: runLabel(r),
    detail: `${lines}${elapsedText(startOf(r.created_at, now), now)}`,
    state: r.status === 'pending' ? 'Queued' : 'Matching',
  };
}

export function runPanelFoot(runs: readonly ActiveRun[]): string {
  const sent = runs.reduce((t, r) => t + (r.lines_sent ?? 0), 0);
  return `${sent > 0 ? `${plural(sent, 'line')} sent. ` : ''}Invoices, bills and journal vouchers first, then your matching rules. Each account’s lines update in the table as soon as it finishes; keep working meanwhile.`;
}

export type RuleButtonView = { kind: 'none' } | { kind: 'applying' } | { kind: 'run'; disabled: boolean; tip: string };

/** The toolbar's Run rule matching control; `enabled` is null while the rules load. */
export function ruleButtonView(o: {
  canUpdate: boolean;
  enabled: number | null;
  running: boolean;
  account: string | null;
}): RuleButtonView {
  if (!o.canUpdate) return { kind: 'none' };
  if (o.enabled === 0) return { kind: 'run', disabled: true, tip: 'No matching rule is on. Add one, or turn one on, in Matching rules.' };
  if (o.running) return { kind: 'applying' };
  const rules = o.enabled == null ? 'matching rules' : plural(o.enabled, 'matching rule');
  return {
    kind: 'run',
    disabled: false,
    tip: `Applies your ${rules} to the open lines of ${o.account ?? 'every account'} now. Only your rules run: no AI is involved.`,
  };
}

/** The strip while runs go or starts wait. */
export function runningStrip(runs: readonly ActiveRun[], startingLabels: readonly string[]): string {
  const labels = [...runs.map((r) => runLabel(r)), ...startingLabels];
  const sent = runs.reduce((t, r) => t + (r.lines_sent ?? 0), 0);
  return `Matching ${accountsInWords(labels)}${sent > 0 ? ` · ${plural(sent, 'line')}` : ''}${
    runs.length === 0
      ? ' · Starting…'
      : ' · Invoices, bills and journal vouchers first, then your rules. Lines update as each account finishes.'
  }`;
}

const RESULT_EVENTS = ['run_completed', 'run_failed', 'run_skipped'];
const num = (v: unknown) => Number(v ?? 0) || 0;

export interface ResultStrip {
  tone: 'red' | 'navy' | 'green';
  review: number;
  failed: boolean;
}

/** A kept result as the page's strip shows it; other events speak through toasts. */
export function resultStrip(n: RunNotice): ResultStrip | null {
  const e = n.event;
  if (n.dismissed || !RESULT_EVENTS.includes(e.event)) return null;
  const m = (e.metrics ?? null) as Record<string, unknown> | null;
  const failed = e.event === 'run_failed';
  const review = failed || !m ? 0 : num(m.unmatched_count) + num(m.ambiguous_count);
  const zero = e.event === 'run_completed' && m != null && m.matched_count != null && num(m.matched_count) === 0;
  return { tone: failed ? 'red' : e.event === 'run_skipped' || zero ? 'navy' : 'green', review, failed };
}

export const newLinesStrip = (n: number) =>
  `${plural(n, 'new line')} not matched yet · Matching finds their invoices, bills and journal vouchers.`;
