import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useToast } from '../../../shared/lib/toast';
import { BankingScope } from '../core/bankingStore';
import { ReconciliationPage } from './ReconciliationPage';
import type { FakeHost } from '../../../testing/fakeHost';
import { SETTLE_MS } from '../lines';
import { oneBankAccount, ok, reconciliationHost, renderReconciliationPage } from './reconciliationTestHost';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;

const line = {
  id: 11,
  bank_detail_id: 3,
  reconciliation_status: 'ambiguous',
  transaction_amount: 12500,
  bank_transaction: { description: 'NEFT CR ACME TRADERS 4471', transaction_date: '2026-04-01', debit: 0 },
  candidates: [
    { record_type: 'SalesInvoice', record_id: 41, record_number: 'INV-0041', llm_recommended: true, amount: 12500, party_name: 'Acme' },
  ],
};
const list = () => ok({ data: [line], total_count: 1, page: 1, filters_count: { all: 1 }, matchable_new_count: 0 });
const timedOut = { status: 0, body: null, timed_out: true };

let listFails = false;
beforeEach(() => {
  listFails = false;
  host = reconciliationHost({
    bank_accounts_list: oneBankAccount,
    entries_list: () => (listFails ? { status: 500, body: { error: 'Server error' }, timed_out: false } : list()),
    summary: () => ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } }),
    entries_bulk: () => timedOut,
  });
});
afterEach(() => vi.useRealTimers());

const settleReplies = async () => {
  for (let i = 0; i < 20; i++) await act(async () => {});
};
const opsOf = (op: string) => host.callsOf('banking_call').filter((c) => (c.args?.call as { op: string }).op === op);

/** The page inside its company's banking scope, which stays when the page goes. */
function renderClosable() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const tree = (page: boolean) => (
    <QueryClientProvider client={qc}>
      <BankingScope companyId={1} companySeo="sharma" />
      {page && <ReconciliationPage />}
    </QueryClientProvider>
  );
  const view = render(tree(true));
  return { close: () => view.rerender(tree(false)) };
}

async function confirmTimesOut() {
  const view = renderClosable();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  const confirm = within(row).getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;
  // Only the page's timeouts are faked: the waits are passed by hand.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fireEvent.click(confirm);
  await settleReplies();
  expect(opsOf('entries_bulk')).toHaveLength(1);
  return { view, confirm };
}

test('a timed-out Confirm says the write may still finish, keeps the row busy, and reads the list again at 5 s and 30 s', async () => {
  const { confirm } = await confirmTimesOut();
  expect(useToast.getState().toasts.map((t) => t.message)).toContainEqual(expect.stringMatching(/It may still finish/));
  const reads = opsOf('entries_list').length;
  expect(confirm.disabled).toBe(true);
  await act(async () => vi.advanceTimersByTime(4_999));
  expect(opsOf('entries_list')).toHaveLength(reads);
  await act(async () => vi.advanceTimersByTime(1));
  await settleReplies();
  expect(opsOf('entries_list')).toHaveLength(reads + 1);
  await act(async () => vi.advanceTimersByTime(25_000));
  await settleReplies();
  expect(opsOf('entries_list')).toHaveLength(reads + 2);
});

test('the refreshes after a time-out and the settle wait end with the page', async () => {
  const { view } = await confirmTimesOut();
  const calls = host.callsOf('banking_call').length;
  view.close();
  await act(async () => vi.advanceTimersByTime(31_000));
  await settleReplies();
  expect(host.callsOf('banking_call')).toHaveLength(calls);
});

test('a line whose list reload fails stays busy past the settle wait until a later reload succeeds', async () => {
  host.on('banking_call', (args) => {
    const op = (args?.call as { op: string }).op;
    if (op === 'entries_bulk') return ok({ data: { results: [{ id: 11, ok: true }], succeeded: 1 } });
    if (op === 'entries_list') return listFails ? { status: 500, body: { error: 'Server error' }, timed_out: false } : list();
    if (op === 'bank_accounts_list') return oneBankAccount();
    if (op === 'permissions_show') return ok({ full_access: true });
    if (op === 'rules_list') return ok({ data: [], stats: { total_count: 0 } });
    if (op === 'summary') return ok({ data: { needs_review_count: 1, lines_count: 1, posted_count: 0 } });
    return ok({ data: [] });
  });
  renderReconciliationPage();
  const row = await screen.findByRole('row', { name: 'NEFT CR ACME TRADERS 4471' }, { timeout: 60_000 });
  const confirm = within(row).getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  listFails = true;
  fireEvent.click(confirm);
  await settleReplies();
  expect(opsOf('entries_bulk')).toHaveLength(1);
  await act(async () => vi.advanceTimersByTime(SETTLE_MS + 1));
  expect(confirm.disabled).toBe(true);
  // The user's refresh answers: the line shows as the list has it, and is free.
  listFails = false;
  fireEvent.click(screen.getByRole('button', { name: /^Refresh/ }));
  await settleReplies();
  expect(
    (within(screen.getByRole('row', { name: 'NEFT CR ACME TRADERS 4471' })).getByRole('button', { name: 'Confirm' }) as HTMLButtonElement)
      .disabled,
  ).toBe(false);
});
