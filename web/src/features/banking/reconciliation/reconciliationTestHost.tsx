// The fake host and render of the Bank Reconciliation page for its unit tests: the live-event
// routes, full banking permissions and the page's banking calls by operation; any operation not
// given answers an empty list.
import type { ReactNode } from 'react';
import { render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { BankingScope } from '../core/bankingStore';
import { ReconciliationPage } from './ReconciliationPage';

/** A banking call's reply as the host sends it back. */
export const ok = (body: unknown) => ({ status: 200, body, timed_out: false });

/** The bank account list of one account (HDFC Bank, id 3) with one open line. */
export const oneBankAccount = () =>
  ok({
    data: [
      {
        id: 3,
        bank_name: 'HDFC Bank',
        account_number: '50100012345678',
        bank_transactions_count: 1,
        open_items_count: 1,
        last_transaction_date: '2026-04-30',
        archived_at: null,
      },
    ],
    total_count: 1,
  });

export type BankingOps = Record<string, (args: Record<string, unknown> | undefined) => unknown>;

/** Answers `banking_call` by `ops`, with full permissions and no rules unless `ops` says otherwise. */
export function answerBankingCalls(host: FakeHost, ops: BankingOps): void {
  const standing: BankingOps = {
    permissions_show: () => ok({ full_access: true }),
    rules_list: () => ok({ data: [], stats: { total_count: 0 } }),
  };
  host.on('banking_call', (args) => {
    const op = (args?.call as { op: string }).op;
    const answer = ops[op] ?? standing[op];
    return answer ? answer(args) : ok({ data: [] });
  });
}

/** A fresh host for company 1 with its live-event routes, answering banking calls by `ops`. */
export function reconciliationHost(ops: BankingOps): FakeHost {
  localStorage.clear();
  const host = installFakeHost();
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  answerBankingCalls(host, ops);
  setLiveEventsCompany(1);
  return host;
}

/** The page for company 1 ("sharma"), with whatever else the test needs beside it. */
export function renderReconciliationPage(beside?: ReactNode) {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BankingScope companyId={1} companySeo="sharma" />
      <ReconciliationPage />
      {beside}
    </QueryClientProvider>,
  );
}
