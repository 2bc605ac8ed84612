import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createQueryClient } from '../../shared/lib/queryClient';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { UploadsPage } from './UploadsPage';
import { useUploadsUi } from './uploadsUi';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
});

const linkedTally = {
  tally_reachable: true,
  tally_running: true,
  open_company: 'Sharma FY26',
  open_company_guid: 'g-1',
  bound: true,
  integration_id: 4,
  bound_company_name: 'Sharma FY26',
  bound_company_guid: 'g-1',
  bound_qx_company_id: 1,
  gate: 'matched',
  message: null,
  role_can_change_link: true,
  linked_company_sync: null,
  unlinked_notice: null,
  open_file_holder: null,
};

afterEach(() => {
  vi.useRealTimers();
});

function renderPage() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <UploadsPage />
    </QueryClientProvider>,
  );
}

test('the list shows each upload with its state, and a tab asks for its view from the first page', async () => {
  host.on('uploads_list', (args) => {
    const query = (args?.query ?? {}) as Record<string, unknown>;
    if (query.view === 'failed') return { data: [], total_count: 0 };
    return {
      data: [
        { id: 1, name: 'march-bill.pdf', upload_type: 'purchase_invoices', status: 'parsed', review_status: 'approved', amount: 1180 },
        { id: 2, name: 'statement.pdf', upload_type: 'bank_details', status: 'failed' },
        { id: 3, name: 'credit-note.pdf', upload_type: 'purchase_invoices', status: 'parsed', amount: '-2,50,000.5' },
        { id: 4, name: 'unread.pdf', upload_type: 'purchase_invoices', status: 'parsed', amount: '0.00' },
      ],
      total_count: 30,
      per_page: 25,
      view_counts: { all: 30, failed: 0 },
    };
  });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Uploads' });
  const bill = within(table).getByText('march-bill.pdf').closest('tr')!;
  expect(within(bill).getByText('Booked')).toBeTruthy();
  expect(within(bill).getByText('₹1,180.00')).toBeTruthy();
  // The cloud sends amounts as grouped text too; a negative carries its sign before the symbol.
  expect(within(within(table).getByText('credit-note.pdf').closest('tr')!).getByText('-₹2,50,000.50')).toBeTruthy();
  expect(within(table).getByText('unread.pdf').closest('tr')!.textContent).not.toMatch(/₹/);
  expect(within(table).getByText('Bank statement')).toBeTruthy();
  expect(screen.getByText('Page 1 of 2 · 30 uploads')).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Next' }));
  await screen.findByText('Page 2 of 2 · 30 uploads');
  fireEvent.click(screen.getByRole('tab', { name: /Failed/ }));
  await screen.findByText('No uploads match');
  expect(host.callsOf('uploads_list').at(-1)?.args).toEqual({
    query: { page: 1, per_page: 25, sort_by: 'created_at', direction: 'desc', view: 'failed' },
  });
});

test('a list the cloud refused says so instead of an empty page', async () => {
  host.on('uploads_list', { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', correlation_id: 'c' } });
  renderPage();
  await screen.findByText('The uploads could not be read');
  expect(screen.queryByText('No uploads yet')).toBeNull();
});

test('a bulk-import upload is deleted after its import is undone, and the list read again', async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 5, name: 'march-sales.xlsx', upload_type: 'bulk_invoices', status: 'parsed', import_batch_id: 'imp-1' },
        { id: 6, name: 'march-bill.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
      ],
      total_count: 2,
    },
  });
  host.on('bulk_import_created_invoices', { reply: { data: [{ id: 7, invoice_type: 'sales', document_number: 'MS-7' }], total_count: 1 } });
  host.on('uploads_pushed', { reply: {} });
  host.on('bulk_import_undo', { reply: {} });
  host.on('bulk_import_get', { reply: { data: { status: 'undone' } } });
  host.on('uploads_bulk_operation', { reply: { success: true } });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Uploads' });
  // A plain upload's delete is the upload's own; only the import's undoes its import first.
  fireEvent.click(within(table).getByRole('button', { name: 'Delete march-bill.pdf' }));
  fireEvent.click(within(await screen.findByRole('dialog', { name: 'Delete this upload?' })).getByRole('button', { name: 'Keep it' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  fireEvent.click(within(table).getByRole('button', { name: 'Delete march-sales.xlsx' }));
  fireEvent.click(
    within(await screen.findByRole('dialog', { name: 'Delete this bulk import?' })).getByRole('button', { name: 'Delete the upload' }),
  );
  await waitFor(() => expect(host.callsOf('uploads_bulk_operation')).toHaveLength(1));
  expect(host.callsOf('bulk_import_undo')[0].args).toEqual({ batchId: 'imp-1', removeTallyCopies: false });
  expect(host.callsOf('uploads_bulk_operation')[0].args).toEqual({ request: { operation: 'delete', ids: [5] } });
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  await waitFor(() => expect(host.callsOf('uploads_list').length).toBeGreaterThan(1));
});

test('on Ready for Tally the ticked invoices post in one run, and the page says how it went', async () => {
  host.on('tally_link_status', {
    reply: {
      tally_reachable: true,
      tally_running: true,
      open_company: 'Sharma FY26',
      open_company_guid: 'g-1',
      bound: true,
      integration_id: 4,
      bound_company_name: 'Sharma FY26',
      bound_company_guid: 'g-1',
      bound_qx_company_id: 1,
      gate: 'matched',
      message: null,
      role_can_change_link: true,
      linked_company_sync: null,
      unlinked_notice: null,
      open_file_holder: null,
    },
  });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
  host.on('uploads_list', {
    reply: {
      data: [
        {
          id: 1,
          name: 'march-bill.pdf',
          vendor: 'Shah Estates',
          upload_type: 'purchase_invoices',
          review_status: 'approved',
          resource_id: 41,
        },
        {
          id: 2,
          name: 'april-bill.pdf',
          vendor: 'Mehta Traders',
          upload_type: 'purchase_invoices',
          review_status: 'approved',
          resource_id: 42,
        },
      ],
      total_count: 2,
      per_page: 25,
    },
  });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'Shah Estates' } } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('plugin:log|log', { reply: null });
  renderPage();
  fireEvent.click(await screen.findByRole('tab', { name: /Ready for Tally/ }));
  // Nothing ticked: the button says what it does, and waits for a tick.
  const none = await screen.findByRole('button', { name: 'Post to Tally' });
  expect((none as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(await screen.findByRole('checkbox', { name: 'Tick april-bill.pdf' }));
  const post = await screen.findByRole('button', { name: 'Post 1 to Tally' });
  await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(post);
  await screen.findByText('Posted 1 invoice to Tally.');
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([{ kind: 'purchase', id: '42', expenseLedger: 'Purchase' }]);
});

test('after a post the In Tally tab lists what the cloud holds once it is opened, not the read kept from before', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host.on('tally_link_status', { reply: linkedTally });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
  const bill = {
    id: 2,
    name: 'april-bill.pdf',
    vendor: 'Mehta Traders',
    upload_type: 'purchase_invoices',
    review_status: 'approved',
    resource_id: 42,
  };
  // The cloud marks the bill in Tally once the program's registration of the voucher reaches it.
  let registered = false;
  host.on('uploads_list', (args) => {
    const view = ((args?.query ?? {}) as Record<string, unknown>).view;
    const rows = view === 'in_tally' ? (registered ? [bill] : []) : view === 'ready_for_tally' && registered ? [] : [bill];
    return { data: rows, total_count: rows.length, per_page: 25 };
  });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'Mehta Traders' } } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('uploads_tally_present', { reply: [42] });
  host.on('plugin:log|log', { reply: null });
  // The program's own cache, with its freshness, rather than a test cache that never keeps a read.
  render(
    <QueryClientProvider client={createQueryClient()}>
      <UploadsPage />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('tab', { name: /Ready for Tally/ }));
  fireEvent.click(await screen.findByRole('checkbox', { name: 'Tick april-bill.pdf' }));
  const post = await screen.findByRole('button', { name: 'Post 1 to Tally' });
  await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(post);
  await screen.findByText('Posted 1 invoice to Tally.');
  // Opened before the registration landed: nothing is in Tally yet as the cloud sees it, nor
  // when the page reads the list again a moment after the post.
  fireEvent.click(screen.getByRole('tab', { name: /In Tally/ }));
  await screen.findByText('No uploads match');
  const inTallyReads = () =>
    host.callsOf('uploads_list').filter((c) => (c.args?.query as Record<string, unknown>)?.view === 'in_tally').length;
  const before = inTallyReads();
  await act(async () => {
    vi.advanceTimersByTime(3_000);
  });
  await waitFor(() => expect(inTallyReads()).toBe(before + 1));
  registered = true;
  for (const tab of [/^All/, /In Tally/]) fireEvent.click(screen.getByRole('tab', { name: tab }));
  const row = within(await screen.findByRole('table', { name: 'Uploads' }))
    .getByText('april-bill.pdf')
    .closest('tr')!;
  expect(await within(row).findByText('Yes')).toBeTruthy();
  expect(host.callsOf('uploads_tally_present').map((c) => c.args)).toEqual([{ ids: [42] }]);
});

test('an empty Ready for Tally offers no post', async () => {
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  renderPage();
  fireEvent.click(await screen.findByRole('tab', { name: /Ready for Tally/ }));
  await screen.findByText('No uploads match');
  expect(screen.queryByRole('button', { name: /^Post .*to Tally$/ })).toBeNull();
});

test('a new upload asked for from the sidebar opens the file dialog once as the list shows', async () => {
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  host.on('plugin:dialog|open', { reply: null });
  useUploadsUi.setState({ pickRequested: true });
  renderPage();
  await waitFor(() => expect(host.callsOf('plugin:dialog|open')).toHaveLength(1));
  expect(useUploadsUi.getState().pickRequested).toBe(false);
  await screen.findByText(/Quorvane reads them for you/);
  expect(host.callsOf('plugin:dialog|open')).toHaveLength(1);
});
