// The Matching Rules page's sheet for a rule read on its own, and the editor's ledger picker, through the page.
import { beforeEach, expect, test } from 'vitest';
import { fireEvent, screen, within } from '@testing-library/react';
import type { FakeHost } from '../../../testing/fakeHost';
import { renderRulesPage, reply, rule, rulesHost } from './rulesTestHost';

let host: FakeHost;
beforeEach(() => {
  host = rulesHost();
});

const renderPage = renderRulesPage;

test('a rule someone added since the list was read opens in the sheet from the tester; a failed read says so and Try again reads it again', async () => {
  const all = [rule(1, 'Office rent'), rule(2, 'Salaries', { keywords: ['SALARY'] })];
  let shows = 0;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    const query = Object.fromEntries((args!.query as Array<[string, string]> | undefined) ?? []);
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') {
      const data = query.term ? all.filter((r) => r.name.toLowerCase().includes(query.term.toLowerCase())) : all;
      return reply({ data, stats: { total_count: 2, active_count: 2 } });
    }
    if (call.op === 'rules_preview')
      return reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } });
    if (call.op === 'rule_test')
      return reply({
        data: {
          fits: true,
          taken_by: { id: 3, position: 1, name: 'Courier', untested: false },
          matches: [],
          matched_keywords: ['SALARY'],
          all_entries: false,
          failed: [],
        },
      });
    if (call.op === 'rule_show') {
      shows += 1;
      return shows === 1
        ? reply({ success: false, error: 'The rules are resting.' }, 503)
        : reply({ data: rule(3, 'Courier', { position: 1 }) });
    }
    return reply({ data: [] });
  });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Salaries' }));
  const sheet = await screen.findByRole('dialog', { name: 'Salaries' });
  fireEvent.change(within(sheet).getByRole('textbox', { name: 'Narration to test' }), { target: { value: 'NEFT SALARY APRIL' } });
  fireEvent.click(await within(sheet).findByRole('button', { name: 'rule #1 “Courier”' }, { timeout: 3000 }));
  const failed = within(await screen.findByRole('dialog', { name: 'Rule' })).getByRole('alert');
  expect(failed.textContent).toMatch(/This rule couldn.t be loaded/);
  expect(failed.textContent).toContain('It may have been deleted, or the connection dropped.');
  expect(shows).toBe(1);
  fireEvent.click(within(failed).getByRole('button', { name: 'Try again' }));
  const read = await screen.findByRole('dialog', { name: 'Courier' });
  expect(within(read).getByRole('heading', { name: 'Courier' })).toBeTruthy();
  expect(shows).toBe(2);
});

test("a new rule's ledger is made from the editor's ledger picker on the page: created, listed and chosen", async () => {
  const chart = [{ id: 9, name: 'Bank Charges', account_group: 'expense', account_type: 'operating_expenses', is_active: true }];
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') return reply({ data: [rule(1, 'Office rent')], stats: { total_count: 1, active_count: 1 } });
    if (call.op === 'ledgers_list') return reply({ data: chart });
    if (call.op === 'ledger_create') {
      const made = { id: 12, ...(args!.body as object), is_active: true };
      chart.push(made as (typeof chart)[number]);
      return reply({ data: made });
    }
    if (call.op === 'rules_preview')
      return reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } });
    return reply({ data: [] });
  });
  renderPage();
  await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(screen.getAllByRole('button', { name: 'New rule' })[0]);
  const editor = await screen.findByRole('dialog', { name: 'New matching rule' });
  fireEvent.click(await within(editor).findByRole('button', { name: 'Ledger: Select ledger' }));
  fireEvent.change(await screen.findByRole('searchbox', { name: 'Search ledger, code or parent' }), { target: { value: 'Courier' } });
  fireEvent.click(await screen.findByRole('button', { name: 'Create ledger "Courier"' }));
  const form = screen.getByRole('group', { name: 'New ledger' });
  fireEvent.click(within(form).getByRole('button', { name: 'Create ledger' }));
  await within(editor).findByRole('button', { name: 'Ledger: Courier' });
  const made = host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'ledger_create');
  expect(made.map((c) => c.args!.body)).toEqual([{ name: 'Courier', account_group: 'expense', account_type: 'operating_expenses' }]);
});

// The tester through the sheet. The last test leaves the service known to lack the tester for the
// rest of this file's run, as it would for the rest of the app's.
function answerTester(test: (id: number) => { status: number; body: unknown }) {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: unknown };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list')
      return reply({
        data: [rule(1, 'Office rent'), rule(2, 'Salaries', { keywords: ['SALARY'] })],
        stats: { total_count: 2, active_count: 2 },
      });
    if (call.op === 'rules_preview')
      return reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } });
    if (call.op === 'rule_test') {
      const path = String((args as { path?: unknown }).path ?? '');
      const id = Number(call.id ?? /\/(\d+)\/test/.exec(path)?.[1]);
      const r = test(id);
      return reply(r.body, r.status);
    }
    return reply({ data: [] });
  });
}
const tests = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'rule_test');

test('a rule deleted meanwhile: its tester says so with no Retry, and the next rule can still be tested', async () => {
  answerTester((id) =>
    id === 1
      ? { status: 404, body: { success: false, error: 'Rule not found' } }
      : { status: 200, body: { data: { fits: false, taken_by: null, matches: [], matched_keywords: [], all_entries: false, failed: [] } } },
  );
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Office rent' }));
  const first = await screen.findByRole('dialog', { name: 'Office rent' });
  fireEvent.change(within(first).getByRole('textbox', { name: 'Narration to test' }), { target: { value: 'NEFT RENT APRIL' } });
  const gone = await within(first).findByText('This rule was deleted. Someone deleted it while you were looking.', undefined, {
    timeout: 3000,
  });
  expect(gone).toBeTruthy();
  expect(within(first).queryByRole('button', { name: 'Retry' })).toBeNull();
  fireEvent.click(within(first).getByRole('button', { name: 'Next rule' }));
  const second = await screen.findByRole('dialog', { name: 'Salaries' });
  fireEvent.change(within(second).getByRole('textbox', { name: 'Narration to test' }), { target: { value: 'NEFT SALARY APRIL' } });
  expect(await within(second).findByText("Doesn't fit.", undefined, { timeout: 3000 })).toBeTruthy();
  expect(within(second).queryByText(/This rule was deleted/)).toBeNull();
});

test('a blank test narration sends nothing and clears the result', async () => {
  answerTester(() => ({
    status: 200,
    body: { data: { fits: false, taken_by: null, matches: [], matched_keywords: [], all_entries: false, failed: [] } },
  }));
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Office rent' }));
  const sheet = await screen.findByRole('dialog', { name: 'Office rent' });
  const box = within(sheet).getByRole('textbox', { name: 'Narration to test' });
  fireEvent.change(box, { target: { value: 'NEFT RENT APRIL' } });
  await within(sheet).findByRole('status', { name: 'Test result' }, { timeout: 3000 });
  fireEvent.change(box, { target: { value: '   ' } });
  expect(within(sheet).queryByRole('status', { name: 'Test result' })).toBeNull();
  fireEvent.change(box, { target: { value: 'RENT MAY' } });
  await within(sheet).findByRole('status', { name: 'Test result' }, { timeout: 3000 });
  expect(tests().map((c) => (c.args!.body as { narration: string }).narration)).toEqual(['NEFT RENT APRIL', 'RENT MAY']);
});

test('a service without the tester: after its first bare 404 every sheet says testing is not available, without asking again', async () => {
  answerTester(() => ({ status: 404, body: null }));
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Office rent' }));
  const first = await screen.findByRole('dialog', { name: 'Office rent' });
  fireEvent.change(within(first).getByRole('textbox', { name: 'Narration to test' }), { target: { value: 'NEFT RENT APRIL' } });
  expect(await within(first).findByText('Testing a narration is not available yet.', undefined, { timeout: 3000 })).toBeTruthy();
  expect(tests()).toHaveLength(1);
  fireEvent.click(within(first).getByRole('button', { name: 'Next rule' }));
  const second = await screen.findByRole('dialog', { name: 'Salaries' });
  expect(within(second).getByText('Testing a narration is not available yet.')).toBeTruthy();
  expect(within(second).queryByRole('textbox', { name: 'Narration to test' })).toBeNull();
  expect(tests()).toHaveLength(1);
});

test("a sheet opened straight after a reload names each sample line's account from the active accounts, or the rule's own one that is no longer active", async () => {
  const all = [rule(1, 'Office rent', { outcome: 'auto_post', bank_detail: { id: 8, bank_name: 'Axis', last4: '1111', archived: true } })];
  const line = (entry_id: number, bank_detail_id: number) => ({
    entry_id,
    transaction_date: '2026-07-28',
    bank_detail_id,
    direction: 'debit',
    amount: 500,
    description: 'RENT JULY',
    reference: null,
    matches: [],
    matched_keywords: ['RENT'],
  });
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list') return reply({ data: all, stats: { total_count: 1, active_count: 1 } });
    if (call.op === 'bank_accounts_list')
      return reply({
        data: [
          { id: 3, bank_name: 'HDFC Bank', account_name: 'Current', account_number: '50100012345678', archived_at: null },
          { id: 8, bank_name: 'Axis', account_name: 'Old', account_number: '9991111', archived_at: '2026-05-01T00:00:00Z' },
        ],
      });
    if (call.op === 'rules_preview')
      return reply({
        data: {
          would_act_count: 2,
          open_lines_count: 4,
          taken_by_earlier_rule_count: 0,
          fits_count: 2,
          sample_lines: [line(11, 3), line(12, 8)],
        },
      });
    return reply({ data: [] });
  });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  fireEvent.click(await within(table).findByRole('row', { name: 'Office rent' }));
  const sheet = await screen.findByRole('dialog', { name: 'Office rent' });
  // About 560 px wide, never more than 94% of the window.
  expect(sheet.style.getPropertyValue('--qx-drawer-w')).toBe('min(560px, 94vw)');
  expect(within(sheet).getByText('Auto-post').getAttribute('data-tone')).toBe('amber');
  const cards = within(await within(sheet).findByRole('list', { name: 'Lines it acts on' })).getAllByRole('listitem');
  await within(cards[0]).findByText('HDFC Bank ••5678');
  expect(within(cards[1]).getByText('Axis ••1111')).toBeTruthy();
});

test("a keyword's * is drawn apart, in the accent colour, in the table's When and the sheet's summary", async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'company_show') return reply({ app_preference: { app_currency: 'INR' } });
    if (call.op === 'rules_list')
      return reply({ data: [rule(1, 'Salary batches', { keywords: ['SAL*BATCH'] })], stats: { total_count: 1, active_count: 1 } });
    if (call.op === 'rules_preview')
      return reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } });
    return reply({ data: [] });
  });
  renderPage();
  const table = await screen.findByRole('table', { name: 'Matching rules' });
  const row = await within(table).findByRole('row', { name: 'Salary batches' });
  const pieces = (chip: Element) =>
    Array.from(chip.childNodes).map((n) => [n.textContent, (n as Element).getAttribute?.('data-star') === 'true']);
  const want = [
    ['SAL', false],
    ['*', true],
    ['BATCH', false],
  ];
  expect(pieces(row.querySelector('code')!)).toEqual(want);
  fireEvent.click(row);
  const summary = within(await screen.findByRole('dialog', { name: 'Salary batches' })).getByRole('region', { name: 'What it does' });
  expect(pieces(summary.querySelector('code')!)).toEqual(want);
});
