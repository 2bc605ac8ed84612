// The fake host and render of the Matching Rules page for its unit tests: the company and user
// the banking screens work for, a rule with the usual fields, and a banking call's reply.
import { render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { setBankingSearch } from '../core/bankingNav';
import type { MatchingRule } from '../core/ruleRecord';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { MatchingRulesPage } from './MatchingRulesPage';

/** A fresh fake host, with the banking screens set to company 7 and nothing remembered. */
export function rulesHost(): FakeHost {
  const host = installFakeHost();
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  setBankingCompany(7);
  setBankingSearch({});
  window.localStorage.clear();
  return host;
}

/** A banking call's reply as the host sends it back. */
export const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });

/** An enabled auto-assign rule on RENT, booking to the ledger Rent, at the place of its id. */
export const rule = (id: number, name: string, over: Partial<MatchingRule> = {}): MatchingRule => ({
  id,
  name,
  position: id,
  enabled: true,
  outcome: 'auto_assign',
  keywords: ['RENT'],
  match_all: false,
  direction: null,
  bank_detail: null,
  amount_min: null,
  amount_max: null,
  min_ai_confidence: null,
  ledger: { id: 50, name: 'Rent' },
  updated_at: '2026-04-01T10:00:00Z',
  ...over,
});

export const renderRulesPage = () =>
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <MatchingRulesPage />
    </QueryClientProvider>,
  );
