import { expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { ToastContainer } from '../../../shared/ui/feedback';
import { reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';

const line = (id: number, description: string) => ({
  id,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 450,
  bank_transaction: { description, transaction_date: '2026-04-03', debit: 450 },
});

// A ledger made from one line is given to that line and, in one silent bulk step, to the other
// lines ticked: those that read alike going the same way are ticked when the drawer opens.
test('Create a ledger: the alike line is ticked, the ledger is made, given to this line and the ticked one, and the toast counts both', async () => {
  let books = [{ id: 6, name: 'Bank Charges', account_group: 'expense', account_type: 'operating_expenses' }];
  const host = reconciliationHost({
    bank_accounts_list: () =>
      ok({ data: [{ id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', account_id: 4, archived_at: null }], total_count: 1 }),
    entries_list: () =>
      ok({
        data: [line(21, 'UPI DR OFFICE SUPPLIES STAPLES'), line(22, 'UPI DR OFFICE SUPPLIES CHAIRS'), line(23, 'NEFT DR RENT APRIL')],
        total_count: 3,
        page: 1,
        filters_count: { all: 3 },
      }),
    ledgers_list: () => ok({ data: books }),
    ledger_create: (args) => {
      const made = { id: 90, ...(args!.body as { name: string; account_group: string; account_type: string }), is_active: true };
      books = [...books, made];
      return ok({ data: made });
    },
    entry_assign: () => ok({ data: {} }),
    entries_bulk: () => ok({ data: { results: [{ id: 22, ok: true }], succeeded: 1 } }),
  });
  renderReconciliationPage(<ToastContainer />);
  const row = await screen.findByRole('row', { name: 'UPI DR OFFICE SUPPLIES STAPLES' }, { timeout: 60_000 });
  fireEvent.click(within(row).getByRole('button', { name: /ledger$/i }));
  const panel = screen.getByRole('dialog', { name: 'Ledger for this line' });
  fireEvent.change(within(panel).getByRole('searchbox', { name: 'Search ledgers' }), { target: { value: 'Courier' } });
  fireEvent.click(await within(panel).findByRole('button', { name: 'Create ledger "Courier"' }));
  const drawer = await screen.findByRole('dialog', { name: 'Create a ledger' });
  expect(within(drawer).getByRole('combobox', { name: /Under group/ }).textContent).toContain('Indirect Expenses');
  expect((within(drawer).getByRole('checkbox', { name: /OFFICE SUPPLIES CHAIRS/ }) as HTMLInputElement).checked).toBe(true);
  expect((within(drawer).getByRole('checkbox', { name: /RENT APRIL/ }) as HTMLInputElement).checked).toBe(false);
  fireEvent.click(within(drawer).getByRole('button', { name: 'Create and give to 2 lines' }));
  await screen.findByText('Courier created and given to 2 lines.', undefined, { timeout: 60_000 });
  const sent = (op: string) =>
    host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === op)
      .map((c) => ({ id: (c.args!.call as { id?: number }).id, body: c.args!.body }));
  expect(sent('ledger_create').map((c) => (c.body as { name: string }).name)).toEqual(['Courier']);
  expect(sent('entry_assign')).toEqual([{ id: 21, body: { account_id: 90 } }]);
  expect(sent('entries_bulk').map((c) => c.body)).toEqual([{ bulk_action: 'set_ledger', ids: [22], account_id: 90 }]);
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Create a ledger' })).toBeNull());
});
