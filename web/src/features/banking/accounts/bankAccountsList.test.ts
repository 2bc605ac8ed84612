import { describe, expect, test } from 'vitest';
import type { BankAccountsSummary, BankDetailItem } from '../core/bankingApi';
import {
  DEFAULT_BANK_ACCOUNT_COLUMNS,
  accountStatus,
  emptyListTexts,
  rowButton,
  rowMenuItems,
  statementsTotal,
  toggleBankAccountColumn,
  type BankAccountsQuery,
} from './bankAccountsList';
import { pagerStep, sheetStatementRow } from './bankAccountSheetParts';
import type { BankStatementItem } from '../core/statementStatus';

const acct = (over: Partial<BankDetailItem> = {}) =>
  ({
    id: 4,
    bank_name: 'HDFC Bank',
    account_number: '50100012345678',
    archived_at: null,
    statements_count: 2,
    bank_transactions_count: 10,
    open_items_count: 0,
    ...over,
  }) as BankDetailItem;
const ARCHIVED = acct({ archived_at: '2026-03-31T10:00:00Z' });
const OPEN = acct({ open_items_count: 3 });

describe('a row of the Bank accounts table', () => {
  test.each<[string, BankDetailItem, number, boolean, string | null, string | undefined]>([
    ['archived, may update', ARCHIVED, 0, true, 'Restore', undefined],
    ['archived, may not update', ARCHIVED, 2, false, null, undefined],
    ['one waiting review', OPEN, 1, true, 'Review', 'A statement is waiting for review'],
    ['three waiting reviews', OPEN, 3, false, 'Review (3)', '3 statements are waiting for review'],
    ['up to date', acct(), 0, true, 'Up to date', 'Every line is in your books'],
    ['lines open', OPEN, 0, true, 'Reconcile', undefined],
    ['open count unknown', acct({ open_items_count: undefined }), 0, true, 'Reconcile', undefined],
  ])('%s: its button', (_, a, waiting, canUpdate, label, tooltip) => {
    const b = rowButton(a, waiting, canUpdate);
    expect(b?.label ?? null).toBe(label);
    expect(b && 'tooltip' in b ? b.tooltip : undefined).toBe(tooltip);
  });

  const all = { canImport: true, canUpdate: true, slugKnown: true, busy: false };
  test.each<[string, BankDetailItem, number, typeof all, string[]]>([
    ['up to date, every right', acct(), 0, all, ['View details', 'Import statement', 'View statements', 'Edit account', 'Archive account']],
    [
      'a review waits on an up-to-date account',
      acct(),
      1,
      all,
      ['View details', 'Open reconciliation', 'Import statement', 'View statements', 'Edit account', 'Archive account'],
    ],
    [
      'a review waits with lines open',
      OPEN,
      2,
      all,
      ['View details', 'Reconcile', 'Import statement', 'View statements', 'Edit account', 'Archive account'],
    ],
    ['archived', ARCHIVED, 0, all, ['View details', 'Import statement', 'View statements', 'Edit account']],
    [
      'no statements, no slug, read only',
      acct({ statements_count: 0 }),
      0,
      { ...all, canImport: false, canUpdate: false, slugKnown: false },
      ['View details'],
    ],
  ])('%s: its menu', (_, a, waiting, can, labels) => {
    expect(rowMenuItems(a, waiting, can).map((i) => i.label)).toEqual(labels);
  });

  test('an archived account offers Import disabled with its hint; Archive is disabled while busy', () => {
    expect(
      rowMenuItems(ARCHIVED, 0, { canImport: true, canUpdate: true, slugKnown: true, busy: false }).find((i) => i.key === 'import'),
    ).toEqual({
      key: 'import',
      label: 'Import statement',
      disabled: true,
      hint: 'Restore this account to import into it',
    });
    expect(rowMenuItems(acct(), 0, { canImport: false, canUpdate: true, slugKnown: true, busy: true }).at(-1)).toMatchObject({
      label: 'Archive account',
      disabled: true,
      danger: true,
    });
  });

  test.each<[string, BankDetailItem, number, string, string | undefined]>([
    ['archived with a date', ARCHIVED, 0, 'Archived', 'Archived on 31 Mar 2026. Its lines stay in your books.'],
    ['archived without a date', acct({ archived_at: 'x' }), 0, 'Archived', 'Its lines stay in your books.'],
    [
      'one waiting',
      acct(),
      1,
      '1 to review',
      '1 statement waiting for review. Nothing from it reaches your books until the review is confirmed.',
    ],
    [
      'two waiting',
      acct(),
      2,
      '2 to review',
      '2 statements waiting for review. Nothing from them reaches your books until the review is confirmed.',
    ],
    ['active', acct(), 0, 'Active', undefined],
  ])('%s: its status', (_, a, waiting, label, tooltip) => {
    const s = accountStatus(a, waiting);
    expect([s.label, s.tooltip]).toEqual([label, tooltip]);
  });
});

test('the four columns hidden by default come in by the menu; the locked ones never leave', () => {
  expect(DEFAULT_BANK_ACCOUNT_COLUMNS).toEqual(['account', 'ifsc', 'balance', 'reconciliation', 'statements', 'status', 'action']);
  const withHolder = toggleBankAccountColumn(DEFAULT_BANK_ACCOUNT_COLUMNS, 'holder');
  // A picked column takes its place in the table's order, before the pinned Action.
  expect(withHolder.slice(-2)).toEqual(['holder', 'action']);
  expect(toggleBankAccountColumn(withHolder, 'holder')).toEqual(DEFAULT_BANK_ACCOUNT_COLUMNS);
  expect(toggleBankAccountColumn(DEFAULT_BANK_ACCOUNT_COLUMNS, 'account')).toEqual(DEFAULT_BANK_ACCOUNT_COLUMNS);
});

test.each<[string, Partial<BankAccountsQuery>, string, string, string | null]>([
  ['a search', { search: 'kotak' }, 'No accounts match these filters', 'Try a broader search, or clear a filter.', 'filters'],
  [
    'a filter in a view',
    { view: 'archived', filters: { type: { kind: 'multi', values: ['Savings'] } } },
    'No accounts match these filters',
    'Try a broader search, or clear a filter.',
    'filters',
  ],
  [
    'Active alone',
    { view: 'active' },
    'No active accounts',
    'Every account is archived. Restore one from Archived to import into it or reconcile it again.',
    'view',
  ],
  [
    'Needs attention alone',
    { view: 'attention' },
    'Nothing needs attention',
    'No statement is waiting for review, and every line of every active account is reconciled.',
    'view',
  ],
  [
    'Archived alone',
    { view: 'archived' },
    'No archived accounts',
    'An account you archive moves here, with its lines and reconciliation history kept.',
    'view',
  ],
  [
    'an emptied filter',
    { filters: { bank: { kind: 'multi', values: [] } } },
    'No bank accounts yet',
    'Import a bank statement: the account is created when you confirm it. Or add an account by hand.',
    null,
  ],
])('an empty list narrowed by %s', (_, q, title, description, clear) => {
  const query: BankAccountsQuery = { view: 'all', search: '', filters: {}, sort: 'primary_first', descending: false, ...q };
  expect(emptyListTexts(query)).toEqual({ title, description, clear });
});

describe('a statement in the account sheet', () => {
  const st = (over: Partial<BankStatementItem>) =>
    ({ id: 31, vasp_upload_id: 310, file_name: 'apr.pdf', status: 'ready', ...over }) as BankStatementItem;
  test.each<[string, Partial<BankStatementItem>, boolean, string | null, string, string, [string, string] | null]>([
    [
      'to review',
      { status: 'pending_review', progress: { reconciliation_percent: 40 } as never },
      true,
      '/bank-statements/310/review?statement=31',
      '-',
      '-',
      ['Review', '/bank-statements/310/review?statement=31'],
    ],
    [
      'locked',
      { status: 'locked' },
      true,
      '/bank-statements/310/review?statement=31',
      '-',
      '-',
      ['Unlock', '/bank-statements/310/review?statement=31'],
    ],
    ['failed', { status: 'failed' }, true, '/bank-statements/310/review?statement=31', '-', '-', ['Open', '/bank-statements?bank=4']],
    [
      'ready',
      { status: 'ready', period: { start: '2026-04-01', end: '2026-04-30' } },
      true,
      '/bank-reconciliation?statement=31',
      '01 Apr 26 to 30 Apr 26',
      '-',
      ['Reconcile', '/bank-reconciliation?statement=31'],
    ],
    ['ready, may not update', { status: 'ready' }, false, '/bank-reconciliation?statement=31', '-', '-', null],
    [
      'reconciling',
      { status: 'reconciling', period: { start: null, end: '2026-04-30' }, progress: { reconciliation_percent: 62.5 } as never },
      true,
      '/bank-reconciliation?statement=31',
      '30 Apr 26',
      '63%',
      ['Continue', '/bank-reconciliation?statement=31'],
    ],
    [
      'reconciled',
      { status: 'reconciled', progress: { reconciliation_percent: 100 } as never },
      false,
      '/bank-reconciliation?statement=31',
      '-',
      '100%',
      ['View', '/bank-reconciliation?statement=31'],
    ],
    ['being deleted', { status: 'deleting', progress: { reconciliation_percent: 10 } as never }, true, null, '-', '10%', null],
  ])('%s', (_, over, canUpdate, link, period, reconciled, action) => {
    const row = sheetStatementRow(st(over), 4, canUpdate);
    expect(row).toMatchObject({ link, period, reconciled });
    expect(row.action ? [row.action.label, row.action.path] : null).toEqual(action);
  });

  test('its lines and who uploaded it', () => {
    expect(
      sheetStatementRow(
        st({ lines_count: 40, imported_lines_count: 38, uploaded_at: '2026-05-02T09:00:00Z', uploaded_by: { name: 'Asha' } }),
        4,
        true,
      ),
    ).toMatchObject({
      lines: 38,
      uploaded: 'Uploaded 02 May 2026 by Asha',
    });
    expect(sheetStatementRow(st({ lines_count: 40 }), 4, true)).toMatchObject({ lines: 40, uploaded: '' });
  });
});

test.each<[Partial<KeyboardEvent>, 1 | -1 | null]>([
  [{ key: 'j' }, 1],
  [{ key: 'k' }, -1],
  [{ key: 'ArrowDown', altKey: true }, 1],
  [{ key: 'ArrowUp', altKey: true }, -1],
  [{ key: 'ArrowDown' }, null],
  [{ key: 'j', ctrlKey: true }, null],
  [{ key: 'j', altKey: true }, null],
])('the sheet pager steps %j by %s', (e, by) => {
  expect(pagerStep({ altKey: false, ctrlKey: false, metaKey: false, key: '', ...e })).toBe(by);
});

// 27 lines over three approved statements: the card counts statements, never the lines.
const summary = (over: Partial<BankAccountsSummary> = {}) =>
  ({
    active_count: 2,
    total_count: 2,
    total_bank_balance: 0,
    total_transactions: 27,
    statements_awaiting_review_count: 0,
    ...over,
  }) as BankAccountsSummary;
test.each<[string, BankAccountsSummary | null, BankDetailItem[], number, number | null]>([
  ["the service's count", summary({ statements_count: 5 }), [acct(), acct({ statements_count: 1 })], 2, 5],
  ['every account in hand', summary(), [acct(), acct({ statements_count: 1 })], 2, 3],
  ['some accounts not listed', summary({ total_count: 150 }), [acct(), acct({ statements_count: 1 })], 150, null],
  ['an account without its count', summary(), [acct(), acct({ statements_count: undefined })], 2, null],
  ['no summary yet', null, [acct()], 1, null],
])('the Statements card: %s', (_, s, rows, listed, out) => {
  expect(statementsTotal(s, rows, listed)).toBe(out);
});
