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
