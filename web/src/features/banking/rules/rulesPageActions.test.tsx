// The Matching Rules page's switches and their Undo, through the page with the fake host.
import { beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../../shared/lib/toast';
import type { MatchingRule } from '../core/ruleRecord';
import { renderRulesPage, reply, rule, rulesHost } from './rulesTestHost';

let host: FakeHost;
beforeEach(() => {
  host = rulesHost();
  useToast.setState({ toasts: [] });
});

function serve(all: MatchingRule[], update: (body: { rule: { enabled?: boolean } }) => ReturnType<typeof reply>) {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') return reply({ data: all, stats: { total_count: all.length, active_count: 1, needs_review_count: 2 } });
    if (call.op === 'rules_impact') return reply({ data: { changed: 0 } });
    if (call.op === 'rule_update') return update(args!.body as { rule: { enabled?: boolean } });
    return reply({ data: [] });
  });
}

test('a pause refused as stale puts the switch back and the dialog says someone else changed the rule, with Reload', async () => {
  serve([rule(1, 'Rent')], () => reply({ success: false, code: 'stale_rule', error: 'Asha paused it a moment ago.' }, 409));
  renderRulesPage();
  const row = await screen.findByRole('row', { name: 'Rent' });
  fireEvent.click(within(row).getByRole('switch', { name: 'Rent on' }));
  const asked = await screen.findByRole('dialog', { name: 'Pause this rule?' });
  fireEvent.click(await within(asked).findByRole('button', { name: 'Pause' }));
  const stale = await within(asked).findByText('Someone else changed this rule');
  expect(stale.parentElement!.textContent).toContain('Asha paused it a moment ago.');
  expect(within(asked).getByRole('button', { name: 'Reload' })).toBeTruthy();
  expect((within(row).getByRole('switch', { name: 'Rent on' }) as HTMLInputElement).checked).toBe(true);
});

test('the Undo of pausing an Auto-assign and post rule is asked as a turn-on, with its posting note', async () => {
  const fees = rule(1, 'Fees', { outcome: 'auto_post' });
  serve([fees], (body) => reply({ data: { ...fees, enabled: body.rule.enabled ?? fees.enabled, updated_at: '2026-04-02T10:00:00Z' } }));
  renderRulesPage();
  const row = await screen.findByRole('row', { name: 'Fees' });
  fireEvent.click(within(row).getByRole('switch', { name: 'Fees on' }));
  fireEvent.click(await within(await screen.findByRole('dialog', { name: 'Pause this rule?' })).findByRole('button', { name: 'Pause' }));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('“Fees” paused.'));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Pause this rule?' })).toBeNull());
  const undo = useToast.getState().toasts.find((t) => t.message === '“Fees” paused.')!.action!;
  undo.run();
  const asked = await screen.findByRole('dialog', { name: 'Turn this rule on?' });
  expect(within(asked).getByText('Lines this rule takes are posted without review, now and as statements come in.')).toBeTruthy();
  const writes = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'rule_update');
  expect(writes()).toHaveLength(1);
  fireEvent.click(await within(asked).findByRole('button', { name: 'Turn on' }));
  await waitFor(() => expect(writes()).toHaveLength(2));
  expect(writes()[1].args!.body).toEqual({ rule: { enabled: true }, expected_updated_at: '2026-04-02T10:00:00Z' });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('“Fees” is on again.'));
});

test('Run matching answering running shows Applying rules…, polls every 3 s, and one toast tells how the pass went', async () => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  try {
    let finished = false;
    let lists = 0;
    let release = () => undefined as void;
    const pass = { id: 5, status: 'running', trigger: 'manual', started_at: '2026-07-28T14:00:00Z' };
    host.on('banking_call', (args) => {
      const call = args!.call as { op: string };
      if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
      if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
      if (call.op === 'rules_apply') return reply({ data: pass });
      if (call.op === 'rules_list') {
        lists += 1;
        // The read right after Run matching is slow: the page already shows the pass it started.
        if (lists === 2) return new Promise((done) => (release = () => done(listReply())));
        return listReply();
      }
      return reply({ data: [] });
    });
    const listReply = () => {
      {
        const latest = finished
          ? {
              ...pass,
              status: 'finished',
              finished_at: '2026-07-28T14:00:05Z',
              counts: { scanned: 40, assigned: 10, confirmed: 2, suggested: 3 },
            }
          : lists > 1
            ? pass
            : null;
        return reply({
          data: [rule(1, 'Rent')],
          stats: { total_count: 1, active_count: 1, needs_review_count: 2 },
          last_application: { latest, manual_running: !finished && lists > 1, rules_change_pending: false },
        });
      }
    };
    renderRulesPage();
    await act(async () => vi.advanceTimersByTime(10));
    fireEvent.click(screen.getByRole('button', { name: 'Run matching' }));
    await act(async () => vi.advanceTimersByTime(10));
    expect(screen.getByText('Applying rules…')).toBeTruthy();
    release();
    await act(async () => vi.advanceTimersByTime(10));
    expect(screen.getByText('Applying rules…')).toBeTruthy();
    const toasts = () =>
      useToast
        .getState()
        .toasts.filter((t) => t.key === 'matching-rules-pass')
        .map((t) => t.message);
    expect(toasts()).toEqual(['Applying your enabled rules to every open line.']);
    const before = lists;
    await act(async () => vi.advanceTimersByTime(3000));
    expect(lists).toBe(before + 1);
    finished = true;
    await act(async () => vi.advanceTimersByTime(3000));
    expect(toasts()).toEqual(['Rules applied. 12 matched · 3 suggested.']);
    const after = lists;
    await act(async () => vi.advanceTimersByTime(9000));
    expect(lists).toBe(after);
  } finally {
    vi.useRealTimers();
  }
});

test('deleting the last row on the page moves the focus to the row above; Undo brings the rule back', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list')
      return reply({ data: [rule(1, 'Rent'), rule(2, 'Salaries', { keywords: ['SAL'] })], stats: { total_count: 2, active_count: 2 } });
    if (call.op === 'rules_impact') return reply({ data: { changed: 0 } });
    if (call.op === 'rule_delete') return reply({ message: 'Rule deleted' });
    if (call.op === 'rule_restore') return reply({ data: rule(2, 'Salaries') });
    return reply({ data: [] });
  });
  renderRulesPage();
  const row = await screen.findByRole('row', { name: 'Salaries' });
  fireEvent.click(within(row).getByRole('button', { name: 'More actions for Salaries' }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete rule' }));
  const asked = await screen.findByRole('dialog', { name: 'Delete this rule?' });
  fireEvent.click(await within(asked).findByRole('button', { name: 'Delete' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Delete this rule?' })).toBeNull());
  await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('row', { name: 'Rent' })));
  const del = host.callsOf('banking_call').find((c) => (c.args!.call as { op: string }).op === 'rule_delete')!;
  expect(Object.fromEntries((del.args!.query as Array<[string, string]>) ?? [])).toEqual({ expected_updated_at: '2026-04-01T10:00:00Z' });
  const toast = useToast.getState().toasts.find((t) => t.key === 'matching-rules-undo-2')!;
  expect(toast.message).toBe('“Salaries” deleted.');
  toast.action!.run();
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('“Salaries” is back.'));
});

test('while a search waits for the whole order, the warnings still read the last whole order, not the narrowed list', async () => {
  const all = [
    rule(1, 'All credits', { keywords: [], match_all: true, direction: 'credit', ledger: { id: 52, name: 'Suspense' } }),
    rule(2, 'Rent and bills', { keywords: ['RENT'] }),
  ];
  let holdWhole = false;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') {
      if (query.term) return reply({ data: all.filter((r) => r.name.includes('Rent')), stats: { total_count: 2, active_count: 2 } });
      if (holdWhole) return new Promise(() => undefined);
      return reply({ data: all, stats: { total_count: 2, active_count: 2 } });
    }
    return reply({ data: [] });
  });
  renderRulesPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  await within(table).findByRole('row', { name: 'All credits' });
  holdWhole = true;
  fireEvent.change(screen.getByRole('textbox', { name: 'Search rules' }), { target: { value: 'Rent' } });
  await waitFor(() => expect(within(table).queryByRole('row', { name: 'All credits' })).toBeNull());
  const row = within(table).getByRole('row', { name: 'Rent and bills' });
  expect(within(row).getByText('Only money-out lines reach it — rule #1 takes the money-in ones first.')).toBeTruthy();
});

test('a failed load says why; Retry clears the error at once and reads the list again', async () => {
  let lists = 0;
  let answer: (v: unknown) => void = () => undefined;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') {
      lists += 1;
      if (lists === 1) return reply({ success: false, error: 'The rules are resting.' }, 422);
      return new Promise((done) => (answer = done));
    }
    return reply({ data: [] });
  });
  renderRulesPage();
  const failed = await screen.findByRole('alert');
  expect(failed.textContent).toContain('The rules are resting.');
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry' }));
  expect(screen.queryByText('The rules are resting.')).toBeNull();
  await waitFor(() => expect(lists).toBe(2));
  answer(reply({ data: [rule(1, 'Rent')], stats: { total_count: 1, active_count: 1 } }));
  expect(await screen.findByRole('row', { name: 'Rent' })).toBeTruthy();
});
