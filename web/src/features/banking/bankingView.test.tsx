import { expect, test } from 'vitest';
import { render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../../testing/fakeHost';
import { tableQueryStore } from '../../shared/ui/tables/tableQueryStore';
import { BankingScope } from './core/bankingStore';
import { BankingView } from './BankingView';

test('the section scopes the registers table state to the company on screen before it draws', async () => {
  const host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 7, name: 'Sharma Traders', company_seo: 'sharma' } });
  host.on('banking_call', { reply: { status: 200, body: { full_access: false, permissions: [] }, timed_out: false } });
  tableQueryStore.setState({ scope: '3' });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BankingScope companyId={7} companySeo="sharma" />
      <BankingView view="bank-accounts" />
    </QueryClientProvider>,
  );
  expect(await screen.findByText("You don't have access to Banking")).toBeTruthy();
  expect(tableQueryStore.getState().scope).toBe('7');
});
