import { beforeEach, expect, test, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import type { ApproveResult, DraftRow } from '../lib/agentRecords';
import { useToast } from '../lib/toast';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import {
  approveDrafts,
  chatOf,
  decideGroup,
  discardDrafts,
  DRAFTS_UNREAD,
  openChat,
  QUEUE_CAP_NOTICE,
  refreshDraftsIn,
  updateChat,
  useChats,
  useQueuePoll,
} from './draftActions';
import { openReview, noteReviewCompany, closeReview, useDraftReview } from './DraftReviewDrawer';
import { formatValue, humanise } from './draftWords';

let host: FakeHost;
const scope = '1:9';
beforeEach(() => {
  host = installFakeHost();
  useChats.setState({ chats: {} });
  useToast.setState({ toasts: [] });
  openChat(scope, {
    blocks: [
      {
        kind: 'vendor',
        action: 'created',
        batch_id: null,
        count: 3,
        summary: null,
        noun_one: null,
        noun_many: null,
        new_parties: [],
        group: null,
        drafts: [1, 2, 3].map((id) => baseRow({ draft_id: id })),
      },
    ],
  });
});

const answer = (over: Partial<ApproveResult>): ApproveResult => ({
  approved: [],
  failed: [],
  queued: false,
  total: null,
  warnings: [],
  skipped: [],
  itemWarnings: [],
  ...over,
});
const approvedRow = (id: number): DraftRow => baseRow({ draft_id: id, status: 'approved' });

test('approving skips drafts already approving; a queued answer marks the rest approving', async () => {
  updateChat(scope, () => ({ queued: [2] }));
  host.on('agent_drafts_approve', (args) => answer({ approved: [approvedRow((args!.ids as number[])[0])], queued: true }));
  await approveDrafts(scope, [1, 2, 3, 1]);
  expect(host.callsOf('agent_drafts_approve').map((c) => c.args?.ids)).toEqual([[1, 3]]);
  const c = chatOf(scope)!;
  expect([c.drafts[1].status, c.drafts[3].status]).toEqual(['approved', 'approving']);
  expect(c.queued.sort()).toEqual([2, 3]);
  expect(c.busy).toEqual([]);
});

test('an approval warning said in both lists shows once; one with only item warnings shows those', async () => {
  host.on(
    'agent_drafts_approve',
    {
      reply: answer({
        approved: [approvedRow(1)],
        warnings: [' Check the GSTIN. '],
        itemWarnings: [{ draftId: 1, message: 'Check the GSTIN.' }],
      }),
    },
    {
      reply: answer({
        approved: [approvedRow(2)],
        itemWarnings: [
          { draftId: 2, message: 'Rate looks high.' },
          { draftId: 2, message: 'Rate looks high.' },
        ],
      }),
    },
  );
  await approveDrafts(scope, [1]);
  await approveDrafts(scope, [2]);
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Check the GSTIN.', 'Rate looks high.']);
});

test('a failed approval says why and reads the drafts again; a failed quiet read says nothing', async () => {
  host.on('agent_drafts_approve', { reject: { type: 'network', code: 'QX-NET-OFFLINE', correlation_id: 'c' } });
  host.on('agent_drafts_by_ids', { reject: { type: 'network', code: 'QX-NET-OFFLINE', correlation_id: 'c' } });
  await refreshDraftsIn(scope, [1]);
  expect(chatOf(scope)!.notice).toBeNull();
  await approveDrafts(scope, [1]);
  expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(2);
  expect(chatOf(scope)!.notice).not.toBeNull();
  updateChat(scope, () => ({ notice: null }));
  await refreshDraftsIn(scope, [1], { notify: true });
  expect(chatOf(scope)!.notice).toBe(DRAFTS_UNREAD);
});

test('a group of 250 is approved 100 at a time; a failed second call stops the third', async () => {
  const ids = Array.from({ length: 250 }, (_, i) => 100 + i);
  host.on('agent_drafts', (args) => {
    const f = args!.filter as { page: number; perPage: number };
    const page = ids.slice((f.page - 1) * f.perPage, f.page * f.perPage).map((id) => baseRow({ draft_id: id }));
    return { rows: page, page: f.page, per_page: f.perPage, total_count: 250 };
  });
  host.on('agent_drafts_approve', (args) => answer({ approved: (args!.ids as number[]).map(approvedRow) }), {
    reject: { type: 'network', code: 'QX-NET-OFFLINE', correlation_id: 'c' },
  });
  host.on('agent_drafts_by_ids', { reply: [] });
  await decideGroup(scope, 'g', 'approve');
  expect(host.callsOf('agent_drafts_approve').map((c) => (c.args!.ids as number[]).length)).toEqual([100, 100]);
  expect(chatOf(scope)!.groupOutcome.g).toEqual({ approved: 100, failed: 0, queued: 0, failedIds: [] });
  expect(chatOf(scope)!.groupDone.g).toBeUndefined();
});

test('"Try again" on a group sends only its failed drafts', async () => {
  updateChat(scope, () => ({ groupOutcome: { g: { approved: 26, failed: 2, queued: 0, failedIds: [7, 8] } } }));
  host.on('agent_drafts_approve', (args) => answer({ approved: (args!.ids as number[]).map(approvedRow) }));
  await decideGroup(scope, 'g', 'retry');
  expect(host.callsOf('agent_drafts')).toHaveLength(0);
  expect(host.callsOf('agent_drafts_approve').map((c) => c.args?.ids)).toEqual([[7, 8]]);
  expect(chatOf(scope)!.groupOutcome.g).toMatchObject({ approved: 28, failed: 0 });
  expect(chatOf(scope)!.groupDone.g).toBe('approve');
});

test('the review opens the card without repeats, and never for another company', () => {
  closeReview();
  noteReviewCompany(1);
  openReview({ ids: [5, 5, 8], index: 1, kind: 'vendor' });
  expect(useDraftReview.getState()).toMatchObject({ isOpen: true, ids: [5, 8], index: 0, companyId: 1 });
  closeReview();
  openReview({ ids: [5], index: 0, kind: 'vendor', companyId: 2 });
  expect(useDraftReview.getState().isOpen).toBe(false);
  noteReviewCompany(null);
});

test('keys and values in words', () => {
  const cases: Array<[string, unknown, string]> = [
    ['place_of_supply', 'Maharashtra', 'Maharashtra'],
    ['total_amount', 1500.5, '₹1,500.50'],
    ['phone_number', '09845010002', '09845010002'],
    ['quantity', '2.500000', '2.5'],
    ['is_active', false, 'No'],
    ['tax_payment_mode', 'with_igst', 'With IGST'],
    ['currency', 'usd', 'USD'],
    ['igst', { percentage: 18 }, '18%'],
    ['tags', ['a', 'b'], 'a, b'],
  ];
  for (const [k, v, want] of cases) expect({ k, got: formatValue(k, v, 'INR') }).toEqual({ k, got: want });
  expect([humanise('place_of_supply'), humanise('vendor_gst'), humanise('lut_id')]).toEqual(['Place of supply', 'Vendor GST', 'LUT']);
});

test('undo: Tally first, only when the voucher is there or was sent from here; a Tally failure touches nothing', async () => {
  const { undoCreatedRecord, TallyStepError } = await import('./legSends');
  const { useTallySends } = await import('../tally/tallyLeg');
  const row = baseRow({ draft_id: 4, status: 'approved', created: { resource_type: 'JournalEntry', id: 70, slug: null, number: 'JV-70' } });
  host.on('agent_tally_states', {
    reply: [
      { kind: 'journal_entry', resource_id: 70, state: 'not_sent', reason: null, fix: null, tally_voucher_number: null, pushed_at: null },
    ],
  });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  host.on('agent_remove_journal_from_tally', { reply: true });
  host.on('agent_draft_undo', { reply: row });

  // Never sent: one state read, no removal.
  expect(await undoCreatedRecord(1, 9, row, false)).toEqual({ removedFromTally: false });
  expect(host.callsOf('agent_remove_journal_from_tally')).toHaveLength(0);
  expect(host.callsOf('agent_draft_undo').map((c) => c.args?.leaveInTally)).toEqual([false]);

  // Sent from here, the cloud not told yet: the voucher still comes out of Tally first.
  useTallySends.setState({ sends: { '1:9:journal_entry:70': 'sent' } });
  expect(await undoCreatedRecord(1, 9, row, false)).toEqual({ removedFromTally: true });
  expect(host.callsOf('agent_remove_journal_from_tally')).toHaveLength(1);
  expect(useTallySends.getState().sends).toEqual({});

  // Another company open in Tally: a Tally-step error, and the books are not touched.
  useTallySends.setState({ sends: { '1:9:journal_entry:70': 'sent' } });
  host.on('tally_active_company', { reply: { id: 2, name: 'Rao Exports' } });
  await expect(undoCreatedRecord(1, 9, row, false)).rejects.toBeInstanceOf(TallyStepError);
  expect(host.callsOf('agent_draft_undo')).toHaveLength(2);
  // Undone in the cloud's books only, when the user chooses it.
  await undoCreatedRecord(1, 9, row, true);
  expect(host.callsOf('agent_draft_undo').map((c) => c.args?.leaveInTally)).toEqual([false, false, true]);
});

test('a company change reported by an approve or a discard closes the chat through the host, and reads nothing again', async () => {
  host.on('agent_drafts_approve', { reject: appError('invalid_input', 'QX-AGENT-COMPANY', 'The company changed.') });
  host.on('agent_drafts_discard', { reject: appError('invalid_input', 'QX-AGENT-COMPANY', 'The company changed.') });
  host.on('agent_drafts_by_ids', { reply: [] });
  const told: string[] = [];
  const hooks = { onCompanyChanged: () => told.push('company'), onChanged: () => told.push('changed') };
  expect(await approveDrafts(scope, [1, 2], hooks)).toBeNull();
  expect(await discardDrafts(scope, [3], hooks)).toBeNull();
  expect(told).toEqual(['company', 'company']);
  expect(host.callsOf('agent_drafts_by_ids')).toEqual([]);
  expect(chatOf(scope)!.notice).toBeNull();
  expect(chatOf(scope)!.busy).toEqual([]);
});

test('background approvals are read every 3 s until they settle; the host is told once the queue empties; the poll gives up after 10 minutes', async () => {
  vi.useFakeTimers();
  try {
    updateChat(scope, () => ({ queued: [2], drafts: { 2: baseRow({ draft_id: 2, status: 'approving' }) } }));
    host.on(
      'agent_drafts_by_ids',
      { reply: [baseRow({ draft_id: 2, status: 'pending' })] },
      { reply: [baseRow({ draft_id: 2, status: 'approved' })] },
    );
    let changed = 0;
    const hooks = { onChanged: () => void changed++ };
    const view = renderHook(() => useQueuePoll(scope, hooks));
    await act(() => vi.advanceTimersByTimeAsync(2999));
    expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(1);
    // The server still reads it pending: it stays approving, and in the queue.
    expect(chatOf(scope)!.drafts[2].status).toBe('approving');
    expect(changed).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(chatOf(scope)!.drafts[2].status).toBe('approved');
    expect(chatOf(scope)!.queued).toEqual([]);
    expect(changed).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(9000));
    expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(2);
    view.unmount();

    host.on('agent_drafts_by_ids', { reply: [baseRow({ draft_id: 3, status: 'pending' })] });
    updateChat(scope, () => ({ queued: [3] }));
    const again = renderHook(() => useQueuePoll(scope, hooks));
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(chatOf(scope)!.notice).toBe(QUEUE_CAP_NOTICE);
    const reads = host.callsOf('agent_drafts_by_ids').length;
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    expect(host.callsOf('agent_drafts_by_ids')).toHaveLength(reads);
    again.unmount();
  } finally {
    vi.useRealTimers();
  }
});
