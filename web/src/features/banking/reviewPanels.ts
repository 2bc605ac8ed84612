// The words of the review's duplicate panel.
import { formatDay, money, plural } from './bankingFormat';
import { duplicateSentence, type BankStatementItem } from './statementStatus';

/** The notice body: when it was added, then how much of it is in the books already. */
export function duplicateBody(s: BankStatementItem, label: string): string {
  const kept = s.existing_account;
  const head = kept?.added_on ? `${label} was added on ${formatDay(kept.added_on)}. ` : '';
  if (s.duplicate_of?.reason === 'same_file') return head + duplicateSentence(s.duplicate_of);
  const a = s.already_imported_lines_count ?? 0;
  const n = s.lines_count ?? 0;
  const from = s.duplicate_of?.file_name ? `, from ${s.duplicate_of.file_name}` : '';
  return `${head}${a} of these ${plural(n, 'line')} ${a === 1 ? 'is' : 'are'} in it already${from}.`;
}

/** What "Add to the existing account" brings in. */
export function duplicateChoices(s: Pick<BankStatementItem, 'lines_count' | 'already_imported_lines_count'>): string {
  const a = s.already_imported_lines_count ?? 0;
  const fresh = Math.max(0, (s.lines_count ?? 0) - a);
  if (fresh === 0) return 'Only new lines are imported, and every line here is in the account already.';
  const skipped = a === 0 ? '' : a === 1 ? ' The 1 line already there is skipped.' : ` The ${a} lines already there are skipped.`;
  return `${fresh === 1 ? 'Only the 1 new line is imported.' : `Only the ${fresh} new lines are imported.`}${skipped}`;
}

const same = (a: unknown, b: unknown) =>
  String(a ?? '')
    .trim()
    .toLowerCase() ===
  String(b ?? '')
    .trim()
    .toLowerCase();
const four = (n: string | null | undefined) => (n ? `••${n.trim().slice(-4)}` : '-');

/** The side-by-side rows: field, kept, this statement, and Same or Different (none for the last). */
export function sideBySide(s: BankStatementItem, currency: string): Array<[string, string, string, 'Same' | 'Different' | null]> {
  const k = s.existing_account;
  const a = s.account;
  if (!k) return [];
  const mark = (x: boolean) => (x ? ('Same' as const) : ('Different' as const));
  const p = s.period;
  return [
    ['Bank', k.bank_name || '-', a?.bank_name || '-', mark(same(k.bank_name, a?.bank_name))],
    ['Account number', four(k.account_number), four(a?.account_number), mark(same(k.account_number, a?.account_number))],
    ['IFSC', k.ifsc || '-', a?.ifsc || '-', mark(same(k.ifsc, a?.ifsc))],
    ['Branch', k.branch || '-', a?.branch || '-', mark(same(k.branch, a?.branch))],
    [
      'Closing balance',
      money(currency, k.closing_balance),
      money(currency, s.closing_balance),
      mark(k.closing_balance != null && s.closing_balance != null && Number(k.closing_balance) === Number(s.closing_balance)),
    ],
    [
      'Statements',
      `${plural(k.statements_count ?? 0, 'statement')}${k.last_period_end ? `, up to ${formatDay(k.last_period_end)}` : ''}`,
      p?.start || p?.end ? `${formatDay(p?.start)} to ${formatDay(p?.end)}` : '-',
      null,
    ],
  ];
}
