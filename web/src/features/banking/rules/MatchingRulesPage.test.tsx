import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MatchingRulesPage } from './MatchingRulesPage';
import { RuleDetailDrawer } from './RuleDetailDrawer';
import type { FakeHost } from '../../../testing/fakeHost';
import { reply, rule, rulesHost } from './rulesTestHost';

let host: FakeHost;
beforeEach(() => {
  host = rulesHost();
});

test('the page lists the rules in their order with their figures, and the search narrows them', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') {
      const all = [rule(2, 'Salaries', { keywords: ['SALARY'], ledger: { id: 51, name: 'Salaries & Wages' } }), rule(1, 'Office rent')];
      const data = query.term ? all.filter((r) => r.name.toLowerCase().includes(query.term.toLowerCase())) : all;
      return reply({ data, stats: { total_count: 2, active_count: 2, needs_review_count: 7, auto_accept_threshold: 90 } });
    }
    return reply({ data: [] });
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <MatchingRulesPage />
    </QueryClientProvider>,
  );
  expect(screen.getByRole('heading', { name: 'Matching Rules' })).toBeTruthy();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  await waitFor(() => expect(within(table).getByText('Office rent')).toBeTruthy());
  const names = within(table)
    .getAllByRole('row')
    .slice(1)
    .map((r) => (within(r).queryByText('Office rent') ? 'Office rent' : within(r).queryByText('Salaries') ? 'Salaries' : null));
  expect(names).toEqual(['Office rent', 'Salaries']);
  const figures = screen.getByRole('region', { name: 'Rule figures' });
  expect(within(figures).getByText('7')).toBeTruthy();
  fireEvent.change(screen.getByRole('textbox', { name: 'Search rules' }), { target: { value: 'salar' } });
  await waitFor(() => expect(within(table).queryByText('Office rent')).toBeNull());
  expect(within(table).getByText('Salaries')).toBeTruthy();
});

test("a rule's sheet shows its place among the rows and steps with its buttons and with j and k", async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list')
      return reply({ data: [rule(1, 'Office rent'), rule(2, 'Salaries')], stats: { total_count: 2, active_count: 2 } });
    if (call.op === 'rules_preview')
      return reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } });
    return reply({ data: [] });
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <MatchingRulesPage />
    </QueryClientProvider>,
  );
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Office rent' }));
  const place = async (name: string, n: number) =>
    within(await screen.findByRole('dialog', { name })).getByRole('navigation', { name: `rule ${n} of 2` });
  const first = await place('Office rent', 1);
  expect((within(first).getByRole('button', { name: 'Previous rule' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.keyDown(window, { key: 'j' });
  const second = await place('Salaries', 2);
  expect((within(second).getByRole('button', { name: 'Next rule' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.click(within(second).getByRole('button', { name: 'Previous rule' }));
  await place('Office rent', 1);
  fireEvent.keyDown(window, { key: 'ArrowDown', altKey: true });
  await place('Salaries', 2);
});

test("a rule's sheet that cannot read its rule says so with the reason, and Try again asks again", () => {
  let asked = 0;
  const noop = () => undefined;
  render(
    <RuleDetailDrawer
      open
      rule={null}
      loadError="The rules are resting."
      onRetry={() => (asked += 1)}
      total={null}
      currency="inr"
      canUpdate
      canDelete
      switching={false}
      orderNotice={null}
      paused={false}
      onClose={noop}
      onEdit={noop}
      onToggle={noop}
      onDuplicate={noop}
      onDelete={noop}
      onOpenRule={noop}
    />,
  );
  const failed = within(screen.getByRole('dialog', { name: 'Rule' })).getByRole('alert');
  expect([...failed.querySelectorAll('p')].map((p) => p.textContent)).toEqual([
    'This rule couldn’t be loaded',
    'It may have been deleted, or the connection dropped.',
    'The rules are resting.',
  ]);
  fireEvent.click(within(failed).getByRole('button', { name: 'Try again' }));
  expect(asked).toBe(1);
});
