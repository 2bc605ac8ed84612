// What the record drawer's bank half shows for a line: the line as the statement gave it, the
// account it came into, who decided it and what is left of a difference, and the entry posting
// would write. Worked out from the line as listed; nothing here reads.
import type { BankDetailItem } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { formatDay, money } from '../core/bankingFormat';
import { decidedByWords, lineStory } from './lineStory';
import {
  lineDirection,
  signedVariance,
  statusDisplay,
  type BankReconciliationEntry,
  type Direction,
  type LineTone,
} from '../core/reconciliationDisplay';

export interface SheetCell {
  key: 'date' | 'value_date' | 'reference' | 'balance';
  label: string;
  value: string;
}

export interface BankLineSheetModel {
  logo: { name: string | null; ifsc: string | null; fallback: string };
  date: string;
  status: { label: string; tone: LineTone; tooltip: string | null };
  side: { label: 'Money out' | 'Money in'; amount: string; unit: Direction };
  narration: string;
  reference: string | null;
  account: { label: string; sub: string | null; ifsc: string | null; ledger: string | null };
  cells: SheetCell[];
  reconciliation: Array<{ label: 'By' | 'Difference' | 'Part payment'; value: string }>;
  posting: { rows: Array<{ account: string; debit: string | null; credit: string | null }>; narration: string | null } | null;
}

const UNDECIDED = ['awaiting_matching', 'pending', 'unmatched', 'ambiguous', 'failed'];
const TREATMENT_WORDS: Record<string, string> = { tds: ', booked as TDS', bank_charges: ', booked as bank charges' };

const text = (v: unknown): string | null => (v == null || String(v).trim() === '' ? null : String(v).trim());
const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const amountOf = (v: unknown): number | null => {
  if (v == null || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
};

/** The bank half of the record drawer for one line. */
export function bankLineSheet(
  line: BankReconciliationEntry,
  account: BankDetailItem | null,
  accountLabel: string | null,
  currency: string | null,
): BankLineSheetModel {
  const t = line.bank_transaction ?? {};
  const dir = lineDirection(line);
  const shown = account ? bankAccountDisplay(account) : null;
  const label = shown?.label ?? text(accountLabel) ?? text(line.bank_detail_name) ?? 'Bank account';
  const reference = text(t.reference);
  const amount = amountOf(line.transaction_amount);

  const cells: SheetCell[] = [{ key: 'date', label: 'Date', value: formatDay(t.transaction_date ?? null) }];
  if (text(t.value_date)) cells.push({ key: 'value_date', label: 'Value date', value: formatDay(t.value_date ?? null) });
  cells.push({ key: 'reference', label: 'Reference', value: reference ?? '-' });
  if (amountOf(t.balance) != null) cells.push({ key: 'balance', label: 'Balance after', value: money(currency, t.balance) });

  const reconciliation: BankLineSheetModel['reconciliation'] = [];
  const who = UNDECIDED.includes(line.reconciliation_status) ? null : decidedByWords(line);
  if (who) reconciliation.push({ label: 'By', value: cap(who) });
  const left = amountOf(line.part_payment?.left_open);
  const variance = signedVariance(line);
  if (!line.part_payment && variance != null && variance !== 0) {
    const treatment = TREATMENT_WORDS[line.difference_treatment ?? ''] ?? '';
    reconciliation.push({
      label: 'Difference',
      value: `${money(currency, Math.abs(variance))} ${variance < 0 ? 'less' : 'more'} than the document${treatment}`,
    });
  }
  if (line.part_payment && left != null) reconciliation.push({ label: 'Part payment', value: `${money(currency, left)} still open` });

  const story = lineStory(line, shown?.label ?? text(accountLabel), currency);
  const posting =
    story.books.length > 0 && !story.booksPosted
      ? {
          rows: story.books.map((r) => ({
            account: r.account,
            debit: r.side === 'Debit' ? r.amount : null,
            credit: r.side === 'Credit' ? r.amount : null,
          })),
          narration: text(line.narration),
        }
      : null;

  return {
    logo: { name: account?.bank_name ?? null, ifsc: account?.ifsc ?? null, fallback: label },
    date: formatDay(t.transaction_date ?? null),
    status: statusDisplay(line),
    side: { label: dir === 'Dr' ? 'Money out' : 'Money in', amount: money(currency, amount == null ? null : Math.abs(amount)), unit: dir },
    narration: text(t.description) ?? 'No narration on the statement',
    reference,
    account: {
      label,
      sub: text(shown?.sub),
      ifsc: text(account?.ifsc),
      ledger: text(account?.bank_ledger_name),
    },
    cells,
    reconciliation,
    posting,
  };
}
