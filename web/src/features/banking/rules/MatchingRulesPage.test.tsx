import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MatchingRulesPage } from './MatchingRulesPage';
import { RuleDetailDrawer } from './RuleDetailDrawer';
import type { FakeHost } from '../../../testing/fakeHost';
import { useReconciliation } from '../core/reconciliationStore';
import { renderRulesPage, reply, rule, rulesHost } from './rulesTestHost';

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
  // The banking navigation counts every rule, from the list's figures.
  expect(useReconciliation.getState().navMatchingRulesCount).toBe(2);
  fireEvent.change(screen.getByRole('textbox', { name: 'Search rules' }), { target: { value: 'salar' } });
  await waitFor(() => expect(within(table).queryByText('Office rent')).toBeNull());
  expect(within(table).getByText('Salaries')).toBeTruthy();
  expect(useReconciliation.getState().navMatchingRulesCount).toBe(2);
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
    'The rules are resting.',
    'It may have been deleted, or the connection dropped.',
  ]);
  fireEvent.click(within(failed).getByRole('button', { name: 'Try again' }));
  expect(asked).toBe(1);
});

test('a rule behind "All credits" says only money-out lines reach it; with a search typed its moves are held with the reorder tooltip', async () => {
  const all = [
    rule(1, 'All credits', { keywords: [], match_all: true, direction: 'credit', ledger: { id: 52, name: 'Suspense' } }),
    rule(2, 'Rent and bills', { keywords: ['SAL', 'RENT'] }),
    rule(3, 'Broken', { enabled: true, problems: [{ code: 'ledger_archived', message: 'Ledger “Old” is archived' }] }),
  ];
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') {
      const data = query.term ? all.filter((r) => r.name.toLowerCase().includes(query.term.toLowerCase())) : all;
      return reply({ data, stats: { total_count: 3, active_count: 3, needs_review_count: 2 } });
    }
    return reply({ data: [] });
  });
  renderRulesPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  const row = await within(table).findByRole('row', { name: 'Rent and bills' });
  expect(within(row).getByText('Only money-out lines reach it — rule #1 takes the money-in ones first.')).toBeTruthy();
  expect((within(row).getByRole('button', { name: 'Move above #1' }) as HTMLButtonElement).disabled).toBe(false);
  expect(screen.getByRole('tab', { name: /Needs attention/ }).getAttribute('data-tone')).toBe('alert');
  // The cells that act do not open the row.
  fireEvent.click(within(row).getByRole('switch', { name: 'Rent and bills on' }).closest('td')!);
  expect(screen.queryByRole('dialog', { name: 'Rent and bills' })).toBeNull();
  fireEvent.change(screen.getByRole('textbox', { name: 'Search rules' }), { target: { value: 'rent' } });
  await waitFor(() => expect(within(table).queryByRole('row', { name: 'Broken' })).toBeNull());
  const narrowed = within(table).getByRole('row', { name: 'Rent and bills' });
  const reorder = 'To reorder, show All rules and clear the search and filters.';
  for (const name of ['Move above #1', 'Move Rent and bills up', 'Move Rent and bills down']) {
    const b = within(narrowed).getByRole('button', { name }) as HTMLButtonElement;
    expect([name, b.disabled, b.title]).toEqual([name, true, reorder]);
  }
  // The warning still reads the whole order.
  expect(within(narrowed).getByText('Only money-out lines reach it — rule #1 takes the money-in ones first.')).toBeTruthy();
  expect(within(screen.getByRole('region', { name: 'Rule figures' })).getByText('1')).toBeTruthy();
});

test('without the update right the page offers no Run matching, New rule, arrows or switches, and rows read View', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ permissions: [{ resource: 'bank_details', read: true }] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list')
      return reply({
        data: [rule(1, 'Office rent'), rule(2, 'Paused one', { enabled: false })],
        stats: { total_count: 2, active_count: 1, needs_review_count: 3 },
      });
    return reply({ data: [] });
  });
  renderRulesPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  const rows = [await within(table).findByRole('row', { name: 'Office rent' }), within(table).getByRole('row', { name: 'Paused one' })];
  expect(
    rows.map((r) =>
      within(r)
        .getAllByRole('button')
        .map((b) => b.textContent),
    ),
  ).toEqual([
    ['View', '⋯'],
    ['View', '⋯'],
  ]);
  expect(rows.map((r) => within(r).queryByRole('switch'))).toEqual([null, null]);
  expect(within(rows[0]).getByText('On')).toBeTruthy();
  expect(within(rows[1]).getAllByText('Paused')).toHaveLength(2);
  expect(screen.queryByRole('button', { name: 'Run matching' })).toBeNull();
  expect(screen.queryByRole('button', { name: 'New rule' })).toBeNull();
});
