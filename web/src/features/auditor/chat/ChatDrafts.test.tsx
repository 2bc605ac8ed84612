import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { DraftRow } from '../../../shared/lib/agentRecords';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { baseRow } from '../../../testing/draftRows';
import { runTurn, sweepCompany, useAuditorChats } from './auditorSession';
import { AuditorDock } from './AuditorDock';
import { WEB_APP_URL } from '../../../shared/lib/links';
import { chatOf, refreshDraftsEverywhere, refreshDraftsIn, updateChat } from '../../../shared/agent/draftActions';
import { editInWebUrl } from '../../../shared/agent/DraftReviewDrawer';

let host: FakeHost;
const conv = { id: 'conv-1', title: 'File chat', message_count: 2, created_at: null, updated_at: null, bound_vasp_upload_id: 41 };
const vendor = (over: Partial<DraftRow>) => baseRow({ kind: 'vendor', vasp_upload_id: 41, ...over });
const card = (drafts: DraftRow[]) => ({
  type: 'drafts',
  block: { kind: 'vendor', action: 'created', count: drafts.length, summary: null, new_parties: [], group: null, drafts },
});

function readWith(messages: unknown[], outcomes: unknown[] = []) {
  host.on('auditor_conversation', { reply: { conversation: conv, messages, total: messages.length, pending_card: null, outcomes } });
}

beforeEach(() => {
  host = installFakeHost();
  sweepCompany(null);
  host.on('auditor_status', { reply: { configured: true } });
  host.on('auditor_lane_get', { reply: { conversation_id: 'conv-1' } });
  host.on('auditor_conversations', { reply: [conv] });
  host.on('agent_tally_states', { reply: [] });
});
afterEach(cleanup);

function show(onChanged?: () => void) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: 1400 });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <AuditorDock companyId={7} file={{ id: 41, name: 'vendors.pdf' }} open onOpenChange={() => {}} onChanged={onChanged} />
    </QueryClientProvider>,
  );
}

test("a file's chat draws its draft cards: the read's outcomes laid over them, an older card edited later, approve asking first", async () => {
  const acme = vendor({ draft_id: 1, display_title: 'Acme Traders' });
  const bolt = vendor({ draft_id: 2, display_title: 'Bolt Supplies' });
  readWith(
    [
      { id: 'm1', role: 'assistant', kind: 'chat', content: 'Two vendors.', created_at: null, blocks: [card([acme, bolt])] },
      { id: 'm2', role: 'assistant', kind: 'chat', content: 'Renamed Bolt.', created_at: null, blocks: [card([bolt])] },
    ],
    [{ draft_id: 1, status: 'approved', resource_type: 'vendor', resource_id: 501, document_number: null, slug: 'acme' }],
  );
  // The read again after the chat read fails: the outcome alone says Acme was created.
  host.on('agent_drafts_by_ids', { reject: { type: 'cloud_unavailable', code: 'QX-CLOUD-NET-001', correlation_id: 'c' } });
  host.on('agent_drafts_approve', {
    reply: {
      approved: [{ ...bolt, status: 'approved' }],
      failed: [],
      queued: false,
      total: 1,
      warnings: [],
      skipped: [],
      itemWarnings: [],
    },
  });
  show();

  const cards = await screen.findAllByRole('article');
  expect(cards).toHaveLength(2);
  const [older, newer] = cards;
  // Bolt reappears on the newer card, so the older one offers nothing; Acme reads created.
  expect(within(older).getByText('Edited later')).toBeTruthy();
  expect(within(older).queryByRole('button', { name: 'Approve' })).toBeNull();
  expect(within(older).getByText(/✓/)).toBeTruthy();
  expect(host.callsOf('agent_drafts_by_ids').map((c) => c.args?.ids)).toEqual([[1, 2]]);
  await screen.findByText("Couldn't check the latest state of these records. Try again.");

  fireEvent.click(within(newer).getByRole('button', { name: 'Approve' }));
  const ask = await screen.findByRole('dialog', { name: 'Create this vendor?' });
  expect(host.callsOf('agent_drafts_approve')).toHaveLength(0);
  fireEvent.click(within(ask).getByRole('button', { name: 'Create' }));
  await waitFor(() => expect(host.callsOf('agent_drafts_approve').map((c) => c.args?.ids)).toEqual([[2]]));
  await waitFor(() => expect(within(newer).getByText(/✓/)).toBeTruthy());
  expect(chatOf('7:41')?.drafts[2].status).toBe('approved');
});

test('a turn waits while the chat approves in the background, and the drafts entry goes with the chat', async () => {
  readWith([
    { id: 'm1', role: 'assistant', kind: 'chat', content: 'One vendor.', created_at: null, blocks: [card([vendor({ draft_id: 3 })])] },
  ]);
  host.on('agent_drafts_by_ids', (args) => (args!.ids as number[]).map((id) => vendor({ draft_id: id })));
  show();
  await screen.findByRole('article');
  updateChat('7:41', () => ({ queued: [3] }));

  const taken = await runTurn({ kind: 'lane', companyId: 7, uploadId: 41 }, 'And the next one?');
  expect(taken).toBe(false);
  expect(host.callsOf('auditor_chat_send')).toHaveLength(0);
  expect(useAuditorChats.getState().chats['7:41'].notice?.message).toBe('An approval is still running. Send this when it finishes.');

  act(() => sweepCompany(8));
  expect(chatOf('7:41')).toBeNull();
});

test('a read bulk card whose group was decided elsewhere shows what really happened to the group', async () => {
  const sample = [1, 2, 3].map((id) => vendor({ draft_id: id, group_key: 'g-1' }));
  const bulk = {
    type: 'drafts',
    block: { kind: 'vendor', action: 'created', count: 120, new_parties: [], group: { group_key: 'g-1', total: 120 }, drafts: sample },
  };
  readWith([{ id: 'm1', role: 'assistant', kind: 'chat', content: 'A hundred and twenty vendors.', created_at: null, blocks: [bulk] }]);
  host.on('agent_drafts_by_ids', (args) =>
    (args!.ids as number[]).map((id) => vendor({ draft_id: id, group_key: 'g-1', status: 'approved' })),
  );
  host.on('agent_drafts', (args) => {
    const f = args!.filter as { status: string };
    const total = { approved: 118, failed: 2, pending: 0 }[f.status] ?? 0;
    const rows = f.status === 'failed' ? [vendor({ draft_id: 77, status: 'failed' }), vendor({ draft_id: 78, status: 'failed' })] : [];
    return { rows, page: 1, per_page: 100, total_count: total };
  });
  show();
  const article = await screen.findByRole('article');
  await within(article).findByText('Some failed');
  expect(within(article).getByText('118 approved, 2 failed.')).toBeTruthy();
  expect(within(article).getByRole('button', { name: 'Try 2 again' })).toBeTruthy();
  expect(within(article).queryByRole('button', { name: 'Approve all 120' })).toBeNull();
  expect(chatOf('7:41')?.groupOutcome['g-1'].failedIds).toEqual([77, 78]);
});

test.each([
  ['a file with its chat', 'sharma', 7001, 'conv 1', '/sharma/vasp-uploads/other-documents/7001?sa=conv%201'],
  ['a file before its chat has an id', 'sharma', 7001, null, '/sharma/vasp-uploads/other-documents/7001'],
  ['a chat of the auditor page', 'sharma', '7:page:conv-9', 'conv-9', '/sharma/vasp-auditor/conv-9'],
  ['a page chat the server has not named', 'sharma', '7:page:new:local-1', null, null],
  ['no company slug', null, 7001, 'conv-1', null],
])('Edit in web: %s', (_, slug, uploadId, conversationId, path) => {
  expect(editInWebUrl(slug, uploadId, conversationId)).toBe(path === null ? null : `${WEB_APP_URL}${path}`);
});

// Reads of the same drafts that are not the poll's: the review's own read, and the read every chat
// of the company makes after a change outside any one chat (an undo from the Tally leg).
test.each([
  { read: "the review's read", again: () => refreshDraftsIn('7:41', [2, 3], { notify: true }) },
  { read: 'a read for every chat', again: () => refreshDraftsEverywhere(7, [2, 3]) },
])('a background approval that $read finds finished tells the file and settles the group', async ({ again }) => {
  const group = (status: string) => [1, 2, 3].map((id) => vendor({ draft_id: id, group_key: 'g-1', status }));
  const bulk = {
    type: 'drafts',
    block: {
      kind: 'vendor',
      action: 'created',
      count: 3,
      new_parties: [],
      group: { group_key: 'g-1', total: 3 },
      drafts: group('pending'),
    },
  };
  readWith([{ id: 'm1', role: 'assistant', kind: 'chat', content: 'Three vendors.', created_at: null, blocks: [bulk] }]);
  // The cloud approves 2 and 3 in the background; until it is done a read still says pending.
  let done = false;
  host.on('agent_drafts_by_ids', (args) =>
    (args!.ids as number[]).map((id) => vendor({ draft_id: id, group_key: 'g-1', status: done || id === 1 ? 'approved' : 'pending' })),
  );
  host.on('agent_drafts', (args) => {
    const f = args!.filter as { status: string };
    if (f.status === 'pending') return { rows: done ? [] : group('pending'), page: 1, per_page: 100, total_count: done ? 0 : 3 };
    return { rows: [], page: 1, per_page: 100, total_count: f.status === 'approved' && done ? 3 : 0 };
  });
  host.on('agent_drafts_approve', {
    reply: { approved: [group('approved')[0]], failed: [], queued: true, total: 3, warnings: [], skipped: [], itemWarnings: [] },
  });
  let changed = 0;
  show(() => changed++);
  const article = await screen.findByRole('article');
  await waitFor(() => expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(1));
  fireEvent.click(await within(article).findByRole('button', { name: 'Approve all 3' }));
  fireEvent.click(within(await screen.findByRole('dialog', { name: 'Create 3 records?' })).getByRole('button', { name: 'Create 3' }));
  await within(article).findByText('1 approved, 2 queued.');
  expect(within(article).getByText('Approving 2 records in the background')).toBeTruthy();
  expect(changed).toBe(1);

  // Read while the approval still runs: the two stay approving, nothing is told.
  await act(() => again());
  expect(chatOf('7:41')?.drafts[2].status).toBe('approving');
  expect(chatOf('7:41')?.queued).toEqual([2, 3]);
  expect(changed).toBe(1);
  done = true;
  await act(() => again());
  expect(chatOf('7:41')?.queued).toEqual([]);
  await within(article).findByText('3 approved.');
  expect(within(article).getByText('Approved')).toBeTruthy();
  expect(changed).toBe(2);
  expect(chatOf('7:41')?.groupOutcome['g-1']).toEqual({ approved: 3, failed: 0, queued: 0, failedIds: [] });
});

test('a background approval emptied by a read made for another reason tells the host and reads the group’s real outcome', async () => {
  readWith([
    { id: 'm1', role: 'assistant', kind: 'chat', content: 'One vendor.', created_at: null, blocks: [card([vendor({ draft_id: 3 })])] },
  ]);
  host.on('agent_drafts_by_ids', (args) => (args!.ids as number[]).map((id) => vendor({ draft_id: id, status: 'approved' })));
  host.on('agent_drafts', (args) => {
    const status = (args!.filter as { status: string }).status;
    return { rows: [], total_count: status === 'approved' ? 30 : 0, page: 1, per_page: 1 };
  });
  const changed = vi.fn();
  show(changed);
  await screen.findByRole('article');
  act(() => updateChat('7:41', () => ({ queued: [3], groupOutcome: { g: { approved: 29, failed: 0, queued: 1, failedIds: [] } } })));
  // not the poll: a read of the same drafts made for another reason finds the last one approved
  await act(() => refreshDraftsIn('7:41', [3]));
  expect(chatOf('7:41')!.queued).toEqual([]);
  await waitFor(() => expect(changed).toHaveBeenCalledTimes(1));
  await waitFor(() => expect(chatOf('7:41')!.groupOutcome.g).toEqual({ approved: 30, failed: 0, queued: 0, failedIds: [] }));
  expect(chatOf('7:41')!.groupDone.g).toBe('approve');
});
