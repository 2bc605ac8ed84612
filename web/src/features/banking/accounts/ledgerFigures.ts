// One bank ledger's figures in the books, as the account sheet shows them beside the bank's own.
import { bankingClient } from '../core/bankingClient';

export interface BankLedgerSummary {
  id: number;
  name: string;
  code: string | null;
  parentName: string | null;
  /** Debit-normal for a bank; null when nothing is posted yet. */
  closingBalance: number | null;
  entriesThisYear: number;
  lastEntryDate: string | null;
  isActive: boolean;
}

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
const num = (v: unknown): number | null => {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The figures from a reply's `data`; a balance of 0 with no entry date is "nothing posted". */
export function readLedgerSummary(reply: unknown): BankLedgerSummary | null {
  const body = reply && typeof reply === 'object' ? (reply as Record<string, unknown>) : {};
  const d = body.data && typeof body.data === 'object' ? (body.data as Record<string, unknown>) : null;
  if (!d) return null;
  const lastEntryDate = text(d.last_transaction_date);
  const balance = num(d.closing_balance);
  return {
    id: num(d.id) ?? 0,
    name: text(d.name) ?? '',
    code: text(d.code),
    parentName: text(d.parent_name),
    closingBalance: balance === 0 && lastEntryDate === null ? null : balance,
    entriesThisYear: num(d.transaction_count) ?? 0,
    lastEntryDate,
    isActive: d.is_active !== false,
  };
}

export async function fetchLedgerSummary(id: number): Promise<BankLedgerSummary | null> {
  const { data } = await bankingClient.get<unknown>(`/accounts/${id}`);
  return readLedgerSummary(data);
}

/** The ledger's transactions in the chart of accounts: runs of white space made "_", then encoded. */
export function ledgerTransactionsPath(companySeo: string, name: string): string {
  return `/${companySeo}/chart-of-accounts/transactions/${encodeURIComponent(name.trim().replace(/\s+/g, '_'))}`;
}
