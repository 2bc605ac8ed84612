import { expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { TallyVoucherView } from './TallyVoucherView';

test("Tally's voucher reads its day and its figures as the other screens do", () => {
  render(
    <TallyVoucherView
      voucher={{
        guid: 'g-1',
        alterid: 3,
        date: '20261223',
        voucher_type: 'Purchase',
        voucher_number: 'QX-PI-8201',
        is_cancelled: false,
        entries: [
          { ledger: 'Ravi Traders', amount: '1180.00', is_deemed_positive: false },
          { ledger: 'Purchase', amount: '-1000.00', is_deemed_positive: true },
          { ledger: 'Input IGST', amount: '-180.00', is_deemed_positive: true },
          { ledger: 'Big Supplier', amount: '1234567.5', is_deemed_positive: false },
        ],
        inventory_entries: [],
      }}
    />,
  );
  const view = screen.getByRole('region', { name: 'Voucher in Tally' });
  expect(within(view).getByText('23 Dec 2026')).toBeTruthy();
  expect(within(view).queryByText('20261223')).toBeNull();
  const rows = within(view)
    .getAllByRole('row')
    .slice(1)
    .map((r) =>
      within(r)
        .getAllByRole('cell')
        .map((c) => c.textContent),
    );
  expect(rows).toEqual([
    ['Ravi Traders', '', '1,180.00'],
    ['Purchase', '1,000.00', ''],
    ['Input IGST', '180.00', ''],
    ['Big Supplier', '', '12,34,567.50'],
  ]);
});
