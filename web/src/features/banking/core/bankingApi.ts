// The banking screens' calls, each one request through the banking client: bank accounts,
// statements and their lines, ledgers for the pickers, and the statement files.
import { ipc } from '../../../shared/lib/commands';
import { IpcError } from '../../../shared/lib/ipc';
import type { VaspUploadItem } from '../../../shared/lib/bankingRecords';
import { BANKING_TEXTS, bankingClient, bankingCompanyId, cleanParams } from './bankingClient';
import type { BankStatementItem } from './statementStatus';

type Obj = Record<string, unknown>;
const inner = <T>(data: unknown): T | undefined => (data && typeof data === 'object' ? ((data as Obj).data as T) : undefined);
const messageOf = (data: unknown, fallback: string): string => {
  const m = data && typeof data === 'object' ? (data as Obj).message : undefined;
  return typeof m === 'string' && m !== '' ? m : fallback;
};

export interface BankDetailItem {
  id: number;
  bank_name: string | null;
  account_name: string | null;
  account_number: string;
  branch: string | null;
  ifsc: string | null;
  swift?: string | null;
  account_type: string | null;
  account_holder_name?: string | null;
  is_primary: boolean;
  account_id: number | null;
  bank_ledger_name: string | null;
  archived_at: string | null;
  closing_balance: number | string | null;
  opening_balance: number | string | null;
  last_transaction_date: string | null;
  bank_transactions_count: number;
  open_items_count: number;
  statements_count: number;
  statement_password_saved: boolean;
  updated_at?: string;
}

export interface BankAccountsSummary {
  active_count: number;
  total_count: number;
  total_bank_balance: number;
  statements_count?: number;
  total_transactions: number;
  statements_awaiting_review_count: number;
}

export interface BankAccountsPage {
  data: BankDetailItem[];
  summary: BankAccountsSummary | null;
  total_count: number;
}

export async function fetchBankAccounts(): Promise<BankAccountsPage> {
  const { data } = await bankingClient.get<Partial<BankAccountsPage>>('/bank_details', {
    params: { page: 1, per_page: 100, status: 'all' },
  });
  return { data: data.data ?? [], summary: data.summary ?? null, total_count: data.total_count ?? 0 };
}

/** One account by its id or slug, counts included; null when the answer holds none. */
export async function fetchBankAccount(key: number | string): Promise<BankDetailItem | null> {
  const { data } = await bankingClient.get(`/bank_details/${key}`);
  const row = inner<BankDetailItem>(data);
  return row && typeof row === 'object' && row.id != null ? row : null;
}

export async function fetchActiveBankAccounts(): Promise<BankDetailItem[]> {
  const { data } = await bankingClient.get('/bank_details', { params: { status: 'active', per_page: 100 } });
  return inner<BankDetailItem[]>(data) ?? [];
}

export interface BankAccountValues {
  bank_name: string;
  account_number: string;
  account_name: string;
  branch: string;
  ifsc: string;
  account_type: string;
  is_primary: boolean;
  account_id: number | null;
  add_to_chart_of_accounts: boolean;
}

/** The save's `bank_detail`, keys in their order: a new account asks for its ledger to be made
 *  with it; an edit names the bank ledger picked. */
export function bankDetailBody(v: BankAccountValues, editing: boolean): { bank_detail: Obj } {
  const common = {
    bank_name: v.bank_name.trim(),
    account_number: v.account_number.replace(/[\s-]/g, ''),
    account_name: v.account_name.trim(),
    branch: v.branch.trim(),
    ifsc: v.ifsc.trim().toUpperCase(),
    account_type: v.account_type,
    is_primary: v.is_primary,
  };
  return {
    bank_detail: editing ? { ...common, account_id: v.account_id } : { ...common, add_to_chart_of_accounts: v.add_to_chart_of_accounts },
  };
}

/** The ledger a new account's save made or linked (`ledger` of the reply). */
export interface BankLedgerOutcome {
  id: number | null;
  name: string;
  outcome: 'created' | 'reused' | 'ambiguous' | string;
}
export interface SavedBankAccount {
  account: BankDetailItem;
  ledger: BankLedgerOutcome | null;
}

function ledgerOutcome(v: unknown): BankLedgerOutcome | null {
  if (!v || typeof v !== 'object') return null;
  const l = v as Obj;
  if (typeof l.outcome !== 'string' || l.outcome === '') return null;
  return { id: typeof l.id === 'number' ? l.id : null, name: typeof l.name === 'string' ? l.name : '', outcome: l.outcome };
}

export async function saveBankAccount(v: BankAccountValues, id: number | null): Promise<SavedBankAccount> {
  const body = bankDetailBody(v, id != null);
  const { data } = id != null ? await bankingClient.patch(`/bank_details/${id}`, body) : await bankingClient.post('/bank_details', body);
  const account = inner<BankDetailItem>(data) as BankDetailItem;
  const top = data && typeof data === 'object' ? (data as Obj).ledger : undefined;
  return { account, ledger: ledgerOutcome(top ?? (account as unknown as Obj | undefined)?.ledger) };
}

/** The toast of an added account, by what became of its ledger. */
export function addedToast(ledger: BankLedgerOutcome | null): string {
  if (!ledger) return 'Bank account added successfully';
  if (ledger.outcome === 'created') return `Bank account added with its ledger ${ledger.name}.`;
  if (ledger.outcome === 'reused') return `Bank account added and linked to the existing ledger ${ledger.name}.`;
  return 'Bank account added. Pick its ledger on the account, a ledger with this name already exists.';
}

export async function forgetStatementPassword(id: number): Promise<string> {
  return messageOf((await bankingClient.delete(`/bank_details/${id}/statement_password`)).data, 'Saved password removed.');
}
export async function archiveBankAccount(id: number): Promise<BankDetailItem> {
  return inner<BankDetailItem>((await bankingClient.patch(`/bank_details/${id}/archive`)).data) as BankDetailItem;
}
export async function restoreBankAccount(id: number): Promise<BankDetailItem> {
  return inner<BankDetailItem>((await bankingClient.patch(`/bank_details/${id}/restore`)).data) as BankDetailItem;
}

export interface StatementsAnswer {
  data: BankStatementItem[];
  meta?: { total_count?: number };
  total_count?: number;
  /** Over every statement the list was asked for, not only this page. */
  stats?: { reconciled_count?: number; approved_count?: number; pending_review_count?: number; needs_attention_count?: number };
}

export async function fetchStatements(params: Obj, signal?: AbortSignal): Promise<StatementsAnswer> {
  const { data } = await bankingClient.get<StatementsAnswer>('/bank_statements', { params: cleanParams(params), signal });
  return { ...data, data: data.data ?? [] };
}
export async function fetchStatement(id: number): Promise<BankStatementItem> {
  return inner<BankStatementItem>((await bankingClient.get(`/bank_statements/${id}`)).data) as BankStatementItem;
}
export async function updateStatement(id: number, changes: Obj): Promise<BankStatementItem> {
  return inner<BankStatementItem>((await bankingClient.patch(`/bank_statements/${id}`, changes)).data) as BankStatementItem;
}

export interface StatementLine {
  id: number;
  transaction_date: string | null;
  value_date: string | null;
  description: string | null;
  reference: string | null;
  debit: number;
  credit: number;
  balance: number | null;
  excluded?: boolean;
  origin?: string | null;
  edited?: boolean;
  already_imported?: boolean;
  chain_break?: boolean;
  date_out_of_order?: boolean;
  outside_period?: boolean;
  original_values?: Record<string, unknown> | null;
}

export async function fetchStatementLines(
  id: number,
  page: number,
  perPage: number,
  filter: string,
): Promise<{ data: StatementLine[]; total_count: number }> {
  const { data } = await bankingClient.get<{ data?: StatementLine[]; total_count?: number }>(`/bank_statements/${id}/lines`, {
    params: cleanParams({ filter: filter === 'all' ? '' : filter, page, per_page: perPage }),
  });
  return { data: data.data ?? [], total_count: data.total_count ?? 0 };
}

/** Fixes, leaves out or brings back lines (up to 500); answers the changed lines and the
 *  refreshed statement. */
export async function updateStatementLines(
  id: number,
  lines: Array<Record<string, unknown>>,
): Promise<{ data: StatementLine[]; statement: BankStatementItem | null }> {
  const { data } = await bankingClient.patch<{ data?: StatementLine[]; statement?: BankStatementItem }>(`/bank_statements/${id}/lines`, {
    lines,
  });
  return { data: data.data ?? [], statement: data.statement ?? null };
}
export async function addStatementLine(
  id: number,
  line: Record<string, unknown>,
): Promise<{ data: StatementLine; statement: BankStatementItem | null }> {
  const { data } = await bankingClient.post<{ data: StatementLine; statement?: BankStatementItem }>(`/bank_statements/${id}/lines`, line);
  return { data: data.data, statement: data.statement ?? null };
}

export interface StatementCategories {
  categories: Array<{
    account_id: number | null;
    ledger_name: string;
    lines_count: number;
    money_in: number;
    money_out: number;
    total: number;
    rules?: Array<{ name: string }>;
  }>;
  documents: { lines_count: number; money_in: number; money_out: number; total: number; estimated: boolean } | null;
  not_covered: { lines_count: number; money_in: number; money_out: number; total: number } | null;
  rules_count: number;
}
export async function fetchStatementCategories(id: number): Promise<StatementCategories> {
  const d = inner<Partial<StatementCategories>>((await bankingClient.get(`/bank_statements/${id}/categories`)).data) ?? {};
  return {
    categories: d.categories ?? [],
    documents: d.documents ?? null,
    not_covered: d.not_covered ?? null,
    rules_count: d.rules_count ?? 0,
  };
}

/** A link to the statement's original file, valid for 5 minutes: used at once, never stored. */
export async function fetchStatementDownload(id: number): Promise<{ url: string; file_name: string | null }> {
  const { data } = await bankingClient.get<{ url?: string; file_name?: string }>(`/bank_statements/${id}/download`);
  if (typeof data.url !== 'string' || !data.url.trim()) throw { status: 404, data: {} };
  return { url: data.url, file_name: data.file_name ?? null };
}

/** The file's verdict: approve adds every ticked account and drops the rest, all or nothing. */
export async function reviewFile(vaspUploadId: number, decision: 'approve' | 'discard'): Promise<BankStatementItem[]> {
  const { data } = await bankingClient.post('/bank_statements/review_file', { vasp_upload_id: vaspUploadId, decision });
  return inner<BankStatementItem[]>(data) ?? [];
}
/** Adds one statement to the books, whatever its tick box. */
export async function approveStatement(id: number): Promise<BankStatementItem | undefined> {
  return inner<BankStatementItem>((await bankingClient.post(`/bank_statements/${id}/approve`)).data);
}
export async function discardStatement(id: number): Promise<string> {
  return messageOf((await bankingClient.post(`/bank_statements/${id}/discard`)).data, 'Statement discarded.');
}
/** Accepted (202): the file is read again in the background, and a wrong password brings the
 *  statement back locked with the reader's reason. */
export async function unlockStatement(id: number, password: string, remember: boolean): Promise<string> {
  return messageOf(
    (await bankingClient.post(`/bank_statements/${id}/unlock`, { password, remember_password: remember })).data,
    'Opening the statement.',
  );
}
export async function startStatementReconciliation(id: number): Promise<string> {
  return messageOf((await bankingClient.post(`/bank_statements/${id}/start_reconciliation`)).data, 'Matching started.');
}
export async function retryStatementRead(vaspUploadId: number): Promise<string> {
  return messageOf((await bankingClient.post(`/vasp_uploads/${vaspUploadId}/retry_parsing`)).data, 'Reading the file again.');
}

export interface LedgerOption {
  id: number;
  name: string;
  code: string | null;
  /** "other" when the server leaves it out. */
  account_group: string | null;
  /** Empty when the server leaves it out. */
  account_type: string | null;
  is_active: boolean;
  parent_name?: string;
}

// One kept answer per company, so the pickers of one screen ask once.
let ledgerCache: { company: string; answer: Promise<LedgerOption[]> } | null = null;

function flatten(rows: Obj[], parent?: string, out: LedgerOption[] = []): LedgerOption[] {
  for (const r of rows) {
    out.push({
      id: r.id as number,
      name: String(r.name ?? ''),
      code: (r.code as string) ?? null,
      account_group: typeof r.account_group === 'string' && r.account_group !== '' ? r.account_group : 'other',
      account_type: typeof r.account_type === 'string' ? r.account_type : '',
      is_active: r.is_active !== false,
      ...(parent ? { parent_name: parent } : {}),
    });
    if (Array.isArray(r.children)) flatten(r.children as Obj[], String(r.name ?? ''), out);
  }
  return out;
}

/** Active ledgers a bank line can be given (receivables and payables are settled by matching). */
export function fetchAssignableLedgers(force = false): Promise<LedgerOption[]> {
  const company = String(bankingCompanyId() ?? '');
  if (!force && ledgerCache?.company === company) return ledgerCache.answer;
  const answer = bankingClient.get('/accounts', { params: { per_page: 1000, is_active: true } }).then(({ data }) => {
    const rows = inner<Obj[]>(data) ?? (Array.isArray(data) ? (data as Obj[]) : []);
    return flatten(rows).filter((l) => l.is_active && l.account_type !== 'accounts_receivable' && l.account_type !== 'accounts_payable');
  });
  ledgerCache = { company, answer };
  answer.catch(() => {
    if (ledgerCache?.answer === answer) ledgerCache = null;
  });
  return answer;
}

/** The assignable ledgers of a company as one shared query: every picker of the page reads this
 *  one answer, a failed read is not kept (the next reader asks again), and after a ledger is made
 *  the query is read again so each picker lists it. */
export const assignableLedgersKey = (company: number | null) => ['banking-assignable-ledgers', company] as const;
export const assignableLedgersQuery = (company: number | null) => ({
  queryKey: assignableLedgersKey(company),
  queryFn: () => fetchAssignableLedgers(true),
  retry: false,
});

export async function createLedger(name: string, account_group: string, account_type: string): Promise<LedgerOption> {
  const { data } = await bankingClient.post('/accounts', { name, account_group, account_type });
  const row = (inner<Obj>(data) ?? (data as Obj)) || {};
  ledgerCache = null;
  return {
    id: row.id as number,
    name: String(row.name ?? name),
    code: (row.code as string) ?? null,
    account_group: (row.account_group as string) ?? account_group,
    account_type: (row.account_type as string) ?? account_type,
    is_active: true,
  };
}

/** Saves a statement's original file where the system save dialog says; null when cancelled. */
export async function saveStatementOriginal(
  statement: Pick<BankStatementItem, 'id' | 'file_name'>,
): Promise<{ path: string; bytes: number } | null> {
  const company = bankingCompanyId();
  if (company == null) throw { status: 0, data: { message: BANKING_TEXTS.companyChanged } };
  const path = await ipc.pickSavePath('Save the original file', statement.file_name || 'statement');
  if (!path) return null;
  try {
    return await ipc.bankingStatementSave(company, statement.id, path);
  } catch (e) {
    if (e instanceof IpcError && e.type === 'cloud_unavailable') throw { __networkError: true };
    throw { status: 0, data: { message: e instanceof Error ? e.message : 'Something went wrong.' } };
  }
}

export type { VaspUploadItem };

export interface StatementDeletionImpact {
  lines_count: number;
  reconciled_count: number;
  posted_count: number;
  matched_documents_count: number;
  drafted_count: number;
  in_progress_count: number;
  undoable_postings_count: number;
  kept_postings_count: number;
}
export async function fetchDeletionImpact(id: number): Promise<StatementDeletionImpact> {
  return inner<StatementDeletionImpact>(
    (await bankingClient.get(`/bank_statements/${id}/deletion_impact`)).data,
  ) as StatementDeletionImpact;
}
/** 200 deleted now; 202 an approved statement is being deleted by a background job. */
export async function deleteStatement(id: number, undoPostings: boolean): Promise<{ message: string; queued: boolean }> {
  const { status, data } = await bankingClient.delete(`/bank_statements/${id}`, { params: { undo_postings: undoPostings } });
  return { message: messageOf(data, 'Statement deleted.'), queued: status === 202 };
}

// ---- Books records for the line record drawer

/** A refusal the banking client's sentence reads, for an answer that lacks what was asked. */
const missing = (what: string) => ({ status: 0, data: { message: `The answer held no ${what}.` } });

async function showRecord<T>(base: string, key: number | string, what: string, signal?: AbortSignal): Promise<T> {
  const { data } = await bankingClient.get(`${base}/${key}`, { signal });
  const record = inner<T>(data);
  if (!record || typeof record !== 'object' || Array.isArray(record)) throw missing(what);
  return record;
}

export const fetchSalesInvoiceRecord = <T = Obj>(key: number | string, signal?: AbortSignal) =>
  showRecord<T>('/sales_invoices', key, 'sales invoice', signal);
export const fetchPurchaseInvoiceRecord = <T = Obj>(key: number | string, signal?: AbortSignal) =>
  showRecord<T>('/purchase_invoices', key, 'purchase invoice', signal);
export const fetchJournalEntryRecord = <T = Obj>(key: number | string, signal?: AbortSignal) =>
  showRecord<T>('/journal_entries', key, 'journal voucher', signal);
export const fetchPaymentVoucherRecord = <T = Obj>(key: number | string, signal?: AbortSignal) =>
  showRecord<T>('/payment_vouchers', key, 'payment', signal);
export const fetchPartyRecord = <T = Obj>(kind: 'client' | 'vendor', key: number | string, signal?: AbortSignal) =>
  showRecord<T>(kind === 'vendor' ? '/vendors' : '/clients', key, kind, signal);

/** The company as the cloud holds it (name, GSTIN, address), for printing a document. */
export async function fetchCompanyRecord(signal?: AbortSignal): Promise<Obj> {
  const { data } = await bankingClient.get('/companies/current', { signal });
  const record = inner<Obj>(data) ?? (data as Obj);
  if (!record || typeof record !== 'object' || typeof record.name !== 'string') throw missing('company');
  return record;
}

export interface AccountSummary {
  id: number;
  name: string;
  account_group: string | null;
  account_type: string | null;
  parent_name: string | null;
}
let summaryCache: { company: string; answer: Promise<Map<string, AccountSummary>> } | null = null;

/** Each asked account's summary (none for an account the chart lacks), from one read of the
 *  company's chart of accounts kept for later calls; a failed read is not kept. */
export async function fetchAccountSummaries(ids: Array<number | string>): Promise<Record<string, AccountSummary | null>> {
  const company = String(bankingCompanyId() ?? '');
  let held = summaryCache?.company === company ? summaryCache : null;
  if (!held) {
    const answer = bankingClient.get('/accounts', { params: { per_page: 1000 } }).then(({ data }) => {
      const rows = inner<Obj[]>(data) ?? (Array.isArray(data) ? (data as Obj[]) : null);
      if (!rows) throw missing('chart of accounts');
      const all = new Map<string, AccountSummary>();
      for (const l of flatten(rows))
        all.set(String(l.id), {
          id: l.id,
          name: l.name,
          account_group: l.account_group ?? null,
          account_type: l.account_type ?? null,
          parent_name: l.parent_name ?? null,
        });
      return all;
    });
    const kept = { company, answer };
    held = summaryCache = kept;
    answer.catch(() => {
      if (summaryCache === kept) summaryCache = null;
    });
  }
  const all = await held.answer;
  return Object.fromEntries(ids.map((id) => [String(id), all.get(String(id)) ?? null]));
}
