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
