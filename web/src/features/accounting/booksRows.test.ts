import { expect, test } from 'vitest';
import { accountCells, booksCounts, registerExport, voucherCells, type AccountRow } from './booksRows';

test('a voucher row shows what the cloud named, with fallbacks', () => {
  expect(
    voucherCells({ id: 7, voucher_number: 'JV/12', date: '2026-04-01', kind: 'payment', narration: 'Rent', total_amount: '1,180.5' }),
  ).toEqual({
    number: 'JV/12',
    date: '2026-04-01',
    kind: 'payment',
    narration: 'Rent',
    amount: '₹1,180.50',
    source: '',
    status: '',
    postedBy: '',
  });
  expect(voucherCells({ id: 7 })).toEqual({
    number: '#7',
    date: '—',
    kind: 'Journal',
    narration: '',
    amount: '—',
    source: '',
    status: '',
    postedBy: '',
  });
});

test('an account row names its group and nature as a Tally user does, and its balance with its side', () => {
  // The cloud's own account types and groups, and a ledger synced from Tally under its group.
  const cases: Array<[AccountRow, { group: string; nature: string; balance: string }]> = [
    [
      { id: 1, name: 'Cash', account_group: 'asset', account_type: 'cash' },
      { group: 'Cash-in-Hand', nature: 'Assets', balance: '—' },
    ],
    [
      { id: 2, account_group: 'asset', account_type: 'bank', balance: 240620.68 },
      { group: 'Bank Accounts', nature: 'Assets', balance: '₹2,40,620.68 Dr' },
    ],
    [
      { id: 3, account_group: 'expense', account_type: 'purchase', balance: '0' },
      { group: 'Purchase Accounts', nature: 'Expenses', balance: '₹0.00' },
    ],
    [
      { id: 4, account_group: 'liability', account_type: 'Sundry Creditors', closing_balance: -744083.91 },
      { group: 'Sundry Creditors', nature: 'Liabilities', balance: '₹7,44,083.91 Cr' },
    ],
    [
      { id: 5, account_group: 'equity', account_type: 'owner_capital' },
      { group: 'Capital Account', nature: 'Capital', balance: '—' },
    ],
    [
      { id: 6, account_group: 'income', account_type: 'other_income' },
      { group: 'Indirect Incomes', nature: 'Income', balance: '—' },
    ],
    [
      { id: 7, account_type: 'credit_card' },
      { group: 'Credit card', nature: '—', balance: '—' },
    ],
    [{ id: 8 }, { group: '—', nature: '—', balance: '—' }],
  ];
  for (const [row, want] of cases) {
    const { group, nature, balance } = accountCells(row);
    expect({ group, nature, balance }, JSON.stringify(row)).toEqual(want);
  }
  expect(accountCells({ id: 9 }).name).toBe('Account 9');
});

test('the list counts', () => {
  expect(booksCounts({ data: [], total_count: 101, per_page: 50 }, 25)).toEqual({ total: 101, pages: 3 });
  expect(booksCounts({ data: [{ id: 1 }] }, 25)).toEqual({ total: 1, pages: 1 });
});

test('the register export keeps amounts as numbers and closes with the total of the vouchers still in the books', () => {
  const table = registerExport([
    {
      id: 1,
      voucher_number: 'JV/1',
      date: '2026-04-01',
      kind: 'journal',
      narration: 'Rent',
      source_number: 'SI/41',
      status: 'posted',
      posted_by: 'Asha',
      total_amount: '1,180.50',
    },
    { id: 2, amount: 19.5 },
    { id: 3, amount: 'n/a' },
    { id: 4, status: 'removed', amount: 500 },
  ]);
  expect(table.columns.map((c) => [c.label, c.width, c.money ?? false])).toEqual([
    ['Voucher no.', 20, false],
    ['Date', 13, false],
    ['Kind', 13, false],
    ['Narration', 48, false],
    ['Source', 28, false],
    ['Status', 12, false],
    ['Amount', 16, true],
    ['Posted by', 22, false],
  ]);
  expect(table.rows).toEqual([
    ['JV/1', '2026-04-01', 'journal', 'Rent', 'SI/41', 'posted', 1180.5, 'Asha'],
    ['#2', null, 'Journal', null, null, null, 19.5, null],
    ['#3', null, 'Journal', null, null, null, null, null],
    ['#4', null, 'Journal', null, null, 'removed', 500, null],
  ]);
  expect(table.footer).toEqual(['Total', null, null, null, null, null, 1200, null]);
});
