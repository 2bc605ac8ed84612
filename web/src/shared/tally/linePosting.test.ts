import { describe, expect, test } from 'vitest';
import { bookedLineMeta, linePushOptions, taxableOf } from './linePosting';

describe('the lines a post sends', () => {
  test.each([
    ['a bill’s sub_total', 'purchase', { sub_total: 1000, total_amount: 1180 }, 1000],
    ['a sale’s invoice_amount', 'sales', { invoice_amount: 500, sub_total: 9, total_amount: 590 }, 500],
    [
      'the total less its taxes when the taxable is missing',
      'purchase',
      { total_amount: 1180, cgst: { amount: 90 }, sgst: { amount: 90 } },
      1000,
    ],
  ] as const)('the taxable value: %s', (_, kind, invoice, taxable) => {
    expect(taxableOf(kind, invoice)).toBe(taxable);
  });

  test('the lines are brought to the taxable value, the last taking the paise left; an unpicked line goes to the main ledger', () => {
    const invoice = { sub_total: 1000, line_items: [{ amount: 1 }, { amount: 1 }, { amount: 1, hsn: '7306' }] };
    const out = linePushOptions(
      'purchase',
      invoice,
      [{ line: 1, ledger: 'Freight', cost_centre: 'Pune' }],
      'Purchase',
      'Purchase Accounts',
    );
    expect(out.legs).toEqual([
      { ledger: 'Purchase', group: 'Purchase Accounts', amount: 333.33 },
      { ledger: 'Freight', group: 'Purchase Accounts', amount: 333.33, cost_centres: [{ name: 'Pune', amount: 333.33 }] },
      { ledger: 'Purchase', group: 'Purchase Accounts', amount: 333.34, hsn: '7306' },
    ]);
    expect(out.inventory).toBeUndefined();
  });

  test('no picks send nothing beside the main ledger; a stock line without an entered quantity takes the line’s own', () => {
    expect(linePushOptions('purchase', { sub_total: 10 }, [], 'Purchase', 'Purchase Accounts')).toEqual({});
    const invoice = { sub_total: 600, line_items: [{ amount: 708, sub_total: 600, quantity: 6, unit_measure: 'Kg' }] };
    expect(linePushOptions('purchase', invoice, [{ line: 0, item: 'Rod' }], 'Purchase', 'Purchase Accounts')).toEqual({
      inventory: [{ stock_item: 'Rod', unit: 'Kg', qty: 6, amount: 600, ledger: 'Purchase' }],
    });
  });

  test('a booked document’s picks: those on its record, else those kept from when it was staged', () => {
    const map = { '41': [{ line: 0, ledger: 'A' }], '11': [{ line: 0, ledger: 'B' }], '12': [{ line: 0, ledger: 'C' }] };
    expect(bookedLineMeta(map, '41', 11)).toEqual([{ line: 0, ledger: 'A' }]);
    expect(bookedLineMeta(map, '42', 12)).toEqual([{ line: 0, ledger: 'C' }]);
    expect(bookedLineMeta(map, null, 13)).toEqual([]);
  });
});
