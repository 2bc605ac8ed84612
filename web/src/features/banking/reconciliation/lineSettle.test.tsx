import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { SETTLE_MS } from '../lines';
import { oneBankAccount, ok, reconciliationHost, renderReconciliationPage } from './reconciliationTestHost';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;

const line = (status: string) => ({
  id: 11,
  bank_detail_id: 3,
  reconciliation_status: status,
  transaction_amount: 12500,
  bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
  candidates: [
    { record_type: 'SalesInvoice', record_id: 41, record_number: 'INV-0041', llm_recommended: true, amount: 12500, party_name: 'Acme' },
  ],
  ...(status === 'matched' ? { candidate_type: 'SalesInvoice', candidate_id: 41 } : {}),
});
const list = (status: string) => ok({ data: [line(status)], total_count: 1, page: 1, filters_count: { all: 1 }, matchable_new_count: 0 });

afterEach(() => vi.useRealTimers());

let reloads: Array<(answer: unknown) => void>;
let holding = false;
beforeEach(() => {
  reloads = [];
  holding = false;
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    // Once the test holds the reads, each waits until the test lets it answer.
    entries_list: () => (holding ? new Promise((done) => reloads.push(done)) : list('ambiguous')),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
    entries_bulk: () => ok({ data: { results: [{ id: 11, ok: true }], succeeded: 1 } }),
  });
});

const settleReplies = async () => {
  for (let i = 0; i < 20; i++) await act(async () => {});
};
const opsOf = (op: string) => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === op);

test('a confirmed line stays busy past the settle wait while its list is still being read again', async () => {
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  const confirm = within(row).getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;
  // Only the page's timeouts are faked: the settle wait is passed by hand.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  holding = true;
  fireEvent.click(confirm);
  // The testing library's waits run on timeouts, so the answers are let through by hand.
  await settleReplies();
  expect(opsOf('entries_bulk')).toHaveLength(1);
  expect(reloads.length).toBeGreaterThan(0);
  expect(confirm.disabled).toBe(true);
  act(() => vi.advanceTimersByTime(SETTLE_MS + 1));
  // The row still shows the line as suggested: its Confirm cannot be pressed again.
  expect(confirm.disabled).toBe(true);
  fireEvent.click(confirm);
  expect(opsOf('entries_bulk')).toHaveLength(1);

  // The new list arrives: the line shows its new state and is free.
  reloads.forEach((answer) => answer(list('matched')));
  await settleReplies();
  vi.useRealTimers();
  await waitFor(() =>
    expect(within(screen.getByRole('row', { name: 'NEFT CR ACME TRADERS 4471' })).queryByRole('button', { name: 'Confirm' })).toBeNull(),
  );
});
