// The Statements list's rules: search, pager, status views and filter, figures, notices, columns.
import { readingProgress, type BankStatementItem } from '../core/statementStatus';

export const PAGE_SIZES = [10, 25, 50, 100] as const;

/** The text a search commits 300 ms after typing stops: empty, or at least 3 characters. */
export const committedSearch = (typed: string) => {
  const t = typed.trim();
  return t.length === 0 || t.length >= 3 ? t : '';
};

/** Whether the list may be asked for: the typed and committed texts agree. */
export function searchSettled(typed: string, committed: string): boolean {
  const t = typed.trim();
  return (t === '' && committed === '') || (t.length >= 3 && t === committed);
}

/** "2 more characters to search" while 1 or 2 characters are typed: the kit's table search hint. */
export { searchHint } from '../../../shared/ui/tables/core';

/** The page to move to when a page after the first came back empty (a delete emptied it). */
export function pageAfterEmpty(page: number, rows: number, total: number, perPage: number): number | null {
  if (rows > 0 || page <= 1 || total <= 0) return null;
  return Math.max(1, Math.ceil(total / perPage));
}

/** The list's figures, counted over the search and the accounts but before the status. */
export interface StatementsStats {
  total_files?: number;
  statements_count?: number;
  total_lines?: number;
  lines_to_reconcile?: number;
  reconciled_count?: number;
  approved_count?: number;
  needs_attention_count?: number;
  pending_review_count?: number;
}

export interface StatementView {
  key: 'all' | 'attention' | 'review' | 'reconcile' | 'reconciled';
  label: string;
  values: string[];
  /** Older, narrower sets that a link may still carry for this view. */
  standsFor: string[][];
  count: (s: StatementsStats) => number | undefined;
}

export const STATEMENT_VIEWS: StatementView[] = [
  { key: 'all', label: 'All statements', values: [], standsFor: [], count: (s) => s.statements_count },
  { key: 'attention', label: 'Needs attention', values: ['attention'], standsFor: [], count: (s) => s.needs_attention_count },
  {
    key: 'review',
    label: 'To review',
    values: ['pending_review', 'duplicate'],
    standsFor: [['pending_review']],
    count: (s) => s.pending_review_count,
  },
  {
    key: 'reconcile',
    label: 'To reconcile',
    values: ['open', 'deleting'],
    standsFor: [['open']],
    count: (s) => (s.approved_count == null ? undefined : Math.max(0, s.approved_count - (s.reconciled_count ?? 0))),
  },
  { key: 'reconciled', label: 'Reconciled', values: ['reconciled'], standsFor: [], count: (s) => s.reconciled_count },
];

/** Every value the server's status filter knows: the status codes, attention and open. */
export const KNOWN_STATUS_VALUES = [
  'attention',
  'open',
  'processing',
  'locked',
  'failed',
  'pending_review',
  'importing',
  'duplicate',
  'ready',
  'reconciling',
  'matching_failed',
  'reconciled',
  'deleting',
];

/** The statuses in force and the view they were opened as; `view` null means ticked in the
 *  Status filter (the same set ticked there stays a filter). No values is All statements. */
export interface StatusChoice {
  values: string[];
  view: StatementView['key'] | null;
}
export const ALL_STATEMENTS: StatusChoice = { values: [], view: 'all' };

const sameSet = (a: string[], b: string[]) => a.length === b.length && a.every((v) => b.includes(v));

/** The link's `status`: known values only, first of each kept; a view's set (or an older set
 *  standing for it) opens that view with its own values, any other set opens as the filter. */
export function choiceFromLink(status: unknown): StatusChoice {
  const values: string[] = [];
  for (const part of String(status ?? '').split(',')) {
    const v = part.trim();
    if (KNOWN_STATUS_VALUES.includes(v) && !values.includes(v)) values.push(v);
  }
  if (values.length === 0) return ALL_STATEMENTS;
  const view = STATEMENT_VIEWS.find(
    (w) => w.values.length > 0 && (sameSet(w.values, values) || w.standsFor.some((o) => sameSet(o, values))),
  );
  return view ? { values: view.values, view: view.key } : { values, view: null };
}

/** The tab shown for a choice: its view, All statements for none, no tab for a filter. */
export const tabOf = (c: StatusChoice): StatementView['key'] | null => (c.values.length === 0 ? 'all' : c.view);

/** The Status filter's menu: every filter value but attention in menu order, plus any value in
 *  force that the menu lacks. */
export function statusFilterMenu(inForce: string[], menu: Array<[string, string]>, label: (v: string) => string): Array<[string, string]> {
  const out = menu.filter(([v]) => v !== 'attention');
  for (const v of inForce) if (!out.some(([m]) => m === v)) out.push([v, label(v)]);
  return out;
}

/** Ticking a value in the Status filter: under a view nothing shows ticked, so the first tick
 *  leaves the view for the filter with that one value. */
export function toggleStatus(c: StatusChoice, value: string): StatusChoice {
  const ticked = c.view === null ? c.values : [];
  const values = ticked.includes(value) ? ticked.filter((v) => v !== value) : [...ticked, value];
  return values.length === 0 ? ALL_STATEMENTS : { values, view: null };
}

export interface AttentionNotice {
  tone: 'info' | 'warning';
  title: string;
  text: string;
  button: 'Show all' | 'Review';
}

export function attentionNotice(tab: StatementView['key'] | null, stats: StatementsStats): AttentionNotice | null {
  if (tab === 'attention')
    return {
      tone: 'info',
      title: 'Showing the statements that need a look',
      text: 'Resolve duplicates, unlock or retry files that could not be read, and check the warnings before adding them.',
      button: 'Show all',
    };
  const n = stats.needs_attention_count ?? 0;
  if (n <= 0) return null;
  return {
    tone: 'warning',
    title: `${n} ${n === 1 ? 'statement needs' : 'statements need'} a look`,
    text: 'Duplicates, files that could not be read, missing months or warnings worth checking before the lines are reconciled.',
    button: 'Review',
  };
}

export interface SummaryFigure {
  title: string;
  value: number | undefined;
  caption: string | null;
  hint: string;
}

/** The four figures over the list; a value stays undefined (a placeholder) until the first answer. */
export function summaryFigures(stats: StatementsStats | null): SummaryFigure[] {
  const s = stats ?? {};
  const has = (v: number | undefined) => stats != null && v != null;
  return [
    {
      title: 'Files',
      value: stats ? s.total_files : undefined,
      caption: has(s.statements_count) ? `${s.statements_count} ${s.statements_count === 1 ? 'account' : 'accounts'}` : null,
      hint: 'Imported statement files. A file with two accounts in it counts once here and twice in the list.',
    },
    {
      title: 'Lines',
      value: stats ? s.total_lines : undefined,
      caption: has(s.lines_to_reconcile) ? `${s.lines_to_reconcile} to reconcile` : null,
      hint: 'Lines read from these statements, and how many of the approved ones are not reconciled yet.',
    },
    {
      title: 'Reconciled',
      value: stats ? s.reconciled_count : undefined,
      caption: has(s.approved_count) ? `of ${s.approved_count} approved` : null,
      hint: 'Approved statements whose every line is matched or posted.',
    },
    {
      title: 'Needs attention',
      value: stats ? s.needs_attention_count : undefined,
      caption: has(s.pending_review_count) ? `${s.pending_review_count} to review` : null,
      hint: 'Duplicates, failed or locked files, coverage gaps and review warnings, plus drafts waiting for review.',
    },
  ];
}

/** The words of an empty list: a view alone narrows it, or a search, accounts or ticked statuses. */
export function emptyWords(tab: StatementView['key'] | null, narrowed: boolean): { title: string; text: string } | null {
  if (narrowed || tab === null) return { title: 'No statements match', text: 'Try a different status, bank account or search term.' };
  switch (tab) {
    case 'attention':
      return {
        title: 'Nothing needs a look',
        text: 'No duplicates, unreadable files, missing months or reading warnings in these statements.',
      };
    case 'review':
      return { title: 'Nothing to review', text: 'Every imported statement has been checked and added to your books.' };
    case 'reconcile':
      return { title: 'Nothing left to reconcile', text: 'Every statement in your books has its lines matched or posted.' };
    case 'reconciled':
      return {
        title: 'No statement is fully reconciled yet',
        text: 'A statement shows here once every one of its lines is matched or posted.',
      };
    default:
      return {
        title: 'Import a bank statement to get started',
        text: 'Upload a PDF, image or spreadsheet statement. You check what was read before anything reaches your books.',
      };
  }
}

/** The table's remembered choices (shown columns and density). */
export const STATEMENTS_TABLE_KEY = 'bank-statements-v9';

/** The columns in order; the first and last are pinned and always shown, four wait to be picked. */
export const STATEMENT_COLUMNS: Array<{ key: string; header: string; locked?: boolean; hiddenByDefault?: boolean }> = [
  { key: 'file', header: 'File', locked: true },
  { key: 'account', header: 'Account' },
  { key: 'period', header: 'Period' },
  { key: 'lines', header: 'Lines' },
  { key: 'credits', header: 'Money in', hiddenByDefault: true },
  { key: 'debits', header: 'Money out', hiddenByDefault: true },
  { key: 'opening', header: 'Opening balance', hiddenByDefault: true },
  { key: 'closing', header: 'Closing balance', hiddenByDefault: true },
  { key: 'reconciliation', header: 'Reconciliation' },
  { key: 'status', header: 'Status' },
  { key: 'action', header: 'Action', locked: true },
];

export interface ReconciliationCell {
  text: string;
  sub?: string;
  /** A bar: a percent, indeterminate, or none. */
  bar?: number | 'indeterminate';
}

/** The Reconciliation cell of a row, by status. */
export function reconciliationCell(s: BankStatementItem): ReconciliationCell {
  const p = s.progress;
  switch (s.status) {
    case 'processing': {
      const pct = s.parsing_progress?.percent;
      const known = pct != null && Number.isFinite(pct);
      return { text: `${readingProgress(s.parsing_progress)}${known ? ` (${Math.round(pct)}%)` : ''}`, bar: known ? pct : 'indeterminate' };
    }
    case 'duplicate':
      return {
        text: 'Already in Quorvane',
        sub: s.duplicate_of?.file_name
          ? s.duplicate_of.reason === 'same_file'
            ? `Same file as ${s.duplicate_of.file_name}`
            : `Lines from ${s.duplicate_of.file_name}`
          : undefined,
      };
    case 'failed':
      return { text: s.failure_reason || 'Could not be read' };
    case 'locked':
      return { text: 'Waiting for the password' };
    case 'pending_review':
      return { text: 'Not in your books yet' };
    case 'importing': {
      const n = s.lines_count ?? 0;
      return { text: `Adding ${n} ${n === 1 ? 'line' : 'lines'}`, bar: 'indeterminate' };
    }
    case 'deleting':
      return { text: 'Deleting' };
  }
  if (!p) return { text: '-' };
  if (s.status === 'ready') return { text: 'Not started', sub: `${p.open_count} ${p.open_count === 1 ? 'line' : 'lines'} to match` };
  const pct = Math.round(p.reconciliation_percent);
  const sub =
    s.status === 'reconciled'
      ? `All ${p.lines_count} ${p.lines_count === 1 ? 'line' : 'lines'} matched`
      : p.needs_review_count > 0
        ? `${p.needs_review_count} to review`
        : `${p.reconciled_count} of ${p.lines_count} matched`;
  return { text: `${pct}%`, sub, bar: Math.min(100, pct) };
}
