import { beforeEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useToast } from '../lib/toast';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { JournalSendDialog } from './TallyJournalDialogs';

let host: FakeHost;
const row = baseRow({
  draft_id: 2,
  kind: 'journal_entry',
  status: 'approved',
  created: { resource_type: 'journal_entry', id: 71, slug: 'je-71', number: 'JV-71' },
});
const line = (index: number, side: string, paise: number, over: Record<string, unknown>) => ({
  index,
  side,
  amount: paise / 100,
  amount_paise: paise,
  account_name: '',
  party: null,
  description: null,
  suggested_ledger: null,
  remembered: false,
  account_group: null,
  account_type: null,
  group_hint: '',
  ...over,
});
const plan = (over: Record<string, unknown> = {}) => ({
  journal_entry_id: 71,
  number: 'JV-71',
  date: '2026-06-30',
  narration: 'Rent for June',
  status: 'posted',
  postable: true,
  refusal: null,
  lines: [
    line(0, 'debit', 100_000, { account_name: 'Rent', suggested_ledger: 'Office Rent', remembered: true }),
    line(1, 'credit', 60_000, { account_name: 'HDFC Bank' }),
    line(2, 'credit', 40_000, { account_name: 'Cash' }),
  ],
  total_debit: 1000,
  total_credit: 1000,
  balanced: true,
  ...over,
});

beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  host.on('tally_ledgers', {
    reply: [
      { name: 'Office Rent', group: 'Indirect Expenses', recommended: false },
      { name: 'HDFC Bank', group: 'Bank Accounts', recommended: false },
      { name: 'Cash', group: 'Cash-in-Hand', recommended: false },
      { name: 'cash ', group: 'Cash-in-Hand', recommended: false },
    ],
  });
  host.on('agent_tally_states', { reply: [] });
});

const show = () =>
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <JournalSendDialog open onClose={() => undefined} companyId={1} uploadId={9} row={row} tallyReady gateReason={null} />
    </QueryClientProvider>,
  );

async function pick(dialog: HTMLElement, account: string, ledger: string) {
  fireEvent.click(within(dialog).getByRole('combobox', { name: `Tally ledger for ${account}` }));
  fireEvent.click(await screen.findByRole('option', { name: new RegExp(`^${ledger}`) }));
}
const noteOf = (dialog: HTMLElement, account: string) =>
  within(dialog)
    .getByRole('combobox', { name: `Tally ledger for ${account}` })
    .closest('td')!
    .querySelector('p')?.textContent ?? null;

test('lines take the remembered ledger or the one Tally ledger of their name; a ledger Tally lost marks its lines; a changed entry is chosen again', async () => {
  host.on('agent_journal_plan', { reply: plan() });
  host.on(
    'agent_push_journal',
    { reject: appError('invalid_input', 'QX-AGENT-JOURNAL-LEDGER-MISSING', 'Tally has no ledger “hdfc  bank”.') },
    { reject: appError('invalid_input', 'QX-AGENT-JOURNAL-CHANGED', 'This journal entry changed. Choose its ledgers again.') },
  );
  show();
  const dialog = await screen.findByRole('dialog', { name: 'Send journal entry to Tally' });
  await waitFor(() =>
    expect(within(dialog).getByRole('combobox', { name: 'Tally ledger for HDFC Bank' }).textContent).toContain('HDFC Bank'),
  );
  expect(noteOf(dialog, 'Rent')).toBe('Used last time for this account. Change it if this one differs.');
  // Two Tally ledgers read as "cash": the line is left for the user.
  expect(noteOf(dialog, 'Cash')).toBe('No ledger of this name in Tally. Choose one, or create it.');
  expect(within(dialog).getByText('1 line still needs a Tally ledger.')).toBeTruthy();
  const send = within(dialog).getByRole('button', { name: 'Send to Tally' }) as HTMLButtonElement;
  expect(send.disabled).toBe(true);
  await pick(dialog, 'Cash', 'HDFC Bank');
  expect(send.disabled).toBe(false);

  const reads = host.callsOf('tally_ledgers').length;
  fireEvent.click(send);
  await within(dialog).findByText(/^Tally has no ledger/);
  expect(noteOf(dialog, 'HDFC Bank')).toBe('Not in Tally now. Choose another ledger.');
  expect(noteOf(dialog, 'Cash')).toBe('Not in Tally now. Choose another ledger.');
  expect(noteOf(dialog, 'Rent')).toBe('Used last time for this account. Change it if this one differs.');
  await waitFor(() => expect(host.callsOf('tally_ledgers').length).toBeGreaterThan(reads));

  // Another ledger for the remembered line: it no longer says it was used last time.
  await pick(dialog, 'Rent', 'Cash');
  expect(noteOf(dialog, 'Rent')).toBeNull();

  const plans = host.callsOf('agent_journal_plan').length;
  fireEvent.click(send);
  await within(dialog).findByText('This journal entry changed. Choose its ledgers again.');
  await waitFor(() => expect(host.callsOf('agent_journal_plan').length).toBeGreaterThan(plans));
  // Every choice dropped, then matched afresh: the remembered ledger is back, Cash is open again.
  await waitFor(() => expect(noteOf(dialog, 'Rent')).toBe('Used last time for this account. Change it if this one differs.'));
  expect(noteOf(dialog, 'Cash')).toBe('No ledger of this name in Tally. Choose one, or create it.');
});

test('a draft entry is posted first; a post that stays a draft keeps the banner and says why', async () => {
  host.on('agent_journal_plan', {
    reply: plan({ status: 'draft', postable: false, refusal: 'This journal entry is a draft in Quorvane.' }),
  });
  host.on('agent_journal_post', { reply: { status: 'draft' } });
  show();
  const dialog = await screen.findByRole('dialog', { name: 'Send journal entry to Tally' });
  await within(dialog).findByText('This entry is a draft in Quorvane. Post it to your books before sending it to Tally.');
  // A draft shows its banner, not its refusal, and no line asks for a ledger.
  expect(within(dialog).queryByText('This journal entry is a draft in Quorvane.')).toBeNull();
  expect(within(dialog).queryByText(/still needs? a Tally ledger/)).toBeNull();
  const plans = host.callsOf('agent_journal_plan').length;
  fireEvent.click(within(dialog).getByRole('button', { name: 'Post to books →' }));
  await within(dialog).findByText("It doesn't balance, so it stayed a draft.");
  await waitFor(() => expect(host.callsOf('agent_journal_plan').length).toBeGreaterThan(plans));
  expect(within(dialog).getByText('This entry is a draft in Quorvane. Post it to your books before sending it to Tally.')).toBeTruthy();
  cleanup();
});
