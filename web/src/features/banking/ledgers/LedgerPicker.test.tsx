import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { setBankingCompany } from '../core/bankingClient';
import { setBankingUser } from '../core/bankingStore';
import { fetchAssignableLedgers } from '../core/bankingApi';
import { LedgerPicker, type PickedParty } from './LedgerPicker';
import { ResolvePanel, BulkWorkflowDrawer } from '../reconciliation';
import { ToastContainer } from '../../../shared/ui/feedback';
import { partyEmptyText, partyRowsOf, sortLedgers } from './ledgerPicker';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

let host: FakeHost;
let company = 40;
beforeEach(() => {
  host = installFakeHost();
  // A fresh company each time, so the shared ledger list of one test is not another's.
  company += 1;
  setBankingUser({ company_id: company, company_seo: 'acme' });
  setBankingCompany(company);
});

type Call = { op: string };
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const ops = () => host.callsOf('banking_call').map((c) => (c.args!.call as Call).op);
const CHART = [
  { id: 1, name: 'Bank Charges', code: 'EX-9', account_group: 'expense', account_type: 'operating_expenses', children: [] },
  { id: 2, name: 'Capital', account_group: 'equity', account_type: 'owner_capital' },
  {
    id: 3,
    name: 'Current Assets',
    account_group: 'asset',
    account_type: 'other_current_asset',
    children: [{ id: 4, name: 'HDFC Current', account_group: 'asset', account_type: 'bank' }],
  },
  { id: 5, name: 'Debtors', account_group: 'asset', account_type: 'accounts_receivable' },
  { id: 6, name: 'Consulting Income', account_group: 'income', account_type: 'income_type' },
];

function Harness({ party, onPick }: { party?: boolean; onPick?: (p: PickedParty) => void }) {
  const [value, setValue] = useState<number | null>(null);
  const [picked, setPicked] = useState<PickedParty | null>(null);
  return (
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <LedgerPicker
        ariaLabel="Ledger"
        value={value}
        onChange={(l) => setValue(l?.id ?? null)}
        leaveOut={4}
        party={
          party
            ? {
                kinds: ['vendor'],
                chosen: picked,
                onPick: (p) => {
                  setPicked(p);
                  onPick?.(p);
                },
              }
            : undefined
        }
      />
    </QueryClientProvider>
  );
}

test('the ledgers in group order, less the bank’s own and the receivables; a new ledger is made inline and chosen', async () => {
  let created: unknown = null;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    const courier = { id: 9, name: 'Courier', account_group: 'expense', account_type: 'operating_expenses' };
    if (call.op === 'ledgers_list') return reply({ data: created ? [...CHART, courier] : CHART });
    if (call.op === 'ledger_create') {
      created = args!.body;
      return reply({ data: courier });
    }
    return reply({ full_access: true, permissions: [] });
  });
  render(<Harness />);
  fireEvent.click(screen.getByRole('button', { name: 'Ledger: Select ledger' }));
  const list = await screen.findByRole('listbox', { name: 'Ledgers' });
  await waitFor(() =>
    expect(
      within(list)
        .getAllByRole('option')
        .map((o) => o.querySelector('span')?.firstChild?.textContent),
    ).toEqual(['Bank Charges', 'Consulting Income', 'Current Assets', 'Capital']),
  );
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search ledger, code or parent' }), { target: { value: 'Courier' } });
  fireEvent.click(screen.getByRole('button', { name: 'Create ledger "Courier"' }));
  const form = screen.getByRole('group', { name: 'New ledger' });
  expect((within(form).getByRole('combobox', { name: 'Under group' }) as HTMLSelectElement).value).toBe('Indirect Expenses');
  fireEvent.change(within(form).getByLabelText('Ledger name'), { target: { value: '  ' } });
  fireEvent.click(within(form).getByRole('button', { name: 'Create ledger' }));
  expect(within(form).getByRole('alert').textContent).toBe('Name the ledger.');
  fireEvent.change(within(form).getByLabelText('Ledger name'), { target: { value: ' Courier ' } });
  fireEvent.keyDown(within(form).getByLabelText('Ledger name'), { key: 'Enter' });
  await screen.findByRole('button', { name: 'Ledger: Courier' });
  expect(created).toEqual({ name: 'Courier', account_group: 'expense', account_type: 'operating_expenses' });
  // The shared list is forgotten, so the next picker asks again.
  await fetchAssignableLedgers();
  expect(ops().filter((o) => o === 'ledgers_list')).toHaveLength(2);
});

test('no Create ledger while the ledgers load; a failed read offers Retry, which asks again', async () => {
  let release: (v: unknown) => void = () => undefined;
  let first = true;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op !== 'ledgers_list') return reply({ full_access: true, permissions: [] });
    if (first) {
      first = false;
      return new Promise((ok) => (release = ok));
    }
    return reply({ data: CHART });
  });
  render(<Harness />);
  fireEvent.click(screen.getByRole('button', { name: 'Ledger: Select ledger' }));
  await screen.findByText('Loading ledgers…');
  expect(screen.queryByRole('button', { name: /Create ledger/ })).toBeNull();
  release(reply({ error: 'The chart is resting.' }, 422));
  const retry = await screen.findByRole('button', { name: 'Retry loading the ledgers' });
  expect(screen.queryByRole('button', { name: /Create ledger/ })).toBeNull();
  fireEvent.click(retry);
  await waitFor(() => expect(screen.queryByRole('button', { name: 'Retry loading the ledgers' })).toBeNull());
  expect(ops().filter((o) => o === 'ledgers_list')).toHaveLength(2);
});

test('booking to a supplier on account: the party list inside the dropdown, and the chosen party shown', async () => {
  host.on('banking_call', (args) =>
    (args!.call as Call).op === 'ledgers_list' ? reply({ data: CHART }) : reply({ full_access: true, permissions: [] }),
  );
  host.on('agent_ref_vendors', () => ({
    data: [
      { id: 7, name: ' Mehta Traders ', gst_number: '27AAACM1234A1Z5' },
      { id: 0, name: 'No id' },
      { id: 8, name: '' },
    ],
  }));
  const onPick = vi.fn();
  render(<Harness party onPick={onPick} />);
  fireEvent.click(screen.getByRole('button', { name: 'Ledger: Select ledger' }));
  fireEvent.click(await screen.findByRole('button', { name: 'Book to a supplier, on account' }));
  const suppliers = await screen.findByRole('listbox', { name: 'Suppliers' });
  const option = await within(suppliers).findByRole('option', { name: /Mehta Traders/ });
  expect(within(suppliers).getAllByRole('option')).toHaveLength(1);
  expect(host.callsOf('agent_ref_vendors')[0].args).toEqual({ companyId: company, term: '' });
  fireEvent.click(option);
  expect(onPick).toHaveBeenCalledWith({ kind: 'vendor', id: 7, name: 'Mehta Traders' });
  expect(screen.getByRole('button', { name: 'Ledger: Mehta Traders · supplier, on account' })).toBeTruthy();
  expect(screen.queryByRole('listbox', { name: 'Suppliers' })).toBeNull();
});

test('the picker’s rules: group order and the party list’s rows and words', () => {
  const l = (name: string, group: string | null) => ({
    id: name.length,
    name,
    code: null,
    account_group: group,
    account_type: null,
    is_active: true,
  });
  expect(sortLedgers([l('b', 'asset'), l('z', 'other'), l('a', 'asset'), l('c', 'expense'), l('d', 'equity')]).map((x) => x.name)).toEqual([
    'c',
    'a',
    'b',
    'd',
    'z',
  ]);
  expect(
    partyRowsOf('client', [
      { id: 3, client_name: ' Rao & Co ', gst_number: ' ' },
      { id: 4, name: 'vendor-shaped' },
    ]),
  ).toEqual([{ id: 3, name: 'Rao & Co', gstin: null }]);
  expect([partyEmptyText('vendor', true, 'x'), partyEmptyText('client', false, ' acme '), partyEmptyText('client', false, '')]).toEqual([
    'The suppliers could not be loaded. Try again.',
    'No customer matches "acme".',
    'No customers yet. Add one first, then book this line to them.',
  ]);
});

test('the resolve panel books a money-out line to a supplier on account through its ledger picker', async () => {
  let assigned: unknown = null;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'ledgers_list') return reply({ data: CHART });
    if (call.op === 'entry_assign') {
      assigned = args!.body;
      return reply({ data: { id: 31, reconciliation_status: 'assigned' } });
    }
    return reply({ data: [] });
  });
  host.on('agent_ref_vendors', () => ({ data: [{ id: 7, name: 'Mehta Traders' }] }));
  const line = {
    id: 31,
    bank_detail_id: 3,
    reconciliation_status: 'unmatched',
    transaction_amount: 1200,
    bank_transaction: { description: 'UPI DR MEHTA', debit: 1200 },
  };
  const noop = () => undefined;
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <ResolvePanel
        line={line as never}
        account={null}
        currency="inr"
        busy={undefined}
        rights={{ canUpdate: true, createJournal: false, createPayment: false, createPurchaseInvoice: false, createSalesInvoice: false }}
        onSaveAsRule={noop}
        onCreate={noop}
        onStatement={noop}
        onClose={noop}
      />
      <ToastContainer />
    </QueryClientProvider>,
  );
  fireEvent.click(screen.getByRole('tab', { name: 'Assign ledger' }));
  fireEvent.click(screen.getByRole('button', { name: /^Ledger: / }));
  expect(screen.queryByRole('button', { name: 'Book to a customer, on account' })).toBeNull();
  fireEvent.click(await screen.findByRole('button', { name: 'Book to a supplier, on account' }));
  expect(screen.getByRole('textbox', { name: 'Narration' })).toBeTruthy();
  fireEvent.click(await screen.findByRole('option', { name: /Mehta Traders/ }));
  // A party booking has no narration of its own, and its button says what it does.
  expect(screen.queryByRole('textbox', { name: 'Narration' })).toBeNull();
  expect(screen.queryByRole('button', { name: 'Assign ledger' })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Book on account' }));
  await screen.findByText('Booked to Mehta Traders, on account.');
  expect(Object.keys(assigned as object).sort()).toEqual(['party_id', 'party_type']);
  expect(assigned).toEqual({ party_type: 'vendor', party_id: 7 });
});

test('bulk Set ledger books the lines to a supplier on account, and asks for a ledger or party first', async () => {
  let sent: unknown = null;
  let answer: () => void = () => undefined;
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'ledgers_list') return reply({ data: CHART });
    if (call.op === 'entries_bulk') {
      sent = args!.body;
      // Held until the test has seen the drawer at work.
      return new Promise((done) => (answer = () => done(reply({ data: { results: [{ id: 51, ok: true }], succeeded: 1 } }))));
    }
    return reply({ full_access: true, permissions: [] });
  });
  host.on('agent_ref_vendors', () => ({ data: [{ id: 7, name: 'Mehta Traders' }] }));
  const line = {
    id: 51,
    bank_detail_id: 3,
    reconciliation_status: 'unmatched',
    transaction_amount: 900,
    bank_transaction: { description: 'UPI DR MEHTA', debit: 900, transaction_date: '2026-05-02' },
  };
  const noop = () => undefined;
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BulkWorkflowDrawer
        open
        first="set_ledger"
        source={{ kind: 'ids', lines: [line as never] }}
        accounts={[]}
        currency="inr"
        threshold={null}
        rules={[]}
        canUpdate
        canDelete={false}
        onOpenLine={noop}
        onViewDocument={noop}
        onClose={noop}
        onFinished={noop}
      />
    </QueryClientProvider>,
  );
  const run = await screen.findByRole('button', { name: 'Set ledger on 1 line' });
  fireEvent.click(run);
  expect(await screen.findByText('Pick a ledger, or a customer or supplier.')).toBeTruthy();
  expect(screen.getByText('Pick a ledger first.')).toBeTruthy();
  expect(sent).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: /^Ledger: / }));
  fireEvent.click(await screen.findByRole('button', { name: 'Book to a supplier, on account' }));
  fireEvent.click(await screen.findByRole('option', { name: /Mehta Traders/ }));
  expect(screen.getByText(/A customer is taken by the lines where money came in/)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Set ledger on 1 line' }));
  await waitFor(() => expect(sent).not.toBeNull());
  expect(sent).toEqual({ bulk_action: 'set_ledger', ids: [51], party_type: 'vendor', party_id: 7 });
  // While it runs the bar is named Working, and says what is at work as its description.
  expect(screen.getByRole('progressbar', { name: 'Working', description: 'Set ledger: 1 line in progress' })).toBeTruthy();
  answer();
  await waitFor(() => expect(screen.queryByRole('progressbar')).toBeNull());
});

test('bulk Set ledger keeps the chosen ledger and narration across views, and forgets them on a new opening', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'ledgers_list') return reply({ data: CHART });
    return reply({ full_access: true, permissions: [] });
  });
  const line = {
    id: 52,
    bank_detail_id: 3,
    reconciliation_status: 'unmatched',
    transaction_amount: 40,
    bank_transaction: { description: 'SMS ALERT CHGS', debit: 40, transaction_date: '2026-05-02' },
  };
  const source = { kind: 'ids' as const, lines: [line as never] };
  const noop = () => undefined;
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const drawer = (open: boolean) => (
    <QueryClientProvider client={client}>
      <BulkWorkflowDrawer
        open={open}
        first="set_ledger"
        source={source}
        accounts={[]}
        currency="inr"
        threshold={null}
        rules={[]}
        canUpdate
        canDelete={false}
        onOpenLine={noop}
        onViewDocument={noop}
        onClose={noop}
        onFinished={noop}
      />
    </QueryClientProvider>
  );
  const { rerender } = render(drawer(true));
  fireEvent.click(await screen.findByRole('button', { name: /^Ledger: / }));
  fireEvent.click(await screen.findByRole('option', { name: /Bank Charges/ }));
  fireEvent.change(screen.getByRole('textbox', { name: 'Narration' }), { target: { value: 'Bank charges for June' } });

  fireEvent.click(screen.getByRole('tab', { name: 'Overview' }));
  expect(await screen.findByText('Each line is decided on its own: one refused line never stops the rest.')).toBeTruthy();
  fireEvent.click(screen.getByRole('tab', { name: 'Set ledger (1)' }));
  expect((await screen.findByRole<HTMLInputElement>('textbox', { name: 'Narration' })).value).toBe('Bank charges for June');
  // The picker names the kept ledger once its list has loaded again.
  expect(await screen.findByRole('button', { name: /^Ledger: Bank Charges/ })).toBeTruthy();

  rerender(drawer(false));
  rerender(drawer(true));
  expect((await screen.findByRole<HTMLInputElement>('textbox', { name: 'Narration' })).value).toBe('');
  expect(screen.queryByRole('button', { name: /^Ledger: Bank Charges/ })).toBeNull();
});
