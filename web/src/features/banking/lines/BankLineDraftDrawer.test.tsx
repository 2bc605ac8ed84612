import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { DraftDetail } from '../../../shared/lib/agentRecords';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { baseRow } from '../../../testing/draftRows';
import { setBankingCompany } from '../core/bankingClient';
import { BankLineDraftDrawer } from './BankLineDraftDrawer';
import type { BankLineDraftTarget } from './bankLineDraft';

let host: FakeHost;
let startReplies: unknown[];
const draft = (id: number): DraftDetail => ({
  row: baseRow({ draft_id: id, kind: 'vendor', display_title: 'Sharma Traders' }),
  document: { name: 'Sharma Traders', vendor_type: 'Indian', gst_number: null },
  still_needed: [],
  defaulted_fields: [],
  user_edits: {},
  error_message: null,
  summary: {},
  message_id: null,
});
const answer = (o: object) => ({ approved: [], failed: [], queued: false, total: null, warnings: [], skipped: [], itemWarnings: [], ...o });

beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  startReplies = [];
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'entry_draft') return { status: 200, body: startReplies.shift() ?? {}, timed_out: false };
    return { status: 200, body: {}, timed_out: false };
  });
  host.on('agent_draft_get', (args) => draft(Number(args!.id)));
  host.on('agent_ref_tax_profile', { reply: { tds_enabled: false } });
});

const TARGET: BankLineDraftTarget = { entryId: 3, kind: 'payment', lineDate: '12 Sep 2026', moneyOut: true };
function mount(onCreated = vi.fn(), onClose = vi.fn()) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <BankLineDraftDrawer companyId={7} target={TARGET} onClose={onClose} onCreated={onCreated} />
    </QueryClientProvider>,
  );
  return { onCreated, onClose };
}

test('a start reply without a draft id fails with Try again, which starts it afresh', async () => {
  startReplies = [{ data: {} }, { data: { staged_resource_id: 41 } }];
  mount();
  expect(await screen.findByText('Could not start this draft')).toBeTruthy();
  expect(screen.getByText('The draft could not be started. Try again.')).toBeTruthy();
  expect(screen.getByText('Payment to supplier')).toBeTruthy();
  expect(screen.getByText('From the 12 Sep 2026 bank line, linked when you create it')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
  expect(await screen.findByRole('button', { name: 'Create' })).toBeTruthy();
  const starts = host.callsOf('banking_call').map((c) => c.args!.call as { op: string; body?: unknown });
  expect(starts.filter((c) => c.op === 'entry_draft').length).toBe(2);
  expect(host.callsOf('agent_draft_get').map((c) => c.args!.id)).toContain(41);
});

test('a queued approval keeps the drawer open with its sentence; an approved one runs the created callback', async () => {
  startReplies = [{ data: { staged_resource_id: 41 } }];
  host.on('agent_drafts_approve', { reply: answer({ queued: true }) });
  const { onCreated } = mount();
  fireEvent.click(await screen.findByRole('button', { name: 'Create' }));
  expect(await screen.findByText('This is being created in the background. Refresh the list in a moment.')).toBeTruthy();
  expect(onCreated).not.toHaveBeenCalled();
  host.on('agent_drafts_approve', { reply: answer({ approved: [baseRow({ draft_id: 41, kind: 'vendor', status: 'approved' })] }) });
  fireEvent.click(screen.getByRole('button', { name: 'Create' }));
  await waitFor(() => expect(onCreated).toHaveBeenCalledTimes(1));
  expect(host.callsOf('agent_drafts_approve').map((c) => c.args!.ids)).toEqual([[41], [41]]);
});
