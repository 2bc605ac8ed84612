import type { ReactElement } from 'react';
import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { AccountsPage, VouchersPage } from './BooksPages';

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
  host.on('vouchers_list', { reply: { data: [{ id: 3, voucher_number: 'JV/3', total_amount: 500 }], total_count: 1 } });
  renderWith(<VouchersPage />);
  const table = await screen.findByRole('table', { name: 'Vouchers' });
  expect(within(table).getByText('JV/3')).toBeTruthy();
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
