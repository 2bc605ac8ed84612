import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { linkedStatus } from '../../../testing/linkStatus';
import { UploadsPage } from '../UploadsPage';
import { useUploadsUi } from '../uploadsUi';
import { READ_AGAIN_MS } from './ReviewPanel';

let host: FakeHost;
type Doc = Record<string, unknown>;
/** The uploads the fake cloud holds, by id, as the staged-document read answers them. */
let uploads: Record<number, Doc>;

const staged = (id: number, over: Doc = {}): Doc => ({
  id,
  name: `bill-${id}.pdf`,
  status: 'parsed',
  review_status: 'pending',
  upload_type: 'purchase_invoices',
  vendor: 'Acme Traders',
  amount: 1180,
  version: 'v1',
  resource_id: null,
  in_tally: false,
  staged: true,
  document: { invoice_number: `DS-${id}`, issued_date: '2026-12-01', vendor_name: 'Acme Traders', total_amount: 1180 },
  ...over,
});

beforeEach(() => {
  window.localStorage.clear();
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  host.on('uploads_line_meta_map', { reply: {} });
  host.on('plugin:log|log', { reply: null });
  uploads = { 11: staged(11), 13: staged(13) };
  host.on('uploads_staged_document', (a) => ({ data: uploads[Number(a?.uploadId)] }));
  host.on('uploads_review_queue', {
    reply: {
      data: [
        { id: 11, upload_type: 'purchase_invoices', parser_status: 'parsed', review_status: 'pending' },
        // A bulk import in the same tab is walked past.
        { id: 12, upload_type: 'bulk_invoices', parser_status: 'parsed', review_status: 'pending', import_batch_id: 'imp-1' },
        { id: 13, upload_type: 'purchase_invoices', parser_status: 'parsed', review_status: 'pending' },
      ],
      truncated: false,
    },
  });
});
afterEach(() => {
  useUploadsUi.setState({ review: null });
  vi.useRealTimers();
});

function openReview(uploadId = 11, query = { view: 'review', page: 1, per_page: 25 }) {
  useUploadsUi.setState({ review: { uploadId, query } });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <UploadsPage />
    </QueryClientProvider>,
  );
}

const field = (name: string) => screen.findByRole('textbox', { name }) as Promise<HTMLInputElement>;

describe('the form and the verdict', () => {
  test('a staged document saves through its upload and is read again; Approve books it through its review', async () => {
    host.on('uploads_staged_save', (a) => {
      uploads[11] = staged(11, { version: 'v2', document: { ...(uploads[11].document as Doc), ...(a?.body as Doc) } });
      return { data: uploads[11] };
    });
    host.on('uploads_staged_review', { reply: { success: true, resource_id: 41, resource_slug: 'PI-41' } });
    openReview();
    const number = await field('Invoice number');
    expect(number.value).toBe('DS-11');
    fireEvent.change(number, { target: { value: 'DS-11-A' } });
    fireEvent.change(await field('Total amount'), { target: { value: '1,300' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
    expect(host.callsOf('uploads_staged_save')[0].args).toEqual({
      uploadId: '11',
      body: { invoice_number: 'DS-11-A', issued_date: '2026-12-01', vendor_name: 'Acme Traders', vendor_gstin: null, total_amount: 1300 },
    });
    // Read again after the save: the form shows what the cloud now holds.
    await waitFor(() => expect(host.callsOf('uploads_staged_document').length).toBeGreaterThan(1));
    await waitFor(async () => expect((await field('Total amount')).value).toBe('1300'));

    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_review')).toHaveLength(1));
    expect(host.callsOf('uploads_staged_review')[0].args).toEqual({ uploadId: '11', status: 'approved', expectedVersion: null });
    // The approval carried no edit of its own, so nothing was saved again.
    expect(host.callsOf('uploads_staged_save')).toHaveLength(1);
    expect(host.callsOf('uploads_approve')).toHaveLength(0);
  });

  test('a document that has its record is saved through the record, and its verdict set on the record; edits go before an approval', async () => {
    uploads[11] = staged(11, { staged: false, resource_id: 77, upload_type: 'sales_invoices' });
    host.on('uploads_invoice', { reply: { data: { id: 77, invoice_number: 'SI-77', client_name: 'Zenith Retail', total_amount: 5900 } } });
    host.on('uploads_save_invoice', { reply: { data: {} } });
    host.on('uploads_approve', { reply: { data: {} } });
    openReview();
    await waitFor(async () => expect((await field('Invoice number')).value).toBe('SI-77'));
    expect((await field('Client')).value).toBe('Zenith Retail');
    fireEvent.change(await field('Client'), { target: { value: '  Zenith Retail Pvt  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(host.callsOf('uploads_approve')).toHaveLength(1));
    expect(host.callsOf('uploads_save_invoice')[0].args).toMatchObject({
      kind: 'sales',
      id: '77',
      body: { client_name: 'Zenith Retail Pvt' },
    });
    expect(host.callsOf('uploads_approve')[0].args).toEqual({ kind: 'sales', id: '77', status: 'approved' });
    expect(host.calls.findIndex((c) => c.command === 'uploads_save_invoice')).toBeLessThan(
      host.calls.findIndex((c) => c.command === 'uploads_approve'),
    );
    expect(host.callsOf('uploads_staged_review')).toHaveLength(0);
  });

  test('unsaved edits outlive a look at another tab and are what Save sends', async () => {
    host.on('uploads_staged_save', { reply: { data: {} } });
    openReview();
    fireEvent.change(await field('Invoice number'), { target: { value: 'DS-11-A' } });
    fireEvent.change(await field('Total amount'), { target: { value: 'twelve' } });
    fireEvent.click(screen.getByRole('tab', { name: 'Voucher' }));
    await screen.findByText('Not booked yet. Approve it in review first.');
    expect(screen.queryByRole('textbox', { name: 'Invoice number' })).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    expect((await field('Invoice number')).value).toBe('DS-11-A');
    // A value still wrong comes back wrong, with its reason, and still holds the save back.
    expect((await field('Total amount')).value).toBe('twelve');
    expect(screen.getByText('Enter the amount as a number.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(await field('Total amount'), { target: { value: '1300' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
    expect(host.callsOf('uploads_staged_save')[0].args?.body).toMatchObject({ invoice_number: 'DS-11-A', total_amount: 1300 });
  });

  test('a new read that lands while another tab is shown wins over the unsaved edits', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on('uploads_reread', () => {
      uploads[11] = staged(11, { status: 'processing' });
      return { success: true, data: { id: 11 } };
    });
    openReview();
    fireEvent.change(await field('Total amount'), { target: { value: '999' } });
    fireEvent.click(screen.getByRole('button', { name: 'Read again' }));
    const dialog = await screen.findByRole('dialog', { name: 'Read again' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Read again' }));
    await waitFor(() => expect(host.callsOf('uploads_reread')).toHaveLength(1));
    fireEvent.click(screen.getByRole('tab', { name: 'Voucher' }));
    await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS));
    uploads[11] = staged(11, { version: 'v2', document: { invoice_number: 'DS-11', total_amount: 1250, vendor_name: 'Acme Traders' } });
    const before = host.callsOf('uploads_staged_document').length;
    await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS));
    await waitFor(() => expect(host.callsOf('uploads_staged_document').length).toBeGreaterThan(before));
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    await waitFor(async () => expect((await field('Total amount')).value).toBe('1250'));
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
  });

  test('a field that cannot be saved says why and holds the save back', async () => {
    openReview();
    fireEvent.change(await field('Total amount'), { target: { value: 'twelve' } });
    fireEvent.change(await field('Date'), { target: { value: '01/12/2026' } });
    expect(await screen.findByText('Enter the amount as a number.')).toBeTruthy();
    expect(screen.getByText('Enter the date as YYYY-MM-DD.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Approve' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

test('leaving a document with unsaved edits asks first, from any tab; Keep editing keeps them, leaving drops them; Next asks too', async () => {
  host.on('uploads_staged_save', { reply: { data: {} } });
  const back = () => screen.getByRole('button', { name: 'Back to uploads' });
  openReview(11);
  fireEvent.change(await field('Invoice number'), { target: { value: 'DS-11-A' } });
  // A look at another tab keeps them, and leaving from there asks too.
  fireEvent.click(screen.getByRole('tab', { name: 'File' }));
  fireEvent.click(back());
  let ask = await screen.findByRole('dialog', { name: 'Leave without saving?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Keep editing' }));
  expect(useUploadsUi.getState().review?.uploadId).toBe(11);
  fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
  expect((await field('Invoice number')).value).toBe('DS-11-A');
  // Next leaves the document too.
  fireEvent.click(within(screen.getByRole('navigation', { name: 'Review queue' })).getByRole('button', { name: 'Next' }));
  ask = await screen.findByRole('dialog', { name: 'Leave without saving?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Keep editing' }));
  expect(useUploadsUi.getState().review?.uploadId).toBe(11);
  fireEvent.click(back());
  ask = await screen.findByRole('dialog', { name: 'Leave without saving?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Leave without saving' }));
  await waitFor(() => expect(useUploadsUi.getState().review).toBeNull());
  expect(host.callsOf('uploads_staged_save')).toHaveLength(0);
  // Opened again, it is what the cloud holds; with nothing unsaved, Back leaves at once.
  act(() => useUploadsUi.getState().openReview({ uploadId: 11, query: { view: 'review', page: 1, per_page: 25 } }));
  expect((await field('Invoice number')).value).toBe('DS-11');
  fireEvent.click(back());
  await waitFor(() => expect(useUploadsUi.getState().review).toBeNull());
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('Prev / Next walk the list’s documents in its order, past a bulk import, with the counter; the queue is read for each document opened', async () => {
  host.on('uploads_staged_review', (a) => {
    uploads[11] = staged(11, { review_status: a?.status === 'denied' ? 'denied' : 'approved' });
    return { success: true };
  });
  openReview(11);
  await waitFor(() => expect(screen.getByTestId('queue-place').textContent).toBe('1 of 2'));
  const nav = screen.getByRole('navigation', { name: 'Review queue' });
  expect((within(nav).getByRole('button', { name: 'Prev' }) as HTMLButtonElement).disabled).toBe(true);
  expect(host.callsOf('uploads_review_queue')[0].args).toEqual({ query: { view: 'review', page: 1, per_page: 25 } });

  // Rejected, it leaves the To review tab; Next still goes on from where it stood.
  host.on('uploads_review_queue', { reply: { data: [{ id: 13, upload_type: 'purchase_invoices', parser_status: 'parsed' }] } });
  fireEvent.click(await screen.findByRole('button', { name: 'Reject' }));
  await waitFor(() => expect(host.callsOf('uploads_review_queue')).toHaveLength(2));
  fireEvent.click(within(nav).getByRole('button', { name: 'Next' }));
  await waitFor(async () => expect((await field('Invoice number')).value).toBe('DS-13'));
  await waitFor(() => expect(screen.getByTestId('queue-place').textContent).toBe('1 of 1'));
  expect(useUploadsUi.getState().review?.uploadId).toBe(13);
  expect(host.callsOf('uploads_review_queue').length).toBeGreaterThanOrEqual(3);
});

describe('Edit booking', () => {
  beforeEach(() => {
    host.on('tally_link_status', { reply: linkedStatus() });
    host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
    host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
    host.on('tally_ledgers', { reply: [] });
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 41, in_tally: true });
    host.on('uploads_invoice', {
      reply: { data: { id: 41, invoice_number: 'DS-11', vendor: { name: 'Acme Traders' }, total_amount: 1180, issued_date: '2026-12-01' } },
    });
    host.on('uploads_tally_present_remote', { reply: ['QX-PI-41'] });
    host.on('uploads_tally_voucher', { reply: null });
    host.on('uploads_pushed', { reply: { '41': 'Purchase @ 18%' } });
    host.on('uploads_vendor_ledgers', { reply: {} });
    host.on('uploads_correction_eligibility', { reply: { allowed: true, reason: null, success: true } });
  });

  async function correct(total: string, reason: string) {
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Details' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Edit booking' }));
    fireEvent.change(await field('Total amount'), { target: { value: total } });
    fireEvent.change(await field('Why is the booking corrected?'), { target: { value: reason } });
    fireEvent.click(screen.getByRole('button', { name: 'Save correction' }));
  }

  test('a booking in Tally: its voucher comes out of Tally first, the correction says so, and the corrected booking goes back with its ledger', async () => {
    host.on('uploads_delete_posted', { reply: null });
    host.on('uploads_correct', { reply: { corrected: true, message: 'The booking was corrected.', success: true } });
    host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
    await correct('1300', ' wrong total ');
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
    const order = ['uploads_delete_posted', 'uploads_correct', 'uploads_push_to_tally'].map((c) =>
      host.calls.findIndex((x) => x.command === c),
    );
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({ kind: 'purchase', id: '41', revertCloud: false });
    expect(host.callsOf('uploads_correct')[0].args).toMatchObject({
      uploadId: '11',
      payload: { invoice_number: 'DS-11', total_amount: 1300 },
      reason: ' wrong total ',
      lines: null,
      tallyVoucherRemoved: true,
    });
    expect(host.callsOf('uploads_push_to_tally')[0].args).toEqual({ kind: 'purchase', id: '41', expenseLedger: 'Purchase @ 18%' });
  });

  test('a correction under way outlives a look at another tab', async () => {
    host.on('uploads_correct', { reply: { corrected: true, message: 'The booking was corrected.', success: true } });
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 41, in_tally: false });
    host.on('uploads_tally_present_remote', { reply: [] });
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Details' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Edit booking' }));
    fireEvent.change(await field('Total amount'), { target: { value: '1300' } });
    fireEvent.change(await field('Why is the booking corrected?'), { target: { value: 'wrong total' } });
    fireEvent.click(screen.getByRole('tab', { name: 'Entry' }));
    fireEvent.click(await screen.findByRole('tab', { name: 'Details' }));
    expect((await field('Total amount')).value).toBe('1300');
    expect((await field('Why is the booking corrected?')).value).toBe('wrong total');
    fireEvent.click(screen.getByRole('button', { name: 'Save correction' }));
    await waitFor(() => expect(host.callsOf('uploads_correct')).toHaveLength(1));
    expect(host.callsOf('uploads_correct')[0].args).toMatchObject({ payload: { total_amount: 1300 }, reason: 'wrong total' });
  });

  test('a voucher Tally would not give up leaves the booking as it was', async () => {
    host.on('uploads_delete_posted', {
      reject: { type: 'invalid_input', code: 'QX-TALLY', detail: 'Tally refused the delete.', correlation_id: 'c' },
    });
    host.on('uploads_correct', { reply: {} });
    await correct('1300', 'wrong total');
    expect(await screen.findByText(/could not be taken out of Tally, so the booking was not changed/)).toBeTruthy();
    expect(host.callsOf('uploads_correct')).toHaveLength(0);
  });

  test('a booking the cloud will not have corrected offers no edit and says why', async () => {
    host.on('uploads_correction_eligibility', { reply: { allowed: false, reason: 'The period is locked.' } });
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Details' }));
    expect(await screen.findByText('This booking cannot be edited: The period is locked.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Edit booking' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull();
  });
});

test('Read again with more care sends the trimmed note, then reads the document on a timer until the new read lands', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host.on('uploads_reread', (a) => {
    uploads[11] = staged(11, { status: 'processing' });
    return { success: true, data: { id: 11 }, args: a };
  });
  openReview();
  fireEvent.click(await screen.findByRole('button', { name: 'Read again' }));
  const dialog = await screen.findByRole('dialog', { name: 'Read again' });
  fireEvent.click(within(dialog).getByRole('radio', { name: /With more care/ }));
  fireEvent.change(within(dialog).getByRole('textbox', { name: /What was wrong/ }), { target: { value: '  the total is wrong ' } });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Read again' }));
  await waitFor(() => expect(host.callsOf('uploads_reread')).toHaveLength(1));
  expect(host.callsOf('uploads_reread')[0].args).toEqual({ uploadId: '11', readLevel: 'careful', note: 'the total is wrong' });

  const reads = () => host.callsOf('uploads_staged_document').length;
  await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS));
  await screen.findByText(/being read again/, { selector: '[role="status"]' });
  const whileReading = reads();
  uploads[11] = staged(11, { version: 'v2', document: { invoice_number: 'DS-11', total_amount: 1250, vendor_name: 'Acme Traders' } });
  await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS));
  await waitFor(async () => expect((await field('Total amount')).value).toBe('1250'));
  expect(reads()).toBeGreaterThan(whileReading);
  // Landed: no more reads.
  const landed = reads();
  await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS * 4));
  expect(reads()).toBe(landed);
});

test('a read again the cloud has already done is shown at once, with no reads on a timer', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  host.on('uploads_reread', {
    reply: {
      queued: false,
      success: true,
      message: 'Read again.',
      data: { data: staged(11, { version: 'v2', document: { invoice_number: 'DS-11', total_amount: 1250, vendor_name: 'Acme Traders' } }) },
    },
  });
  openReview();
  fireEvent.click(await screen.findByRole('button', { name: 'Read again' }));
  const dialog = await screen.findByRole('dialog', { name: 'Read again' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Read again' }));
  await waitFor(async () => expect((await field('Total amount')).value).toBe('1250'));
  const reads = host.callsOf('uploads_staged_document').length;
  await act(() => vi.advanceTimersByTimeAsync(READ_AGAIN_MS * 3));
  expect(host.callsOf('uploads_staged_document')).toHaveLength(reads);
  expect(screen.queryByText(/being read again/)).toBeNull();
});

test('the document-type switch reads it as the chosen type; a conversion done at once is shown without waiting', async () => {
  host.on('uploads_retry', {
    reply: {
      queued: false,
      message: 'Read as a debit note.',
      data: { data: staged(11, { upload_type: 'debit_notes', document: { invoice_number: 'DN-5', total_amount: 200 } }) },
    },
  });
  openReview();
  const picker = await screen.findByRole('combobox', { name: 'Read it as' });
  fireEvent.click(picker);
  fireEvent.click(await screen.findByRole('option', { name: 'Debit note' }));
  await waitFor(() => expect(host.callsOf('uploads_retry')).toHaveLength(1));
  expect(host.callsOf('uploads_retry')[0].args).toEqual({ id: '11', forceType: 'debit_notes' });
  await waitFor(async () => expect((await field('Note number')).value).toBe('DN-5'));
});

describe('the banners', () => {
  test('a copy is discarded: the decision first, and the upload rejected only once the decision was recorded', async () => {
    uploads[11] = staged(11, {
      duplicate_of: { id: 9, name: 'bill-9.pdf', vendor: 'Acme Traders', amount: 1180, review_status: 'approved', document: {} },
    });
    host.on(
      'uploads_duplicate_decision',
      { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', detail: 'The cloud did not answer.', correlation_id: 'c' } },
      { reply: { success: true, message: 'Marked as a copy.' } },
    );
    host.on('uploads_staged_review', { reply: { success: true } });
    openReview();
    const strip = await screen.findByRole('region', { name: 'Possible copy' });
    fireEvent.click(within(strip).getByRole('button', { name: 'Discard this one' }));
    await screen.findByText('The cloud did not answer.');
    expect(host.callsOf('uploads_staged_review')).toHaveLength(0);
    fireEvent.click(within(strip).getByRole('button', { name: 'Discard this one' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_review')).toHaveLength(1));
    expect(host.callsOf('uploads_duplicate_decision').map((c) => c.args)).toEqual([
      { uploadId: '11', decision: 'rejected', reason: null },
      { uploadId: '11', decision: 'rejected', reason: null },
    ]);
    expect(host.callsOf('uploads_staged_review')[0].args).toEqual({ uploadId: '11', status: 'denied', expectedVersion: null });
  });

  test('not a copy goes with the trimmed reason; the compare dialog attaches it to the booked one', async () => {
    uploads[11] = staged(11, {
      duplicate_of: {
        id: 9,
        name: 'bill-9.pdf',
        vendor: 'Acme Traders',
        amount: 1180,
        review_status: 'approved',
        document: { invoice_number: 'DS-9' },
      },
    });
    host.on('uploads_duplicate_decision', { reply: { success: true } });
    host.on('uploads_attach_to_existing', { reply: { success: true } });
    openReview();
    const strip = await screen.findByRole('region', { name: 'Possible copy' });
    fireEvent.click(within(strip).getByRole('button', { name: 'Compare' }));
    const dialog = await screen.findByRole('dialog', { name: 'Compare with the earlier upload' });
    const table = within(dialog).getByRole('table');
    expect(within(table).getByRole('row', { name: /Number DS-11 DS-9/ })).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('checkbox'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Attach to the booked one' }));
    await waitFor(() => expect(host.callsOf('uploads_attach_to_existing')).toHaveLength(1));
    expect(host.callsOf('uploads_attach_to_existing')[0].args).toEqual({ uploadId: '11', replaceFile: true });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(within(strip).getByRole('button', { name: 'Not a copy' }));
    fireEvent.change(within(strip).getByRole('textbox', { name: 'Why is it not a copy?' }), { target: { value: ' a second delivery ' } });
    fireEvent.click(within(strip).getByRole('button', { name: 'Keep as its own' }));
    await waitFor(() => expect(host.callsOf('uploads_duplicate_decision')).toHaveLength(1));
    expect(host.callsOf('uploads_duplicate_decision')[0].args).toEqual({
      uploadId: '11',
      decision: 'not_a_copy',
      reason: 'a second delivery',
    });
  });

  test('a GSTIN the party does not hold is offered to it; the side question sends its answer', async () => {
    uploads[11] = staged(11, {
      classification_state: 'asked',
      document: {
        invoice_number: 'DS-11',
        vendor_name: 'Bharat & Sons',
        vendor_id: 502,
        vendor_gstin: '27aabcd4321e1z3',
        total_amount: 100,
      },
    });
    host.on(
      'uploads_vendor',
      { reply: { data: { id: 502, name: 'Bharat & Sons', gstin: null } } },
      { reply: { data: { id: 502, name: 'Bharat & Sons', gstin: '27AABCD4321E1Z3' } } },
    );
    host.on('uploads_adopt_party_gstin', { reply: { success: true, message: 'GSTIN added to Bharat & Sons.' } });
    host.on('uploads_classification_answer', { reply: { outcome: 'answered', success: true } });
    openReview();
    fireEvent.click(await screen.findByRole('button', { name: 'Add GSTIN to Bharat & Sons' }));
    await waitFor(() => expect(host.callsOf('uploads_adopt_party_gstin')).toHaveLength(1));
    expect(host.callsOf('uploads_adopt_party_gstin')[0].args).toEqual({
      uploadId: '11',
      partyId: '502',
      gstin: '27AABCD4321E1Z3',
      retype: false,
      typed: false,
    });
    expect(host.callsOf('uploads_vendor')[0].args).toEqual({ id: '502' });
    const question = screen.getByRole('region', { name: 'Issued or received' });
    const received = within(question).getByRole('button', { name: 'We received it' }) as HTMLButtonElement;
    await waitFor(() => expect(received.disabled).toBe(false));
    // The party read again holds the GSTIN now: the banner is gone.
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Party GSTIN' })).toBeNull());
    fireEvent.click(received);
    await waitFor(() => expect(host.callsOf('uploads_classification_answer')).toHaveLength(1));
    expect(host.callsOf('uploads_classification_answer')[0].args).toEqual({ uploadId: '11', answer: 'received' });
  });
});

describe('the party, the lines, the payment and the entry', () => {
  beforeEach(() => {
    host.on('tally_link_status', { reply: linkedStatus() });
    host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
    host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
  });

  test('a new vendor is created in Tally from the picker, picked, and saved with the staged document', async () => {
    let ledgers = [{ name: 'Acme Traders', group: 'Sundry Creditors', recommended: false }];
    host.on('tally_ledgers', () => ledgers);
    host.on('uploads_create_vendor_ledger', (a) => {
      ledgers = [...ledgers, { name: String((a?.draft as Doc).name), group: 'Sundry Creditors', recommended: false }];
      return null;
    });
    host.on('uploads_staged_save', { reply: { data: {} } });
    openReview();
    fireEvent.click(await screen.findByRole('button', { name: 'Change vendor' }));
    const dialog = await screen.findByRole('dialog', { name: 'Choose the vendor' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create a new vendor' }));
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name' }), { target: { value: '  Mehta Steel ' } });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'GSTIN' }), { target: { value: ' 27aaacm1234f1z5' } });
    const create = within(dialog).getByRole('button', { name: 'Create in Tally' }) as HTMLButtonElement;
    await waitFor(() => expect(create.disabled).toBe(false));
    fireEvent.click(create);
    await waitFor(() => expect(host.callsOf('uploads_create_vendor_ledger')).toHaveLength(1));
    expect(host.callsOf('uploads_create_vendor_ledger')[0].args).toEqual({
      draft: {
        name: 'Mehta Steel',
        gstin: '27AAACM1234F1Z5',
        pan: null,
        address: null,
        state: null,
        pincode: null,
        country: null,
        phone: null,
        email: null,
      },
      party: 'vendor',
    });
    // Tally's list is read again and the new party is the one picked.
    await waitFor(() => expect(host.callsOf('tally_ledgers').length).toBeGreaterThan(1));
    const use = await within(dialog).findByRole('button', { name: 'Use this vendor' });
    await waitFor(() => expect((use as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(use);
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
    expect(host.callsOf('uploads_staged_save')[0].args).toEqual({ uploadId: '11', body: { vendor_name: 'Mehta Steel' } });
  });

  test('a line’s account is set on the cloud by its role; its remembered Tally ledger is laid over and saved back', async () => {
    host.on('tally_ledgers', { reply: [{ name: 'Purchase @ 18%', group: 'Purchase Accounts', recommended: true }] });
    host.on('uploads_line_meta_map', { reply: { '11': [{ line: 0, ledger: 'Purchase @ 18%' }], '99': [{ line: 0, ledger: 'Other' }] } });
    host.on('accounts_list', { reply: { data: [{ id: 3, name: 'Purchase', account_group: 'expense' }] } });
    host.on('uploads_set_account_override', { reply: { data: { expense: '3' }, message: 'Account changed.', success: true } });
    host.on('uploads_staged_save', { reply: { data: {} } });
    openReview();
    const ledger = await screen.findByRole('combobox', { name: 'Ledger in Tally of The whole document' });
    await waitFor(() => expect(ledger.textContent).toContain('Purchase @ 18%'));
    fireEvent.click(screen.getByRole('combobox', { name: 'Account of The whole document' }));
    fireEvent.click(await screen.findByRole('option', { name: /^Purchase/ }));
    await waitFor(() => expect(host.callsOf('uploads_set_account_override')).toHaveLength(1));
    expect(host.callsOf('uploads_set_account_override')[0].args).toEqual({ uploadId: '11', lineRole: 'expense', accountId: '3' });
    fireEvent.change(await field('Invoice number'), { target: { value: 'DS-11-B' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
    expect((host.callsOf('uploads_staged_save')[0].args?.body as Doc).tally_line_meta).toEqual([{ line: 0, ledger: 'Purchase @ 18%' }]);
  });

  test('a payment on a booked bill goes through a settlement account; a reply that names no payment is not taken as recorded; the entry shows the booking’s lines', async () => {
    host.on('tally_ledgers', { reply: [] });
    host.on('uploads_tally_present_remote', { reply: [] });
    host.on('uploads_pushed', { reply: {} });
    host.on('uploads_vendor_ledgers', { reply: {} });
    host.on('uploads_correction_eligibility', { reply: { allowed: true } });
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 41 });
    host.on('uploads_invoice', { reply: { data: { id: 41, bill_number: 'DS-11', total_amount: 1180 } } });
    // The books file the booking's voucher under its bill: the register finds it by its source.
    host.on('vouchers_list', { reply: { data: [{ id: 900, number: 'JV-900', source_type: 'PurchaseInvoice', source_id: 41 }] } });
    host.on('uploads_settlement_accounts', { reply: { data: [{ id: 2, name: 'HDFC Bank', account_type: 'bank' }] } });
    host.on('uploads_record_payment', { reply: { data: { amount: 1180 } } }, { reply: { data: { id: 5, payment_number: 'PAY-1' } } });
    host.on('uploads_journal_voucher', {
      reply: {
        data: {
          id: 900,
          number: 'JV-900',
          lines: [
            { id: 1, account_name: 'Purchase', debit: '1180.00', credit: '0.00' },
            { id: 2, account_name: 'Acme Traders', debit: '0.00', credit: '1180.00' },
          ],
        },
      },
    });
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    const form = await screen.findByRole('form', { name: 'Record a payment' });
    await waitFor(() => expect(within(form).getByRole('combobox', { name: 'Paid from' }).textContent).toContain('HDFC Bank'));
    fireEvent.change(within(form).getByRole('textbox', { name: 'Date' }), { target: { value: '2026-12-05' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    expect(await within(form).findByText('The cloud did not say which payment it recorded.')).toBeTruthy();
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    expect(await within(form).findByText('Payment PAY-1 recorded. It goes to Tally after the bill.')).toBeTruthy();
    expect(host.callsOf('uploads_record_payment')[1].args).toEqual({
      kind: 'purchase',
      invoiceId: '41',
      payment: { account_id: 2, amount: 1180, payment_date: '2026-12-05', payment_mode: 'bank_transfer' },
    });

    fireEvent.click(screen.getByRole('tab', { name: 'Entry' }));
    const entry = await screen.findByRole('table', { name: 'Entry' });
    expect(within(entry).getByRole('row', { name: /Acme Traders ₹1,180.00/ })).toBeTruthy();
    expect(host.callsOf('vouchers_list')[0].args?.query).toMatchObject({ source_type: 'PurchaseInvoice', source_id: 41 });
    expect(host.callsOf('uploads_journal_voucher')[0].args).toEqual({ voucherId: '900' });
  });
});

test('a booked note shows the number its record keeps as its note number', async () => {
  host.on('tally_ledgers', { reply: [] });
  host.on('uploads_tally_present_remote', { reply: [] });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_correction_eligibility', { reply: { allowed: true } });
  uploads[11] = staged(11, {
    staged: false,
    review_status: 'approved',
    resource_id: 41,
    upload_type: 'debit_notes',
    document: { invoice_number: 'DN-1', total_amount: 200, vendor_name: 'Acme Traders' },
  });
  host.on('uploads_invoice', { reply: { data: { id: 41, debit_note_number: 'DN-7', total_amount: 200 } } });
  openReview();
  fireEvent.click(await screen.findByRole('tab', { name: 'Details' }));
  await waitFor(async () => expect((await field('Note number')).value).toBe('DN-7'));
});

describe('the payment form of a booked document', () => {
  beforeEach(() => {
    host.on('tally_ledgers', { reply: [] });
    host.on('uploads_tally_present_remote', { reply: [] });
    host.on('uploads_pushed', { reply: {} });
    host.on('uploads_client_ledgers', { reply: {} });
    host.on('uploads_vendor_ledgers', { reply: {} });
    host.on('uploads_correction_eligibility', { reply: { allowed: true } });
    host.on('uploads_journal_voucher', { reply: { data: { id: 900, lines: [] } } });
  });

  // The cloud's invoice, with the payments recorded on it under the invoice's own member.
  function cloudInvoice(total: number, paid: Array<{ id: number; amount: number }>, party: Doc = {}) {
    const payments = paid.map((p, i) => ({ ...p, payment_number: `PAY-${i + 1}/109`, payment_date: '2026-12-01', payment_type: 'full' }));
    // As the program answers it: the cloud reply's data.
    host.on('uploads_invoice', () => ({
      id: 109,
      invoice_number: 'DT-0318',
      vendor_name: 'Acme Traders',
      total_amount: total,
      invoice_payments: payments,
      ...party,
    }));
    host.on('uploads_record_payment', (a) => {
      const p = a?.payment as { amount: number };
      payments.push({
        id: 70 + payments.length,
        amount: p.amount,
        payment_number: `PAY-${payments.length + 1}/109`,
        payment_date: '2026-12-05',
        payment_type: 'full',
      });
      return { data: payments.at(-1) };
    });
  }

  test('a receipt into Cash offers what is due in the mode cash; once received in full, a second receipt is refused', async () => {
    uploads[11] = staged(11, { upload_type: 'sales_invoices', staged: false, review_status: 'approved', resource_id: 109 });
    host.on('uploads_settlement_accounts', {
      reply: {
        data: [
          { id: 1, name: 'Cash', account_type: 'cash' },
          { id: 2, name: 'HDFC Bank', account_type: 'bank' },
        ],
      },
    });
    cloudInvoice(59000, []);
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Receipt' }));
    const form = await screen.findByRole('form', { name: 'Record a receipt' });
    const amount = within(form).getByRole('textbox', { name: 'Amount' }) as HTMLInputElement;
    await waitFor(() => expect(amount.value).toBe('59000.00'));
    expect(within(form).getByText('Still due: ₹59,000.00.')).toBeTruthy();
    expect(within(form).getByRole('combobox', { name: 'Received into' }).textContent).toContain('Cash');
    expect(within(form).getByRole('combobox', { name: 'Mode' }).textContent).toContain('Cash');
    fireEvent.click(within(form).getByRole('button', { name: 'Record receipt' }));
    expect(await within(form).findByText('Receipt PAY-1/109 recorded. It goes to Tally after the invoice.')).toBeTruthy();
    expect(host.callsOf('uploads_record_payment')[0].args?.payment).toMatchObject({ account_id: 1, amount: 59000, payment_mode: 'cash' });
    // Nothing is due now: nothing is offered, and the same amount again is refused with the reason.
    expect(await within(form).findByText('Received in full: nothing is due on this invoice.')).toBeTruthy();
    expect(amount.value).toBe('');
    fireEvent.change(amount, { target: { value: '59,000' } });
    expect(within(form).getByText('That is more than the ₹0.00 still due.')).toBeTruthy();
    const button = within(form).getByRole('button', { name: 'Record receipt' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.submit(form);
    expect(host.callsOf('uploads_record_payment')).toHaveLength(1);
  });

  test('a payment on a bill in Tally goes into Tally as its own voucher against the bill', async () => {
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 109, in_tally: true });
    host.on('uploads_tally_present_remote', { reply: ['QX-PI-109'] });
    host.on('uploads_settlement_accounts', { reply: { data: [{ id: 2, name: 'HDFC Bank', account_type: 'bank' }] } });
    host.on('uploads_push_payment', { reply: { outcome: 'imported' } });
    cloudInvoice(1180, []);
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    const form = await screen.findByRole('form', { name: 'Record a payment' });
    await waitFor(() => expect((within(form).getByRole('textbox', { name: 'Amount' }) as HTMLInputElement).value).toBe('1180.00'));
    fireEvent.change(within(form).getByRole('textbox', { name: 'Date' }), { target: { value: '2026-12-05' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    expect(await within(form).findByText('Payment PAY-1/109 recorded and posted to Tally.')).toBeTruthy();
    expect(host.callsOf('uploads_push_payment')[0].args?.payment).toEqual({
      kind: 'purchase',
      paymentId: 70,
      date: '2026-12-05',
      amount: 1180,
      paymentNumber: 'PAY-1/109',
      partyLedger: 'Acme Traders',
      bankLedger: 'HDFC Bank',
      billRef: 'DT-0318',
      mode: 'bank_transfer',
    });
  });

  test('a payment recorded before the bill is in Tally waits on this computer while the review is closed and opened again, and goes to Tally once, after the bill', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on('tally_link_status', { reply: linkedStatus() });
    host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
    host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
    host.on('tally_ledgers', {
      reply: [
        { name: 'Purchase @ 18%', group: 'Purchase Accounts', recommended: true },
        { name: 'Acme Traders', group: 'Sundry Creditors', recommended: false },
      ],
    });
    host.on('uploads_pushed', { reply: { '109': 'Purchase @ 18%' } });
    host.on('uploads_vendor', { reply: { data: { id: 7, name: 'Acme Traders', gstin: '' } } });
    host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 109 });
    host.on('uploads_settlement_accounts', { reply: { data: [{ id: 2, name: 'HDFC Bank', account_type: 'bank' }] } });
    host.on('uploads_push_payment', { reply: { outcome: 'imported' } });
    cloudInvoice(1180, [], { vendor_id: 7 });
    let view = openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    const form = await screen.findByRole('form', { name: 'Record a payment' });
    await waitFor(() => expect((within(form).getByRole('textbox', { name: 'Amount' }) as HTMLInputElement).value).toBe('1180.00'));
    fireEvent.change(within(form).getByRole('textbox', { name: 'Date' }), { target: { value: '2026-12-05' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    expect(await within(form).findByText('Payment PAY-1/109 recorded. It goes to Tally after the bill.')).toBeTruthy();
    expect(host.callsOf('uploads_push_payment')).toHaveLength(0);

    // The review closed and opened again (the app still running): the bill goes to Tally from its
    // Voucher tab, and its payment after it.
    view.unmount();
    view = openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Voucher' }));
    const post = await screen.findByRole('button', { name: 'Post to Tally' });
    await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(post);
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    await waitFor(() => expect(host.callsOf('uploads_push_payment')).toHaveLength(1));
    expect(host.callsOf('uploads_push_payment')[0].args?.payment).toEqual({
      kind: 'purchase',
      paymentId: 70,
      date: '2026-12-05',
      amount: 1180,
      paymentNumber: 'PAY-1/109',
      partyLedger: 'Acme Traders',
      bankLedger: 'HDFC Bank',
      billRef: 'DT-0318',
      mode: 'bank_transfer',
    });
    const order = ['uploads_push_to_tally', 'uploads_push_payment'].map((c) => host.calls.findIndex((x) => x.command === c));
    expect(order[0]).toBeLessThan(order[1]);

    // Posted once: the bill posted again sends no second payment.
    const again = screen.getByRole('button', { name: 'Post to Tally' }) as HTMLButtonElement;
    await waitFor(() => expect(again.disabled).toBe(false));
    fireEvent.click(again);
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(2));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    expect(host.callsOf('uploads_push_payment')).toHaveLength(1);
    view.unmount();
  });

  test('a waiting payment Tally refused after its bill stays waiting, and the Payment tab of the bill in Tally sends it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on('tally_link_status', { reply: linkedStatus() });
    host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
    host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
    host.on('tally_ledgers', {
      reply: [
        { name: 'Purchase @ 18%', group: 'Purchase Accounts', recommended: true },
        { name: 'Acme Traders', group: 'Sundry Creditors', recommended: false },
      ],
    });
    host.on('uploads_pushed', { reply: { '109': 'Purchase @ 18%' } });
    host.on('uploads_vendor', { reply: { data: { id: 7, name: 'Acme Traders', gstin: '' } } });
    host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 109 });
    host.on('uploads_settlement_accounts', { reply: { data: [{ id: 2, name: 'HDFC Bank', account_type: 'bank' }] } });
    host.on(
      'uploads_push_payment',
      { reject: { type: 'invalid_input', code: 'QX-UPLOAD-TALLY-PUSH', correlation_id: 'c', detail: 'Tally has no ledger HDFC Bank.' } },
      { reply: { outcome: 'imported' } },
    );
    cloudInvoice(1180, [], { vendor_id: 7 });
    let view = openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    let form = await screen.findByRole('form', { name: 'Record a payment' });
    await waitFor(() => expect((within(form).getByRole('textbox', { name: 'Amount' }) as HTMLInputElement).value).toBe('1180.00'));
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    await within(form).findByText('Payment PAY-1/109 recorded. It goes to Tally after the bill.');
    fireEvent.click(screen.getByRole('tab', { name: 'Voucher' }));
    const post = await screen.findByRole('button', { name: 'Post to Tally' });
    await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(post);
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
    await act(() => vi.advanceTimersByTimeAsync(4_000));
    await waitFor(() => expect(host.callsOf('uploads_push_payment')).toHaveLength(1));

    // The bill is in Tally now; its Payment tab offers the payment that did not follow it.
    view.unmount();
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 109, in_tally: true });
    host.on('uploads_tally_present_remote', { reply: ['QX-PI-109'] });
    view = openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    form = await screen.findByRole('form', { name: 'Record a payment' });
    expect(await within(form).findByText('PAY-1/109 recorded here is not in Tally yet.')).toBeTruthy();
    fireEvent.click(within(form).getByRole('button', { name: 'Send to Tally' }));
    await waitFor(() => expect(host.callsOf('uploads_push_payment')).toHaveLength(2));
    await waitFor(() => expect(within(form).queryByTestId('payments-waiting')).toBeNull());
    expect((host.callsOf('uploads_push_payment')[1].args?.payment as { paymentId: number }).paymentId).toBe(70);
    view.unmount();
  });

  test('a bill part paid offers the rest; more than the rest is refused; through a bank the mode is a bank transfer', async () => {
    uploads[11] = staged(11, { staged: false, review_status: 'approved', resource_id: 109 });
    host.on('uploads_settlement_accounts', {
      reply: {
        data: [
          { id: 2, name: 'HDFC Bank', account_type: 'bank' },
          { id: 1, name: 'Cash', account_type: 'cash' },
        ],
      },
    });
    cloudInvoice(1180, [{ id: 60, amount: 500 }]);
    openReview();
    fireEvent.click(await screen.findByRole('tab', { name: 'Payment' }));
    const form = await screen.findByRole('form', { name: 'Record a payment' });
    const amount = within(form).getByRole('textbox', { name: 'Amount' }) as HTMLInputElement;
    await waitFor(() => expect(amount.value).toBe('680.00'));
    expect(within(form).getByRole('combobox', { name: 'Mode' }).textContent).toContain('Bank transfer');
    fireEvent.change(amount, { target: { value: '700' } });
    expect(within(form).getByText('That is more than the ₹680.00 still due.')).toBeTruthy();
    expect((within(form).getByRole('button', { name: 'Record payment' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(amount, { target: { value: '680' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Record payment' }));
    expect(await within(form).findByText('Payment PAY-2/109 recorded. It goes to Tally after the bill.')).toBeTruthy();
    expect(await within(form).findByText('Paid in full: nothing is due on this bill.')).toBeTruthy();
    expect(host.callsOf('uploads_record_payment').map((c) => (c.args?.payment as { amount: number }).amount)).toEqual([680]);
  });
});

test('the File tab draws a text file from a fresh link; a file that does not load offers Retry, which asks for a fresh link again', async () => {
  uploads[11] = staged(11, { name: 'notes.txt', file_path: 'https://files.example/notes.txt?sig=1' });
  host.on(
    'uploads_document',
    { reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', detail: 'The file store did not answer.', correlation_id: 'c' } },
    { reply: { content_type: 'text/plain', data_url: `data:text/plain;base64,${btoa('Bill DS-11\nTotal 1,180')}` } },
  );
  openReview();
  fireEvent.click(await screen.findByRole('tab', { name: 'File' }));
  expect(await screen.findByText('The file store did not answer.')).toBeTruthy();
  const reads = host.callsOf('uploads_staged_document').length;
  fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
  const page = await screen.findByRole('article', { name: 'Text of the file' });
  expect(within(page).getByText('Total 1,180')).toBeTruthy();
  expect(host.callsOf('uploads_staged_document').length).toBeGreaterThan(reads);
  expect(host.callsOf('uploads_document').map((c) => c.args)).toEqual([
    { url: 'https://files.example/notes.txt?sig=1' },
    { url: 'https://files.example/notes.txt?sig=1' },
  ]);
});

test('the stock tab reads the whole item register without the inactive items; a stock setting the cloud refuses is put back', async () => {
  const page1 = Array.from({ length: 100 }, (_, i) => ({
    id: i + 1,
    item_name: `Item ${i + 1}`,
    inventory_type: 'product',
    is_active: i === 4 ? false : undefined,
  }));
  host.on('inventories_list', (a) =>
    a?.page === 1
      ? { data: page1, total_count: 101 }
      : a?.page === 2
        ? { data: [{ id: 101, item_name: 'Steel rod', is_active: true }], total_count: 101 }
        : { data: [] },
  );
  host.on('uploads_set_stock_from_bills', {
    reject: { type: 'cloud_unavailable', code: 'QX-UPLOAD-NET-001', detail: 'No answer.', correlation_id: 'c' },
  });
  host.on('uploads_staged_save', { reply: { data: {} } });
  uploads[11] = staged(11, {
    stock_from_bills: 'always',
    document: { invoice_number: 'DS-11', total_amount: 500, line_items: [{ description: 'Steel rods', amount: 500 }] },
  });
  openReview();
  fireEvent.click(await screen.findByRole('tab', { name: 'Stock and assets' }));
  await waitFor(() => expect(host.callsOf('inventories_list')).toHaveLength(2));
  expect(host.callsOf('inventories_list').map((c) => c.args)).toEqual([
    { page: 1, perPage: 100 },
    { page: 2, perPage: 100 },
  ]);
  fireEvent.click(screen.getByRole('combobox', { name: 'Item of Steel rods' }));
  expect(screen.queryByRole('option', { name: 'Item 5' })).toBeNull();
  fireEvent.click(await screen.findByRole('option', { name: /^Steel rod/ }));
  // A line put forward as stock is saved with its quantity.
  expect((screen.getByRole('button', { name: 'Save items' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.change(screen.getByRole('textbox', { name: 'Quantity of Steel rods' }), { target: { value: '4' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save items' }));
  await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
  expect((host.callsOf('uploads_staged_save')[0].args?.body as Doc).tally_line_meta).toEqual([{ line: 0, item: 'Steel rod', qty: 4 }]);

  const setting = screen.getByRole('combobox', { name: "Goods on the company's bills" });
  expect(setting.textContent).toContain('Always as stock');
  fireEvent.click(setting);
  fireEvent.click(await screen.findByRole('option', { name: 'Never as stock' }));
  expect(await screen.findByText('The stock setting was not changed: No answer.')).toBeTruthy();
  expect(host.callsOf('uploads_set_stock_from_bills')[0].args).toEqual({ mode: 'never' });
  expect(screen.getByRole('combobox', { name: "Goods on the company's bills" }).textContent).toContain('Always as stock');
});

describe('the cost-centre picker', () => {
  const names = (from: number, n: number) => Array.from({ length: n }, (_, i) => ({ id: from + i, name: `CC ${from + i}` }));
  test.each([
    [
      'stops once every cost centre is in hand',
      (p: number) => ({ data: names((p - 1) * 100, p === 1 ? 100 : 50), total_count: 150 }),
      2,
      150,
    ],
    ['stops at an empty page', (p: number) => ({ data: p < 3 ? names((p - 1) * 100, 100) : [] }), 3, 200],
    ['reads ten pages at most', (p: number) => ({ data: names((p - 1) * 100, 100) }), 10, 1000],
  ])('%s', async (_, reply, pages, count) => {
    const { readCostCentres } = await import('./form/CostCentrePicker');
    host.on('vouchers_cost_centres', (a) => reply(Number(a?.page)));
    expect(await readCostCentres(1)).toHaveLength(count);
    expect(host.callsOf('vouchers_cost_centres').map((c) => c.args?.page)).toEqual(Array.from({ length: pages }, (_, i) => i + 1));
    expect(host.callsOf('vouchers_cost_centres')[0].args).toEqual({ companyId: 1, page: 1 });
  });

  test('a new cost centre is made in Tally when Tally is ready, then in the cloud, and picked for the line', async () => {
    host.on('tally_link_status', { reply: linkedStatus() });
    host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
    host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
    host.on('tally_ledgers', { reply: [] });
    host.on('accounts_list', { reply: { data: [] } });
    const centres = [{ id: 1, name: 'Head Office' }];
    host.on('vouchers_cost_centres', () => ({ data: centres, total_count: centres.length }));
    host.on('tally_create_cost_centre', { reply: null });
    host.on('cost_centres_create', (a) => {
      centres.push({ id: 7, name: String((a?.body as Doc).name) });
      return { data: { id: '7', attributes: { name: 'Pune' } } };
    });
    openReview();
    const picker = await screen.findByRole('combobox', { name: 'Cost centre of The whole document' });
    await waitFor(() => expect(host.callsOf('tally_link_status').length).toBeGreaterThan(0));
    fireEvent.click(picker);
    fireEvent.change(await screen.findByRole('textbox', { name: 'Filter options' }), { target: { value: 'Pune ' } });
    fireEvent.click(await screen.findByRole('option', { name: /^Create Pune/ }));
    await waitFor(() => expect(host.callsOf('cost_centres_create')).toHaveLength(1));
    expect(host.callsOf('tally_create_cost_centre')[0].args).toEqual({ name: 'Pune' });
    expect(host.callsOf('cost_centres_create')[0].args).toEqual({ body: { name: 'Pune', made_in_tally: true } });
    expect(host.calls.findIndex((c) => c.command === 'tally_create_cost_centre')).toBeLessThan(
      host.calls.findIndex((c) => c.command === 'cost_centres_create'),
    );
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Cost centre of The whole document' }).textContent).toContain('Pune'));
    await waitFor(() => expect(host.callsOf('vouchers_cost_centres').length).toBeGreaterThan(1));
  });
});

test('the GST heads of a bill whose accounts the chart lacks are added to it at its top level; a head the bill does not have is not', async () => {
  uploads[11] = staged(11, { document: { invoice_number: 'DS-11', total_amount: 1180, cgst: { amount: 90 }, sgst: 90, igst: 0 } });
  let chart = [{ id: 1, name: 'input cgst', account_group: 'liability' }];
  host.on('accounts_list', () => ({ data: chart }));
  host.on('accounts_create', (a) => {
    chart = [...chart, { id: 2, name: String((a?.body as Doc).name), account_group: 'liability' }];
    return { data: { id: 2 } };
  });
  openReview();
  const section = await screen.findByRole('region', { name: 'Tax ledgers' });
  expect(section.textContent).toContain('no Input SGST');
  fireEvent.click(within(section).getByRole('button', { name: 'Add to the chart' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Tax ledgers' })).toBeNull());
  expect(host.callsOf('accounts_create').map((c) => c.args)).toEqual([
    { body: { name: 'Input SGST', account_group: 'liability', account_type: 'other_current_liability', parent_id: null } },
  ]);
});

test('the party card of a sales invoice that has its record reads its client; a client picked from Tally is linked to the invoice at once', async () => {
  host.on('tally_link_status', { reply: linkedStatus() });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
  host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
  host.on('tally_ledgers', {
    reply: [
      { name: 'Zenith Retail', group: 'Sundry Debtors', recommended: false, gstin: '07AAACZ1111A1Z9' },
      { name: 'Acme Traders', group: 'Sundry Creditors', recommended: false },
    ],
  });
  uploads[11] = staged(11, { staged: false, resource_id: 77, upload_type: 'sales_invoices' });
  host.on('uploads_invoice', {
    reply: { data: { id: 77, invoice_number: 'SI-77', client_id: 601, client_name: 'Zenith', total_amount: 5900 } },
  });
  host.on('uploads_client', { reply: { data: { id: 601, client_name: 'Zenith Retail', gst_number: '07AAACZ1111A1Z9' } } });
  host.on('uploads_set_client', { reply: { data: {} } });
  openReview();
  const card = await screen.findByRole('region', { name: 'Client' });
  await within(card).findByText('Zenith Retail');
  expect(within(card).getByText('GSTIN 07AAACZ1111A1Z9')).toBeTruthy();
  expect(host.callsOf('uploads_client')[0].args).toEqual({ id: '601' });
  fireEvent.click(within(card).getByRole('button', { name: 'Change client' }));
  const dialog = await screen.findByRole('dialog', { name: 'Choose the client' });
  fireEvent.click(within(dialog).getByRole('combobox', { name: 'Client in Tally' }));
  // Only the company's debtors are offered for a client.
  expect(screen.queryByRole('option', { name: /^Acme Traders/ })).toBeNull();
  fireEvent.click(await screen.findByRole('option', { name: /^Zenith Retail/ }));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Use this client' }));
  await waitFor(() => expect(host.callsOf('uploads_set_client')).toHaveLength(1));
  expect(host.callsOf('uploads_set_client')[0].args).toEqual({ id: '77', clientName: 'Zenith Retail', clientGst: '07AAACZ1111A1Z9' });
  expect(host.callsOf('uploads_staged_save')).toHaveLength(0);
});
