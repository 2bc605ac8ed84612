// Matching runs off the reconciliation page: the shared watch that keeps the page and the corner
// from following one run twice, and the corner's words for runs and their results. The matcher
// reports no progress inside a run, so nothing here is a percentage.
import { create } from 'zustand';
import { onBankingCompany } from '../core/bankingClient';
import { plural } from '../core/bankingFormat';
import type { BankingFrame } from '../core/bankingLive';

export const CORNER_POLL_MS = 15_000;
export const CORNER_START_TIMEOUT_MS = 60_000;
export const RESULT_SECONDS = 8;
export const FAILED_RESULT_SECONDS = 14;
export const MAX_RESULTS = 20;

// ---- The watch

export interface StartingAccount {
  bankDetailId: number;
  label: string;
  since: number;
}

interface WatchState {
  pages: number;
  starting: StartingAccount[];
}
export const useMatchingWatch = create<WatchState>()(() => ({ pages: 0, starting: [] }));

export const matchingWatch = {
  pageOpened: () => useMatchingWatch.setState((s) => ({ pages: s.pages + 1 })),
  pageClosed: () => useMatchingWatch.setState((s) => ({ pages: Math.max(0, s.pages - 1) })),
  handOver(starts: StartingAccount[]) {
    if (!starts.length) return;
    useMatchingWatch.setState((s) => ({
      starting: [...s.starting.filter((x) => !starts.some((n) => n.bankDetailId === x.bankDetailId)), ...starts],
    }));
  },
  takeBack(): StartingAccount[] {
    const { starting } = useMatchingWatch.getState();
    useMatchingWatch.setState({ starting: [] });
    return starting;
  },
  settle: (bankDetailId: number) =>
    useMatchingWatch.setState((s) =>
      s.starting.some((x) => x.bankDetailId === bankDetailId) ? { starting: s.starting.filter((x) => x.bankDetailId !== bankDetailId) } : s,
    ),
  expire: (before: number) => useMatchingWatch.setState((s) => ({ starting: s.starting.filter((x) => x.since >= before) })),
  clearStarting: () => useMatchingWatch.setState({ starting: [] }),
};

// A start belongs to its company: another company's screens never show it as starting.
let watchCompany: number | null = null;
onBankingCompany((id) => {
  if (id === watchCompany) return;
  watchCompany = id;
  matchingWatch.clearStarting();
});

// ---- Words

/** "0:42", "12:05", "1:02:05": whole seconds since the start, never below 0. */
export function elapsedText(sinceMs: number, nowMs: number): string {
  const total = Math.max(0, Math.floor((nowMs - sinceMs) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function accountsInWords(labels: readonly string[]): string {
  if (labels.length <= 2) return labels.join(' and ');
  return `${labels[0]} and ${labels.length - 1} more`;
}

export function runLabel(e: Record<string, unknown> | { bank_name?: unknown; account_number?: unknown }): string {
  const f = e as { bank_name?: unknown; account_number?: unknown };
  const name = typeof f.bank_name === 'string' && f.bank_name.trim() ? f.bank_name : 'Bank';
  const number = typeof f.account_number === 'string' ? f.account_number.trim() : '';
  return number ? `${name} ••${number.slice(-4)}` : name;
}

export type CornerTone = 'green' | 'navy' | 'danger';
export interface CornerResult {
  id: string;
  tone: CornerTone;
  title: string;
  detail: string | null;
  review: number;
  matched: number | null;
  total: number | null;
  failed: boolean;
}

const num = (v: unknown): number | null => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The corner's card for one run's end or skip. */
export function resultFrom(e: BankingFrame): CornerResult {
  const id = `${e.event}-${String(e.run_id ?? e.bank_detail_id ?? '')}`;
  const account = runLabel(e);
  if (e.event === 'run_failed')
    return {
      id,
      tone: 'danger',
      title: `Matching stopped on ${account}`,
      detail: typeof e.error_message === 'string' && e.error_message ? e.error_message : 'Run matching again from Bank Reconciliation.',
      review: 0,
      matched: null,
      total: null,
      failed: true,
    };
  if (e.event === 'run_skipped')
    return {
      id,
      tone: 'navy',
      title: `Nothing to match on ${account}`,
      detail: typeof e.message === 'string' ? e.message : null,
      review: 0,
      matched: null,
      total: null,
      failed: false,
    };
  const m = (e.metrics ?? {}) as Record<string, unknown>;
  const matched = num(m.matched_count);
  const total = num(m.total_transactions);
  const review = (num(m.unmatched_count) ?? 0) + (num(m.ambiguous_count) ?? 0);
  const counted = matched != null && total != null;
  return {
    id,
    tone: matched === 0 ? 'navy' : 'green',
    title: `Matching done on ${account}`,
    detail: counted ? `${matched} of ${total} lines matched${review > 0 ? ` · ${review} need review` : ''}` : 'Its lines are updated.',
    review,
    matched,
    total,
    failed: false,
  };
}

/** Several results as one card: a run goes per account, so one Run matching ends several times. */
export function summarise(results: readonly CornerResult[]): CornerResult | null {
  if (results.length === 0) return null;
  if (results.length === 1) return results[0];
  const failed = results.filter((r) => r.failed);
  const others = results.filter((r) => !r.failed);
  const counted = others.filter((r) => r.matched != null && r.total != null);
  const matched = counted.reduce((t, r) => t + (r.matched ?? 0), 0);
  const total = counted.reduce((t, r) => t + (r.total ?? 0), 0);
  const review = results.reduce((t, r) => t + r.review, 0);
  const title =
    failed.length && others.length
      ? `Matching done on ${plural(others.length, 'account')}, stopped on ${failed.length}`
      : failed.length
        ? `Matching stopped on ${plural(failed.length, 'account')}`
        : `Matching done on ${plural(others.length, 'account')}`;
  return {
    id: results.map((r) => r.id).join('|'),
    tone: failed.length ? 'danger' : counted.length && matched === 0 ? 'navy' : 'green',
    title,
    detail: counted.length
      ? `${matched} of ${total} lines matched${review > 0 ? ` · ${review} need review` : ''}`
      : (failed[0]?.detail ?? null),
    review,
    matched: counted.length ? matched : null,
    total: counted.length ? total : null,
    failed: failed.length > 0,
  };
}

/** A new result goes first; one already shown is not shown again; at most 20 are kept. */
export function addResult(results: readonly CornerResult[], r: CornerResult): CornerResult[] {
  if (results.some((x) => x.id === r.id)) return [...results];
  return [r, ...results].slice(0, MAX_RESULTS);
}

/** The running card's title and detail. */
export function runningWords(runs: ReadonlyArray<{ label: string; lines: number | null; starting: boolean }>): {
  title: string;
  detail: string;
} {
  const heard = runs.filter((r) => !r.starting);
  const title =
    heard.length === 0
      ? runs.length === 1
        ? `Starting matching on ${runs[0].label}`
        : 'Starting matching'
      : runs.length === 1
        ? `Matching ${runs[0].label}`
        : `Matching ${runs.length} accounts`;
  const lines = runs.reduce((t, r) => t + (r.lines ?? 0), 0);
  const parts = [runs.length > 1 ? accountsInWords(runs.map((r) => r.label)) : '', lines > 0 ? plural(lines, 'line') : ''].filter(Boolean);
  return { title, detail: parts.length ? parts.join(' · ') : 'Invoices, bills and journal vouchers first, then your rules' };
}

/** A run read back (`run_show`) as the end event it stands for, or null while it still goes. */
export function readBackEvent(run: Record<string, unknown>): BankingFrame | null {
  const status = run.status;
  if (status !== 'completed' && status !== 'failed') return null;
  return {
    event: status === 'completed' ? 'run_completed' : 'run_failed',
    run_id: run.id as number,
    bank_detail_id: run.bank_detail_id as number,
    bank_name: run.bank_name,
    account_number: run.account_number,
    error_message: run.error_message,
    metrics: {
      total_transactions: run.metrics_total_transactions,
      matched_count: run.metrics_matched_count,
      unmatched_count: run.metrics_unmatched_count,
      ambiguous_count: run.metrics_ambiguous_count,
      reconciliation_rate: run.metrics_reconciliation_rate,
      processing_time_seconds: run.metrics_processing_time_seconds,
    },
  } as BankingFrame;
}
