import { expect, test } from 'vitest';
import { accountCells, booksCounts, registerExport, voucherCells } from './booksRows';

test('a voucher row shows what the cloud named, with fallbacks', () => {
  expect(
    voucherCells({ id: 7, voucher_number: 'JV/12', date: '2026-04-01', kind: 'payment', narration: 'Rent', total_amount: '1,180.5' }),
  ).toEqual({
    number: 'JV/12',
    date: '2026-04-01',
    kind: 'payment',
    narration: 'Rent',
    amount: '₹1,180.50',
  });
  expect(voucherCells({ id: 7 })).toEqual({ number: '#7', date: '—', kind: 'Journal', narration: '', amount: '—' });
});

test('an account row and the list counts', () => {
  expect(accountCells({ id: 3, name: 'Purchases', account_group: 'expense', account_type: 'purchase' })).toEqual({
    name: 'Purchases',
    group: 'expense',
    type: 'purchase',
    balance: '—',
  });
  expect(accountCells({ id: 4, balance: -250 }).balance).toBe('-₹250.00');
  expect(booksCounts({ data: [], total_count: 101, per_page: 50 }, 25)).toEqual({ total: 101, pages: 3 });
  expect(booksCounts({ data: [{ id: 1 }] }, 25)).toEqual({ total: 1, pages: 1 });
});

test('the register export keeps amounts as numbers and closes with their total', () => {
  const table = registerExport([
    { id: 1, voucher_number: 'JV/1', date: '2026-04-01', kind: 'journal', narration: 'Rent', total_amount: '1,180.50' },
    { id: 2, amount: 19.5 },
    { id: 3, amount: 'n/a' },
  ]);
  expect(table.columns.map((c) => [c.label, c.money ?? false])).toEqual([
    ['Number', false],
    ['Date', false],
    ['Kind', false],
    ['Narration', false],
    ['Amount', true],
  ]);
  expect(table.rows).toEqual([
    ['JV/1', '2026-04-01', 'journal', 'Rent', 1180.5],
    ['#2', null, 'Journal', null, 19.5],
    ['#3', null, 'Journal', null, null],
  ]);
  expect(table.footer).toEqual(['Total', null, null, null, 1200]);
});
