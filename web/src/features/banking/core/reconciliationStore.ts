// The reconciliation page's data: the lines list, the totals, the active bank accounts, the
// matching runs in progress and the finished-run notices, and the rules list. Each read is a
// request message through the banking store (its loading and failed flags come from the names);
// answers for an older request or another company are dropped.
import { create } from 'zustand';
import { bankingToast as toast } from './bankingToast';
import { ipc } from '../../../shared/lib/commands';
import { IpcError } from '../../../shared/lib/ipc';
import {
  BANKING_TEXTS,
  bankingClient,
  bankingCompanyId,
  bankingErrorMessage,
  bankingQuery,
  cleanParams,
  isCancelled,
  isUnreachable,
  onBankingCompany,
} from './bankingClient';
import type { BankDetailItem } from './bankingApi';
import { bankingDispatch } from './bankingStore';
import type { BankingFrame } from './bankingLive';
import { plural } from './bankingFormat';
import type { MatchingRule } from './ruleRecord';
import { EXPORT_COLUMNS_BY_TABLE_COLUMN, type BankReconciliationEntry } from './reconciliationDisplay';

type Obj = Record<string, unknown>;

export interface EntriesAnswer {
  data: BankReconciliationEntry[];
  total_count: number;
  page: number;
  filters_count: Record<string, number>;
  matchable_new_count?: number;
  ai_acceptable_count?: number;
}

export interface ReconciliationSummary {
  needs_review_count?: number | null;
  lines_count?: number | null;
  posted_count?: number | null;
  posted_percent?: number | null;
  reconciled_count?: number | null;
  reconciliation_percent?: number | null;
  unposted_amount?: number | null;
  unposted_count?: number | null;
  open_amount?: number | null;
  open_count?: number | null;
  net_cash_flow?: number | null;
  period_start?: string | null;
  period_end?: string | null;
}

export interface ActiveRun {
  run_id: number;
  bank_detail_id: number;
  bank_name: string;
  account_number: string;
  status: string;
  created_at: string;
  lines_sent?: number | null;
}

export interface RunNotice {
  id: string;
  event: BankingFrame;
  dismissed: boolean;
  timestamp: number;
}

export interface RulesAnswer {
  data: MatchingRule[];
  stats?: {
    total_count?: number;
    active_count?: number;
    needs_review_count?: number;
    held_posts_count?: number;
    auto_accept_threshold?: number;
  };
  last_application?: { manual_running?: boolean; rules_change_pending?: boolean; latest?: Obj | null };
}

interface ReconciliationState {
  entries: EntriesAnswer | null;
  entriesError: string | null;
  entriesLoadedAt: number | null;
  bankDetails: BankDetailItem[] | null;
  bankDetailsFetched: boolean;
  bankDetailsFailed: boolean;
  summary: ReconciliationSummary | null;
  summaryFetched: boolean;
  summaryFailed: boolean;
  /** Needs-review lines over every account, for the banking navigation. */
  navNeedsReviewCount: number | null;
  /** Every matching rule, paused ones too, for the banking navigation's Matching Rules item. */
  navMatchingRulesCount: number | null;
  activeReconciliations: Record<number, ActiveRun>;
  completedRunNotifications: RunNotice[];
  rules: RulesAnswer | null;
  rulesFailed: boolean;
  rulePassRunning: boolean;
  chartVersion: number;
  /** The Bank filter: one account id or a comma-separated list; empty for every account. */
  selectedBankDetailId: string;
}

const INITIAL: ReconciliationState = {
  entries: null,
  entriesError: null,
  entriesLoadedAt: null,
  bankDetails: null,
  bankDetailsFetched: false,
  bankDetailsFailed: false,
  summary: null,
  summaryFetched: false,
  summaryFailed: false,
  navNeedsReviewCount: null,
  navMatchingRulesCount: null,
  activeReconciliations: {},
  completedRunNotifications: [],
  rules: null,
  rulesFailed: false,
  rulePassRunning: false,
  chartVersion: 0,
  selectedBankDetailId: '',
};

export const useReconciliation = create<ReconciliationState>()(() => INITIAL);

// Module memory of one company's reads; all forgotten on a company change.
let listSeq = 0;
let rulesSeq = 0;
let epoch = 0;
let shownListQuery: string | null = null;
let shownSummaryQuery: string | null = null;
let lastList: Obj | null = null;
let lastSummary: { bank_detail_id?: string | number | null } | null = null;
let finishedRuns: number[] = [];

/** The Bank filter less one account; no id left means no filter. */
export function withoutBank(filter: string, id: number): string {
  return filter
    .split(',')
    .map((x) => x.trim())
    .filter((x) => x !== '' && x !== String(id))
    .join(',');
}

export const setSelectedBankDetailId = (ids: string) => useReconciliation.setState({ selectedBankDetailId: ids });
export const setNavMatchingRulesCount = (count: number | null) => useReconciliation.setState({ navMatchingRulesCount: count });

/** An archived or deleted account leaves the cached accounts and the Bank filter. */
export function removeBankDetailFromCache(id: number): void {
  useReconciliation.setState((s) => ({
    bankDetails: s.bankDetails?.filter((a) => a.id !== id) ?? null,
    selectedBankDetailId: withoutBank(s.selectedBankDetailId, id),
  }));
}

export function resetReconciliation(): void {
  listSeq += 1;
  rulesSeq += 1;
  epoch += 1;
  shownListQuery = null;
  shownSummaryQuery = null;
  lastList = null;
  lastSummary = null;
  finishedRuns = [];
  useReconciliation.setState(INITIAL, true);
}
let storeCompany: number | null = null;
onBankingCompany((id) => {
  if (id === storeCompany) return;
  storeCompany = id;
  resetReconciliation();
});

/** A background read the service could not answer stays quiet: the offline notice says so. */
const quietFailure = (e: unknown, background: boolean) => {
  if (!background) return false;
  if (isUnreachable(e)) return true;
  const status = (e as { status?: number } | null)?.status;
  return status === 502 || status === 503 || status === 504;
};

/** The list query as the server takes it: the sort split into column and direction. */
export function listParams(query: Obj): Obj {
  const { sort, ...rest } = query;
  const out: Obj = { ...rest };
  if (typeof sort === 'string' && sort !== '') {
    out.sort_column = sort.startsWith('-') ? sort.slice(1) : sort;
    out.sort_direction = sort.startsWith('-') ? 'desc' : 'asc';
  }
  return cleanParams(out);
}

export async function fetchEntries(query: Obj, background = false): Promise<void> {
  const mine = ++listSeq;
  const key = JSON.stringify(query);
  lastList = query;
  bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_ENTRIES_REQUEST' });
  useReconciliation.setState({ entriesError: null });
  try {
    const { data } = await bankingClient.get<EntriesAnswer>('/bank_reconciliations', { params: listParams(query) });
    if (mine !== listSeq) return;
    shownListQuery = key;
    useReconciliation.setState({
      entries: { ...data, data: data.data ?? [], filters_count: data.filters_count ?? {} },
      entriesError: null,
      entriesLoadedAt: Date.now(),
    });
    bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_ENTRIES_SUCCESS' });
  } catch (e) {
    if (mine !== listSeq || isCancelled(e)) return;
    const sentence = bankingErrorMessage(e, 'Could not load the bank lines. Try again.');
    // The table's own words stand beside its Retry: no "Try again." of their own.
    const shown = bankingErrorMessage(e, 'Could not load the bank lines.');
    // A failed refresh keeps the rows; a new page or filter drops them (they do not answer it).
    useReconciliation.setState((s) => ({ entriesError: shown, entries: key === shownListQuery ? s.entries : null }));
    bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_ENTRIES_FAIL' });
    if (!quietFailure(e, background)) toast.error(sentence);
  }
}

export async function fetchSummary(bankDetailId: string | number | null, background = false): Promise<void> {
  const sent = epoch;
  const query = { bank_detail_id: bankDetailId };
  const key = JSON.stringify(query);
  lastSummary = query;
  bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_SUMMARY_REQUEST' });
  try {
    const { data } = await bankingClient.get<{ data?: ReconciliationSummary }>('/bank_reconciliations/summary', {
      params: cleanParams(query),
    });
    if (sent !== epoch) return;
    shownSummaryQuery = key;
    useReconciliation.setState({ summary: data.data ?? null, summaryFetched: true, summaryFailed: false });
    // Totals over every account are the navigation's count too.
    if (query.bank_detail_id == null || query.bank_detail_id === '') setNavCount(data.data);
    bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_SUMMARY_SUCCESS' });
  } catch (e) {
    if (sent !== epoch || isCancelled(e)) return;
    const sentence = bankingErrorMessage(e, 'Could not load the reconciliation totals. Try again.');
    useReconciliation.setState((s) => ({
      summary: key === shownSummaryQuery ? s.summary : null,
      summaryFetched: true,
      summaryFailed: true,
    }));
    bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_SUMMARY_FAIL' });
    if (!quietFailure(e, background)) toast.error(sentence);
  }
}

const setNavCount = (summary: ReconciliationSummary | undefined) =>
  useReconciliation.setState({ navNeedsReviewCount: summary?.needs_review_count ?? 0 });

/** The needs-review count over every account, for the banking navigation. */
export async function fetchNavCount(): Promise<void> {
  const sent = epoch;
  bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_NAV_COUNT_REQUEST' });
  try {
    const { data } = await bankingClient.get<{ data?: ReconciliationSummary }>('/bank_reconciliations/summary', { background: true });
    if (sent !== epoch) return;
    setNavCount(data.data);
    bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_NAV_COUNT_SUCCESS' });
  } catch {
    if (sent === epoch) bankingDispatch({ type: 'FETCH_BANK_RECONCILIATION_NAV_COUNT_FAIL' });
  }
}

/** Every active account, a page of 100 at a time; two companies' accounts never mix. */
export async function fetchBankDetails(): Promise<void> {
  const sent = epoch;
  bankingDispatch({ type: 'FETCH_BANK_DETAILS_REQUEST' });
  const all: BankDetailItem[] = [];
  try {
    for (let page = 1; ; page += 1) {
      const { data } = await bankingClient.get<{ data?: BankDetailItem[]; total_count?: number; meta?: { total_count?: number } }>(
        '/bank_details',
        {
          params: { status: 'active', per_page: 100, page },
        },
      );
      if (sent !== epoch) return;
      const rows = data.data ?? [];
      all.push(...rows);
      const total = data.total_count ?? data.meta?.total_count ?? all.length;
      if (rows.length === 0 || all.length >= total) break;
    }
    useReconciliation.setState({ bankDetails: all, bankDetailsFetched: true, bankDetailsFailed: false });
    bankingDispatch({ type: 'FETCH_BANK_DETAILS_SUCCESS' });
  } catch {
    if (sent !== epoch) return;
    useReconciliation.setState({ bankDetailsFetched: true, bankDetailsFailed: true });
    bankingDispatch({ type: 'FETCH_BANK_DETAILS_FAIL' });
  }
}

/** Replays what is on screen; nothing before the page's own first reads. */
export function refreshPageData(background: boolean): void {
  if (!lastList && !lastSummary) return;
  if (lastList) void fetchEntries(lastList, background);
  if (lastSummary) void fetchSummary(lastSummary.bank_detail_id ?? null, background);
  // Totals for an account filter leave the navigation's count to a read of its own.
  if (lastSummary && lastSummary.bank_detail_id != null && lastSummary.bank_detail_id !== '') void fetchNavCount();
}

export async function fetchRules(): Promise<void> {
  const mine = ++rulesSeq;
  try {
    const { data } = await bankingClient.get<RulesAnswer>('/bank_matching_rules', { background: true });
    if (mine !== rulesSeq) return;
    useReconciliation.setState((s) => ({
      rules: { ...data, data: data.data ?? [] },
      rulesFailed: false,
      rulePassRunning: data.last_application?.manual_running === true ? s.rulePassRunning : false,
    }));
  } catch {
    if (mine === rulesSeq) useReconciliation.setState({ rulesFailed: true });
  }
}

const rememberFinished = (runId: number) => {
  finishedRuns = [...finishedRuns.filter((r) => r !== runId), runId].slice(-200);
};

/** The runs in progress; a run gone without its end being heard means a refresh was missed. */
export async function hydrateRuns(quiet: boolean): Promise<void> {
  const sent = epoch;
  try {
    const { data } = await bankingClient.get<{ data?: Obj[] }>('/bank_reconciliations/runs', {
      params: { status: 'in_progress,pending', per_page: 50 },
    });
    if (sent !== epoch) return;
    const next: Record<number, ActiveRun> = {};
    for (const r of data.data ?? []) {
      const id = Number(r.run_id ?? r.id);
      if (!Number.isFinite(id) || finishedRuns.includes(id)) continue;
      next[id] = {
        run_id: id,
        bank_detail_id: Number(r.bank_detail_id ?? 0),
        bank_name: String(r.bank_name ?? ''),
        account_number: String(r.account_number ?? ''),
        status: String(r.status ?? 'pending'),
        created_at: String(r.created_at ?? r.started_at ?? ''),
        lines_sent: (r.lines_sent as number | undefined) ?? null,
      };
    }
    const before = useReconciliation.getState().activeReconciliations;
    const missed = Object.keys(before).some((id) => !(id in next) && !finishedRuns.includes(Number(id)));
    if (missed && !quiet) refreshPageData(true);
    useReconciliation.setState({ activeReconciliations: next });
  } catch {
    // Live events stay the main signal.
  }
}

export function addNotice(event: BankingFrame, now = Date.now()): void {
  useReconciliation.setState((s) => {
    const runId = event.run_id;
    if (runId != null && s.completedRunNotifications.some((n) => n.event.run_id === runId && n.event.event === event.event)) return s;
    const who = event.run_id ?? event.bank_detail_id ?? event.application_id ?? '';
    const notice = { id: `${event.event}-${String(who)}-${now}`, event, dismissed: false, timestamp: now };
    return { completedRunNotifications: [notice, ...s.completedRunNotifications].slice(0, 5) };
  });
}

export const dismissNotice = (id: string) =>
  useReconciliation.setState((s) => ({ completedRunNotifications: s.completedRunNotifications.filter((n) => n.id !== id) }));

// ---- Live events

const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : null);
const count = (v: unknown) => (typeof v === 'number' ? v : Number(v ?? 0) || 0);

export function eventAccount(e: BankingFrame): string {
  const name = text(e.bank_name) ?? 'Bank';
  const number = text(e.account_number);
  return number ? `${name} ••${number.slice(-4)}` : name;
}

/** The sentence of a live event, for its notice or toast. */
export function eventMessage(e: BankingFrame): string {
  const account = eventAccount(e);
  switch (e.event) {
    case 'run_completed': {
      const m = e.metrics as Obj | undefined;
      if (!m) return `${account}: matching finished.`;
      const rate = Number(m.reconciliation_rate);
      const review = count(m.unmatched_count) + count(m.ambiguous_count);
      return `${account}: ${count(m.matched_count)} of ${count(m.total_transactions)} lines matched (${
        Number.isFinite(rate) && m.reconciliation_rate != null ? rate.toFixed(1) : '0'
      }%)${review > 0 ? `, ${review} need review` : ''}.`;
    }
    case 'run_failed':
      return text(e.error_message) ?? `${account}: matching could not finish. Run matching again.`;
    case 'rules_applied': {
      const c = e.counts as Obj | undefined;
      if (!c) return `${account}: reconciliation updated.`;
      const matched = count(c.assigned) + count(c.confirmed);
      const suggested = count(c.suggested);
      if (matched === 0 && suggested === 0) return 'Matching rules applied. Nothing new to match.';
      return `Matching rules: ${[matched ? `${matched} matched` : '', suggested ? `${suggested} suggested` : ''].filter(Boolean).join(' · ')}.`;
    }
    case 'rules_apply_failed':
      return text(e.error) ?? 'The rules could not be applied. Try again.';
    case 'run_skipped':
      return text(e.message) ?? `${account}: there was nothing to match.`;
    case 'statement_approved': {
      const file = text(e.file_name);
      const added = e.imported != null ? `${count(e.imported)} lines added` : 'Lines added';
      const skipped = count(e.skipped) > 0 ? `, ${count(e.skipped)} already in` : '';
      return `${file ? `${file}: ` : ''}${added}${skipped}.`;
    }
    case 'statement_approval_failed':
      return text(e.error) ?? text(e.message) ?? 'The statement could not be added.';
    case 'statement_deleted':
      return `${text(e.file_name) ?? 'Statement'} deleted.`;
    case 'statement_deletion_failed':
      return text(e.error) ?? text(e.message) ?? 'The statement could not be deleted.';
    case 'bank_account_deletion_completed':
      return `${account} deleted.`;
    case 'bank_account_deletion_failed':
      return text(e.error_message) ?? `${account} could not be deleted.`;
    default:
      return `${account}: reconciliation updated.`;
  }
}

/** The store's part of a live event; answers whether the page should refresh soon. */
export function hearEvent(e: BankingFrame): boolean {
  const runId = e.run_id == null ? null : Number(e.run_id);
  switch (e.event) {
    case 'run_created':
      if (runId != null && !finishedRuns.includes(runId))
        useReconciliation.setState((s) => ({
          activeReconciliations: {
            ...s.activeReconciliations,
            [runId]: {
              run_id: runId,
              bank_detail_id: Number(e.bank_detail_id ?? 0),
              bank_name: String(e.bank_name ?? ''),
              account_number: String(e.account_number ?? ''),
              status: String(e.status ?? 'pending'),
              created_at: String(e.created_at ?? new Date().toISOString()),
              lines_sent: (e.lines_sent as number | undefined) ?? null,
            },
          },
        }));
      return true;
    case 'run_completed':
    case 'run_failed':
      if (runId != null) {
        rememberFinished(runId);
        useReconciliation.setState((s) => {
          const next = { ...s.activeReconciliations };
          delete next[runId];
          return { activeReconciliations: next };
        });
      }
      addNotice(e);
      return true;
    case 'run_skipped':
      addNotice(e);
      return true;
    case 'rules_applied':
      useReconciliation.setState({ rulePassRunning: false });
      if (e.trigger === 'manual') toast.success(text(e.message) ?? eventMessage(e));
      return true;
    case 'rules_apply_failed':
      useReconciliation.setState({ rulePassRunning: false });
      toast.error(eventMessage(e));
      return true;
    case 'statement_approved':
    case 'statement_deleted':
      return true;
    case 'statement_approval_failed':
    case 'statement_deletion_failed':
      toast.error(eventMessage(e));
      return false;
    case 'bank_account_deletion_completed':
      removeBankDetailFromCache(Number(e.bank_detail_id));
      toast.success(eventMessage(e));
      return true;
    case 'bank_account_deletion_failed':
      toast.error(eventMessage(e));
      return true;
    default:
      return false;
  }
}

/** The words of a run start's outcome over several accounts ("1 more account still starting."). */
export function startOutcome(
  started: number,
  unanswered: number,
  total: number,
  firstRefusal: string | null,
  note: string | null,
): string | null {
  const skipped = total - started - unanswered;
  const parts: string[] = [];
  if (unanswered > 0) parts.push(`${plural(unanswered, 'more account')} still starting.`);
  if (skipped > 0) parts.push(firstRefusal ? `${skipped} skipped: ${firstRefusal}` : `${skipped} skipped.`);
  if (note) parts.push(note);
  return parts.length ? `Matching started for ${plural(started, 'account')}. ${parts.join(' ')}` : null;
}

// ---- Export

/** The columns the table shows, as the export's keys. */
export const DEFAULT_EXPORT_COLUMNS = ['date', 'description', 'amount', 'match', 'status']
  .flatMap((c) => EXPORT_COLUMNS_BY_TABLE_COLUMN[c] ?? [])
  .join(',');

/** Every line matching the list's query, saved where the system dialog says; false when cancelled. */
export async function exportEntries(query: Obj, format: 'xlsx' | 'csv', columns = DEFAULT_EXPORT_COLUMNS): Promise<boolean> {
  const company = bankingCompanyId();
  if (company == null) {
    toast.error(BANKING_TEXTS.companyChanged);
    return false;
  }
  const path = await ipc.pickSavePath('Export bank lines', `qxai-bank-reconciliation-entries.${format}`, [
    format === 'xlsx' ? { name: 'Excel workbook', extensions: ['xlsx'] } : { name: 'CSV', extensions: ['csv'] },
  ]);
  if (!path) return false;
  try {
    await ipc.bankingExport(company, format, bankingQuery(listParams({ ...query, ...(columns ? { columns } : {}) })), path);
    toast.success('Export saved.');
    return true;
  } catch (e) {
    toast.error(
      e instanceof IpcError && e.type === 'cloud_unavailable'
        ? BANKING_TEXTS.network
        : e instanceof Error && e.message
          ? e.message
          : 'The export could not be prepared. Try again.',
    );
    return false;
  }
}
