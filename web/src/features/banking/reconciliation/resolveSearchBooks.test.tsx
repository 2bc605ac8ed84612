import { expect, test } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { MatchTab } from './ResolveMatchTab';
import { reconciliationHost, ok } from './reconciliationTestHost';

const line = {
  id: 21,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 450,
  bank_transaction: { description: 'UPI DR OFFICE SUPPLIES STAPLES', transaction_date: '2026-04-03', debit: 450 },
};

test('Search books: the kit search box, a failed search in the failed-load block with Retry, then the empty answer', async () => {
  const terms: unknown[] = [];
  reconciliationHost({
    entry_search_candidates: (args) => {
      terms.push(Object.fromEntries(args!.query as Array<[string, string]>).term);
      return terms.length === 1 ? { status: 422, body: { error: 'The books are resting.' }, timed_out: false } : ok({ data: [] });
    },
  });
  setBankingUser({ company_id: 1, company_seo: 'sharma' });
  setBankingCompany(1);
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <MatchTab
        line={line as never}
        account={null}
        currency="inr"
        busy={undefined}
        rights={{ canUpdate: true, canCreate: true } as never}
        onSaveAsRule={() => undefined}
        onCreate={() => undefined}
        onStatement={() => undefined}
        onClose={() => undefined}
      />
    </QueryClientProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: /Search books/ }));
  const box = screen.getByRole('searchbox', { name: 'Search your books' }) as HTMLInputElement;
  expect(box.value).toBe('OFFICE SUPPLIES STAPLES');
  const failed = await screen.findByRole('alert');
  expect(within(failed).getByText("Couldn't search your books")).toBeTruthy();
  expect(failed.textContent).toContain('The books are resting.');
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry searching your books' }));
  await screen.findByText('No open documents match "OFFICE SUPPLIES STAPLES"');
  expect(terms).toEqual(['OFFICE SUPPLIES STAPLES', 'OFFICE SUPPLIES STAPLES']);
});
