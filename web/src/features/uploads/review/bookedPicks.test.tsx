import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { linkedStatus } from '../../../testing/linkStatus';
import { usePicks } from '../../../shared/tally/postingPipeline';
import { UploadsPage } from '../UploadsPage';
import { useUploadsUi } from '../uploadsUi';

// What a reviewer picks for a document's lines and its party, from the staged review through
// the approval to the booked document's post: the page against a fake host that keeps the line
// picks as this computer does (under the upload while staged, under the record once saved
// there) and books the staged document as the cloud does.

let host: FakeHost;
type Doc = Record<string, unknown>;
let upload: Doc;
let record: Doc | null;
/** The line picks this computer keeps, by document id. */
let lineMeta: Record<string, unknown>;

const LEDGERS = [
  { name: 'Purchase @ 18% (Local)', group: 'Purchase Accounts', recommended: true },
  { name: 'Freight Inward', group: 'Direct Expenses', recommended: false },
  { name: 'Acme Traders', group: 'Sundry Creditors', recommended: false },
  { name: 'New Supplier Pvt', group: 'Sundry Creditors', recommended: false },
];

const stagedBill = (document: Doc): Doc => ({
  id: 11,
  name: 'bill-11.pdf',
  status: 'parsed',
  review_status: 'pending',
  upload_type: 'purchase_invoices',
  vendor: 'Acme Traders',
  amount: 1180,
  version: 'v1',
  resource_id: null,
  in_tally: false,
  staged: true,
  document,
});

beforeEach(() => {
  host = installFakeHost();
  usePicks.setState({ byUpload: {} });
  lineMeta = {};
  record = null;
  host.on('plugin:log|log', { reply: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reply: linkedStatus() });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles' }] });
  host.on('tally_connection', { reply: { address: '127.0.0.1:9000' } });
  host.on('tally_ledgers', { reply: LEDGERS });
  host.on('tally_stock_places', { reply: { godowns: ['Main Location', 'Stores'], units: ['Nos'] } });
  host.on('uploads_list', { reply: { data: [], total_count: 0 } });
  host.on('uploads_review_queue', { reply: { data: [{ id: 11, upload_type: 'purchase_invoices' }], truncated: false } });
  host.on('accounts_list', { reply: { data: [] } });
  host.on('vouchers_cost_centres', {
    reply: {
      data: [
        { id: 1, name: 'Head Office' },
        { id: 2, name: 'Warehouse' },
      ],
      total_count: 2,
    },
  });
  host.on('inventories_list', (a) =>
    Number(a?.page) === 1
      ? { data: [{ id: 3, item_name: 'Steel rod', unit_measure: 'Nos', is_active: true }], total_count: 1 }
      : { data: [] },
  );
  host.on('uploads_line_meta_map', () => lineMeta);
  host.on('uploads_staged_document', () => ({ data: upload }));
  host.on('uploads_staged_save', (a) => {
    const body = a?.body as Doc;
    const { tally_line_meta: meta, ...fields } = body;
    upload = { ...upload, document: { ...(upload.document as Doc), ...fields } };
    if (Array.isArray(meta) && meta.length) lineMeta = { ...lineMeta, [String(a?.uploadId)]: meta };
    return { data: upload };
  });
  // The approval books the staged document: its record holds what was approved.
  host.on('uploads_staged_review', () => {
    const d = upload.document as Doc;
    record = {
      id: 41,
      bill_number: d.invoice_number,
      issued_date: d.issued_date,
      vendor_name: d.vendor_name,
      ...(d.vendor_id ? { vendor_id: d.vendor_id } : {}),
      sub_total: d.sub_total,
      cgst: d.cgst,
      sgst: d.sgst,
      total_amount: d.total_amount,
      line_items: d.line_items,
    };
    upload = { ...upload, review_status: 'approved', resource_id: 41, staged: false };
    return { success: true, resource_id: 41, resource_slug: 'PI-41' };
  });
  host.on('uploads_invoice', () => ({ data: record }));
  host.on('uploads_save_invoice', (a) => {
    const { tally_line_meta: meta, ...fields } = a?.body as Doc;
    record = { ...record, ...fields };
    if (Array.isArray(meta) && meta.length) lineMeta = { ...lineMeta, [String(a?.id)]: meta };
    return { data: record };
  });
  host.on('uploads_vendor', { reply: { data: { id: 7, name: 'Acme Traders', gstin: '' } } });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('uploads_tally_present_remote', { reply: [] });
  host.on('uploads_correction_eligibility', { reply: { allowed: false, reason: null, success: true } });
  host.on('uploads_push_to_tally', { reply: { outcome: 'imported' } });
});
afterEach(() => {
  useUploadsUi.setState({ review: null });
});

/** Opens the review as after a start of the program: nothing kept in memory but the picks. */
function openReview() {
  useUploadsUi.setState({ review: { uploadId: 11, query: { view: 'review', page: 1, per_page: 25 } } });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <UploadsPage />
    </QueryClientProvider>,
  );
}

async function choose(combobox: string, option: RegExp) {
  fireEvent.click(await screen.findByRole('combobox', { name: combobox }));
  fireEvent.click(await screen.findByRole('option', { name: option }));
}

describe('the picks of the lines', () => {
  test('picks saved while staged, and a stock pick that outlived a look at another tab, are on the booked document after a reload and in its voucher', async () => {
    upload = stagedBill({
      invoice_number: 'DS-11',
      issued_date: '2026-12-01',
      vendor_name: 'Acme Traders',
      vendor_id: 7,
      sub_total: 1000,
      cgst: { amount: 90 },
      sgst: { amount: 90 },
      total_amount: 1180,
      line_items: [
        { description: 'Steel rods', amount: 708, quantity: 6 },
        { description: 'Freight', amount: 472 },
      ],
    });
    const view = openReview();
    await screen.findByRole('textbox', { name: 'Invoice number' });
    await choose('Ledger in Tally of Steel rods', /^Purchase @ 18% \(Local\)/);
    await choose('Cost centre of Steel rods', /^Warehouse/);
    await choose('Ledger in Tally of Freight', /^Freight Inward/);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(1));
    expect(lineMeta['11']).toEqual([
      { line: 0, ledger: 'Purchase @ 18% (Local)', cost_centre: 'Warehouse' },
      { line: 1, ledger: 'Freight Inward' },
    ]);

    // The stock pick: kept across a look at the File tab, with the quantity the reader found.
    fireEvent.click(screen.getByRole('tab', { name: 'Stock and assets' }));
    await choose('Item of Steel rods', /^Steel rod/);
    fireEvent.click(screen.getByRole('tab', { name: 'File' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Stock and assets' }));
    expect((await screen.findByRole('combobox', { name: 'Item of Steel rods' })).textContent).toContain('Steel rod');
    expect((screen.getByRole('textbox', { name: 'Quantity of Steel rods' }) as HTMLInputElement).value).toBe('6');
    await choose('Godown of Steel rods', /^Stores/);
    const saveItems = screen.getByRole('button', { name: 'Save items' }) as HTMLButtonElement;
    expect(saveItems.disabled).toBe(false);
    fireEvent.click(saveItems);
    await waitFor(() => expect(host.callsOf('uploads_staged_save')).toHaveLength(2));
    expect(lineMeta['11']).toEqual([
      { line: 0, ledger: 'Purchase @ 18% (Local)', cost_centre: 'Warehouse', item: 'Steel rod', unit: 'Nos', qty: 6, godown: 'Stores' },
      { line: 1, ledger: 'Freight Inward' },
    ]);

    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Approve' }));
    await waitFor(() => expect(host.callsOf('uploads_staged_review')).toHaveLength(1));
    await screen.findByText('Purchase bill · Booked');

    // A start of the program later: the booked document shows the picks saved while staged.
    view.unmount();
    usePicks.setState({ byUpload: {} });
    openReview();
    const main = await screen.findByRole('combobox', { name: 'Ledger in Tally' });
    await waitFor(() => expect(main.textContent).toContain('Purchase @ 18% (Local)'));
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    const lines = await screen.findByRole('table', { name: 'Lines of the document' });
    await waitFor(() =>
      expect(within(lines).getByRole('combobox', { name: 'Ledger in Tally of Freight' }).textContent).toContain('Freight Inward'),
    );
    expect(within(lines).getByRole('combobox', { name: 'Cost centre of Steel rods' }).textContent).toContain('Warehouse');
    fireEvent.click(screen.getByRole('tab', { name: 'Stock and assets' }));
    await waitFor(() => expect(screen.getByRole('combobox', { name: 'Item of Steel rods' }).textContent).toContain('Steel rod'));

    // Its post sends each line: the goods as stock into their godown, the freight to its ledger.
    fireEvent.click(screen.getByRole('tab', { name: 'Voucher' }));
    const post = await screen.findByRole('button', { name: 'Post to Tally' });
    await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(post);
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
    expect(host.callsOf('uploads_push_to_tally')[0].args).toEqual({
      kind: 'purchase',
      id: '41',
      expenseLedger: 'Purchase @ 18% (Local)',
      legs: [{ ledger: 'Freight Inward', group: 'Purchase Accounts', amount: 400 }],
      inventory: [
        {
          stock_item: 'Steel rod',
          unit: 'Nos',
          qty: 6,
          amount: 600,
          ledger: 'Purchase @ 18% (Local)',
          godown: 'Stores',
          cost_centres: [{ name: 'Warehouse', amount: 600 }],
        },
      ],
    });
  });
});

describe('the party of a booking', () => {
  test('a booking that names no party of the books offers its party: Change vendor on Details, the party in Tally on the Voucher tab, and the post goes to it', async () => {
    upload = { ...stagedBill({}), review_status: 'approved', resource_id: 41, staged: false, vendor: 'New Supplier' };
    record = { id: 41, bill_number: 'DS-11', issued_date: '2026-12-01', vendor_name: 'New Supplier', sub_total: 1000, total_amount: 1000 };
    const view = openReview();
    // Nothing to post to yet: the party is asked for, and the post waits for it.
    await screen.findByText(
      'The booking names New Supplier, which is not linked to a party of the books. Choose the party ledger it posts to.',
    );
    expect((screen.getByRole('button', { name: 'Post to Tally' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Change vendor' }));
    const picker = await screen.findByRole('dialog', { name: 'Choose the vendor' });
    fireEvent.click(within(picker).getByRole('combobox', { name: 'Vendor in Tally' }));
    fireEvent.click(await screen.findByRole('option', { name: /^New Supplier Pvt/ }));
    fireEvent.click(within(picker).getByRole('button', { name: 'Use this vendor' }));
    await waitFor(() => expect(host.callsOf('uploads_save_invoice')).toHaveLength(1));
    expect(host.callsOf('uploads_save_invoice')[0].args).toMatchObject({
      kind: 'purchase',
      id: '41',
      body: { vendor_name: 'New Supplier Pvt' },
    });

    // After a start of the program the booking's own name is the party ledger Tally holds.
    view.unmount();
    usePicks.setState({ byUpload: {} });
    openReview();
    const party = await screen.findByRole('combobox', { name: 'Vendor in Tally' });
    await waitFor(() => expect(party.textContent).toContain('New Supplier Pvt'));
    await choose('Ledger in Tally', /^Purchase @ 18% \(Local\)/);
    fireEvent.click(screen.getByRole('button', { name: 'Post to Tally' }));
    await waitFor(() => expect(host.callsOf('uploads_push_to_tally')).toHaveLength(1));
    expect(host.callsOf('uploads_push_to_tally')[0].args).toEqual({
      kind: 'purchase',
      id: '41',
      expenseLedger: 'Purchase @ 18% (Local)',
      partyLedgerOverride: 'New Supplier Pvt',
      keepPartyGstin: true,
    });
  });
});
