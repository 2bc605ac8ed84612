import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { clearSendAfterPost, useSendAfterPost } from '../lines';
import { reconciliationHost, renderReconciliationPage, ok } from './reconciliationTestHost';
import { linkedStatus } from '../../../testing/linkStatus';

// A ledger made where it is picked, on the reconciliation page: a Tally ledger from a bank line's
// "Tally ledger" cell, and a ledger of the books from one row's select that every other row then
// lists. The fakes keep what was made, as Tally and the service do.
let host: FakeHost;
let lines: Array<Record<string, unknown>>;
let tallyLedgers: string[];
let books: Array<Record<string, unknown>>;

const ASSIGNED = {
  id: 12,
  bank_detail_id: 3,
  reconciliation_status: 'assigned',
  transaction_amount: 118,
  account_id: 40,
  account_name: 'Bank Charges',
  bank_transaction: { description: 'CHGS GST ON SMS ALERTS', transaction_date: '2026-04-02', debit: 118 },
};
const open = (id: number, description: string) => ({
  id,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 450,
  bank_transaction: { description, transaction_date: '2026-04-05', debit: 450 },
});
const opsOf = (op: string) => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === op);

beforeEach(() => {
  clearSendAfterPost();
  lines = [ASSIGNED, open(21, 'BLUEDART COURIER AWB 7781'), open(22, 'TEA STALL MG ROAD')];
  tallyLedgers = ['HDFC Bank'];
  books = [
    { id: 40, name: 'Bank Charges', account_group: 'expense', account_type: 'operating_expenses', is_active: true },
    { id: 41, name: 'HDFC Bank', account_group: 'asset', account_type: 'bank', is_active: true },
  ];
  host = reconciliationHost({
    bank_accounts_list: () =>
      ok({
        data: [
          {
            id: 3,
            bank_name: 'HDFC Bank',
            account_number: '50100012345678',
            account_id: 41,
            bank_ledger_name: 'HDFC Bank',
            archived_at: null,
          },
        ],
        total_count: 1,
      }),
    entries_list: () =>
      ok({ data: lines, total_count: lines.length, page: 1, filters_count: { all: lines.length }, matchable_new_count: 0 }),
    summary: () => ok({ data: { needs_review_count: 0, lines_count: lines.length, posted_count: 0 } }),
    tally_ledger_links: () => ok({ data: {} }),
    ledgers_list: () => ok({ data: books }),
    ledger_create: (args) => {
      const body = args!.body as { name: string; account_group: string; account_type: string };
      const made = { id: 90 + books.length, ...body, is_active: true };
      books = [...books, made];
      return ok({ data: made });
    },
    entry_assign: () => ok({ data: {} }),
    entries_post: (args) => ok({ data: { results: [{ entry_id: (args?.body as { ids: number[] }).ids[0], ok: true }], posted: 1 } }),
  });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reply: linkedStatus() });
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      address: '127.0.0.1:9000',
    },
  });
  host.on('tally_ledgers', () =>
    tallyLedgers.map((name) => ({ name, group: name === 'HDFC Bank' ? 'Bank Accounts' : 'Indirect Expenses' })),
  );
  host.on('tally_ledger_groups', { reply: ['Bank Accounts', 'Indirect Expenses', 'Purchase Accounts'] });
  host.on('tally_create_ledger', (args) => {
    tallyLedgers = [...tallyLedgers, String(args!.name)];
    return null;
  });
  renderReconciliationPage();
});

const row = (name: string) => screen.findByRole('row', { name }, { timeout: 60_000 });

// The two places a bank line's Tally ledger is chosen before its voucher goes to Tally.
const SITES = {
  'the single post’s confirmation': async () => {
    fireEvent.click(within(await row('CHGS GST ON SMS ALERTS')).getByRole('button', { name: 'Create payment voucher' }));
    const dialog = await screen.findByRole('dialog');
    await within(dialog).findByRole('columnheader', { name: 'Tally ledger' });
    return dialog;
  },
  'the bulk post’s Tally step': async () => {
    fireEvent.click(within(await row('CHGS GST ON SMS ALERTS')).getByRole('checkbox'));
    const bar = await screen.findByRole('region', { name: 'Selected lines' });
    fireEvent.click(within(bar).getByRole('button', { name: 'Post to books (1)' }));
    const drawer = await screen.findByRole('dialog', { name: 'Post to books' });
    fireEvent.click(within(drawer).getByRole('checkbox', { name: 'Send to Tally after posting (1 of 1 line)' }));
    return drawer;
  },
};

test.each(Object.keys(SITES) as Array<keyof typeof SITES>)(
  'in %s, a row ledger Tally lacks is offered for creation under its suggested group, made in Tally and chosen',
  async (site) => {
    const frame = await SITES[site]();
    const cell = await within(frame).findByRole('combobox', { name: 'Tally ledger for Bank Charges' });
    // HDFC Bank is in Tally already: its cell is resolved and offers no creation.
    await waitFor(() => expect(within(frame).getByRole('combobox', { name: 'Tally ledger for HDFC Bank' }).textContent).toBe('HDFC Bank'));
    fireEvent.click(cell);
    const offer = await screen.findByRole('option', { name: /^Create in Tally/ });
    expect(offer.textContent).toContain('Bank Charges');
    fireEvent.click(offer);
    const ask = await screen.findByRole('dialog', { name: 'Create a ledger in Tally' });
    expect((within(ask).getByRole('textbox', { name: 'Ledger name' }) as HTMLInputElement).value).toBe('Bank Charges');
    // The group for the books' class of Bank Charges (an operating expense).
    await waitFor(() => expect(within(ask).getByRole('combobox', { name: 'Under group' }).textContent).toContain('Indirect Expenses'));
    const reads = host.callsOf('tally_ledgers').length;
    fireEvent.click(within(ask).getByRole('button', { name: 'Create in Tally' }));
    await waitFor(() => expect(cell.textContent).toBe('Bank Charges'));
    expect(host.callsOf('tally_create_ledger').map((c) => c.args)).toEqual([{ name: 'Bank Charges', group: 'Indirect Expenses' }]);
    await waitFor(() => expect(host.callsOf('tally_ledgers').length).toBeGreaterThan(reads));
    if (site === 'the single post’s confirmation') {
      const send = within(frame).getByRole('button', { name: 'Create and send to Tally' }) as HTMLButtonElement;
      await waitFor(() => expect(send.disabled).toBe(false));
      fireEvent.click(send);
      await waitFor(() =>
        expect(useSendAfterPost.getState().target).toEqual({
          companyId: 1,
          entryId: 12,
          ledgers: { 'bank charges': 'Bank Charges', 'hdfc bank': 'HDFC Bank' },
        }),
      );
    }
  },
);

test('a ledger made from one row’s select is listed in the next row’s and in the toolbar’s Ledger filter, without being made again', async () => {
  const select = async (name: string) => {
    fireEvent.click(within(await row(name)).getByRole('button', { name: 'Select ledger' }));
    return screen.findByRole('dialog', { name: 'Ledger for this line' });
  };
  const first = await select('BLUEDART COURIER AWB 7781');
  await within(first).findByRole('option', { name: /^Bank Charges/ });
  fireEvent.change(within(first).getByRole('searchbox', { name: 'Search ledgers' }), { target: { value: 'Courier' } });
  fireEvent.click(within(first).getByRole('button', { name: 'Create ledger "Courier"' }));
  const drawer = await screen.findByRole('dialog', { name: 'Create a ledger' });
  expect((within(drawer).getByRole('textbox', { name: 'New ledger name' }) as HTMLInputElement).value).toBe('Courier');
  fireEvent.click(within(drawer).getByRole('button', { name: 'Create and give to this line' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Create a ledger' })).toBeNull());
  await waitFor(() => expect(opsOf('entry_assign')).toHaveLength(1));
  const second = await select('TEA STALL MG ROAD');
  expect(await within(second).findByRole('option', { name: /^Courier/ })).toBeTruthy();
  expect(opsOf('ledger_create')).toHaveLength(1);
  // The list was read again after the create, once for the whole page.
  await waitFor(() => expect(opsOf('ledgers_list')).toHaveLength(2));
  // The toolbar's Ledger filter is one more picker of the page.
  fireEvent.keyDown(second, { key: 'Escape' });
  fireEvent.click(screen.getByRole('button', { name: 'More filters' }));
  const filter = await screen.findByRole('combobox', { name: 'Ledger' });
  expect(within(filter).getByRole('option', { name: 'Courier' })).toBeTruthy();
  fireEvent.change(filter, { target: { value: '92' } });
  await waitFor(() => expect(opsOf('entries_list').at(-1)?.args?.query).toContainEqual(['account_id', '92']));
});
