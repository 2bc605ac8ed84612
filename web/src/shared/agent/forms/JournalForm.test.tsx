import { beforeEach, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import type { DraftFormProps } from './formKit';
import { JournalForm } from './JournalForm';

let host: FakeHost;
const CHART = [
  { id: 11, name: 'Office Expenses', account_type: 'operating_expenses', parent_id: null },
  { id: 22, name: 'HDFC Card Dues', account_type: 'other_current_liability', parent_id: null },
  { id: 33, name: 'Accounts Receivable', account_type: 'accounts_receivable', parent_id: null },
];
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Acme' } });
  host.on('accounts_list', { reply: { data: CHART, total_count: CHART.length } });
  host.on('agent_ref_vendors', { reply: { data: [{ id: 5, name: 'Paper House', gst_number: '27AAPFU0939F1ZV' }] } });
  host.on('agent_ref_clients', { reply: { data: [] } });
});

type LineCall = [string, ...unknown[]];
const show = (
  doc: Record<string, unknown>,
  changes: Array<Record<string, unknown>> = [],
  lineCalls: LineCall[] = [],
  hints: DraftFormProps['hints'] = null,
) => {
  const props = formProps('journal_entry', { status: 'posted', ...doc }, changes) as unknown as DraftFormProps;
  props.hints = hints;
  props.lines = {
    add: (l) => {
      lineCalls.push(['add', l]);
      return 'new-line';
    },
    update: (id, patch) => void lineCalls.push(['update', id, patch]),
    remove: (id) => void lineCalls.push(['remove', id]),
    reorder: () => undefined,
  } as DraftFormProps['lines'];
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <JournalForm {...props} />
    </QueryClientProvider>,
  );
};

const entry = (debit: number, credit: number, creditLedger = 22) => ({
  journal_date: '2026-03-04',
  line_items: [
    { line_id: 'a', account_id: 11, debit_amount: debit, credit_amount: null },
    { line_id: 'b', account_id: creditLedger, credit_amount: credit, debit_amount: null },
  ],
});

it('reads the voucher: its band, the Dr and Cr lines, and whether they agree', async () => {
  const cases = [
    { doc: entry(100, 100), say: ['Journal voucher · Draft', 'Balanced', 'Debits and credits agree', 'Numbered on approval', 'To'] },
    { doc: entry(150, 100), say: ['Out by ₹50.00', 'Debits and credits must match. Debits are ₹50.00 more.'] },
    { doc: entry(100, 130), say: ['Debits and credits must match. Credits are ₹30.00 more.'] },
  ];
  for (const c of cases) {
    const view = show(c.doc);
    await screen.findByText('Office Expenses');
    for (const words of c.say) expect(screen.getAllByText(words).length, words).toBeGreaterThan(0);
    view.unmount();
  }
});

it('"Paid by card?" makes the credited liability a card account and the entry a Payment', async () => {
  const changes: Array<Record<string, unknown>> = [];
  const lineCalls: LineCall[] = [];
  host.on('agent_card_ledger', { reply: { id: 44, name: 'HDFC Card', account_type: 'credit_card' } });
  show(entry(100, 100), changes, lineCalls);
  fireEvent.click(await screen.findByRole('button', { name: 'Paid by card?' }));
  const dialog = await screen.findByRole('dialog', { name: 'Which ledger is the credit card?' });
  within(dialog).getByText('HDFC Card Dues becomes a Credit Card account in Quorvane, and this entry becomes a Payment voucher.');
  within(dialog).getByText(/A Payment voucher needs a bank, cash or card account on the credit side/);
  const name = within(dialog).getByLabelText('Card name');
  fireEvent.change(name, { target: { value: '  ' } });
  within(dialog).getByText('Enter the name of the card.');
  fireEvent.change(name, { target: { value: ' HDFC Card ' } });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Make it a card account' }));
  await waitFor(() => expect(changes).toContainEqual({ voucher_type: 'Payment' }));
  expect(host.callsOf('agent_card_ledger')[0].args).toEqual({ companyId: 1, accountId: 22, name: null, cardName: 'HDFC Card' });
  expect(lineCalls).toContainEqual([
    'update',
    'b',
    expect.objectContaining({ account_id: 44, account_name: 'HDFC Card', new_account_name: null }),
  ]);
});

it('offers no card for an entry that credits no liability, and says why a vendor cannot be picked without Accounts Payable', async () => {
  const lineCalls: LineCall[] = [];
  show(entry(100, 100, 33), [], lineCalls);
  fireEvent.click(await screen.findByRole('button', { name: 'Office Expenses' }));
  expect(screen.queryByRole('button', { name: 'Paid by card?' })).toBeNull();
  fireEvent.click(await screen.findByRole('option', { name: /Paper House/ }));
  await screen.findByText(
    "Your chart of accounts has no Accounts Payable ledger, which a vendor's balance is kept in. Add one, then choose this vendor again.",
  );
  expect(lineCalls).toEqual([]);
});

it("offers Tally's own ledgers a journal may create, and a pick proposes the ledger with its group's type", async () => {
  host.on('tally_link_status', { reply: { tally_reachable: true, tally_running: true, gate: 'matched', open_company: 'Acme' } });
  host.on('tally_ledgers', {
    reply: [
      { name: 'Rent', group: 'Indirect Expenses', recommended: false },
      { name: 'HDFC Bank', group: 'Bank Accounts', recommended: false },
      { name: 'Office Expenses', group: 'Indirect Expenses', recommended: false },
      { name: 'Odd One', group: 'My Own Group', recommended: false },
    ],
  });
  const lineCalls: LineCall[] = [];
  show(entry(100, 100), [], lineCalls);
  fireEvent.click(await screen.findByRole('button', { name: 'Office Expenses' }));
  const rent = await screen.findByRole('option', { name: /^Rent/ });
  for (const name of [/^HDFC Bank/, /^Odd One/]) expect(screen.queryByRole('option', { name })).toBeNull();
  expect(screen.getAllByRole('option', { name: /^Office Expenses/ })).toHaveLength(1);
  fireEvent.click(rent);
  expect(lineCalls).toEqual([
    [
      'update',
      'a',
      expect.objectContaining({
        account_id: null,
        new_account_name: 'Rent',
        new_account_type: 'operating_expenses',
        new_account_code: null,
      }),
    ],
  ]);
});

const line = (id: string, account: number, debit: number | null, credit: number | null, more: Record<string, unknown> = {}) => ({
  line_id: id,
  account_id: account,
  debit_amount: debit,
  credit_amount: credit,
  ...more,
});

it('draws a Payment, Receipt or Contra that allows it in single entry mode, and every other entry as Dr and Cr by section', async () => {
  const cases: Array<{ why: string; type: string; lines: unknown[]; account?: string; amounts?: string[]; sections?: string[] }> = [
    {
      why: 'a payment: the credited account on top, the rest with their amounts',
      type: 'Payment',
      lines: [line('a', 11, 100, null), line('b', 22, null, 100)],
      account: 'HDFC Card Dues',
      amounts: ['₹100.00', '₹100.00'],
    },
    {
      why: 'a receipt: the debited account on top',
      type: 'Receipt',
      lines: [line('a', 11, 250, null), line('b', 22, null, 150), line('c', 33, null, 100)],
      account: 'Office Expenses',
      amounts: ['₹150.00', '₹100.00', '₹250.00'],
    },
    {
      why: 'a payment that also credits TDS',
      type: 'Payment',
      lines: [line('a', 11, 100, null), line('b', 22, null, 90), line('c', 33, null, 10)],
      sections: ['Debits', 'Credits'],
    },
    {
      why: 'a line with no amount yet',
      type: 'Contra',
      lines: [line('a', 11, 100, null), line('b', 22, null, 100), line('c', 33, null, null)],
      sections: ['Debits', 'Credits', 'No amount yet'],
    },
    { why: 'a journal', type: 'Journal', lines: [line('a', 11, 100, null), line('b', 22, null, 100)], sections: ['Debits', 'Credits'] },
  ];
  for (const c of cases) {
    const view = show({ journal_date: '2026-03-04', voucher_type: c.type, line_items: c.lines });
    await screen.findAllByText('Office Expenses');
    const table = screen.getByRole('table', { name: 'Journal lines' });
    if (c.account) {
      expect(within(screen.getByRole('group', { name: 'Account' })).getByRole('button').textContent, c.why).toBe(c.account);
      expect(
        within(table)
          .getAllByRole('columnheader')
          .map((h) => h.textContent),
        c.why,
      ).toEqual(['Particulars', 'Amount']);
      expect(
        within(table)
          .getAllByRole('cell')
          .filter((td) => td.textContent?.startsWith('₹'))
          .map((td) => td.textContent),
        c.why,
      ).toEqual(c.amounts);
    } else {
      expect(screen.queryByRole('group', { name: 'Account' }), c.why).toBeNull();
      expect(
        within(table)
          .getAllByRole('rowgroup')
          .map((g) => g.getAttribute('aria-label'))
          .filter(Boolean),
        c.why,
      ).toEqual(c.sections);
    }
    view.unmount();
  }
});

it('tags a line’s party, new or on file, and the edit view removes it; the narration reads until it is edited', async () => {
  const lineCalls: LineCall[] = [];
  const changes: Array<Record<string, unknown>> = [];
  show(
    {
      journal_date: '2026-03-04',
      notes: null,
      line_items: [
        line('a', 11, 100, null, { vendor_id: 5, vendor_name: 'Paper House' }),
        line('b', 22, null, 100, { new_client_name: 'Mehta Fabrics' }),
      ],
    },
    changes,
    lineCalls,
  );
  await screen.findByText('Vendor: Paper House');
  screen.getByText('Client: Mehta Fabrics (new)');
  expect(screen.queryByRole('button', { name: /Remove the party/ })).toBeNull();
  expect(screen.getByText('None')).toBeTruthy();
  expect(screen.queryByLabelText('Narration')).toBeNull();

  fireEvent.click(screen.getByRole('button', { name: 'Edit lines' }));
  fireEvent.click(screen.getByRole('button', { name: 'Remove the party of line 2' }));
  expect(lineCalls).toEqual([
    [
      'update',
      'b',
      {
        client_id: null,
        vendor_id: null,
        new_client_name: null,
        new_vendor_name: null,
        new_party_draft: null,
        client_name: null,
        vendor_name: null,
      },
    ],
  ]);
  fireEvent.change(screen.getByLabelText('Narration'), { target: { value: 'Paid by NEFT' } });
  expect(changes).toContainEqual({ notes: 'Paid by NEFT' });
});

it('a proposed ledger the company already has reads as on file, and the line’s ledger leads the list when the chart lacks it', async () => {
  const hints = {
    new_ledgers: [{ name: 'Staff  Welfare', kind: null, possible_duplicate: true }],
    new_parties: [],
  } as unknown as DraftFormProps['hints'];
  show(
    {
      journal_date: '2026-03-04',
      line_items: [
        line('a', 0, 100, null, { account_id: null, new_account_name: 'staff welfare', new_account_type: 'operating_expenses' }),
        line('b', 99, null, 100, { account_name: 'Old Loan Account' }),
      ],
    },
    [],
    [],
    hints,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'staff welfare' }));
  expect(screen.queryByText(/New ledger/)).toBeNull();
  expect(screen.queryByText(/new ledger/)).toBeNull();
  const proposed = await screen.findByRole('option', { name: /^staff welfare/ });
  expect(proposed.textContent).toContain('On file');
  cleanup();

  show({
    journal_date: '2026-03-04',
    line_items: [line('a', 11, 100, null), line('b', 99, null, 100, { account_name: 'Old Loan Account' })],
  });
  fireEvent.click(await screen.findByRole('button', { name: 'Old Loan Account' }));
  await screen.findByRole('option', { name: /^Office Expenses/ });
  expect(screen.getAllByRole('option')[0].textContent).toContain('Old Loan Account');
});

it('Currency is a choice among the currencies a client is invoiced in, shown in capitals', async () => {
  const cases = [
    { doc: entry(100, 100), shows: 'INR', pick: 'USD', sent: { currency: 'usd' } },
    { doc: { ...entry(100, 100), currency: 'GBP' }, shows: 'GBP', pick: 'AED', sent: { currency: 'aed' } },
  ];
  for (const c of cases) {
    const changes: Array<Record<string, unknown>> = [];
    const view = show(c.doc, changes);
    const field = await screen.findByRole('combobox', { name: 'Currency' });
    expect(field.textContent).toContain(c.shows);
    fireEvent.click(field);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['INR', 'USD', 'GBP', 'AED', 'SAR']);
    fireEvent.click(screen.getByRole('option', { name: c.pick }));
    expect(changes).toContainEqual(c.sent);
    view.unmount();
  }
});

it('reads the chart page by page to its count; a company switch between pages leaves the lists empty', async () => {
  const ledgers = Array.from({ length: 250 }, (_, i) => ({
    id: 100 + i,
    name: `Ledger no ${i}`,
    account_type: 'operating_expenses',
    parent_id: null,
  }));
  const pages = (args: Record<string, unknown> | undefined) => {
    const page = Number(args?.page);
    const per = Number(args?.perPage);
    return { data: ledgers.slice((page - 1) * per, page * per), total_count: ledgers.length };
  };
  host.on('accounts_list', pages);
  const view = show(entry(100, 100, 349));
  expect(await screen.findByRole('button', { name: 'Ledger no 249' })).toBeTruthy();
  expect(host.callsOf('accounts_list').map((c) => c.args)).toEqual([
    { page: 1, perPage: 200 },
    { page: 2, perPage: 200 },
  ]);
  view.unmount();
  // Another company becomes the active one after the first page: nothing of it is kept.
  host.on(
    'tally_active_company',
    { reply: { id: 1, name: 'Acme' } },
    { reply: { id: 1, name: 'Acme' } },
    { reply: { id: 2, name: 'Other' } },
  );
  show(entry(100, 100, 349));
  await waitFor(() => expect(host.callsOf('tally_active_company').length).toBeGreaterThanOrEqual(5));
  expect(screen.getByRole('button', { name: 'Ledger 349' })).toBeTruthy();
  expect(screen.queryByText('Ledger no 249')).toBeNull();
});

it('a chart pick parks the proposed ledger and "Use proposed" brings it back; a debit entered clears the credit', async () => {
  const lineCalls: LineCall[] = [];
  const proposal = { new_account_name: 'Courier Charges', new_account_type: 'operating_expenses', new_account_code: 'CC-1' };
  show(
    {
      journal_date: '2026-03-04',
      line_items: [
        { line_id: 'a', account_id: null, debit_amount: 100, credit_amount: null, ...proposal },
        { line_id: 'b', account_id: 22, credit_amount: 100, debit_amount: null },
      ],
    },
    [],
    lineCalls,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Courier Charges' }));
  fireEvent.click(await screen.findByRole('option', { name: /^Office Expenses/ }));
  expect(lineCalls.at(-1)).toEqual([
    'update',
    'a',
    expect.objectContaining({
      account_id: 11,
      new_account_name: null,
      new_account_code: null,
      suggested_account: { name: 'Courier Charges', account_type: 'operating_expenses', code: 'CC-1' },
    }),
  ]);
  cleanup();
  show(
    {
      journal_date: '2026-03-04',
      line_items: [
        {
          line_id: 'a',
          account_id: 11,
          debit_amount: 100,
          credit_amount: null,
          suggested_account: { name: 'Courier Charges', account_type: 'operating_expenses', code: 'CC-1' },
        },
        { line_id: 'b', account_id: 22, credit_amount: 100, debit_amount: null },
      ],
    },
    [],
    lineCalls,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Office Expenses' }));
  fireEvent.click(await screen.findByRole('option', { name: /^Use proposed: Courier Charges/ }));
  expect(lineCalls.at(-1)).toEqual([
    'update',
    'a',
    expect.objectContaining({
      account_id: null,
      new_account_name: 'Courier Charges',
      new_account_type: 'operating_expenses',
      new_account_code: 'CC-1',
      suggested_account: null,
    }),
  ]);
  fireEvent.click(screen.getByRole('button', { name: 'Edit lines' }));
  fireEvent.change(screen.getByLabelText('Line 2 debit'), { target: { value: '40' } });
  expect(lineCalls.at(-1)).toEqual(['update', 'b', { debit_amount: 40, credit_amount: null }]);
});

it('a money cell being typed in takes an amount that arrives from elsewhere', async () => {
  const lineCalls: LineCall[] = [];
  const doc = (debit: number) => ({ status: 'posted', ...entry(debit, 100) });
  const props = formProps('journal_entry', doc(100)) as unknown as DraftFormProps;
  props.lines = {
    add: () => 'x',
    update: (id, patch) => void lineCalls.push(['update', id, patch]),
    remove: () => undefined,
    reorder: () => undefined,
  } as DraftFormProps['lines'];
  const qc = new QueryClient();
  const view = render(
    <QueryClientProvider client={qc}>
      <JournalForm {...props} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole('button', { name: 'Edit lines' }));
  const cell = screen.getByLabelText('Line 1 debit') as HTMLInputElement;
  fireEvent.focus(cell);
  fireEvent.change(cell, { target: { value: '12.' } });
  expect(lineCalls.at(-1)).toEqual(['update', 'a', { debit_amount: 12 }]);
  // The draft now holds 12, and then a rebase brings 75 while the cell still has the focus.
  for (const debit of [12, 75]) {
    const next = { ...props, document: doc(debit), saved: doc(debit) };
    view.rerender(
      <QueryClientProvider client={qc}>
        <JournalForm {...next} />
      </QueryClientProvider>,
    );
    expect((screen.getByLabelText('Line 1 debit') as HTMLInputElement).value, String(debit)).toBe(debit === 12 ? '12.' : '75');
  }
});

it('a type other than Journal is not said to be only a Journal, and is offered no card', async () => {
  for (const c of [
    { doc: { voucher_type: 'Payment', voucher_types_allowed: ['Payment'] }, journal: false },
    { doc: { voucher_type: 'Payment' }, journal: false },
    { doc: { voucher_types_allowed: ['Journal'] }, journal: true },
  ]) {
    const view = show({ ...entry(100, 100), ...c.doc });
    await screen.findByText('Office Expenses');
    const what = JSON.stringify(c.doc);
    expect(screen.queryByTitle('No bank or cash ledger is on this entry, so it can only be a Journal') !== null, what).toBe(c.journal);
    expect(screen.queryByRole('button', { name: 'Paid by card?' }) !== null, what).toBe(c.journal);
    view.unmount();
  }
});
