// The words of the review's duplicate panel.
import { formatDay, money, plural } from '../core/bankingFormat';
import { duplicateSentence, gapSentence, missingDetailsText, warningWords, type BankStatementItem } from '../core/statementStatus';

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

export type IssueKind = 'error' | 'mismatch' | 'warning';
export interface ReviewIssue {
  kind: IssueKind;
  title: string;
  body: string;
  leads: 'lines' | 'account' | null;
}

const MISMATCHES = new Set(['holder_mismatch', 'opening_mismatch', 'tally_mismatch']);
const TO_LINES = new Set(['chain_breaks', 'dates_out_of_order']);
const TO_ACCOUNT = new Set(['holder_mismatch', 'opening_mismatch']);
const RANK: Record<IssueKind, number> = { error: 0, mismatch: 1, warning: 2 };

/** What the warnings drawer lists for the chosen statement: errors first, then mismatches, then
 *  warnings, each kind in the order found. */
export function reviewIssues(s: BankStatementItem, confirmFailure: string | null, currency: string): ReviewIssue[] {
  const out: ReviewIssue[] = [];
  const reviewable = s.status === 'pending_review' || s.status === 'duplicate';
  if (confirmFailure) out.push({ kind: 'error', title: 'Nothing in this file was added', body: confirmFailure, leads: null });
  if (s.approval?.error && !s.approval.in_progress)
    out.push({ kind: 'error', title: 'This statement was not added', body: s.approval.error, leads: null });
  if (s.account?.mismatch)
    out.push({
      kind: 'mismatch',
      title: 'This file belongs to a different account',
      body: 'It was imported for one account but reads as another. Check the account before adding it.',
      leads: 'account',
    });
  if (reviewable) {
    for (const w of s.warnings ?? []) {
      const words = warningWords(w, currency);
      out.push({
        kind: MISMATCHES.has(w.code) ? 'mismatch' : 'warning',
        title: words.title,
        body: words.body,
        leads: TO_LINES.has(w.code) ? 'lines' : TO_ACCOUNT.has(w.code) ? 'account' : null,
      });
    }
    const missing = s.details_missing ?? [];
    if (missing.length) {
      const other = missing.some((m) => m !== 'closing_balance');
      const body = [
        `${missingDetailsText(missing)} ${missing.length === 1 ? 'was' : 'were'} not found on the statement.`,
        other ? 'Fill in the highlighted fields on the account.' : '',
        missing.includes('closing_balance') ? 'The closing balance cannot be typed in; it does not stop the statement being added.' : '',
      ]
        .filter(Boolean)
        .join(' ');
      out.push({
        kind: 'warning',
        title: `${plural(missing.length, 'detail')} could not be read`,
        body,
        leads: other ? 'account' : null,
      });
    }
    const gaps = s.gap_months_before ?? [];
    if (gaps.length)
      out.push({
        kind: 'warning',
        title: gapSentence(gaps),
        body:
          gaps.length === 1
            ? 'No statement covers that month for this account yet. Import it too, so every line gets reconciled.'
            : 'No statement covers those months for this account yet. Import them too, so every line gets reconciled.',
        leads: null,
      });
  }
  return out
    .map((x, i) => [x, i] as const)
    .sort((a, b) => RANK[a[0].kind] - RANK[b[0].kind] || a[1] - b[1])
    .map(([x]) => x);
}

/** "1 error, 2 warnings", the kinds with issues joined. */
export function issueCounts(issues: ReviewIssue[]): string {
  const n = (k: IssueKind) => issues.filter((i) => i.kind === k).length;
  return (
    [
      [n('error'), 'error', 'errors'],
      [n('mismatch'), 'mismatch', 'mismatches'],
      [n('warning'), 'warning', 'warnings'],
    ] as const
  )
    .filter(([c]) => c > 0)
    .map(([c, one, many]) => `${c} ${c === 1 ? one : many}`)
    .join(', ');
}
