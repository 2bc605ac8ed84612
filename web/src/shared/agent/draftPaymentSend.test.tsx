import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { DraftDetail } from '../lib/agentRecords';
import { useToast } from '../lib/toast';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { approveDrafts, discardDrafts, openChat, useChats } from './draftActions';
import { DraftReviewDrawer, openReview, useDraftReview } from './DraftReviewDrawer';
import { linkedStatus } from '../../testing/linkStatus';

// A payment draft created from the review goes on to Tally; the program answers a voucher Tally
// took while this computer could not save its registration with a notice beside "imported".
const NOTICE =
  "The voucher is in Tally, but its registration with Quorvane waits because this computer's disk is full. Quorvane sends it and saves it as soon as it can; do not post this document again.";
const scope = '1:9';

const LINK = linkedStatus();

const DOC = { direction: 'payment_made', party_id: 5, party_name: 'Paper House', account_id: 3, amount: 900, voucher_date: '2026-05-04' };
const paymentDraft = (status: 'pending' | 'approved'): DraftDetail => ({
  row: baseRow({
    draft_id: 5,
    kind: 'payment',
    status,
    created: status === 'approved' ? { resource_type: 'payment', id: 900, slug: null, number: null } : null,
  }),
  document: DOC,
  still_needed: [],
  defaulted_fields: [],
  user_edits: {},
  error_message: null,
  summary: {},
  message_id: null,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useChats.setState({ chats: {} });
  useDraftReview.setState({ isOpen: false, companyId: null, ids: [], index: 0, kind: '', hostCompany: null });
  host.on('agent_draft_get', () => paymentDraft('pending'));
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Current', account_type: 'bank' }] } });
  host.on('agent_ref_vendors', { reply: { data: [{ id: 5, name: 'Paper House' }] } });
  host.on('agent_ref_clients', { reply: { data: [] } });
  host.on('agent_ref_open_documents', { reply: { data: [] } });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('tally_link_status', { reply: LINK });
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      address: '127.0.0.1:9000',
    },
  });
  host.on('agent_drafts_approve', () => ({
    approved: [paymentDraft('approved').row],
    failed: [],
    queued: false,
    total: null,
    warnings: [],
    skipped: [],
    itemWarnings: [],
  }));
  host.on('agent_payment_voucher', {
    reply: {
      data: {
        ...DOC,
        voucher_number: 'PV-9',
        allocations: [
          { document_id: 11, document_number: 'B-11', amount: 600, invoice_payment_id: 71 },
          { document_id: 12, document_number: 'B-12', amount: 300, invoice_payment_id: 72 },
        ],
      },
    },
  });
  openChat(scope, {
    blocks: [
      {
        kind: 'payment',
        action: 'created',
        batch_id: null,
        count: 1,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: [baseRow({ draft_id: 5, kind: 'payment' })],
      },
    ],
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <DraftReviewDrawer
        companyId={1}
        uploadId={9}
        scope={scope}
        controller={{ approve: (ids) => approveDrafts(scope, ids), discard: (ids) => discardDrafts(scope, ids) }}
      />
    </QueryClientProvider>,
  );
});

test.each([
  ['all of it in Tally', [11, 12], `Payment created, and posted to Tally as 2 vouchers. ${NOTICE}`],
  [
    'a bill still to come',
    [11],
    `Payment created in Quorvane. Not all of it is in Tally: B-12 is not in Tally yet, so its payment waits for the bill. ${NOTICE}`,
  ],
])('a created payment in Tally while its registration waits says so after the outcome: %s', async (_, inTally, words) => {
  host.on('agent_tally_states', (args) =>
    (args!.records as Array<{ kind: string; resourceId: number }>).map((r) => ({
      kind: r.kind,
      resource_id: r.resourceId,
      state: inTally.includes(r.resourceId) ? 'in_tally' : 'not_sent',
    })),
  );
  host.on('uploads_push_payment', { reply: { outcome: 'imported', notice: NOTICE } });
  act(() => openReview({ ids: [5], index: 0, kind: 'payment' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Create Payment' }, { timeout: 60_000 }));
  fireEvent.click(await screen.findByRole('button', { name: 'Yes, create payment' }));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => [t.type, t.message])).toEqual([['info', words]]), { timeout: 60_000 });
  expect(host.callsOf('uploads_push_payment')).toHaveLength(inTally.length);
});
