import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';
import type { FileChat } from '../../../shared/lib/fileChat';
import { UploadsPage } from '../UploadsPage';
import { useUploadsUi } from '../uploadsUi';
import { UploadTray, useUploadTray } from './uploadTray';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', company_seo: 'sharma-textiles' } });
  useUploadsUi.setState({ listView: 'all', review: null, bulkImport: null, otherDocument: null });
  useToast.setState({ toasts: [] });
  useUploadTray.setState({ files: [] });
});

const refused = (detail: string) => ({ type: 'invalid_input', code: 'QX-UPLOAD-REJECTED', correlation_id: 'c', detail });

/** Tally up, with this company open. */
function tallyReady() {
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
}

// The chat the shell docks: a row's button, and the dock naming the file it is open on.
const chat: FileChat = {
  Trigger: ({ uploadId, onClick }) => (
    <button type="button" onClick={onClick}>
      Chat {uploadId}
    </button>
  ),
  Dock: ({ file }) => <aside aria-label={`Auditor chat about ${file.name}`} />,
};

function renderPage(withChat = false) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <UploadsPage chat={withChat ? chat : undefined} />
      <UploadTray />
    </QueryClientProvider>,
  );
}

afterEach(() => {
  vi.useRealTimers();
});

const toasts = () => useToast.getState().toasts.map((t) => t.message);

test('a failed upload is read again from its Retry; a spreadsheet is handed to the auditor, whose chat then opens', async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 7304, name: 'blurred-receipt.jpg', upload_type: 'purchase_invoices', status: 'failed' },
        { id: 7101, name: 'march-sales.xlsx', upload_type: 'bulk_invoices', status: 'parsed', import_batch_id: 'imp-1' },
        { id: 7301, name: 'bill.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
      ],
      total_count: 3,
    },
  });
  host.on('uploads_retry', { reply: { queued: true, success: true } });
  host.on(
    'uploads_hand_to_auditor',
    { reject: refused('Something from this file is already in the books.') },
    { reply: { success: true } },
  );
  host.on('agent_lane', { reply: { can_use_auditor: true, next_steps: [] } });
  renderPage(true);
  const table = await screen.findByRole('table', { name: 'Uploads' });
  // Only the failed one offers Retry; only the spreadsheet the hand.
  expect(
    within(table)
      .getAllByRole('button', { name: /^Retry / })
      .map((b) => b.getAttribute('aria-label')),
  ).toEqual(['Retry blurred-receipt.jpg']);
  expect(within(table).getAllByRole('button', { name: /^Hand to the auditor: / })).toHaveLength(1);

  fireEvent.click(within(table).getByRole('button', { name: 'Retry blurred-receipt.jpg' }));
  await waitFor(() => expect(toasts()).toContain('Parsing restarted'));
  expect(host.callsOf('uploads_retry')[0].args).toEqual({ id: '7304' });
  await waitFor(() => expect(host.callsOf('uploads_list').length).toBeGreaterThan(1));

  // The cloud's refusal stays in the dialog, and no chat opens on it.
  fireEvent.click(within(table).getByRole('button', { name: 'Hand to the auditor: march-sales.xlsx' }));
  const dialog = await screen.findByRole('dialog', { name: 'Hand this file to the auditor?' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Hand to the auditor' }));
  await within(dialog).findByText('Something from this file is already in the books.');
  expect(screen.queryByRole('complementary', { name: /Auditor chat/ })).toBeNull();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Hand to the auditor' }));
  await screen.findByRole('complementary', { name: 'Auditor chat about march-sales.xlsx' });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(host.callsOf('uploads_hand_to_auditor').map((c) => c.args)).toEqual([{ id: '7101' }, { id: '7101' }]);
});

test('files picked together upload at once, each with its own progress, and the stored ones are registered though one failed', async () => {
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  host.on('plugin:dialog|open', { reply: ['/docs/a.pdf', '/docs/b.pdf', '/docs/c.pdf'] });
  let finishA: (v: unknown) => void = () => {};
  host.on('uploads_upload_file', (args) => {
    const path = String(args?.path);
    const channel = Number(String(args?.onProgress).split(':')[1]);
    const item = { name: path.split('/').at(-1), file_path: `https://store/${path}`, s3_key: `k${path}` };
    if (path.endsWith('a.pdf')) {
      // Every byte sent, but the upload has not answered yet.
      host.frame(channel, 0, { sent: 0, total: 800 });
      host.frame(channel, 1, { sent: 800, total: 800 });
      return new Promise((r) => (finishA = () => r(item)));
    }
    if (path.endsWith('b.pdf')) throw refused('b.pdf could not be stored.');
    host.frame(channel, 0, { sent: 100, total: 400 });
    return item;
  });
  host.on('uploads_create', { reply: { success: true } });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'Upload documents' }));
  const bar = await screen.findByRole('progressbar', { name: 'Uploading a.pdf' });
  await waitFor(() => expect(bar.getAttribute('value')).toBe('99'));
  // All three went at once; none is registered before the last one answers.
  expect(host.callsOf('uploads_upload_file')).toHaveLength(3);
  expect(host.callsOf('uploads_create')).toHaveLength(0);
  expect(within(screen.getByRole('list', { name: 'Files being uploaded' })).getByText('Failed')).toBeTruthy();
  finishA(null);
  await waitFor(() => expect(host.callsOf('uploads_create')).toHaveLength(1));
  expect(host.callsOf('uploads_create')[0].args).toEqual({
    items: [
      { name: 'a.pdf', file_path: 'https://store//docs/a.pdf', s3_key: 'k/docs/a.pdf' },
      { name: 'c.pdf', file_path: 'https://store//docs/c.pdf', s3_key: 'k/docs/c.pdf' },
    ],
  });
  await screen.findByText(/One file was not uploaded: b\.pdf: b\.pdf could not be stored\./);
  await waitFor(() => expect(toasts()).toContain('2 files are being read.'));
});

test('the tray keeps the files in view when the page is left, and a file that failed there stays until dismissed', async () => {
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  host.on('plugin:dialog|open', { reply: ['/docs/a.pdf', '/docs/b.pdf'] });
  let finish: Record<string, (ok: boolean) => void> = {};
  host.on('uploads_upload_file', (args) => {
    const path = String(args?.path);
    const channel = Number(String(args?.onProgress).split(':')[1]);
    host.frame(channel, 0, { sent: 50, total: 100 });
    return new Promise((resolve, reject) => {
      finish = {
        ...finish,
        [path]: (ok) =>
          ok ? resolve({ name: path, file_path: `https://store${path}`, s3_key: path }) : reject(refused('The storage refused it.')),
      };
    });
  });
  host.on('uploads_create', { reply: { success: true } });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = (page: boolean) => (
    <QueryClientProvider client={qc}>
      {page && <UploadsPage />}
      <UploadTray />
    </QueryClientProvider>
  );
  const { rerender } = render(view(true));
  fireEvent.click(await screen.findByRole('button', { name: 'Upload documents' }));
  await waitFor(() => expect(screen.getByRole('progressbar', { name: 'Uploading b.pdf' }).getAttribute('value')).toBe('50'));
  rerender(view(false)); // another page opens while the files are on their way
  expect(screen.getByRole('progressbar', { name: 'Uploading a.pdf' })).toBeTruthy();
  finish['/docs/a.pdf'](true);
  finish['/docs/b.pdf'](false);
  await waitFor(() => expect(host.callsOf('uploads_create')).toHaveLength(1));
  const tray = screen.getByRole('region', { name: 'Uploads' });
  await waitFor(() => expect(within(tray).queryByRole('progressbar', { name: 'Uploading a.pdf' })).toBeNull());
  expect(within(tray).getByText('Failed').getAttribute('title')).toBe('The storage refused it.');
  expect(within(tray).getByRole('status').textContent).toBe('Not uploaded');
  fireEvent.click(within(tray).getByRole('button', { name: 'Dismiss b.pdf' }));
  expect(screen.queryByRole('region', { name: 'Uploads' })).toBeNull();
});

test("the row's web link opens the upload's page in the web app", async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 12, name: 'bill.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
        { id: 13, name: 'queued.pdf', upload_type: 'purchase_invoices', status: 'in_queue' },
      ],
      total_count: 2,
    },
  });
  host.on('plugin:shell|open', { reply: null });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Uploads' });
  expect(within(table).queryByRole('button', { name: 'Web app: queued.pdf' })).toBeNull();
  fireEvent.click(within(table).getByRole('button', { name: 'Web app: bill.pdf' }));
  await waitFor(() => expect(host.callsOf('plugin:shell|open')).toHaveLength(1));
  expect(String(host.callsOf('plugin:shell|open')[0].args?.path)).toMatch(
    /\/sharma-textiles\/vasp-uploads\/purchase-invoices\/12\?ref=upload$/,
  );
});

const IN_TALLY_ROWS = [
  { id: 1, name: 'held-bill.pdf', upload_type: 'purchase_invoices', review_status: 'approved', resource_id: 41, in_tally: true },
  { id: 2, name: 'gone-bill.pdf', upload_type: 'purchase_invoices', review_status: 'approved', resource_id: 42, in_tally: true },
  { id: 3, name: 'credit.pdf', upload_type: 'credit_notes', review_status: 'approved', resource_id: 9, in_tally: true },
];

async function openInTally() {
  renderPage();
  fireEvent.click(await screen.findByRole('tab', { name: /In Tally/ }));
  return screen.findByRole('table', { name: 'Uploads' });
}

const rowOf = (table: HTMLElement, name: string) => within(table).getByText(name).closest('tr')!;

test('the In Tally tab asks Tally once for the page and settles a voucher Tally no longer has', async () => {
  tallyReady();
  host.on('uploads_list', { reply: { data: IN_TALLY_ROWS, total_count: 3 } });
  host.on('uploads_tally_present', { reply: [41] });
  host.on('uploads_tally_present_remote', { reply: ['QX-CN-9'] });
  host.on('uploads_tally_unlink', { reject: refused('Quorvane is busy.') }, { reply: null });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_invoice', { reply: { data: { vendor: { name: 'Shah Estates' } } } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
  host.on('plugin:log|log', { reply: null });
  const table = await openInTally();
  await waitFor(() => expect(within(rowOf(table, 'gone-bill.pdf')).getByText('No longer in Tally')).toBeTruthy());
  expect(within(rowOf(table, 'held-bill.pdf')).getByText('Yes')).toBeTruthy();
  expect(within(rowOf(table, 'credit.pdf')).getByText('Yes')).toBeTruthy();
  // The invoices by id and the notes by REMOTEID, in the one read.
  expect(host.callsOf('uploads_tally_present').map((c) => c.args)).toEqual([{ ids: [41, 42] }]);
  expect(host.callsOf('uploads_tally_present_remote').map((c) => c.args)).toEqual([{ remoteIds: ['QX-CN-9'] }]);
  // A held voucher is not offered as missing.
  expect(within(rowOf(table, 'held-bill.pdf')).queryByRole('button', { name: /Leave/ })).toBeNull();

  // Leave out: the cloud's refusal says the voucher is out of Tally but Quorvane was not told.
  fireEvent.click(within(rowOf(table, 'gone-bill.pdf')).getByRole('button', { name: 'Leave out: gone-bill.pdf' }));
  await within(rowOf(table, 'gone-bill.pdf')).findByText(
    'The voucher was removed from Tally, but Quorvane could not be told: Quorvane is busy.',
  );
  // Post again: told first, then posted.
  fireEvent.click(within(rowOf(table, 'gone-bill.pdf')).getByRole('button', { name: 'Post again: gone-bill.pdf' }));
  await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
  expect(host.callsOf('uploads_tally_unlink').map((c) => c.args)).toEqual([
    { kind: 'purchase', recordId: '42', keys: ['42'], reason: 'Left out of Tally on the desktop' },
    { kind: 'purchase', recordId: '42', keys: ['42'], reason: 'Deleted in Tally; posted again from the desktop' },
  ]);
  expect(host.callsOf('uploads_push_to_tally')[0].args).toMatchObject({ kind: 'purchase', id: '42' });
  await waitFor(() => expect(toasts()).toContain('Posted 1 invoice to Tally.'));
});

test('Remove from Tally whose cloud notice fails after Tally let the voucher go says so, and the next removal only tells the cloud', async () => {
  tallyReady();
  host.on('uploads_list', { reply: { data: IN_TALLY_ROWS.slice(0, 1), total_count: 1 } });
  host.on('uploads_tally_present', { reply: [41] });
  host.on('uploads_delete_posted', { reject: refused('Quorvane is not answering.') });
  // The first read is the page's; the second is Tally's answer after the failed removal.
  host.on('uploads_tally_present_remote', { reply: [] });
  host.on('uploads_tally_unlink', { reply: null });
  const table = await openInTally();
  const row = rowOf(table, 'held-bill.pdf');
  fireEvent.click(await within(row).findByRole('button', { name: 'Remove from Tally: held-bill.pdf' }));
  await within(row).findByText('The voucher was removed from Tally, but Quorvane could not be told: Quorvane is not answering.');
  expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({ kind: 'purchase', id: '41', revertCloud: false });
  fireEvent.click(within(row).getByRole('button', { name: 'Remove from Tally: held-bill.pdf' }));
  await waitFor(() => expect(host.callsOf('uploads_tally_unlink')).toHaveLength(1));
  expect(host.callsOf('uploads_delete_posted')).toHaveLength(1);
  expect(host.callsOf('uploads_tally_unlink')[0].args).toEqual({
    kind: 'purchase',
    recordId: '41',
    keys: ['41'],
    reason: 'Deleted in Tally',
  });
});

test('a presence check that could not run calls no voucher missing', async () => {
  tallyReady();
  host.on('uploads_list', { reply: { data: IN_TALLY_ROWS, total_count: 3 } });
  host.on('uploads_tally_present', {
    reject: {
      type: 'invalid_input',
      code: 'QX-UPLOAD-TALLY-UNCONFIRMED',
      correlation_id: 'c',
      detail: "Could not read Tally's vouchers to check them.",
    },
  });
  host.on('uploads_tally_present_remote', { reply: ['QX-CN-9'] });
  const table = await openInTally();
  await screen.findByText(/Tally could not be checked, so nothing is known of these vouchers/);
  expect(within(table).queryByText('No longer in Tally')).toBeNull();
  expect(within(table).getAllByText('Not known')).toHaveLength(3);
  // Not retried.
  expect(host.callsOf('uploads_tally_present')).toHaveLength(1);
});

test('the View Tally voucher panel reads the voucher afresh each time it opens', async () => {
  tallyReady();
  host.on('uploads_list', { reply: { data: IN_TALLY_ROWS.slice(0, 1), total_count: 1 } });
  host.on('uploads_tally_present', { reply: [41] });
  host.on('uploads_invoice', { reply: { data: { issued_date: '2026-03-12T00:00:00Z' } } });
  host.on(
    'uploads_tally_voucher',
    {
      reply: {
        guid: 'g',
        alterid: 1,
        date: '20260312',
        voucher_type: 'Purchase',
        voucher_number: 'RT-0412',
        party: 'Ravi Traders',
        amount: '1180.00',
        is_cancelled: false,
        is_optional: false,
        is_post_dated: false,
        entries: [{ ledger: 'Ravi Traders', amount: '1180.00', is_deemed_positive: false }],
        inventory_entries: [],
        is_invoice: false,
      },
    },
    { reply: null },
  );
  const table = await openInTally();
  fireEvent.click(await within(rowOf(table, 'held-bill.pdf')).findByRole('button', { name: 'View Tally voucher of held-bill.pdf' }));
  const panel = await screen.findByRole('dialog', { name: 'Tally voucher of held-bill.pdf' });
  await within(panel).findByText(/RT-0412/);
  expect(host.callsOf('uploads_tally_voucher')[0].args).toEqual({ voucherDate: '2026-03-12', masterId: null, marker: 'QX-PI-41' });
  fireEvent.click(within(panel).getByRole('button', { name: /Close/ }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  fireEvent.click(within(rowOf(table, 'held-bill.pdf')).getByRole('button', { name: 'View Tally voucher of held-bill.pdf' }));
  // Tally no longer holds it: the second opening says so instead of showing the first read.
  await screen.findByText('Tally has no such voucher on 2026-03-12.');
  expect(host.callsOf('uploads_tally_voucher')).toHaveLength(2);
});

test('the bulk bar acts on the ticked uploads, and follows a background job once a second until it is done', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 1, name: 'a.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
        { id: 2, name: 'b.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
        { id: 3, name: 'c.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
      ],
      total_count: 3,
    },
  });
  const job = (processed: number, active: boolean) => ({
    data: {
      id: 9,
      operation: 'approve',
      status: active ? 'running' : 'completed',
      total_count: 2,
      processed_count: processed,
      failed_count: 0,
      progress_percent: 50,
      error_message: null,
      active,
    },
    success: true,
  });
  host.on(
    'uploads_bulk_operation',
    { reply: { success: true, processed_count: 1, failed_count: 0, processed_ids: [1], skipped_ids: [3] } },
    { reply: { async: true, data: job(0, true).data } },
  );
  host.on('uploads_active_bulk_operation', { reply: job(1, true) }, { reply: job(2, false) });
  renderPage();
  await screen.findByRole('table', { name: 'Uploads' });
  // Nothing ticked: no bar.
  expect(screen.queryByRole('region', { name: 'Bulk actions' })).toBeNull();
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick a.pdf' }));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick c.pdf' }));
  const bar = await screen.findByRole('region', { name: 'Bulk actions' });
  fireEvent.click(within(bar).getByRole('button', { name: 'Delete' }));
  await within(bar).findByText('1 upload deleted. 1 left as it was.');
  expect(host.callsOf('uploads_bulk_operation')[0].args).toEqual({ request: { operation: 'delete', ids: [1, 3] } });
  expect(host.callsOf('uploads_active_bulk_operation')).toHaveLength(0);

  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick b.pdf' }));
  fireEvent.click(within(screen.getByRole('region', { name: 'Bulk actions' })).getByRole('button', { name: 'Approve' }));
  await screen.findByText('Working: 1 of 2 done…');
  expect(host.callsOf('uploads_active_bulk_operation')).toHaveLength(1);
  await vi.advanceTimersByTimeAsync(1000);
  await screen.findByText('2 of 2 done.');
  expect(host.callsOf('uploads_active_bulk_operation')).toHaveLength(2);
  // Done: no more reads.
  await vi.advanceTimersByTimeAsync(3000);
  expect(host.callsOf('uploads_active_bulk_operation')).toHaveLength(2);
});

test('with the whole page ticked the bulk bar offers every matching upload, less those ticked off again', async () => {
  host.on('uploads_list', {
    reply: {
      data: [
        { id: 1, name: 'a.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
        { id: 2, name: 'b.pdf', upload_type: 'purchase_invoices', status: 'parsed' },
      ],
      total_count: 40,
    },
  });
  host.on('uploads_bulk_operation', { reply: { success: true, processed_count: 39, failed_count: 0, processed_ids: [], skipped_ids: [] } });
  renderPage();
  await screen.findByRole('table', { name: 'Uploads' });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick a.pdf' }));
  const bar = await screen.findByRole('region', { name: 'Bulk actions' });
  // Not the whole page yet: nothing more is offered.
  expect(within(bar).queryByRole('button', { name: 'Select all 40 matching' })).toBeNull();
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick b.pdf' }));
  fireEvent.click(within(bar).getByRole('button', { name: 'Select all 40 matching' }));
  await within(bar).findByText('40 ticked');
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick b.pdf' }));
  await within(bar).findByText('39 ticked');
  expect((screen.getByRole('checkbox', { name: 'Tick a.pdf' }) as HTMLInputElement).checked).toBe(true);
  fireEvent.click(within(bar).getByRole('button', { name: 'Approve' }));
  await waitFor(() => expect(host.callsOf('uploads_bulk_operation')).toHaveLength(1));
  const request = host.callsOf('uploads_bulk_operation')[0].args?.request as Record<string, unknown>;
  expect(request).toMatchObject({ operation: 'approve', all_matching: true, except_ids: [2] });
  expect(request.ids).toBeUndefined();
  expect(request.filters).toMatchObject({ page: 1 });
  await within(bar).findByText('39 uploads approved.');
  // Done: nothing stays ticked.
  expect((screen.getByRole('checkbox', { name: 'Tick a.pdf' }) as HTMLInputElement).checked).toBe(false);
});

test('the bulk bar stops following a background job after 600 reads and says where it stood', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host.on('uploads_list', {
    reply: { data: [{ id: 1, name: 'a.pdf', upload_type: 'purchase_invoices', status: 'parsed' }], total_count: 1 },
  });
  const running = { id: 9, operation: 'approve', status: 'running', total_count: 900, processed_count: 412, active: true };
  host.on('uploads_bulk_operation', { reply: { async: true, data: running } });
  host.on('uploads_active_bulk_operation', { reply: { data: running, success: true } });
  renderPage();
  await screen.findByRole('table', { name: 'Uploads' });
  fireEvent.click(screen.getByRole('checkbox', { name: 'Tick a.pdf' }));
  fireEvent.click(within(await screen.findByRole('region', { name: 'Bulk actions' })).getByRole('button', { name: 'Approve' }));
  await screen.findByText('Working: 412 of 900 done…');
  await vi.advanceTimersByTimeAsync(600 * 1000);
  await screen.findByText('412 of 900 done so far; the job goes on in the background.');
  await vi.advanceTimersByTimeAsync(5000);
  expect(host.callsOf('uploads_active_bulk_operation')).toHaveLength(600);
});
