import { beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { RuleEditorDrawer } from './RuleEditor';
import { duplicateDraft } from './ruleSheet';
import type { MatchingRule } from '../core/ruleRecord';

let host: FakeHost;
let company = 70;
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
beforeEach(() => {
  host = installFakeHost();
  company += 1;
  setBankingUser({ company_id: company, company_seo: 'acme' });
  setBankingCompany(company);
  host.on('banking_call', (args) => {
    switch ((args!.call as { op: string }).op) {
      case 'ledgers_list':
        return reply({ data: [{ id: 9, name: ' bank fees and charges ', account_group: 'expense', account_type: 'operating_expenses' }] });
      case 'bank_accounts_list':
        return reply({ data: [] });
      default:
        return reply({ data: [] });
    }
  });
});

function open(props: Partial<Parameters<typeof RuleEditorDrawer>[0]> = {}) {
  const onClose = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <RuleEditorDrawer open rule={null} rules={[]} threshold={0.9} onClose={onClose} onSaved={() => undefined} {...props} />
    </QueryClientProvider>,
  );
  return onClose;
}

test('closing asks first only when something would be lost', async () => {
  const onClose = open();
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(onClose).toHaveBeenCalledTimes(1);
  fireEvent.change(screen.getByRole('textbox', { name: 'Keywords' }), { target: { value: 'RENT' } });
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  const ask = await screen.findByRole('dialog', { name: 'Discard changes?' });
  expect(within(ask).getByText('This new rule won’t be saved.')).toBeTruthy();
  fireEvent.click(within(ask).getByRole('button', { name: 'Keep editing' }));
  expect(onClose).toHaveBeenCalledTimes(1);
  expect((screen.getByRole('textbox', { name: 'Keywords' }) as HTMLInputElement).value).toBe('RENT');
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Discard' }));
  expect(onClose).toHaveBeenCalledTimes(2);
});

test('an example fills every field, its ledger found by name; replacing what was typed is asked first', async () => {
  open();
  // The ledgers are read first, so the example can find its ledger.
  await waitFor(() => expect(host.callsOf('banking_call').some((c) => (c.args!.call as { op: string }).op === 'ledgers_list')).toBe(true));
  await new Promise((r) => setTimeout(r, 0));
  fireEvent.click(screen.getByRole('button', { name: 'Bank charges' }));
  expect((screen.getByRole('textbox', { name: 'Rule name' }) as HTMLInputElement).value).toBe('Bank charges');
  expect(screen.getByRole('button', { name: 'Bank charges' }).getAttribute('aria-pressed')).toBe('true');
  expect(screen.getByText('chgs')).toBeTruthy();
  expect(screen.getByRole('button', { name: /^Ledger: .*bank fees and charges/i })).toBeTruthy();
  // Another example over an untouched example replaces it at once.
  fireEvent.click(screen.getByRole('button', { name: 'Refund from a vendor' }));
  expect((screen.getByRole('textbox', { name: 'Rule name' }) as HTMLInputElement).value).toBe('Refunds from vendors');
  // Once something is typed, it asks.
  fireEvent.change(screen.getByRole('textbox', { name: 'Rule name' }), { target: { value: 'Mine' } });
  fireEvent.click(screen.getByRole('button', { name: '✱ All debits → one ledger' }));
  const ask = screen.getByRole('alertdialog', { name: "Replace what you've filled in?" });
  expect(within(ask).getByText('“All debits → one ledger” fills in every field again.')).toBeTruthy();
  fireEvent.click(within(ask).getByRole('button', { name: 'Keep mine' }));
  expect((screen.getByRole('textbox', { name: 'Rule name' }) as HTMLInputElement).value).toBe('Mine');
});

test('without the update right the editor says why it cannot save; a paused rule says it will not run', () => {
  const paused = {
    id: 4,
    name: 'Rent',
    position: 1,
    enabled: false,
    outcome: 'auto_assign',
    keywords: ['RENT'],
    match_all: false,
    direction: null,
    bank_detail: null,
    amount_min: null,
    amount_max: null,
    min_ai_confidence: null,
    ledger: { id: 9, name: 'Rent' },
    updated_at: '2026-07-01T10:00:00Z',
  } as MatchingRule;
  open({ rule: paused, readOnly: true });
  expect(
    screen.getByText(/^You can try this rule and see what it would do, but saving it needs permission to update Banking\. Ask your/),
  ).toBeTruthy();
  expect(screen.getByText("This rule is paused. Changes are saved, but it won't run until you turn it on.")).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'Save changes' })).toBeNull();
  expect(screen.queryByRole('region', { name: 'Start from an example' })).toBeNull();
});

test('the editor is as wide as the window allows up to 1040 px, with the preview after the fields and before where the rule goes', async () => {
  host.on('banking_call', (args) =>
    (args!.call as { op: string }).op === 'rules_preview'
      ? reply({ data: { would_act_count: 0, open_lines_count: 0, taken_by_earlier_rule_count: 0, fits_count: 0, sample_lines: [] } })
      : reply({ data: [] }),
  );
  const other = { id: 4, name: 'Rent', position: 1, enabled: true, keywords: ['RENT'], outcome: 'suggest' } as unknown as MatchingRule;
  open({ position: 1, rules: [other] });
  const drawer = screen.getByRole('dialog', { name: 'New matching rule' });
  expect(drawer.style.getPropertyValue('--qx-drawer-w')).toBe('min(1040px, 100vw - 20px)');
  const name = screen.getByRole('textbox', { name: 'Rule name' });
  const preview = screen.getByRole('region', { name: 'Preview' });
  const where = await screen.findByRole('region', { name: 'Where it goes' });
  expect(name.compareDocumentPosition(preview) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  expect(preview.compareDocumentPosition(where) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
});

test('the rule’s ledger can be made from its picker: the new ledger is created, listed and chosen', async () => {
  const chart = [{ id: 9, name: 'Bank Charges', account_group: 'expense', account_type: 'operating_expenses', is_active: true }];
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'ledgers_list') return reply({ data: chart });
    if (op === 'ledger_create') {
      const made = { id: 12, ...(args!.body as object), is_active: true };
      chart.push(made as (typeof chart)[number]);
      return reply({ data: made });
    }
    if (op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    return reply({ data: [] });
  });
  open();
  fireEvent.click(await screen.findByRole('button', { name: 'Ledger: Select ledger' }));
  const search = await screen.findByRole('searchbox', { name: 'Search ledger, code or parent' });
  fireEvent.change(search, { target: { value: 'Courier' } });
  fireEvent.click(await screen.findByRole('button', { name: 'Create ledger "Courier"' }));
  const form = screen.getByRole('group', { name: 'New ledger' });
  expect((within(form).getByLabelText('Ledger name') as HTMLInputElement).value).toBe('Courier');
  const ops = () => host.callsOf('banking_call').map((c) => (c.args!.call as { op: string }).op);
  const reads = ops().filter((o) => o === 'ledgers_list').length;
  fireEvent.click(within(form).getByRole('button', { name: 'Create ledger' }));
  await screen.findByRole('button', { name: 'Ledger: Courier' });
  expect(ops().filter((o) => o === 'ledger_create')).toHaveLength(1);
  expect(host.callsOf('banking_call').find((c) => (c.args!.call as { op: string }).op === 'ledger_create')?.args?.body).toEqual({
    name: 'Courier',
    account_group: 'expense',
    account_type: 'operating_expenses',
  });
  // The list is read again, and keeps the new ledger.
  await waitFor(() => expect(ops().filter((o) => o === 'ledgers_list').length).toBeGreaterThan(reads));
  expect(screen.getByRole('button', { name: 'Ledger: Courier' })).toBeTruthy();
});

test('the keywords box enters on Tab and a paste, and keeps a refused keyword typed', () => {
  open();
  const box = () => screen.getByRole('textbox', { name: 'Keywords' }) as HTMLInputElement;
  box().focus();
  fireEvent.change(box(), { target: { value: 'RENT' } });
  // Tab enters what would enter something and keeps the focus in the box.
  expect(fireEvent.keyDown(box(), { key: 'Tab' })).toBe(false);
  expect(screen.getByRole('button', { name: 'Remove RENT' })).toBeTruthy();
  expect(box().value).toBe('');
  // A refused keyword stays typed and Tab moves on.
  fireEvent.change(box(), { target: { value: '**' } });
  expect(fireEvent.keyDown(box(), { key: 'Tab' })).toBe(true);
  expect(box().value).toBe('**');
  fireEvent.change(box(), { target: { value: '' } });
  // A pasted list, cut at semicolons and line breaks, enters each spelling once.
  const pasted = fireEvent.paste(box(), { clipboardData: { getData: () => 'Bescom;BESCOM\nbescom' } });
  expect(pasted).toBe(false);
  expect(screen.getAllByRole('button', { name: /^Remove / }).map((b) => b.getAttribute('aria-label'))).toEqual([
    'Remove RENT',
    'Remove Bescom',
  ]);
  expect(screen.getByText('“BESCOM” is already added.')).toBeTruthy();
  // Text without a separator pastes as usual.
  expect(fireEvent.paste(box(), { clipboardData: { getData: () => 'SAL' } })).toBe(true);
});

test('a lone * turns All entries on with the focus on its chip; Backspace there brings the keywords back', () => {
  open();
  const box = () => screen.getByRole('textbox', { name: 'Keywords' }) as HTMLInputElement;
  fireEvent.change(box(), { target: { value: 'RENT,' } });
  fireEvent.change(box(), { target: { value: '*,' } });
  expect(screen.getByText('* means every line, so All entries is on. Your keywords come back if you turn it off.')).toBeTruthy();
  expect(screen.queryByRole('textbox', { name: 'Keywords' })).toBeNull();
  const chip = document.activeElement as HTMLElement;
  expect(chip.textContent).toContain('✱ All entries');
  fireEvent.keyDown(chip, { key: 'Backspace' });
  expect(screen.getByRole('button', { name: 'Remove RENT' })).toBeTruthy();
  expect(document.activeElement).toBe(box());
  // A lone * pasted into the empty box does the same; the chip's × turns it off again.
  fireEvent.paste(box(), { clipboardData: { getData: () => '*' } });
  expect(screen.getByRole('button', { name: 'Turn off All entries' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Turn off All entries' }));
  expect(document.activeElement).toBe(box());
});

test('the All entries toggle enters what is typed first; moving to it does not, leaving the field does', () => {
  open();
  const box = () => screen.getByRole('textbox', { name: 'Keywords' }) as HTMLInputElement;
  const toggle = () => screen.getByRole('button', { name: '✱ All entries' });
  fireEvent.change(box(), { target: { value: 'SAL' } });
  fireEvent.blur(box(), { relatedTarget: toggle() });
  expect(box().value).toBe('SAL');
  fireEvent.click(toggle());
  fireEvent.click(screen.getByRole('button', { name: 'Turn off All entries' }));
  expect(screen.getByRole('button', { name: 'Remove SAL' })).toBeTruthy();
  expect(box().value).toBe('');
  fireEvent.change(box(), { target: { value: 'RENT' } });
  fireEvent.blur(box(), { relatedTarget: screen.getByRole('textbox', { name: 'Rule name' }) });
  expect(screen.getByRole('button', { name: 'Remove RENT' })).toBeTruthy();
});

test('the All entries tip opens on a tap and stays up 6 s after it', async () => {
  open();
  const toggle = screen.getByRole('button', { name: '✱ All entries' });
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    fireEvent.touchStart(toggle);
    await act(async () => vi.advanceTimersByTime(1));
    fireEvent.touchEnd(toggle);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(screen.getByRole('tooltip').textContent).toMatch(/^All entries books every open bank line/);
    await act(async () => vi.advanceTimersByTime(1500));
    // Gone once its closing fade has run.
    await act(async () => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  } finally {
    vi.useRealTimers();
  }
});

test('a rename alone is saved at once with only the name and the stamp; an edit that changes nothing closes without a call', async () => {
  const saved = {
    id: 4,
    name: 'Rent',
    position: 1,
    enabled: true,
    outcome: 'auto_assign',
    keywords: ['RENT'],
    match_all: false,
    direction: 'debit',
    bank_detail: null,
    amount_min: null,
    amount_max: 5000,
    min_ai_confidence: null,
    ledger: { id: 9, name: 'Rent' },
    updated_at: '2026-07-01T10:00:00Z',
  } as MatchingRule;
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'rule_update') return reply({ data: { ...saved, ...((args!.body as { rule: object }).rule ?? {}) } });
    return reply({ data: [] });
  });
  const onSaved = vi.fn();
  const onClose = open({ rule: saved, onSaved });
  const writes = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'rule_update');
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  expect(onClose).toHaveBeenCalledTimes(1);
  expect(writes()).toHaveLength(0);
  fireEvent.change(screen.getByRole('textbox', { name: 'Rule name' }), { target: { value: '  Office rent ' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  await waitFor(() => expect(onSaved).toHaveBeenCalled());
  expect(screen.queryByRole('dialog', { name: 'Save changes to this rule?' })).toBeNull();
  expect(writes().map((c) => c.args!.body)).toEqual([{ rule: { name: 'Office rent' }, expected_updated_at: '2026-07-01T10:00:00Z' }]);
});

test('Duplicate of an All entries rule starts the editor with All entries on and no keywords', () => {
  const all = {
    id: 4,
    name: 'All debits',
    position: 2,
    enabled: true,
    outcome: 'auto_assign',
    keywords: [],
    match_all: true,
    direction: 'debit',
    bank_detail: null,
    amount_min: null,
    amount_max: null,
    min_ai_confidence: null,
    ledger: { id: 9, name: 'Suspense' },
    updated_at: '2026-07-01T10:00:00Z',
  } as MatchingRule;
  open({ draft: duplicateDraft(all), title: 'Duplicate rule #2' });
  expect((screen.getByRole('textbox', { name: 'Rule name' }) as HTMLInputElement).value).toBe('Copy of All debits');
  expect(screen.getByRole('button', { name: 'Turn off All entries' })).toBeTruthy();
  expect(screen.queryByRole('button', { name: /^Remove / })).toBeNull();
  expect(screen.getByText('Not needed with All entries')).toBeTruthy();
});

test('typing quickly sends one preview per 500 ms pause, and the panel keeps the last answer meanwhile', async () => {
  host.on('banking_call', (args) =>
    (args!.call as { op: string }).op === 'rules_preview'
      ? reply({ data: { would_act_count: 2, open_lines_count: 9, taken_by_earlier_rule_count: 0, fits_count: 2, sample_lines: [] } })
      : reply({ data: [] }),
  );
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  open();
  const previews = () =>
    host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === 'rules_preview')
      .map((c) => (c.args!.body as { rule: { name?: string } }).rule.name);
  const name = screen.getByRole('textbox', { name: 'Rule name' });
  try {
    await act(async () => vi.advanceTimersByTime(500));
    expect(previews()).toHaveLength(1);
    for (const typed of ['R', 'Re', 'Ren', 'Rent']) {
      fireEvent.change(name, { target: { value: typed } });
      await act(async () => vi.advanceTimersByTime(200));
    }
    expect(previews()).toHaveLength(1);
    expect(screen.getByText('Would act on 2 of 9 open lines')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(300));
    expect(previews()).toEqual([undefined, 'Rent']);
  } finally {
    vi.useRealTimers();
  }
});

test('a new catch-all at #1 names the rules it would stop by their places in the saved list', async () => {
  const saved = (id: number, name: string, keywords: string[]) =>
    ({
      id,
      name,
      position: id,
      enabled: true,
      outcome: 'auto_assign',
      keywords,
      match_all: false,
      direction: 'debit',
      bank_detail: null,
      amount_min: null,
      amount_max: null,
      min_ai_confidence: null,
      ledger: { id: 9, name: 'Rent' },
      updated_at: '2026-07-01T10:00:00Z',
    }) as MatchingRule;
  open({
    draft: { keywords: ['*'], direction: 'debit', account_id: 9, account_name: 'Suspense' },
    position: 1,
    rules: [saved(1, 'Rent', ['RENT']), saved(2, 'Salaries', ['SAL'])],
  });
  const where = await screen.findByRole('region', { name: 'Where it goes' });
  expect(within(where).getByText('Goes in at #1, the top, so it is tried before the others.')).toBeTruthy();
  expect(within(where).getByText('This would stop #1, #2 from ever running.')).toBeTruthy();
});

test('without the host’s list the editor reads the order once itself; a known empty list puts a new rule at the top', async () => {
  host.on('banking_call', (args) =>
    (args!.call as { op: string }).op === 'rules_list' ? reply({ data: [], stats: { total_count: 0 } }) : reply({ data: [] }),
  );
  const lists = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'rules_list');
  open({ rules: undefined });
  const where = await screen.findByRole('region', { name: 'Where it goes' });
  expect(within(where).getByText('Goes in at #1, the top, so it is tried before the others.')).toBeTruthy();
  fireEvent.change(screen.getByRole('textbox', { name: 'Rule name' }), { target: { value: 'Rent' } });
  expect(lists()).toHaveLength(1);
});

test('a dry run that finds the edited rule deleted offers "Save as a new rule", which asks again to add it with the same body', async () => {
  const saved = {
    id: 4,
    name: 'Rent',
    position: 1,
    enabled: true,
    outcome: 'auto_assign',
    keywords: ['RENT'],
    match_all: false,
    direction: 'debit',
    bank_detail: null,
    amount_min: null,
    amount_max: null,
    min_ai_confidence: null,
    ledger: { id: 9, name: 'Rent' },
    updated_at: '2026-07-01T10:00:00Z',
  } as MatchingRule;
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    const change = (args!.body as { change?: { id?: number } } | null)?.change;
    if (op === 'rules_impact')
      return change?.id != null ? reply({ success: false, error: 'Rule not found' }, 404) : reply({ data: { changed: 0 } });
    if (op === 'rule_create') return reply({ data: { ...saved, id: 12, keywords: ['RENT', 'LEASE'] } });
    return reply({ data: [] });
  });
  const onSaved = vi.fn();
  const onClose = open({ rule: saved, rules: [saved], onSaved });
  fireEvent.change(screen.getByRole('textbox', { name: 'Keywords' }), { target: { value: 'LEASE' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  const asked = await screen.findByRole('dialog', { name: 'Save changes to this rule?' });
  expect(await within(asked).findByText('This rule was deleted')).toBeTruthy();
  fireEvent.click(within(asked).getByRole('button', { name: 'Save as a new rule' }));
  const again = await screen.findByRole('dialog', { name: 'Add this rule?' });
  fireEvent.click(await within(again).findByRole('button', { name: 'Add rule' }));
  await waitFor(() => expect(onSaved).toHaveBeenCalled());
  expect(onClose).not.toHaveBeenCalled();
  const create = host.callsOf('banking_call').find((c) => (c.args!.call as { op: string }).op === 'rule_create');
  expect((create!.args!.body as { rule: { keywords: string[]; name: string } }).rule).toMatchObject({
    name: 'Rent',
    keywords: ['RENT', 'LEASE'],
  });
  expect(onSaved.mock.calls[0][0]).toMatchObject({ created: true });
});

test('a save with errors puts the cursor in the first field to fix, in the order keywords, amounts, ledger', async () => {
  open();
  const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save rule' }));
  save();
  expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Keywords' }));
  expect(screen.getByText('2 things to fix')).toBeTruthy();
  fireEvent.change(screen.getByRole('textbox', { name: 'Keywords' }), { target: { value: 'RENT,' } });
  fireEvent.change(screen.getByRole('textbox', { name: 'Min amount' }), { target: { value: '50' } });
  fireEvent.change(screen.getByRole('textbox', { name: 'Max amount' }), { target: { value: '5' } });
  save();
  expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Min amount' }));
  fireEvent.change(screen.getByRole('textbox', { name: 'Max amount' }), { target: { value: '500' } });
  save();
  expect(document.activeElement).toBe(await screen.findByRole('button', { name: /^Ledger: / }));
});

test('an example whose ledger the books lack leaves the ledger empty, says so and moves the cursor to the picker', async () => {
  host.on('banking_call', () => reply({ data: [] }));
  open();
  fireEvent.click(screen.getByRole('button', { name: 'Bank charges' }));
  expect(screen.getByText('Pick the ledger these lines go to')).toBeTruthy();
  await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Ledger: Select ledger' })));
});

test('the bank account is picked from a search over the active accounts by bank or account number', async () => {
  host.on('banking_call', (args) =>
    (args!.call as { op: string }).op === 'bank_accounts_list'
      ? reply({
          data: [
            { id: 3, bank_name: 'HDFC Bank', account_name: 'Current', account_number: '50100012345678', archived_at: null },
            { id: 4, bank_name: 'Axis', account_name: 'Savings', account_number: '9990001111', archived_at: null },
          ],
        })
      : reply({ data: [] }),
  );
  open();
  const pick = screen.getByRole('combobox', { name: 'Bank account' });
  expect(pick.textContent).toContain('Any account');
  fireEvent.click(pick);
  const search = await screen.findByPlaceholderText('Search bank or account number');
  fireEvent.change(search, { target: { value: '0001234' } });
  const list = screen.getByRole('listbox', { name: 'Bank account' });
  expect(
    within(list)
      .getAllByRole('option')
      .map((o) => o.textContent),
  ).toEqual([expect.stringContaining('HDFC Bank ••5678')]);
  fireEvent.click(within(list).getByRole('option'));
  expect(screen.getByRole('combobox', { name: 'Bank account' }).textContent).toContain('HDFC Bank ••5678');
});

const savedRule = (id: number, name: string, over: Partial<MatchingRule> = {}) =>
  ({
    id,
    name,
    position: id,
    enabled: true,
    outcome: 'auto_assign',
    keywords: [name.toUpperCase()],
    match_all: false,
    direction: null,
    bank_detail: null,
    amount_min: null,
    amount_max: null,
    min_ai_confidence: null,
    ledger: { id: 9, name: 'Rent' },
    updated_at: '2026-07-01T10:00:00Z',
    ...over,
  }) as MatchingRule;

test('an edit that would stop a rule below is saved, then moved to the bottom; a refused move leaves the save standing and says why', async () => {
  const rent = savedRule(1, 'Rent');
  const sal = savedRule(2, 'Salaries');
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'rules_impact') return reply({ data: { changed: 0 } });
    if (op === 'rule_update') return reply({ data: { ...rent, keywords: [], match_all: true, updated_at: '2026-07-02T10:00:00Z' } });
    if (op === 'rule_move') return reply({ success: false, code: 'stale_rule', error: 'The order changed meanwhile.' }, 409);
    return reply({ data: [] });
  });
  const onSaved = vi.fn();
  open({ rule: rent, rules: [rent, sal], onSaved });
  fireEvent.click(screen.getByRole('button', { name: '✱ All entries' }));
  const where = screen.getByRole('region', { name: 'Where it goes' });
  expect(within(where).getByText('This would stop #2 from ever running.')).toBeTruthy();
  expect((within(where).getByRole('checkbox', { name: 'Move this rule to the bottom when saved' }) as HTMLInputElement).checked).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  const asked = await screen.findByRole('dialog', { name: 'Save changes to this rule?' });
  expect(asked.textContent).toContain('and move it to #2, the bottom.');
  fireEvent.click(await within(asked).findByRole('button', { name: 'Save changes' }));
  await waitFor(() => expect(onSaved).toHaveBeenCalled());
  const bodies = (op: string) =>
    host
      .callsOf('banking_call')
      .filter((c) => (c.args!.call as { op: string }).op === op)
      .map((c) => c.args!.body);
  expect(bodies('rule_update')).toEqual([{ rule: { keywords: [], match_all: true }, expected_updated_at: '2026-07-01T10:00:00Z' }]);
  expect(bodies('rule_move')).toEqual([{ position: 2, updated_at: '2026-07-02T10:00:00Z', from_position: 1 }]);
  expect(onSaved.mock.calls[0][0]).toMatchObject({ created: false, movedFrom: null, moveError: 'The order changed meanwhile.' });
});

test('saving over someone else’s change shows the conflict; Save mine asks again and writes without the stamp', async () => {
  const rent = savedRule(1, 'Rent');
  const theirs = { ...rent, name: 'Their rent', updated_at: '2026-07-03T10:00:00Z' };
  let updates = 0;
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'rules_impact') return reply({ data: { changed: 0 } });
    if (op === 'rule_update') {
      updates += 1;
      return updates === 1
        ? reply({ success: false, code: 'stale_rule', error: 'Asha changed this rule.', data: theirs }, 409)
        : reply({ data: { ...theirs, keywords: ['RENT', 'LEASE'] } });
    }
    return reply({ data: [] });
  });
  const onSaved = vi.fn();
  open({ rule: rent, rules: [rent], onSaved });
  fireEvent.change(screen.getByRole('textbox', { name: 'Keywords' }), { target: { value: 'LEASE' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  fireEvent.click(
    await within(await screen.findByRole('dialog', { name: 'Save changes to this rule?' })).findByRole('button', { name: 'Save changes' }),
  );
  const conflict = await screen.findByRole('alert', { name: 'Conflict' });
  expect(conflict.textContent).toContain('Asha changed this rule. Save mine replaces their version; Load theirs drops your changes.');
  fireEvent.click(within(conflict).getByRole('button', { name: 'Save mine' }));
  fireEvent.click(
    await within(await screen.findByRole('dialog', { name: 'Save changes to this rule?' })).findByRole('button', { name: 'Save changes' }),
  );
  await waitFor(() => expect(onSaved).toHaveBeenCalled());
  const last = host
    .callsOf('banking_call')
    .filter((c) => (c.args!.call as { op: string }).op === 'rule_update')
    .map((c) => c.args!.body as Record<string, unknown>)[1];
  expect(last).not.toHaveProperty('expected_updated_at');
  // Worked out against their version: their name goes back to mine, and the keyword added.
  expect(last.rule).toEqual({ name: 'Rent', keywords: ['RENT', 'LEASE'] });
});

test('a rule that posts by itself is added only with the consent ticked, cleared on reopening; a service without the dry run still lets it through', async () => {
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'rules_impact') return reply(null, 404);
    if (op === 'rule_create') return reply({ data: savedRule(7, 'Fees', { outcome: 'auto_post' }) });
    return reply({ data: [] });
  });
  const onSaved = vi.fn();
  open({
    draft: { name: 'Fees', outcome: 'auto_post', keywords: ['FEE'], account_id: 9, account_name: 'Bank Fees' },
    position: 1,
    onSaved,
  });
  const ask = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Save rule' }));
    return screen.findByRole('dialog', { name: 'Add this rule?' });
  };
  let asked = await ask();
  const add = () => within(asked).getByRole('button', { name: 'Add rule' }) as HTMLButtonElement;
  const box = () =>
    within(asked).getByRole('checkbox', { name: 'I understand these entries are posted without review.' }) as HTMLInputElement;
  await waitFor(() => expect(box().disabled).toBe(false));
  expect(within(asked).getByText('Posts to your books straight away')).toBeTruthy();
  expect(within(asked).queryByText('What happens to lines')).toBeNull();
  expect(add().disabled).toBe(true);
  fireEvent.click(box());
  expect(add().disabled).toBe(false);
  fireEvent.click(within(asked).getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Add this rule?' })).toBeNull());
  asked = await ask();
  await waitFor(() => expect(box().disabled).toBe(false));
  expect(box().checked).toBe(false);
  fireEvent.click(box());
  fireEvent.click(add());
  await waitFor(() => expect(onSaved).toHaveBeenCalled());
  const create = host.callsOf('banking_call').find((c) => (c.args!.call as { op: string }).op === 'rule_create')!.args!.body as Record<
    string,
    Record<string, unknown>
  >;
  expect([create.confirm_auto_post, create.rule.confirm_auto_post, create.position, create.rule.position]).toEqual([true, true, 1, 1]);
});

test('while a save runs the drawer stays open and its host is told; the host hears it end before the saved rule, and after a refusal', async () => {
  const rent = savedRule(1, 'Rent');
  let answer: (r: unknown) => void = () => undefined;
  host.on('banking_call', (args) => {
    const op = (args!.call as { op: string }).op;
    if (op === 'rule_update') return new Promise((r) => (answer = r));
    return reply({ data: [] });
  });
  const heard: string[] = [];
  const onSaved = vi.fn(() => heard.push('saved'));
  const onClose = open({ rule: rent, rules: [rent], onSaved, onSavingChange: (s: boolean) => heard.push(s ? 'saving' : 'done') });
  const name = () => screen.getByRole('textbox', { name: 'Rule name' });
  fireEvent.change(name(), { target: { value: 'Office rent' } });
  // A rename is written at once, without the change dialog.
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  await waitFor(() => expect(heard).toEqual(['saving']));
  fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(onClose).not.toHaveBeenCalled();
  expect(screen.queryByRole('dialog', { name: 'Discard changes?' })).toBeNull();
  await act(async () => answer(reply({ data: { ...rent, name: 'Office rent', updated_at: '2026-07-02T10:00:00Z' } })));
  await waitFor(() => expect(heard).toEqual(['saving', 'done', 'saved']));
  // A refused save ends too, and the form keeps what was typed.
  fireEvent.change(name(), { target: { value: 'Rent of the office' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  await waitFor(() => expect(heard).toHaveLength(4));
  await act(async () => answer(reply({ success: false, error: 'The service is busy.' }, 500)));
  await waitFor(() => expect(heard).toEqual(['saving', 'done', 'saved', 'saving', 'done']));
  expect((name() as HTMLInputElement).value).toBe('Rent of the office');
});
