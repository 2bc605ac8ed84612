import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, expect, test } from 'vitest';
import type { TallyLedgerOption } from '../lib/agentRecords';
import { useToast } from '../lib/toast';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { linkedStatus } from '../../testing/linkStatus';
import { CreatedFromFile } from './TallyLegViews';

// The send dialogs opened from "Created from this file": a ledger Tally lacks is offered for
// creation right in the dialog's picker, under the group that fits it, and Tally's list is read
// again once it is made. The fake Tally keeps what it was asked to make.
let host: FakeHost;
let tally: TallyLedgerOption[];

const bill = baseRow({
  draft_id: 1,
  kind: 'purchase_invoice',
  status: 'approved',
  total_amount: 12000,
  party: { id: 3, name: 'Shah Estates', gstin: null, is_new: false },
  created: { resource_type: 'purchase_invoice', id: 88, slug: 'b-88', number: 'B-88' },
});
const journal = baseRow({
  draft_id: 2,
  kind: 'journal_entry',
  status: 'approved',
  created: { resource_type: 'journal_entry', id: 71, slug: 'je-71', number: 'JV-71' },
});
const planLine = (index: number, over: Record<string, unknown>) => ({
  index,
  side: index === 0 ? 'debit' : 'credit',
  amount: 450,
  amount_paise: 45_000,
  party: null,
  description: null,
  suggested_ledger: null,
  remembered: false,
  account_group: null,
  account_type: null,
  group_hint: '',
  ...over,
});

beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  tally = [{ name: 'HDFC Bank', group: 'Bank Accounts', recommended: false }];
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', company_seo: 'sharma' } });
  host.on('tally_link_status', { reply: linkedStatus() });
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      address: '127.0.0.1:9000',
    },
  });
  host.on('agent_created_records', { reply: [bill, journal] });
  host.on('agent_tally_states', { reply: [] });
  host.on('uploads_pushed', { reply: {} });
  host.on('uploads_vendor_ledgers', { reply: {} });
  host.on('tally_ledgers', () => tally);
  host.on('tally_ledger_groups', {
    reply: ['Bank Accounts', 'Indirect Expenses', 'Purchase Accounts', 'Sales Accounts', 'Sundry Creditors'],
  });
  host.on('tally_create_ledger', (args) => {
    tally = [...tally, { name: String(args!.name), group: String(args!.group), recommended: false }];
    return null;
  });
  host.on('agent_journal_plan', {
    reply: {
      journal_entry_id: 71,
      number: 'JV-71',
      date: '2026-06-30',
      narration: 'Courier for June',
      status: 'posted',
      postable: true,
      refusal: null,
      lines: [
        planLine(0, { account_name: 'Courier Charges', account_group: 'expense', account_type: 'operating_expenses' }),
        planLine(1, {
          account_name: 'Accounts Payable',
          party: { kind: 'vendor', id: 5, name: 'Bluedart Express' },
          account_group: 'liability',
          account_type: 'accounts_payable',
          group_hint: 'Sundry Creditors',
        }),
      ],
      total_debit: 450,
      total_credit: 450,
      balanced: true,
    },
  });
  host.on('agent_push_journal', { reply: { outcome: 'imported' } });
  host.on('uploads_push_to_tally', { reply: { gateMs: 1, fetchMs: 1, preflightMs: 1, importMs: 1, readbackMs: 1, outcome: 'imported' } });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <CreatedFromFile companyId={1} uploadId={9} />
    </QueryClientProvider>,
  );
});

async function openSend(title: string, dialogName: string) {
  const item = await screen.findByRole('listitem', { name: title });
  const send = within(item).getByRole('button', { name: 'Send to Tally' }) as HTMLButtonElement;
  await waitFor(() => expect(send.disabled).toBe(false), { timeout: 30_000 });
  fireEvent.click(send);
  return screen.findByRole('dialog', { name: dialogName });
}

/** Opens a picker's "Create in Tally" for its proposed name, checks the name and group the
 *  create dialog starts from, and makes the ledger. */
async function createFrom(picker: HTMLElement, name: string, group: string) {
  fireEvent.click(picker);
  const offer = await screen.findByRole('option', { name: /^Create in Tally/ });
  expect(offer.textContent).toContain(name);
  fireEvent.click(offer);
  const ask = await screen.findByRole('dialog', { name: 'Create a ledger in Tally' });
  expect((within(ask).getByRole('textbox', { name: 'Ledger name' }) as HTMLInputElement).value).toBe(name);
  await waitFor(() => expect(within(ask).getByRole('combobox', { name: 'Under group' }).textContent).toContain(group));
  const reads = host.callsOf('tally_ledgers').length;
  fireEvent.click(within(ask).getByRole('button', { name: 'Create in Tally' }));
  await waitFor(() => expect(picker.textContent).toBe(name));
  await waitFor(() => expect(host.callsOf('tally_ledgers').length).toBeGreaterThan(reads));
}

test('the invoice dialog offers its main ledger for creation under the kind’s main group, then posts to it', async () => {
  const dialog = await openSend('B-88', 'Send to Tally');
  const picker = within(dialog).getByRole('combobox', { name: 'Post to ledger' });
  await waitFor(() => expect(picker.textContent).toBe('Purchase'));
  await createFrom(picker, 'Purchase', 'Purchase Accounts');
  expect(host.callsOf('tally_create_ledger').map((c) => c.args)).toEqual([{ name: 'Purchase', group: 'Purchase Accounts' }]);
  fireEvent.click(within(dialog).getByRole('button', { name: 'Send to Tally' }));
  await waitFor(() =>
    expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([{ kind: 'purchase', id: '88', expenseLedger: 'Purchase' }]),
  );
});

test('the journal dialog offers each line’s party or account for creation under the line’s group, then sends', async () => {
  const dialog = await openSend('JV-71', 'Send journal entry to Tally');
  const expense = await within(dialog).findByRole('combobox', { name: 'Tally ledger for Courier Charges' });
  const party = within(dialog).getByRole('combobox', { name: 'Tally ledger for Accounts Payable' });
  await waitFor(() => expect(within(dialog).getAllByText('No ledger of this name in Tally. Choose one, or create it.')).toHaveLength(2));
  // No group hint: the suggested group for the account's class. A party line: its hint, and the
  // party's own name.
  await createFrom(expense, 'Courier Charges', 'Indirect Expenses');
  await createFrom(party, 'Bluedart Express', 'Sundry Creditors');
  expect(host.callsOf('tally_create_ledger').map((c) => c.args)).toEqual([
    { name: 'Courier Charges', group: 'Indirect Expenses' },
    { name: 'Bluedart Express', group: 'Sundry Creditors' },
  ]);
  const send = within(dialog).getByRole('button', { name: 'Send to Tally' }) as HTMLButtonElement;
  await waitFor(() => expect(send.disabled).toBe(false));
  fireEvent.click(send);
  await waitFor(() => expect(host.callsOf('agent_push_journal')).toHaveLength(1));
  expect(host.callsOf('agent_push_journal')[0].args?.request).toEqual({
    journalEntryId: 71,
    lines: [
      { index: 0, side: 'debit', amountPaise: 45_000, ledger: 'Courier Charges' },
      { index: 1, side: 'credit', amountPaise: 45_000, ledger: 'Bluedart Express' },
    ],
  });
});
