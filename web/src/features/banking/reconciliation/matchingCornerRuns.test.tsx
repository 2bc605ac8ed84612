import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { BankingScope } from '../core/bankingStore';
import { useReconciliation } from '../core/reconciliationStore';
import { MatchingProgressHost } from './MatchingCorner';
import { MatchingRunsBanner } from './MatchingRuns';
import { matchingWatch } from './matchingCorner';
import { oneBankAccount, reconciliationHost, ok } from './reconciliationTestHost';
import type { FakeHost } from '../../../testing/fakeHost';
import { CORNER_POLL_MS } from './matchingCorner';

// The corner off the reconciliation page, over the service's runs list, its one-run read and the
// company's live channel.
let host: FakeHost;
let runs: Array<Record<string, unknown>> = [];
let runShow: (id: number) => unknown = () => ({ status: 404, body: { error: 'Not found' }, timed_out: false });

const run = (id: number, account: number, number: string) => ({
  id,
  bank_detail_id: account,
  bank_name: 'HDFC Bank',
  account_number: number,
  status: 'in_progress',
  created_at: new Date().toISOString(),
});

// One host for the file: the live-events client listens on the first fake host of a file only.
beforeAll(() => {
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    runs_list: () => ok({ data: runs }),
    run_show: (args) => runShow(Number((args?.call as { id: number }).id)),
  });
});
beforeEach(() => {
  matchingWatch.clearStarting();
  useReconciliation.setState({ activeReconciliations: {}, completedRunNotifications: [] });
  runs = [];
});
afterEach(() => vi.useRealTimers());

const frame = (event: string, data: Record<string, unknown>) =>
  host.emit('qx-event', { type: 'live', company_id: 1, channel: 'BankReconciliationChannel', event, at: '2026-12-16T10:00:00Z', data });

function corner() {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BankingScope companyId={1} companySeo="sharma" />
      <MatchingProgressHost companyId={1} />
    </QueryClientProvider>,
  );
}

test('a run whose end was lost: the next poll no longer lists it, the corner reads it back and shows its counts (0 of 12 is navy)', async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  runs = [run(21, 3, '50100012345678')];
  runShow = (id) =>
    ok({
      data: {
        id,
        status: 'completed',
        bank_detail_id: 3,
        bank_name: 'HDFC Bank',
        account_number: '50100012345678',
        metrics_total_transactions: 12,
        metrics_matched_count: 0,
        metrics_unmatched_count: 12,
        metrics_ambiguous_count: 0,
      },
    });
  corner();
  const going = await screen.findByRole('region', { name: 'Matching in progress' }, { timeout: 60_000 });
  expect(going.textContent).toContain('Matching HDFC Bank ••5678');
  runs = [];
  await act(async () => vi.advanceTimersByTime(CORNER_POLL_MS));
  const card = await screen.findByRole('status', { name: 'Matching done on HDFC Bank ••5678' });
  expect(card.textContent).toContain('0 of 12 lines matched · 12 need review');
  expect(card.className).toContain('border-[#2b4c9b]');
  expect(within(card).getByRole('button', { name: 'Review 12 lines' })).toBeTruthy();
  expect(host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'run_show')).toHaveLength(1);
});

test('three accounts ending, one failing: one red card with the counts of the two; Dismiss dismisses every result it stood for', async () => {
  corner();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0), { timeout: 60_000 });
  const done = (id: number, matched: number, total: number) =>
    frame('run_completed', {
      run_id: id,
      bank_detail_id: id,
      bank_name: 'HDFC Bank',
      account_number: `00${id}`,
      metrics: { matched_count: matched, total_transactions: total, unmatched_count: total - matched, ambiguous_count: 0 },
    });
  act(() => {
    done(1, 8, 10);
    done(2, 5, 5);
    frame('run_failed', {
      run_id: 3,
      bank_detail_id: 3,
      bank_name: 'HDFC Bank',
      account_number: '003',
      error_message: 'The matcher is down.',
    });
  });
  const card = await screen.findByRole('status', { name: 'Matching done on 2 accounts, stopped on 1' });
  expect(card.textContent).toContain('13 of 15 lines matched · 2 need review');
  expect(card.className).toContain('border-red-300');
  fireEvent.click(within(card).getByRole('button', { name: 'Dismiss' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Matching runs' })).toBeNull());
});

test('a result card waits while focus is in it, even after the pointer leaves; it closes 8 s after the focus goes', async () => {
  corner();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0), { timeout: 60_000 });
  act(() =>
    frame('run_completed', {
      run_id: 5,
      bank_detail_id: 3,
      bank_name: 'HDFC Bank',
      account_number: '50100012345678',
      metrics: { matched_count: 4, total_transactions: 4, unmatched_count: 0, ambiguous_count: 0 },
    }),
  );
  const card = await screen.findByRole('status', { name: 'Matching done on HDFC Bank ••5678' });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  const dismiss = within(card).getByRole('button', { name: 'Dismiss' });
  fireEvent.mouseEnter(card);
  act(() => dismiss.focus());
  fireEvent.mouseLeave(card);
  await act(async () => vi.advanceTimersByTime(20_000));
  expect(screen.getByRole('status', { name: 'Matching done on HDFC Bank ••5678' })).toBe(card);
  act(() => dismiss.blur());
  await act(async () => vi.advanceTimersByTime(8_000));
  expect(screen.queryByRole('status', { name: 'Matching done on HDFC Bank ••5678' })).toBeNull();
});

test('a run read back in vain shows as done with no counts, and brings a minimised corner back', async () => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  runs = [run(31, 3, '50100012345678'), run(32, 4, '40000000009911')];
  runShow = () => ({ status: 503, body: { error: 'Resting.' }, timed_out: false });
  corner();
  const going = await screen.findByRole('region', { name: 'Matching in progress' }, { timeout: 60_000 });
  fireEvent.click(within(going).getByRole('button', { name: 'Minimise' }));
  expect(screen.getByRole('button', { name: 'Show matching progress' }).textContent).toBe('2');
  runs = [run(32, 4, '40000000009911')];
  await act(async () => vi.advanceTimersByTime(CORNER_POLL_MS));
  const card = await screen.findByRole('status', { name: 'Matching done on HDFC Bank ••5678' });
  expect(card.textContent).toContain('Its lines are updated.');
  expect(screen.queryByRole('button', { name: 'Show matching progress' })).toBeNull();
  expect(screen.getByRole('region', { name: 'Matching in progress' }).textContent).toContain('Matching HDFC Bank ••9911');
});

test('the page’s result strip waits while focus is in it, even after the pointer leaves', async () => {
  const dismissed: string[] = [];
  const notice = {
    id: 'run_completed-9-1',
    dismissed: false,
    timestamp: 1,
    event: {
      event: 'run_completed',
      run_id: 9,
      bank_detail_id: 3,
      bank_name: 'HDFC Bank',
      account_number: '50100012345678',
      metrics: { matched_count: 2, total_transactions: 2, unmatched_count: 0, ambiguous_count: 0 },
    },
  };
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  render(
    <MatchingRunsBanner
      runs={[]}
      startingLabels={[]}
      notices={[notice as never]}
      newLines={null}
      canRetry
      onDismiss={(id) => dismissed.push(id)}
      onReview={() => undefined}
      onRetry={() => undefined}
    />,
  );
  const strip = within(screen.getByRole('region', { name: 'Matching runs' })).getByRole('status');
  const button = within(strip).getByRole('button', { name: 'Dismiss' });
  fireEvent.mouseEnter(strip);
  act(() => button.focus());
  fireEvent.mouseLeave(strip);
  await act(async () => vi.advanceTimersByTime(20_000));
  expect(dismissed).toEqual([]);
  act(() => button.blur());
  await act(async () => vi.advanceTimersByTime(6_000));
  expect(dismissed).toEqual(['run_completed-9-1']);
});

test('the corner reads the runs in progress at once and again once its channel subscription is made', async () => {
  const reads = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'runs_list').length;
  const before = reads();
  const subscribed = host.callsOf('events_subscribe').length;
  corner();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(subscribed), { timeout: 60_000 });
  await waitFor(() => expect(reads() - before).toBe(2));
  const query = host
    .callsOf('banking_call')
    .filter((c) => (c.args!.call as { op: string }).op === 'runs_list')
    .map((c) => Object.fromEntries(c.args!.query as Array<[string, string]>));
  expect(query.at(-1)).toEqual({ status: 'in_progress,pending', per_page: '50' });
});

test('a start whose run never appears: 60 s after it the corner stops saying Starting and reads the runs again', async () => {
  corner();
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0), { timeout: 60_000 });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  const reads = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'runs_list').length;
  act(() => matchingWatch.handOver([{ bankDetailId: 3, label: 'HDFC Bank ••5678', since: Date.now() - 30_000 }]));
  expect(screen.getByRole('region', { name: 'Matching in progress' }).textContent).toContain('Starting matching on HDFC Bank ••5678');
  const before = reads();
  await act(async () => vi.advanceTimersByTime(29_000));
  expect(screen.getByRole('region', { name: 'Matching in progress' }).textContent).toContain('Starting matching on HDFC Bank ••5678');
  await act(async () => vi.advanceTimersByTime(1_000));
  expect(screen.queryByRole('region', { name: 'Matching in progress' })).toBeNull();
  expect(reads()).toBeGreaterThan(before);
});
