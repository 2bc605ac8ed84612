import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { DraftDetail } from '../lib/agentRecords';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { approveDrafts, discardDrafts, openChat, useChats } from './draftActions';
import { DraftReviewDrawer, openReview, useDraftReview } from './DraftReviewDrawer';

let host: FakeHost;
const scope = '1:9';

const vendorDraft = (id: number): DraftDetail => ({
  row: baseRow({ draft_id: id, kind: 'vendor', display_title: `Vendor ${id}` }),
  document: { name: `Vendor ${id}`, vendor_type: 'Indian', gst_number: null },
  still_needed: [],
  defaulted_fields: [],
  user_edits: {},
  error_message: null,
  summary: {},
  message_id: null,
});

beforeEach(() => {
  host = installFakeHost();
  useChats.setState({ chats: {} });
  useDraftReview.setState({ isOpen: false, companyId: null, ids: [], index: 0, kind: '', hostCompany: null });
  host.on('agent_draft_get', (args) => vendorDraft(Number(args!.id)));
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
  openChat(scope, {
    blocks: [
      {
        kind: 'vendor',
        action: 'created',
        batch_id: null,
        count: 2,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: [5, 8].map((id) => baseRow({ draft_id: id, kind: 'vendor' })),
      },
    ],
  });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <DraftReviewDrawer
        companyId={1}
        uploadId={9}
        scope={scope}
        controller={{ approve: (ids) => approveDrafts(scope, ids), discard: (ids) => discardDrafts(scope, ids) }}
      />
    </QueryClientProvider>,
  );
});

test('closing with a half-typed GSTIN held back asks first, and saves nothing of it', async () => {
  act(() => openReview({ ids: [5, 8], index: 0, kind: 'vendor' }));
  const gstin = await screen.findByLabelText('Vendor GSTIN');
  fireEvent.change(gstin, { target: { value: '27aapfu0939f1z' } });
  expect((gstin as HTMLInputElement).value).toBe('27AAPFU0939F1Z');
  // No error under the field while it is being typed, but Create waits for it.
  expect(screen.queryByRole('alert')).toBeNull();
  expect((screen.getByRole('button', { name: 'Create Vendor' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(
    await screen.findByText('Some fields are unfinished or not valid, so they were not saved. Closing now loses those changes.'),
  ).toBeTruthy();
  expect(host.callsOf('agent_draft_update')).toEqual([]);
  fireEvent.click(screen.getByRole('button', { name: 'Close anyway' }));
  await waitFor(() => expect(useDraftReview.getState().isOpen).toBe(false));
});

test('creating asks first, approves through the chat and moves on to the next undecided draft', async () => {
  host.on('agent_drafts_approve', (args) => ({
    approved: (args!.ids as number[]).map((id) =>
      baseRow({
        draft_id: id,
        kind: 'vendor',
        status: 'approved',
        created: { resource_type: 'Vendor', id: 70 + id, slug: null, number: null },
      }),
    ),
    failed: [],
    queued: false,
    total: null,
    warnings: [],
    skipped: [],
    itemWarnings: [],
  }));
  act(() => openReview({ ids: [5, 8], index: 1, kind: 'vendor' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Create Vendor' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Yes, create vendor' }));
  // Draft 8 was the shown one; the card wraps to draft 5, still to decide.
  await waitFor(() => expect(useDraftReview.getState().index).toBe(0));
  expect(host.callsOf('agent_drafts_approve').map((c) => c.args?.ids)).toEqual([[8]]);
  fireEvent.click(await screen.findByRole('button', { name: 'Create Vendor' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Yes, create vendor' }));
  // The last undecided draft created: the drawer closes.
  await waitFor(() => expect(useDraftReview.getState().isOpen).toBe(false));
});

const otherDraft = (id: number, over: Partial<DraftDetail>): DraftDetail => ({ ...vendorDraft(id), ...over });

test('a kind without a form reads as its party, its fields, its lines in the columns they fill, and the server’s totals', async () => {
  const row = baseRow({
    draft_id: 5,
    kind: 'credit_note',
    party: { id: null, name: 'Beta Retail', gstin: '29AAACB1234D1Z9', is_new: true },
    hints: {
      new_ledgers: [],
      new_parties: [
        { kind: 'client', name: 'Beta Retail', possible_duplicate: false },
        { kind: 'client', name: ' Beta Retail ', possible_duplicate: false },
      ],
      document_number_taken: false,
      possible_duplicate_id: null,
      seller_state_missing: false,
    } as never,
  });
  host.on('agent_draft_get', () =>
    otherDraft(5, {
      row,
      document: {
        client_id: 3,
        client_name: 'Beta Retail',
        note_number: 'CN-1',
        reason: 'sales_return',
        line_items: [
          { line_id: 'a', item_name: 'Widget', hsn: '8471', quantity: 2, unit_price: 500, igst: { percentage: 18 }, amount: 1000 },
          { line_id: 'b', description: 'Freight', sac: '9965', cgst: 9, sgst: 9, amount: 100 },
        ],
      },
      summary: { total_tax: 198, total_amount: 1298, currency: 'INR', line_item_count: 2 },
    }),
  );
  act(() => openReview({ ids: [5], index: 0, kind: 'credit_note' }));
  const party = await screen.findByRole('region', { name: 'Client' });
  expect(party.textContent).toContain('Beta Retail');
  expect(party.textContent).toContain('New');
  expect(party.textContent).toContain('GSTIN 29AAACB1234D1Z9');
  // The fields: every key but the party's and the ids, in words.
  expect(screen.getByText('Note number')).toBeTruthy();
  expect(screen.getByText('Sales return')).toBeTruthy();
  expect(screen.queryByText('Client name')).toBeNull();
  const table = screen.getByRole('table', { name: 'Line items' });
  const heads = Array.from(table.querySelectorAll('th')).map((th) => th.textContent);
  expect(heads).toEqual(['Item', 'Description', 'HSN/SAC', 'Qty', 'Rate', 'Tax', 'Amount']);
  const cells = Array.from(table.querySelectorAll('tbody tr')).map((tr) =>
    Array.from(tr.querySelectorAll('td')).map((td) => td.textContent),
  );
  expect(cells).toEqual([
    ['Widget', '', '8471', '2', '₹500.00', '18%', '₹1,000.00'],
    ['', 'Freight', '9965', '', '', '18%', '₹100.00'],
  ]);
  const totals = screen.getByRole('list', { name: 'Totals' });
  expect(totals.textContent).toContain('Tax₹198.00');
  expect(totals.textContent).toContain('Total₹1,298.00');
  // A party proposed twice under the same name is said once.
  expect(screen.getAllByText(/is not in your clients yet/)).toHaveLength(1);
});

test('a draft of ids only has nothing more to show, and counts the lines the server has when none is listed', async () => {
  host.on('agent_draft_get', () =>
    otherDraft(5, {
      row: baseRow({ draft_id: 5, kind: 'expense' }),
      document: { category_id: 4, vendor_id: 2, line_items: [] },
      summary: { total_tax: 0, total_amount: null, line_item_count: 3 },
    }),
  );
  act(() => openReview({ ids: [5], index: 0, kind: 'expense' }));
  await screen.findByText('There is nothing more to show for this draft.');
  const totals = screen.getByRole('list', { name: 'Totals' });
  expect(totals.textContent).toBe('Line items3');
});

test('while a save is on the wire the buttons wait for it, and the field keeps taking keys', async () => {
  let land: (v: unknown) => void = () => undefined;
  host.on('agent_draft_update', () => new Promise((r) => (land = r)));
  act(() => openReview({ ids: [5, 8], index: 0, kind: 'vendor' }));
  const name = await screen.findByLabelText('Vendor Name *');
  fireEvent.change(name, { target: { value: 'Vendor Five Ltd' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save Draft' }));
  await waitFor(() => expect(host.callsOf('agent_draft_update')).toHaveLength(1));
  const disabled = (label: string) => (screen.getByRole('button', { name: label }) as HTMLButtonElement).disabled;
  for (const label of ['Discard', 'Next draft', 'Save Draft', 'Create Vendor']) expect(disabled(label), label).toBe(true);
  expect((screen.getByLabelText('Vendor Name *') as HTMLInputElement).disabled).toBe(false);
  const saved = vendorDraft(5);
  land({ outcome: 'saved', detail: { ...saved, document: { ...saved.document, name: 'Vendor Five Ltd' } }, warnings: [] });
  await waitFor(() => expect(disabled('Discard')).toBe(false));
  for (const label of ['Next draft', 'Save Draft', 'Create Vendor']) expect(disabled(label), label).toBe(false);
});

test('on a wide window the rail moves with the arrows, and the shown draft keeps the focus', async () => {
  const width = window.innerWidth;
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1400 });
  try {
    act(() => openReview({ ids: [5, 8], index: 0, kind: 'vendor' }));
    const rail = await screen.findByRole('complementary', { name: 'Drafts of this card' });
    await screen.findByLabelText('Vendor Name *');
    const entries = () => Array.from(rail.querySelectorAll('button[aria-current], li > button')) as HTMLButtonElement[];
    entries()[0].focus();
    fireEvent.keyDown(entries()[0], { key: 'ArrowDown' });
    await waitFor(() => expect(useDraftReview.getState().index).toBe(1));
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-current')).toBe('true'));
    expect(document.activeElement?.textContent).toContain('Vendor 8');
  } finally {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  }
});
