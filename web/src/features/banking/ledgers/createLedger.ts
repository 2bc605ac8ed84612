// A new ledger made from one bank line and given, in the same step, to the other open lines that
// read like it. Pure: the likeness of two narrations, the lines offered and ticked, the words.
import { STANDARD_TALLY_GROUPS, accountClassForGroup } from '../../../shared/tally/tallyGroups';
import { plural } from '../core/bankingFormat';
import { isOpenLine, lineDirection, type BankReconciliationEntry } from '../core/reconciliationDisplay';

const KIND_OF: Record<string, string> = { expense: 'Expense', income: 'Income', asset: 'Asset', liability: 'Liability', equity: 'Capital' };
const KIND_ORDER = ['Expense', 'Income', 'Asset', 'Liability', 'Capital'];

/** The groups a ledger made from a bank line can go under, with the class it is created with:
 *  Tally's primary groups, classed as the Tally sync classes them, grouped by kind (expenses
 *  first). A customer's or supplier's own ledger is made with the party, never from a bank line,
 *  so Sundry Debtors and Sundry Creditors are not among them. */
export const LEDGER_GROUPS: ReadonlyArray<{ group: string; kind: string; account_group: string; account_type: string }> =
  STANDARD_TALLY_GROUPS.filter((g) => g !== 'Sundry Debtors' && g !== 'Sundry Creditors')
    .map((group) => {
      const c = accountClassForGroup(group);
      return { group, kind: KIND_OF[c.account_group], ...c };
    })
    .sort((a, b) => KIND_ORDER.indexOf(a.kind) - KIND_ORDER.indexOf(b.kind));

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
