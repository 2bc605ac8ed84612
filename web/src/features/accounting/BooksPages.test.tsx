import type { ReactElement } from 'react';
import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { AccountsPage, VouchersPage } from './BooksPages';
import { VoucherPanelHost } from './VoucherPanelHost';
import { openRecordVoucher, useVoucherPanel } from '../../shared/session/voucherPanel';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 7, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
});

function renderWith(node: ReactElement) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{node}</QueryClientProvider>);
}

test('the voucher register of the active company, searched from its first page', async () => {
  host.on('vouchers_list', { reply: { data: [{ id: 3, voucher_number: 'JV/3', total_amount: 500 }], total_count: 2400 } });
  renderWith(<VouchersPage />);
  const table = await screen.findByRole('table', { name: 'Vouchers' });
  expect(within(table).getByText('JV/3')).toBeTruthy();
  // The count is grouped as every figure of the program is.
  expect(within(screen.getByRole('navigation', { name: 'Pages' })).getByText('Page 1 of 96 · 2,400 vouchers')).toBeTruthy();
  expect(host.callsOf('vouchers_list')[0].args).toEqual({ companyId: 7, query: { page: 1, per_page: 25, sort: '-date' } });
  const search = screen.getByRole('searchbox', { name: 'Search vouchers' });
  fireEvent.change(search, { target: { value: ' rent ' } });
  await waitFor(() =>
    expect(host.callsOf('vouchers_list').at(-1)?.args).toEqual({
      companyId: 7,
      query: { page: 1, per_page: 25, sort: '-date', term: 'rent' },
    }),
  );
});

test('the chart of accounts lists the accounts, and a refusal says so', async () => {
  host.on('chart_of_accounts_list', { reply: { data: [{ id: 1, name: 'Cash', account_group: 'asset', account_type: 'cash' }] } });
  const shown = renderWith(<AccountsPage />);
  const table = await screen.findByRole('table', { name: 'Accounts' });
  expect(within(table).getByText('Cash')).toBeTruthy();
  shown.unmount();
  host.on('chart_of_accounts_list', { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', correlation_id: 'c' } });
  renderWith(<AccountsPage />);
  await screen.findByText('The accounts could not be read');
});

test('Export to Excel where no save dialog exists (a browser tab) says it needs the window', async () => {
  host.on('vouchers_list', { reply: { data: [{ id: 3, voucher_number: 'JV/3', total_amount: 500 }], total_count: 1 } });
  host.on('plugin:dialog|save', { reject: 'plugin:dialog|save is not available on this host' });
  useToast.setState({ toasts: [] });
  renderWith(<VouchersPage />);
  await screen.findByRole('table', { name: 'Vouchers' });
  fireEvent.click(screen.getByRole('button', { name: 'Export to Excel' }));
  await waitFor(() =>
    expect(useToast.getState().toasts.map((t) => `${t.type}: ${t.message}`)).toContain(
      'error: Saving the register needs the Quorvane window.',
    ),
  );
  expect(host.callsOf('vouchers_export_xlsx')).toEqual([]);
});

test("a voucher's link opens it in the program's voucher panel, with its lines and totals", async () => {
  host.on('vouchers_list', { reply: { data: [{ id: 100004, voucher_number: 'Receipt 5', total_amount: 1180 }], total_count: 1 } });
  host.on('vouchers_show', {
    reply: {
      data: {
        id: 100004,
        voucher_number: 'Receipt 5',
        date: '2026-03-11',
        voucher_type: 'Receipt',
        party_name: 'Kavya Enterprises',
        narration: 'Against bill 41',
        total_amount: 1180,
        lines: [
          { account_name: 'Kavya Enterprises', debit: 0, credit: 1180 },
          { account_name: 'HDFC Bank', debit: '1,180', credit: 0 },
        ],
      },
    },
  });
  useVoucherPanel.setState({ shown: null });
  renderWith(
    <>
      <VouchersPage />
      <VoucherPanelHost companyId={7} />
    </>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Open voucher Receipt 5' }));
  const panel = await screen.findByRole('dialog', { name: 'Voucher' });
  const lines = await within(panel).findByRole('table', { name: 'Voucher lines' });
  expect(within(panel).getByText('Voucher Receipt 5')).toBeTruthy();
  expect(within(panel).getByText('Kavya Enterprises', { selector: 'dd' })).toBeTruthy();
  expect(within(lines).getAllByText('₹1,180.00')).toHaveLength(4);
  expect(host.callsOf('vouchers_show')[0].args).toEqual({ companyId: 7, id: 100004 });
  fireEvent.click(within(panel).getByRole('button', { name: 'Close' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Voucher' })).toBeNull());
});

test("only a voucher kind with a whole positive id opens in the panel, and only in its company's workspace", async () => {
  useVoucherPanel.setState({ shown: null });
  const cases: [string, number | string, boolean][] = [
    ['journal_entry', 12, true],
    ['payment', '40', true],
    ['journal_voucher', 3, true],
    ['sales_invoice', 12, false],
    ['journal_entry', 0, false],
    ['journal_entry', -4, false],
    ['journal_entry', 2.5, false],
    ['payment', 'PAY-40', false],
  ];
  for (const [kind, id, opens] of cases) {
    useVoucherPanel.setState({ shown: null });
    expect({ kind, id, opens: openRecordVoucher(7, kind, id, null) }).toEqual({ kind, id, opens });
    expect(useVoucherPanel.getState().shown != null).toBe(opens);
  }
  host.on('vouchers_show', { reply: { data: { id: 5, lines: [] } } });
  openRecordVoucher(8, 'journal_entry', 5, 'https://web.example/acme/journals/entries/5');
  const shown = renderWith(<VoucherPanelHost companyId={7} />);
  expect(screen.queryByRole('dialog')).toBeNull();
  shown.unmount();
  renderWith(<VoucherPanelHost companyId={8} />);
  await screen.findByText('This voucher has no lines.');
  expect(screen.getByRole('button', { name: 'Open in web app' })).toBeTruthy();
});

test('the Book filter and the Journals menu come from the voucher books, the Cost centre filter from every page of cost centres', async () => {
  host.on('vouchers_list', { reply: { data: [{ id: 3, voucher_number: 'JV/3', total_amount: 500 }], total_count: 1 } });
  host.on('vouchers_books', {
    reply: {
      data: [
        { id: 11, name: 'Sales', slug: 'sales', is_locked: false, vouchers_count: 1200 },
        { id: 12, name: 'Journal', slug: 'journal', is_locked: true, vouchers_count: 4 },
      ],
    },
  });
  // Two pages of the three centres the cloud counts: the read stops once all three are in hand.
  host.on(
    'vouchers_cost_centres',
    {
      reply: {
        data: [
          { id: 1, name: 'Head office' },
          { id: 2, name: 'Pune branch' },
        ],
        total_count: 3,
      },
    },
    { reply: { data: [{ id: 3, name: 'Nashik depot' }], total_count: 3 } },
  );
  renderWith(<VouchersPage />);
  await screen.findByRole('table', { name: 'Vouchers' });
  const centre = screen.getByRole('combobox', { name: 'Cost centre' });
  await waitFor(() =>
    expect(
      within(centre)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['All cost centres', 'Head office', 'Pune branch', 'Nashik depot']),
  );
  expect(host.callsOf('vouchers_cost_centres').map((c) => c.args)).toEqual([
    { companyId: 7, page: 1 },
    { companyId: 7, page: 2 },
  ]);
  expect(host.callsOf('vouchers_books')[0].args).toEqual({ companyId: 7 });
  const book = screen.getByRole('combobox', { name: 'Book' });
  await waitFor(() =>
    expect(
      within(book)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['All books', 'Sales', 'Journal']),
  );
  fireEvent.change(book, { target: { value: '12' } });
  await waitFor(() => expect(host.callsOf('vouchers_list').at(-1)?.args).toMatchObject({ query: { page: 1, journal_id: '12' } }));
  fireEvent.change(centre, { target: { value: '3' } });
  await waitFor(() =>
    expect(host.callsOf('vouchers_list').at(-1)?.args).toMatchObject({ query: { journal_id: '12', cost_centre_id: '3' } }),
  );
  // The Journals menu names each book with its count; choosing one filters the register to it.
  fireEvent.click(screen.getByRole('button', { name: 'Journals' }));
  const menu = await screen.findByRole('menu', { name: 'Journals' });
  expect(
    within(menu)
      .getAllByRole('menuitemradio')
      .map((i) => i.textContent),
  ).toEqual(['All books', 'Sales1,200', 'JournalLocked · 4']);
  fireEvent.click(within(menu).getByRole('menuitemradio', { name: /Sales/ }));
  await waitFor(() =>
    expect(host.callsOf('vouchers_list').at(-1)?.args).toMatchObject({ query: { journal_id: '11', cost_centre_id: '3' } }),
  );
  expect((book as HTMLSelectElement).value).toBe('11');
});

test('the cost centres are read at most ten pages deep, and an empty page ends the read', async () => {
  const cases: [string, () => unknown, number][] = [
    ['a count never reached', () => ({ data: [{ id: Math.random(), name: 'C' }], total_count: 5000 }), 10],
    [
      'no count, then an empty page',
      () => (host.callsOf('vouchers_cost_centres').length < 3 ? { data: [{ id: host.calls.length, name: 'C' }] } : { data: [] }),
      3,
    ],
  ];
  for (const [what, reply, calls] of cases) {
    host = installFakeHost();
    host.on('vouchers_cost_centres', (() => reply()) as never);
    const { readCostCentres } = await import('./voucherDelete');
    await readCostCentres(7);
    expect({ what, calls: host.callsOf('vouchers_cost_centres').length }).toEqual({ what, calls });
  }
});

function registerWith(rows: Record<string, unknown>[]) {
  host.on('vouchers_list', { reply: { data: rows, total_count: rows.length } });
  host.on('vouchers_books', { reply: { data: [] } });
  host.on('vouchers_cost_centres', { reply: { data: [] } });
  useToast.setState({ toasts: [] });
  renderWith(<VouchersPage />);
  return screen.findByRole('table', { name: 'Vouchers' });
}
const toasts = () => useToast.getState().toasts.map((t) => `${t.type}: ${t.message}`);

test('the erase dialog shows what erasing takes and erases without a reason; a refusal offers no erase', async () => {
  await registerWith([
    { id: 21, voucher_number: 'JV/21', status: 'removed', total_amount: 900 },
    { id: 22, voucher_number: 'JV/22', status: 'posted', total_amount: 400 },
  ]);
  host.on('vouchers_erasure', (args) =>
    args?.id === 21
      ? {
          data: {
            erasable: true,
            refusal: null,
            vouchers: [
              { id: 21, number: 'JV/21', kind: 'journal', status: 'removed' },
              { id: 23, number: 'JV/23', kind: 'reversal', status: 'removed' },
            ],
          },
        }
      : { data: { erasable: false, refusal: 'Delete the entry first: only a voucher out of the books can be erased.', vouchers: [] } },
  );
  host.on('vouchers_erase', { reply: { data: { vouchers: [21, 23] } } });
  fireEvent.click(screen.getByRole('button', { name: 'Erase voucher JV/22' }));
  let dialog = await screen.findByRole('dialog', { name: 'Erase voucher JV/22' });
  await within(dialog).findByText('Delete the entry first: only a voucher out of the books can be erased.');
  expect(within(dialog).queryByRole('button', { name: 'Erase for good' })).toBeNull();
  fireEvent.click(within(dialog).getAllByRole('button', { name: 'Close' }).at(-1)!);
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

  fireEvent.click(screen.getByRole('button', { name: 'Erase voucher JV/21' }));
  dialog = await screen.findByRole('dialog', { name: 'Erase voucher JV/21' });
  const goes = await within(dialog).findByRole('table', { name: 'Vouchers erased with it' });
  expect(within(goes).getByText('JV/23')).toBeTruthy();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Erase for good' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(host.callsOf('vouchers_erase').map((c) => c.args)).toEqual([{ companyId: 7, id: 21, reason: null }]);
  expect(toasts()).toContain('success: Erased 2 vouchers.');
  // The check is read afresh each time the dialog opens.
  expect(host.callsOf('vouchers_erasure').map((c) => c.args?.id)).toEqual([22, 21]);
});

test('the bulk delete erases the chosen vouchers the cloud allows, without a reason, and names the refused', async () => {
  await registerWith([
    { id: 31, voucher_number: 'JV/31', status: 'removed' },
    { id: 32, voucher_number: 'JV/32', status: 'posted' },
  ]);
  host.on('vouchers_erasure', (args) =>
    args?.id === 31
      ? { data: { erasable: true, vouchers: [{ id: 31 }] } }
      : { data: { erasable: false, refusal: 'It is still in the books.' } },
  );
  host.on('vouchers_erase', { reply: { data: { vouchers: [31] } } });
  expect((screen.getByRole('button', { name: 'Delete selected' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select voucher JV/31' }));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select voucher JV/32' }));
  fireEvent.click(screen.getByRole('button', { name: 'Delete the 2 selected' }));
  await waitFor(() => expect(toasts()).toEqual(['success: Erased 1 voucher.', 'error: JV/32: It is still in the books.']));
  expect(host.callsOf('vouchers_erase').map((c) => c.args)).toEqual([{ companyId: 7, id: 31, reason: null }]);
  await waitFor(() => expect(screen.getByRole('button', { name: 'Delete selected' })).toBeTruthy());
});

test('a bill whose push recorded no voucher number is taken out of Tally with its bill number as the hint', async () => {
  await registerWith([{ id: 42, voucher_number: 'PI/42', source_type: 'PurchaseInvoice', source_id: 8042, total_amount: 590 }]);
  host.on('uploads_invoice', {
    reply: {
      id: 8042,
      bill_number: 'KM-7',
      issued_date: '2026-12-03',
      tally_state: 'in_tally',
      tally_push: { voucher_date: '2026-12-03' },
      invoice_payments: [],
    },
  });
  host.on('uploads_delete_posted', { reply: null });
  host.on('vouchers_delete_record', { reply: { message: 'The bill was deleted.' } });
  fireEvent.click(screen.getByRole('button', { name: 'Delete voucher PI/42' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete voucher PI/42' });
  fireEvent.click(await within(dialog).findByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(host.callsOf('vouchers_delete_record')).toHaveLength(1));
  expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({
    kind: 'purchase',
    id: '8042',
    revertCloud: false,
    hintNumber: 'KM-7',
    hintDate: '2026-12-03',
  });
});

test('deleting a voucher reads its payments, takes them and its voucher out of Tally, then deletes the record; a Tally refusal leaves the books alone', async () => {
  await registerWith([{ id: 41, voucher_number: 'SI/41', source_type: 'SalesInvoice', source_id: 8041, total_amount: 1180 }]);
  // The record as the program answers it: the cloud reply's data.
  host.on('uploads_invoice', {
    reply: {
      id: 8041,
      invoice_number: 'SI/41',
      issued_date: '2026-12-02',
      tally_state: 'in_tally',
      tally_push: { voucher_number: 'S-41', voucher_date: '2026-12-02' },
      invoice_payments: [{ id: 95, payment_date: '2026-12-10', amount: '1180.00', tally_state: 'in_tally' }],
    },
  });
  host.on('uploads_remove_payment_from_tally', { reply: true });
  host.on(
    'uploads_delete_posted',
    { reject: { type: 'tally_unreachable', code: 'QX-TALLY-NET-001', detail: 'Tally is not answering.', correlation_id: 'c' } },
    { reply: null },
  );
  host.on('vouchers_delete_record', { reply: { message: 'The invoice was deleted.' } });
  fireEvent.click(screen.getByRole('button', { name: 'Delete voucher SI/41' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete voucher SI/41' });
  const payments = await within(dialog).findByRole('list', { name: 'Recorded payments' });
  expect(payments.textContent).toBe('₹1,180.00 on 2026-12-10 · in Tally');
  expect(within(dialog).getByText('Its voucher and its payments are taken out of Tally first.')).toBeTruthy();
  expect(host.callsOf('uploads_invoice')[0].args).toEqual({ kind: 'sales', id: '8041' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
  await within(dialog).findByText(/Tally is not answering/);
  expect(host.callsOf('vouchers_delete_record')).toEqual([]);
  fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  const order = host.calls.map((c) => c.command).filter((c) => /remove_payment|delete_posted|delete_record/.test(c));
  expect(order).toEqual([
    'uploads_remove_payment_from_tally',
    'uploads_delete_posted',
    'uploads_remove_payment_from_tally',
    'uploads_delete_posted',
    'vouchers_delete_record',
  ]);
  expect(host.callsOf('uploads_remove_payment_from_tally')[0].args).toEqual({ kind: 'sales', paymentId: 95, date: '2026-12-10' });
  expect(host.callsOf('uploads_delete_posted')[1].args).toEqual({
    kind: 'sales',
    id: '8041',
    revertCloud: false,
    hintNumber: 'S-41',
    hintDate: '2026-12-02',
  });
  expect(host.callsOf('vouchers_delete_record')[0].args).toEqual({
    companyId: 7,
    recordType: 'SalesInvoice',
    id: 8041,
    paymentId: null,
    note: null,
  });
  expect(toasts()).toContain('success: The invoice was deleted.');
});

test('a journal entry in Tally leaves Tally before its record is deleted; one not in Tally is deleted at once', async () => {
  await registerWith([
    { id: 51, voucher_number: 'JV/51', source_type: 'JournalEntry', source_id: 9151 },
    { id: 52, voucher_number: 'JV/52', source_type: 'JournalEntry', source_id: 9152 },
  ]);
  host.on('agent_tally_states', (args) => {
    const [ref] = (args as { records: Array<{ resourceId: number }> }).records;
    return [{ kind: 'journal_entry', resourceId: ref.resourceId, state: ref.resourceId === 9151 ? 'in_tally' : 'not_sent' }];
  });
  host.on('agent_remove_journal_from_tally', { reply: null });
  host.on('vouchers_delete_record', { reply: { message: null } });
  for (const number of ['JV/51', 'JV/52']) {
    fireEvent.click(screen.getByRole('button', { name: `Delete voucher ${number}` }));
    const dialog = await screen.findByRole('dialog', { name: `Delete voucher ${number}` });
    fireEvent.change(await within(dialog).findByRole('textbox', { name: 'Reason (optional)' }), { target: { value: ' entered twice ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  }
  expect(host.callsOf('uploads_invoice')).toEqual([]);
  expect(host.callsOf('agent_remove_journal_from_tally').map((c) => c.args)).toEqual([{ companyId: 7, journalEntryId: 9151 }]);
  const order = host.calls.map((c) => c.command).filter((c) => /remove_journal|delete_record/.test(c));
  expect(order).toEqual(['agent_remove_journal_from_tally', 'vouchers_delete_record', 'vouchers_delete_record']);
  expect(host.callsOf('vouchers_delete_record').map((c) => c.args)).toEqual([
    { companyId: 7, recordType: 'JournalEntry', id: 9151, paymentId: null, note: 'entered twice' },
    { companyId: 7, recordType: 'JournalEntry', id: 9152, paymentId: null, note: 'entered twice' },
  ]);
  expect(toasts()).toEqual(['success: Voucher JV/51 was deleted.', 'success: Voucher JV/52 was deleted.']);
});

test('a payment voucher is deleted only with a reason, after its payment leaves Tally', async () => {
  await registerWith([{ id: 61, voucher_number: 'PV/61', source_type: 'PaymentVoucher', source_id: 861 }]);
  host.on('agent_payment_voucher', { reply: { data: null } });
  host.on('vouchers_delete_record', { reply: { message: 'The payment was reversed.' } });
  fireEvent.click(screen.getByRole('button', { name: 'Delete voucher PV/61' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete voucher PV/61' });
  const reason = await within(dialog).findByRole('textbox', { name: 'Reason (required)' });
  const del = within(dialog).getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
  expect(del.disabled).toBe(true);
  fireEvent.change(reason, { target: { value: '   ' } });
  expect(del.disabled).toBe(true);
  fireEvent.change(reason, { target: { value: 'Paid from the wrong bank' } });
  fireEvent.click(del);
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  const order = host.calls.map((c) => c.command).filter((c) => c === 'agent_payment_voucher' || c === 'vouchers_delete_record');
  expect(order).toEqual(['agent_payment_voucher', 'vouchers_delete_record']);
  expect(host.callsOf('vouchers_delete_record')[0].args).toEqual({
    companyId: 7,
    recordType: 'PaymentVoucher',
    id: 861,
    paymentId: null,
    note: 'Paid from the wrong bank',
  });
});
