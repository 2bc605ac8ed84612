import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';
import { UploadsPage } from '../UploadsPage';
import { useUploadsUi } from '../uploadsUi';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', company_seo: 'sharma-textiles' } });
  useUploadsUi.setState({ listView: 'all', review: null, bulkImport: null, otherDocument: null });
  useToast.setState({ toasts: [] });
});

const refused = (detail: string) => ({ type: 'invalid_input', code: 'QX-UPLOAD-REJECTED', correlation_id: 'c', detail });

function withClient(node: React.ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{node}</QueryClientProvider>);
}

// A bill booked and in Tally, with one payment whose own voucher is in Tally too.
const BOOKED_BILL = {
  id: 7201,
  name: 'ravi-bill.pdf',
  upload_type: 'purchase_invoices',
  status: 'parsed',
  review_status: 'approved',
  resource_id: 8201,
  in_tally: true,
};
const PREVIEW = {
  data: {
    kind: 'booking',
    record: { id: 8201, slug: 'PI-8201', type: 'purchase_invoices', number: 'RT-0412', currency: 'INR', total_amount: '1180.00' },
    payments: [
      { id: 55, payment_number: 'PAY-1', amount: '1180.00', currency: 'INR', payment_mode: 'bank_transfer', payment_type: 'full' },
    ],
    ledger: 'remove',
    period_locked: false,
    replaced_file: false,
  },
  success: true,
};
// The record as the program answers it: the cloud reply's data, its payments under the invoice's
// own member.
const INVOICE = {
  id: 8201,
  issued_date: '2026-03-12',
  invoice_payments: [{ id: 55, payment_date: '2026-03-20T00:00:00Z', amount: '1180.00' }],
};

const FLOW = [
  'uploads_undo_preview',
  'uploads_invoice',
  'uploads_remove_payment_from_tally',
  'uploads_delete_posted',
  'uploads_delete_invoice',
  'uploads_forget_links',
  'uploads_delete',
  'uploads_undo',
];
const flowCalls = () => host.calls.filter((c) => FLOW.includes(c.command)).map((c) => c.command);

function scriptDelete() {
  host.on('uploads_list', { reply: { data: [BOOKED_BILL], total_count: 1 } });
  host.on('uploads_undo_preview', { reply: PREVIEW });
  host.on('uploads_invoice', { reply: INVOICE });
  host.on('uploads_remove_payment_from_tally', { reply: true });
  host.on('uploads_delete_posted', { reply: null });
  host.on('uploads_delete_invoice', { reply: null });
  host.on('uploads_forget_links', { reply: 1 });
  host.on('uploads_delete', { reply: null });
}

async function startDelete() {
  withClient(<UploadsPage />);
  const table = await screen.findByRole('table', { name: 'Uploads' });
  fireEvent.click(within(table).getByRole('button', { name: 'Delete ravi-bill.pdf' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete this upload?' });
  // What goes is the cloud's preview, read before anything is done.
  await within(dialog).findByText(/RT-0412 for ₹1,180.00 is deleted\./);
  within(dialog).getByText(/PAY-1, ₹1,180.00 \(bank_transfer\)/);
  within(dialog).getByText('Its payments and then its voucher are taken out of Tally first.');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Delete the upload' }));
  return dialog;
}

test('deleting a booked bill in Tally: its payment and then its voucher leave Tally, the invoice is deleted, its links forgotten, then the upload', async () => {
  scriptDelete();
  await startDelete();
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(flowCalls()).toEqual(FLOW.slice(0, 7));
  expect(host.callsOf('uploads_remove_payment_from_tally')[0].args).toEqual({ kind: 'purchase', paymentId: 55, date: '2026-03-20' });
  expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({ kind: 'purchase', id: '8201', revertCloud: false });
  expect(host.callsOf('uploads_delete_invoice')[0].args).toEqual({ kind: 'purchase', id: '8201' });
  expect(host.callsOf('uploads_forget_links')[0].args).toEqual({ recordIds: ['8201'] });
  expect(host.callsOf('uploads_delete')[0].args).toEqual({ id: '7201' });
  expect(useToast.getState().toasts.map((t) => t.message)).toContain('ravi-bill.pdf was deleted.');
});

// Each step that fails stops the rest, and says what was already done. A voucher Tally would not
// delete is said in the refusal's own words; one Tally let go while the cloud was not told, so.
test.each<[string, string, string[] | null]>([
  ['uploads_remove_payment_from_tally', 'PAY-1 could not be taken out of Tally: No.', null],
  ['uploads_delete_posted', 'No. Before that, PAY-1 was taken out of Tally.', ['QX-PI-8201']],
  [
    'uploads_delete_posted',
    'The voucher was taken out of Tally, but Quorvane could not be told: No. Before that, PAY-1 was taken out of Tally.',
    [],
  ],
  [
    'uploads_delete_invoice',
    'The invoice could not be deleted: No. Before that, PAY-1 was taken out of Tally and the voucher was taken out of Tally.',
    null,
  ],
  [
    'uploads_forget_links',
    'Its Tally links could not be forgotten: No. Before that, PAY-1 was taken out of Tally, the voucher was taken out of Tally and the invoice was deleted.',
    null,
  ],
  [
    'uploads_delete',
    'The upload could not be deleted: No. Before that, PAY-1 was taken out of Tally, the voucher was taken out of Tally and the invoice was deleted.',
    null,
  ],
])('a delete whose %s fails stops there: %s', async (failing, words, tallyHolds) => {
  scriptDelete();
  host.on(failing, { reject: refused('No.') });
  if (tallyHolds) host.on('uploads_tally_present_remote', { reply: tallyHolds });
  const dialog = await startDelete();
  await within(dialog).findByText(words);
  const ran = flowCalls();
  expect(ran.at(-1)).toBe(failing);
  expect(ran).toEqual(FLOW.slice(0, FLOW.indexOf(failing) + 1));
});

test('undoing only the post takes the payment and then the voucher out of Tally and sends the invoice back, keeping the upload', async () => {
  scriptDelete();
  withClient(<UploadsPage />);
  fireEvent.click(await screen.findByRole('button', { name: 'Delete ravi-bill.pdf' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete this upload?' });
  await within(dialog).findByText(/RT-0412/);
  fireEvent.click(within(dialog).getByRole('button', { name: 'Undo the post only' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(flowCalls()).toEqual(['uploads_undo_preview', 'uploads_invoice', 'uploads_remove_payment_from_tally', 'uploads_delete_posted']);
  // Without revertCloud: the cloud's invoice goes back to pending approval.
  expect(host.callsOf('uploads_delete_posted')[0].args).toEqual({ kind: 'purchase', id: '8201' });
  expect(useToast.getState().toasts.map((t) => t.message)).toContain(
    'ravi-bill.pdf was taken out of Tally; its invoice is back to be fixed and posted again.',
  );
});

test('an upload with nothing booked is only deleted', async () => {
  host.on('uploads_list', {
    reply: { data: [{ id: 7304, name: 'blurred-receipt.jpg', upload_type: 'purchase_invoices', status: 'failed' }], total_count: 1 },
  });
  host.on('uploads_delete', { reply: null });
  withClient(<UploadsPage />);
  fireEvent.click(await screen.findByRole('button', { name: 'Delete blurred-receipt.jpg' }));
  const dialog = await screen.findByRole('dialog', { name: 'Delete this upload?' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Delete the upload' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(flowCalls()).toEqual(['uploads_delete']);
});

test("the review's undo of a bill in Tally takes its payment out of Tally before the voucher, then undoes the booking", async () => {
  host.on('uploads_list', { reply: { data: [BOOKED_BILL], total_count: 1 } });
  host.on('uploads_staged_document', { reply: { data: BOOKED_BILL } });
  host.on('uploads_invoice', { reply: INVOICE });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('tally_link_status', { reject: { type: 'tally_unreachable', code: 'QX-TALLY-001', correlation_id: 'c' } });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
  host.on('uploads_undo_preview', { reply: PREVIEW });
  host.on('uploads_remove_payment_from_tally', { reply: true });
  host.on('uploads_delete_posted', { reply: null });
  host.on('uploads_undo', { reply: { success: true, message: 'The booking was undone.' } });
  withClient(<UploadsPage />);
  // The review opens from its row, as a person opens it.
  fireEvent.click(await screen.findByText('ravi-bill.pdf'));
  const voucherTab = await screen.findByRole('tab', { name: 'Voucher' });
  fireEvent.click(voucherTab);
  fireEvent.click(await screen.findByRole('button', { name: 'Undo booking' }));
  const dialog = await screen.findByRole('dialog', { name: 'Undo this booking?' });
  await waitFor(() => expect((within(dialog).getByRole('button', { name: 'Undo booking' }) as HTMLButtonElement).disabled).toBe(false));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Undo booking' }));
  await waitFor(() => expect(host.callsOf('uploads_undo')).toHaveLength(1));
  expect(flowCalls().filter((c) => c !== 'uploads_invoice')).toEqual([
    'uploads_undo_preview',
    'uploads_remove_payment_from_tally',
    'uploads_delete_posted',
    'uploads_undo',
  ]);
  expect(host.callsOf('uploads_remove_payment_from_tally')[0].args).toEqual({ kind: 'purchase', paymentId: 55, date: '2026-03-20' });
  expect(host.callsOf('uploads_undo')[0].args).toEqual({ uploadId: '7201', note: null, tallyVoucherRemoved: true });
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
});
