import { expect, test } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { BankingScope } from '../core/bankingStore';
import { MatchingProgressHost } from './MatchingCorner';
import { matchingWatch, useMatchingWatch } from './matchingCorner';
import { oneBankAccount, reconciliationHost } from './reconciliationTestHost';

test('a company change clears the starts the corner waits on: the other company shows none of them', async () => {
  reconciliationHost({ bank_accounts_list: oneBankAccount });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const app = (companyId: number) => (
    <QueryClientProvider client={qc}>
      <BankingScope companyId={companyId} companySeo={companyId === 1 ? 'sharma' : 'mehta'} />
      <MatchingProgressHost companyId={companyId} />
    </QueryClientProvider>
  );
  const shown = render(app(1));
  // The reconciliation page of company 1 was left while its start waited for its run.
  matchingWatch.handOver([{ bankDetailId: 3, label: 'HDFC Bank ••5678', since: Date.now() }]);
  const corner = await screen.findByRole('region', { name: 'Matching in progress' }, { timeout: 60_000 });
  expect(corner.textContent).toContain('Starting matching on HDFC Bank ••5678');

  // The scope names the new company as it draws; nothing waits on the start's own minute.
  shown.rerender(app(2));
  expect(useMatchingWatch.getState().starting).toEqual([]);
  expect(screen.queryByText(/Starting matching/)).toBeNull();
});
