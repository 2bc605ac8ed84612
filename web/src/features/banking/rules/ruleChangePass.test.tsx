import { beforeEach, expect, test } from 'vitest';
import { render, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { setBankingSearch } from '../core/bankingNav';
import { useToast } from '../../../shared/lib/toast';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { MatchingRulesPage } from './MatchingRulesPage';
import { passMovesSummary } from './rulePasses';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// Its own file: the live-events client listens on the first fake host of a file only.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingUser({ company_id: 7, company_seo: 'acme' });
  setBankingCompany(7);
  setBankingSearch({});
  useToast.setState({ toasts: [] });
  setLiveEventsCompany(7);
});

const move = (from: string | null, to: string | null, count: number, toId: number | null = 9) => ({
  from_rule_id: from ? 1 : null,
  from_rule_name: from,
  to_rule_id: to || toId ? toId : null,
  to_rule_name: to,
  count,
});

test.each([
  ['one move by name', [move('Rent', 'Office rent', 3)], {}, '3 lines moved from Rent to Office rent.'],
  ['a move with neither name', [move(null, null, 1)], {}, '1 line moved to another rule.'],
  [
    'two moves, and a line released',
    [move('Rent', 'Office rent', 2), move(null, 'Salaries', 1), move('Fuel', null, 1, null)],
    {},
    '2 lines moved from Rent to Office rent. 1 line moved to Salaries. 1 line released: no rule fits it any more.',
  ],
  ['more than two moves', [move('A', 'B', 1), move('B', 'C', 2), move('C', 'D', 3)], {}, '6 lines moved to other rules.'],
  ['only counts', [], { moved: 4, released: 2 }, '4 lines moved to other rules. 2 lines released: no rule fits them any more.'],
  ['nothing moved', [move('A', 'B', 0)], {}, ''],
] as const)('the moves of a pass after a rule change: %s', (_why, moves, counts, words) => {
  expect(passMovesSummary([...moves], counts)).toBe(words);
});

test('a pass queued by a rule change is announced from its live event, with Review; one by hand or after matching is not', async () => {
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'permissions_show') return { status: 200, body: { full_access: true, permissions: [] }, timed_out: false };
    if (op === 'company_show') return { status: 200, body: { app_preference: { app_currency: 'INR' } }, timed_out: false };
    if (op === 'rules_list')
      return { status: 200, body: { data: [], stats: { total_count: 0, active_count: 0, needs_review_count: 0 } }, timed_out: false };
    return { status: 200, body: { data: [] }, timed_out: false };
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <MatchingRulesPage />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  const frame = (data: Record<string, unknown>) =>
    host.emit('qx-event', {
      type: 'live',
      company_id: 7,
      channel: 'BankReconciliationChannel',
      event: 'rules_applied',
      at: '2026-12-16T10:00:00Z',
      data,
    });
  const toasts = () => useToast.getState().toasts.map((t) => t.message);

  frame({ trigger: 'after_matching', counts: { scanned: 10, assigned: 2 } });
  frame({ trigger: 'rules_changed', counts: { scanned: 10, assigned: 0, confirmed: 0, suggested: 0 }, moves: [] });
  const rulesListed = host.callsOf('banking_call').length;
  await waitFor(() => expect(host.callsOf('banking_call').length).toBeGreaterThan(rulesListed));
  expect(toasts()).toEqual([]);

  frame({ trigger: 'rules_changed', counts: { scanned: 10, assigned: 2, confirmed: 1, suggested: 1 }, moves: [] });
  await waitFor(() => expect(toasts()).toEqual(['Your rule change is applied. 3 matched · 1 suggested.']));
  expect(useToast.getState().toasts[0].action?.label).toBe('Review');

  frame({ trigger: 'rules_changed', counts: { scanned: 10, assigned: 1 }, moves: [move('Rent', 'Office rent', 3)] });
  // the same toast key: the newer pass takes the older one's place
  await waitFor(() => expect(toasts()).toEqual(['3 lines moved from Rent to Office rent.']));
});
