// A new ledger made from one bank line and given, in the same step, to the other open lines that
// read like it. Pure: the likeness of two narrations, the lines offered and ticked, the words.
import { plural } from '../core/bankingFormat';
import { isOpenLine, lineDirection, type BankReconciliationEntry } from '../core/reconciliationDisplay';

/** The groups a ledger made from a bank line can go under, with the class it is created with. */
export const LEDGER_GROUPS: ReadonlyArray<{ group: string; kind: string; account_group: string; account_type: string }> = [
  { group: 'Purchase Accounts', kind: 'Expense', account_group: 'expense', account_type: 'cost_of_goods_sold' },
  { group: 'Direct Expenses', kind: 'Expense', account_group: 'expense', account_type: 'cost_of_goods_sold' },
  { group: 'Indirect Expenses', kind: 'Expense', account_group: 'expense', account_type: 'operating_expenses' },
  { group: 'Sales Accounts', kind: 'Income', account_group: 'income', account_type: 'income_type' },
  { group: 'Direct Incomes', kind: 'Income', account_group: 'income', account_type: 'income_type' },
  { group: 'Indirect Incomes', kind: 'Income', account_group: 'income', account_type: 'other_income' },
  { group: 'Bank Accounts', kind: 'Asset', account_group: 'asset', account_type: 'bank' },
  { group: 'Cash-in-Hand', kind: 'Asset', account_group: 'asset', account_type: 'cash' },
  { group: 'Current Assets', kind: 'Asset', account_group: 'asset', account_type: 'other_current_asset' },
  { group: 'Deposits (Asset)', kind: 'Asset', account_group: 'asset', account_type: 'other_current_asset' },
  { group: 'Loans & Advances (Asset)', kind: 'Asset', account_group: 'asset', account_type: 'other_current_asset' },
  { group: 'Stock-in-Hand', kind: 'Asset', account_group: 'asset', account_type: 'stock' },
  { group: 'Fixed Assets', kind: 'Asset', account_group: 'asset', account_type: 'fixed_asset' },
  { group: 'Investments', kind: 'Asset', account_group: 'asset', account_type: 'long_term_asset' },
  { group: 'Misc. Expenses (ASSET)', kind: 'Asset', account_group: 'asset', account_type: 'other_asset' },
  { group: 'Suspense A/c', kind: 'Asset', account_group: 'asset', account_type: 'other_current_asset' },
  { group: 'Branch / Divisions', kind: 'Asset', account_group: 'asset', account_type: 'other_current_asset' },
  { group: 'Current Liabilities', kind: 'Liability', account_group: 'liability', account_type: 'other_current_liability' },
  { group: 'Duties & Taxes', kind: 'Liability', account_group: 'liability', account_type: 'other_current_liability' },
  { group: 'Provisions', kind: 'Liability', account_group: 'liability', account_type: 'other_current_liability' },
  { group: 'Bank OD A/c', kind: 'Liability', account_group: 'liability', account_type: 'other_current_liability' },
  { group: 'Bank OCC A/c', kind: 'Liability', account_group: 'liability', account_type: 'other_current_liability' },
  { group: 'Loans (Liability)', kind: 'Liability', account_group: 'liability', account_type: 'long_term_liability' },
  { group: 'Secured Loans', kind: 'Liability', account_group: 'liability', account_type: 'long_term_liability' },
  { group: 'Unsecured Loans', kind: 'Liability', account_group: 'liability', account_type: 'long_term_liability' },
  { group: 'Capital Account', kind: 'Capital', account_group: 'equity', account_type: 'owner_capital' },
  { group: 'Reserves & Surplus', kind: 'Capital', account_group: 'equity', account_type: 'retained_earnings' },
];

const NOISE = new Set(['NEFT', 'IMPS', 'RTGS', 'UPI', 'TRF', 'THE', 'FOR']);

export function narrationWords(text: string | null | undefined): Set<string> {
  return new Set(
    (text ?? '')
      .toUpperCase()
      .split(/[^A-Z0-9]+/)
      .filter((w) => w.length >= 3 && !/^\d+$/.test(w) && !NOISE.has(w)),
  );
}

/** Shared words over the distinct words of either; 0 when either has none. */
export function likeness(a: string | null | undefined, b: string | null | undefined): number {
  const l = narrationWords(a);
  const r = narrationWords(b);
  if (!l.size || !r.size) return 0;
  let shared = 0;
  for (const w of l) if (r.has(w)) shared += 1;
  return shared / (l.size + r.size - shared);
}

export const READS_ALIKE = 0.34;

export interface OtherLine {
  line: BankReconciliationEntry;
  likeness: number;
  sameSide: boolean;
  alike: boolean;
}

/** The page's other open lines that could take the ledger too, likest first, then same side first. */
export function otherLines(line: BankReconciliationEntry, rows: readonly BankReconciliationEntry[]): OtherLine[] {
  const text = line.bank_transaction?.description;
  const side = lineDirection(line);
  return rows
    .filter((r) => r.id !== line.id && isOpenLine(r) && r.reconciliation_status !== 'failed' && r.returned_pair == null)
    .map((r) => {
      const l = likeness(text, r.bank_transaction?.description);
      return { line: r, likeness: l, sameSide: lineDirection(r) === side, alike: l >= READS_ALIKE };
    })
    .sort((a, b) => b.likeness - a.likeness || Number(b.sameSide) - Number(a.sameSide));
}

/** Ticked on opening: every other line that reads alike and goes the same way. */
export const defaultTicks = (others: readonly OtherLine[]) => new Set(others.filter((o) => o.alike && o.sameSide).map((o) => o.line.id));

export const firstGroup = (line: BankReconciliationEntry) => (lineDirection(line) === 'Cr' ? 'Indirect Incomes' : 'Indirect Expenses');

export const createButtonLabel = (ticked: number) =>
  ticked === 0 ? 'Create and give to this line' : `Create and give to ${plural(ticked + 1, 'line')}`;

/** The toast after the ledger went to the line and the ticked ones. */
export function createdToast(
  ledger: string,
  lineAssigned: boolean,
  ticked: number,
  refused: number,
): { tone: 'success' | 'warning'; text: string } {
  const n = (lineAssigned ? 1 : 0) + ticked - refused;
  return refused > 0
    ? { tone: 'warning', text: `${ledger} created and given to ${plural(n, 'line')}; ${refused} refused.` }
    : { tone: 'success', text: `${ledger} created and given to ${plural(n, 'line')}.` };
}
