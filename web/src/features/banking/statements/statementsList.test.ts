import { expect, test } from 'vitest';
import {
  ALL_STATEMENTS,
  STATEMENT_VIEWS,
  attentionNotice,
  choiceFromLink,
  committedSearch,
  emptyWords,
  pageAfterEmpty,
  reconciliationCell,
  searchHint,
  searchSettled,
  statusFilterMenu,
  summaryFigures,
  tabOf,
  toggleStatus,
  type ReconciliationCell,
} from './statementsList';
import { STATUS_FILTERS, statusFilterLabel, type BankStatementItem } from '../core/statementStatus';

test.each<[string, string, boolean, string | null]>([
  ['', '', true, null],
  ['ax', '', false, '1 more character to search'],
  ['a', '', false, '2 more characters to search'],
  [' axis ', 'axis', true, null],
  ['axis', 'axi', false, null],
])('typed %j, committed %j', (typed, committed, settled, hint) => {
  expect(searchSettled(typed, committed)).toBe(settled);
  expect(searchHint(typed)).toBe(hint);
});

test('two characters commit nothing; three or none commit', () => {
  expect([committedSearch('ax'), committedSearch(' axi '), committedSearch('  ')]).toEqual(['', 'axi', '']);
});

test('deleting the only row of page 3 moves the list to page 2', () => {
  expect(pageAfterEmpty(3, 0, 50, 25)).toBe(2);
  expect(pageAfterEmpty(1, 0, 0, 25)).toBeNull();
  expect(pageAfterEmpty(2, 5, 30, 25)).toBeNull();
});

test.each<[string, string[], string | null]>([
  ['pending_review', ['pending_review', 'duplicate'], 'review'],
  ['duplicate,pending_review', ['pending_review', 'duplicate'], 'review'],
  ['open', ['open', 'deleting'], 'reconcile'],
  ['attention', ['attention'], 'attention'],
  ['duplicate, locked', ['duplicate', 'locked'], null],
  ['locked,bogus,locked', ['locked'], null],
  ['bogus', [], 'all'],
  ['', [], 'all'],
])('the status link %j opens %j as %j', (link, values, view) => {
  const c = choiceFromLink(link);
  expect(c.values).toEqual(values);
  expect(tabOf(c)).toBe(view);
});

test('ticking under a view leaves it for the filter; the same set ticked stays a filter', () => {
  const review = choiceFromLink('pending_review');
  const picked = toggleStatus(review, 'pending_review');
  expect(picked).toEqual({ values: ['pending_review'], view: null });
  expect(tabOf(toggleStatus(picked, 'duplicate'))).toBeNull();
  expect(toggleStatus(picked, 'pending_review')).toEqual(ALL_STATEMENTS);
});

test('the Status menu leaves attention out and adds a value in force that it lacks', () => {
  const menu = statusFilterMenu(['ready'], STATUS_FILTERS, statusFilterLabel);
  expect(menu.map(([v]) => v)).not.toContain('attention');
  expect(menu.at(-1)).toEqual(['ready', 'Not started']);
});

test('To reconcile counts approved less reconciled, never below 0, and its empty words', () => {
  const view = STATEMENT_VIEWS.find((v) => v.key === 'reconcile')!;
  expect(view.count({ approved_count: 12, reconciled_count: 12 })).toBe(0);
  expect(view.count({ approved_count: 3, reconciled_count: 5 })).toBe(0);
  expect(emptyWords('reconcile', false)?.title).toBe('Nothing left to reconcile');
  expect(emptyWords('reconcile', true)?.title).toBe('No statements match');
  // All statements with nothing narrowing it: the way in, not a search that found nothing.
  expect(emptyWords('all', false)?.title).toBe('Import a bank statement to get started');
  expect(emptyWords('all', true)?.title).toBe('No statements match');
});

test('the attention notice: info under its view, a warning with a count elsewhere, none at 0', () => {
  expect(attentionNotice('attention', {})?.button).toBe('Show all');
  expect(attentionNotice('all', { needs_attention_count: 1 })?.title).toBe('1 statement needs a look');
  expect(attentionNotice(null, { needs_attention_count: 3 })).toMatchObject({
    tone: 'warning',
    title: '3 statements need a look',
    button: 'Review',
  });
  expect(attentionNotice('all', { needs_attention_count: 0 })).toBeNull();
});

test('the figures wait for the first answer, then read its counts', () => {
  expect(summaryFigures(null).map((f) => f.value)).toEqual([undefined, undefined, undefined, undefined]);
  const f = summaryFigures({
    total_files: 3,
    statements_count: 4,
    total_lines: 120,
    lines_to_reconcile: 30,
    reconciled_count: 1,
    approved_count: 2,
    needs_attention_count: 1,
    pending_review_count: 2,
  });
  expect(f.map((x) => [x.title, x.value, x.caption])).toEqual([
    ['Files', 3, '4 accounts'],
    ['Lines', 120, '30 to reconcile'],
    ['Reconciled', 1, 'of 2 approved'],
    ['Needs attention', 1, '2 to review'],
  ]);
});

const progress = (p: Partial<NonNullable<BankStatementItem['progress']>>) => ({
  reconciliation_percent: 0,
  open_count: 0,
  needs_review_count: 0,
  reconciled_count: 0,
  lines_count: 0,
  ...p,
});
test.each<[string, Partial<BankStatementItem>, ReconciliationCell]>([
  [
    'reading with a percent',
    { status: 'processing', parsing_progress: { stage: 'reading_pages', percent: 40 } },
    { text: 'Reading pages (40%)', bar: 40 },
  ],
  ['reading without', { status: 'processing' }, { text: 'Reading the file', bar: 'indeterminate' }],
  [
    'same file',
    { status: 'duplicate', duplicate_of: { reason: 'same_file', file_name: 'apr.pdf' } },
    { text: 'Already in Quorvane', sub: 'Same file as apr.pdf' },
  ],
  [
    'lines from',
    { status: 'duplicate', duplicate_of: { reason: 'lines', file_name: 'apr.pdf' } },
    { text: 'Already in Quorvane', sub: 'Lines from apr.pdf' },
  ],
  ['failed', { status: 'failed', failure_reason: null }, { text: 'Could not be read' }],
  ['locked', { status: 'locked' }, { text: 'Waiting for the password' }],
  ['adding', { status: 'importing', lines_count: 1 }, { text: 'Adding 1 line', bar: 'indeterminate' }],
  ['no progress', { status: 'reconciling', progress: null }, { text: '-' }],
  ['not started', { status: 'ready', progress: progress({ open_count: 1 }) }, { text: 'Not started', sub: '1 line to match' }],
  [
    'all matched',
    { status: 'reconciled', progress: progress({ reconciliation_percent: 100, lines_count: 1 }) },
    { text: '100%', sub: 'All 1 line matched', bar: 100 },
  ],
  [
    'to review',
    { status: 'reconciling', progress: progress({ reconciliation_percent: 66.6, needs_review_count: 2, lines_count: 9 }) },
    { text: '67%', sub: '2 to review', bar: 67 },
  ],
  [
    'of matched',
    { status: 'matching_failed', progress: progress({ reconciliation_percent: 50, reconciled_count: 3, lines_count: 6 }) },
    { text: '50%', sub: '3 of 6 matched', bar: 50 },
  ],
])('the reconciliation cell: %s', (_name, s, cell) => {
  expect(reconciliationCell({ id: 1, vasp_upload_id: 1, file_name: 'a.pdf', ...s } as BankStatementItem)).toEqual(cell);
});
