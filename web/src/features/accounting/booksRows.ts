// The accounting pages' rules apart from their screens: what a voucher or an account row shows,
// whatever names the cloud gives its fields, the counts of a list reply, and the register as
// the spreadsheet export writes it.
import { rupees } from '../../shared/lib/format';
import { formatBalance } from '../../shared/lib/money';
import { accountGroupWords, accountNatureWords } from '../../shared/tally/tallyGroups';
import type { TableExport } from '../../shared/lib/uploadsRecords';

export interface BooksPage<R> {
  data?: R[];
  page?: number;
  per_page?: number;
  total_count?: number;
  meta?: { total_count?: number; per_page?: number };
}

export type VoucherRow = Record<string, unknown> & { id: number };
export type AccountRow = Record<string, unknown> & { id: number };

function text(v: unknown): string | null {
  if (typeof v === 'string' && v.trim()) return v.trim();
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return null;
}

function firstText(row: Record<string, unknown>, keys: string[]): string | null {
  for (const k of keys) {
    const t = text(row[k]);
    if (t) return t;
  }
  return null;
}

export const amountText = (v: unknown): string => rupees(typeof v === 'string' || typeof v === 'number' ? v : null);

/** A voucher's columns: its number (or "#id"), date, kind, narration and amount. */
export function voucherCells(row: VoucherRow) {
  return {
    number: firstText(row, ['voucher_number', 'number', 'slug']) ?? `#${row.id}`,
    date: firstText(row, ['date', 'voucher_date', 'entry_date']) ?? '—',
    kind: firstText(row, ['kind', 'voucher_type', 'source_type']) ?? 'Journal',
    narration: firstText(row, ['narration', 'description', 'memo']) ?? '',
    amount: amountText(row.total_amount ?? row.amount ?? row.total),
    source: firstText(row, ['source_number', 'source_label', 'source_type']) ?? '',
    status: firstText(row, ['status']) ?? '',
    postedBy: firstText(row, ['posted_by', 'created_by']) ?? '',
  };
}

/** A voucher that is out of the books: its amount leaves the register's total. */
export const isRemoved = (row: VoucherRow) => row.status === 'removed';

/** An account's columns: its name, the group it sits under and that group's nature as a Tally
 *  user names them ("Sundry Debtors", "Assets"), and its balance with its side, debits being the
 *  positive figures ("₹7,44,083.91 Cr"). */
export function accountCells(row: AccountRow) {
  const balance = row.balance ?? row.closing_balance;
  return {
    name: firstText(row, ['name', 'account_name']) ?? `Account ${row.id}`,
    group: accountGroupWords(firstText(row, ['account_type', 'type'])) ?? '—',
    nature: accountNatureWords(firstText(row, ['account_group', 'group'])) ?? '—',
    balance: formatBalance(typeof balance === 'string' || typeof balance === 'number' ? balance : null),
  };
}

export function booksCounts<R>(reply: BooksPage<R> | undefined, perPage: number): { total: number; pages: number } {
  const total = reply?.total_count ?? reply?.meta?.total_count ?? reply?.data?.length ?? 0;
  const per = reply?.per_page ?? reply?.meta?.per_page ?? perPage;
  return { total, pages: Math.max(1, Math.ceil(total / Math.max(1, per))) };
}

/** A voucher's amount as a number for the export; null when it is none. */
function amountNumber(v: unknown): number | null {
  const n = typeof v === 'string' ? Number(v.replace(/,/g, '')) : typeof v === 'number' ? v : NaN;
  return Number.isFinite(n) ? n : null;
}

/** The most register pages the export reads, of EXPORT_PER_PAGE vouchers each. */
export const EXPORT_PAGES = 100;
export const EXPORT_PER_PAGE = 100;

/** The register as the "vouchers_export_xlsx" table: one row per voucher, amounts as numbers in
 *  the money column, and a closing row with the total of the vouchers still in the books. */
export function registerExport(rows: VoucherRow[]): TableExport {
  let total = 0;
  const cells = rows.map((r) => {
    const c = voucherCells(r);
    const amount = amountNumber(r.total_amount ?? r.amount ?? r.total);
    if (amount != null && !isRemoved(r)) total += amount;
    const orNull = (t: string) => t || null;
    return [
      c.number,
      c.date === '—' ? null : c.date,
      c.kind,
      orNull(c.narration),
      orNull(c.source),
      orNull(c.status),
      amount,
      orNull(c.postedBy),
    ];
  });
  return {
    sheet: 'Vouchers',
    columns: [
      { label: 'Voucher no.', width: 20 },
      { label: 'Date', width: 13 },
      { label: 'Kind', width: 13 },
      { label: 'Narration', width: 48 },
      { label: 'Source', width: 28 },
      { label: 'Status', width: 12 },
      { label: 'Amount', width: 16, money: true },
      { label: 'Posted by', width: 22 },
    ],
    rows: cells,
    footer: ['Total', null, null, null, null, null, Math.round(total * 100) / 100, null],
  };
}

export interface VoucherLine {
  account: string;
  debit: number;
  credit: number;
}

/** A voucher's lines as the voucher panel lists them, with the debit and credit totals (rounded
 *  to the paisa). A line's account is the first name the cloud gives; an amount it does not
 *  give, or gives as no number, counts 0. */
export function voucherLines(voucher: Record<string, unknown>): { lines: VoucherLine[]; debit: number; credit: number } {
  const raw = Array.isArray(voucher.lines) ? voucher.lines : Array.isArray(voucher.entries) ? voucher.entries : [];
  const lines = raw
    .filter((l): l is Record<string, unknown> => typeof l === 'object' && l !== null)
    .map((l) => ({
      account: firstText(l, ['account_name', 'ledger', 'ledger_name', 'account']) ?? '—',
      debit: amountNumber(l.debit) ?? 0,
      credit: amountNumber(l.credit) ?? 0,
    }));
  const sum = (pick: (l: VoucherLine) => number) => Math.round(lines.reduce((t, l) => t + pick(l), 0) * 100) / 100;
  return { lines, debit: sum((l) => l.debit), credit: sum((l) => l.credit) };
}
