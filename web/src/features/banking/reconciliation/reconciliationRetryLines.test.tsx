import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { matchingWatch } from './matchingCorner';
import { matchStarts } from './matchingRuns';
import type { FakeHost } from '../../../testing/fakeHost';
import {
  answerBankingCalls,
  oneBankAccount,
  reconciliationHost,
  renderReconciliationPage,
  ok,
  type BankingOps,
} from './reconciliationTestHost';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;

const OPS: BankingOps = {
  bank_accounts_list: oneBankAccount,
  entries_list: () =>
    ok({
      data: [
        {
          id: 11,
          bank_detail_id: 3,
          reconciliation_status: 'awaiting_matching',
          transaction_amount: 12500,
          bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
        },
      ],
      total_count: 1,
      page: 1,
      filters_count: { all: 1 },
      matchable_new_count: 1,
    }),
  summary: () => ok({ data: { needs_review_count: 0, lines_count: 1, posted_count: 0 } }),
};

beforeEach(() => {
  matchingWatch.clearStarting();
  matchStarts.reset();
  host = reconciliationHost(OPS);
});

const opsOf = (op: string) => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === op);

test('Try again on a failed picked-lines run restarts those lines though the list no longer shows them', async () => {
  const frame = (event: string, data: Record<string, unknown>) =>
    host.emit('qx-event', { type: 'live', company_id: 1, channel: 'BankReconciliationChannel', event, at: '2026-12-16T10:00:00Z', data });
  // Once matching starts the line leaves the view the user is on.
  let started = false;
  answerBankingCalls(host, {
    ...OPS,
    entries_list: (args) =>
      started ? ok({ data: [], total_count: 0, page: 1, filters_count: { all: 1 }, matchable_new_count: 0 }) : OPS.entries_list(args),
    reconcile: () => {
      started = true;
      return ok({ message: 'Matching started.', accounts: [{ bank_detail_id: 3, lines: 1 }], lines: 1, skipped: [] });
    },
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  fireEvent.click(within(row).getByRole('button', { name: 'More actions for NEFT CR ACME TRADERS 4471' }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Run matching on this line' }));
  await waitFor(() => expect(opsOf('reconcile')).toHaveLength(1));
  await waitFor(() => expect(screen.queryByRole('row', { name: 'NEFT CR ACME TRADERS 4471' })).toBeNull());
  const account = { bank_detail_id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678' };
  for (const [n, runId] of [
    [2, 31],
    [3, 32],
  ]) {
    frame('run_created', { run_id: runId, ...account, lines_sent: 1 });
    frame('run_failed', { run_id: runId, ...account, error_message: 'The matcher is down.' });
    const runs = await screen.findByRole('region', { name: 'Matching runs' });
    fireEvent.click(await within(runs).findByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(opsOf('reconcile')).toHaveLength(n));
    expect(opsOf('reconcile').map((c) => c.args?.body)[n - 1]).toEqual({ entry_ids: [11] });
  }
});
