import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { ToastContainer } from '../../../shared/ui/feedback';
import { setBankingCompany } from '../core/bankingClient';
import { ReviewAccountCard } from './ReviewAccountCard';
import { ReviewLines } from './ReviewLines';
import { ReviewSummary } from './ReviewSummary';
import type { BankStatementItem } from '../core/statementStatus';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
});

type Call = { op: string; id?: number };
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const sent = () => host.callsOf('banking_call').map((c) => ({ ...(c.args!.call as Call), body: c.args!.body }));

const statement = (over: Partial<BankStatementItem> = {}): BankStatementItem =>
  ({
    id: 41,
    vasp_upload_id: 9,
    file_name: 'axis.pdf',
    status: 'pending_review',
    opening_balance: 1000,
    lines_count: 2,
    credits: { amount: 500, count: 1 },
    debits: { amount: 200, count: 1 },
    account: {
      bank_detail_id: null,
      resolution: 'new',
      bank_name: 'Axis Bank',
      account_number: '917020047117788',
      ifsc: 'UTIB0000456',
      branch: 'Andheri East',
      account_type: 'Current',
      account_holder_name: 'Acme',
    },
    ...over,
  }) as BankStatementItem;

test('the account card saves only what changed, and says when the account moved', async () => {
  const kept = { id: 5, bank_name: 'HDFC Bank', account_name: null, account_number: '50100012345678', ifsc: 'HDFC0000123' };
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'bank_accounts_list') return reply({ data: [kept] });
    if (call.op === 'statement_update')
      return reply({
        data: statement({
          account: { ...statement().account, resolution: 'existing', bank_detail_id: 5, account_number: '50100012345678' },
          existing_account: { bank_name: 'HDFC Bank', account_number: '50100012345678' },
        }),
      });
    return reply({}, 404);
  });
  const onDetails = vi.fn();
  const onUnsaved = vi.fn();
  // The page hands the refreshed details back down, as the review does.
  function Page() {
    const [s, setS] = useState(statement());
    return (
      <ReviewAccountCard
        statement={s}
        editable
        currency="inr"
        loading={false}
        onDetails={(d) => (onDetails(d), setS(d))}
        onUnsaved={onUnsaved}
      />
    );
  }
  render(
    <>
      <Page />
      <ToastContainer />
    </>,
  );
  const card = screen.getByRole('region', { name: 'Account' });
  expect(within(card).queryByRole('button', { name: 'Save details' })).toBeNull();
  // Spaces around the holder are no change.
  fireEvent.change(within(card).getByLabelText('Account holder'), { target: { value: ' Acme  ' } });
  expect(within(card).queryByRole('button', { name: 'Save details' })).toBeNull();
  fireEvent.change(within(card).getByLabelText('Account number'), { target: { value: '5010 0012-345678' } });
  await within(card).findByText(
    'Matches HDFC Bank ••5678 in Quorvane. Saving attaches the statement to it, and its lines join that account.',
  );
  expect(onUnsaved).toHaveBeenLastCalledWith(true);
  fireEvent.click(within(card).getByRole('button', { name: 'Save details' }));
  await waitFor(() => expect(onDetails).toHaveBeenCalled());
  expect(sent().filter((c) => c.op === 'statement_update')).toEqual([
    { op: 'statement_update', id: 41, body: { account_number: '5010 0012-345678' } },
  ]);
  expect(onUnsaved).toHaveBeenLastCalledWith(false);
  await screen.findByText('HDFC Bank ••5678 is already in Quorvane. The lines join that account instead of a new one.');
});

test('the lines grid sends one line edit, one exclusion, and hands the refreshed statement up', async () => {
  const line = {
    id: 301,
    transaction_date: '2026-04-02',
    value_date: null,
    description: 'UPI to supplier',
    reference: null,
    debit: 200,
    credit: 0,
    balance: 800,
  };
  const refreshed = statement({ edited_lines_count: 1 });
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'statement_lines') return reply({ data: [line], total_count: 1 });
    if (call.op === 'statement_lines_update')
      return reply({ data: [{ ...line, ...(args!.body as { lines: object[] }).lines[0] }], statement: refreshed });
    return reply({}, 404);
  });
  const onDetails = vi.fn();
  render(<ReviewLines statement={statement()} currency="inr" version={0} reviewable canChange focus={null} onDetails={onDetails} />);
  const grid = await screen.findByRole('table', { name: 'Statement lines' });
  fireEvent.click(within(grid).getByRole('button', { name: 'Edit line' }));
  const editor = screen.getByRole('form', { name: 'Edit the line' });
  // Retyped the same: nothing is sent and the editor closes.
  fireEvent.change(within(editor).getByLabelText('Balance'), { target: { value: '800.00' } });
  fireEvent.click(within(editor).getByRole('button', { name: 'Save line' }));
  await waitFor(() => expect(screen.queryByRole('form', { name: 'Edit the line' })).toBeNull());
  fireEvent.click(within(grid).getByRole('button', { name: 'Edit line' }));
  fireEvent.change(within(screen.getByRole('form', { name: 'Edit the line' })).getByLabelText('Debit'), { target: { value: '' } });
  fireEvent.change(within(screen.getByRole('form', { name: 'Edit the line' })).getByLabelText('Credit'), { target: { value: '2,000' } });
  fireEvent.click(screen.getByRole('button', { name: 'Save line' }));
  await waitFor(() => expect(onDetails).toHaveBeenCalledWith(refreshed));
  fireEvent.click(await screen.findByRole('button', { name: 'Exclude line' }));
  await waitFor(() => expect(onDetails).toHaveBeenCalledTimes(2));
  expect(sent().filter((c) => c.op === 'statement_lines_update')).toEqual([
    { op: 'statement_lines_update', id: 41, body: { lines: [{ id: 301, debit: 0, credit: 2000 }] } },
    { op: 'statement_lines_update', id: 41, body: { lines: [{ id: 301, excluded: true }] } },
  ]);
});

test('a refused unpin shows the server sentence on the card, and the pin stays', async () => {
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'statement_update') return reply({ error: 'This statement is being added.' }, 422);
    return reply({}, 404);
  });
  const pinned = statement({
    account: { ...statement().account, resolution: 'existing', bank_detail_id: 5, pinned: true },
    existing_account: { bank_name: 'HDFC Bank', account_number: '50100012345678' },
  } as Partial<BankStatementItem>);
  render(<ReviewAccountCard statement={pinned} editable currency="inr" loading={false} onDetails={vi.fn()} onUnsaved={vi.fn()} />);
  const card = screen.getByRole('region', { name: 'Account' });
  fireEvent.click(within(card).getByRole('button', { name: 'Unpin' }));
  expect(await within(card).findByText('This statement is being added.')).toBeTruthy();
  expect(sent()).toEqual([{ op: 'statement_update', id: 41, body: { bank_detail_id: '' } }]);
  expect(within(card).getByText('Attached by hand')).toBeTruthy();
});

test('the summary says the period was taken from the line dates when the period says so', () => {
  const s = statement({ period: { start: '2026-04-01', end: '2026-04-30', source: 'transactions' } } as Partial<BankStatementItem>);
  render(<ReviewSummary statement={s} currency="inr" loading={false} onJump={vi.fn()} onShowIssues={vi.fn()} />);
  const summary = screen.getByRole('region', { name: 'Statement summary' });
  expect(within(summary).getByText('from the first and last line dates')).toBeTruthy();
});

test("an approved statement's Money in and Money out counts come from one-line reads, not the stored counts", async () => {
  const line = { id: 301, transaction_date: '2026-04-02', description: 'UPI', debit: 200, credit: 0, balance: 800 };
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    const q = Object.fromEntries(args!.query as Array<[string, string]>);
    if (call.op !== 'statement_lines') return reply({}, 404);
    // The approval skipped one money-in line as already there.
    if (q.per_page === '1') return reply({ data: [line], total_count: q.filter === 'credit' ? 1 : q.filter === 'debit' ? 1 : 2 });
    return reply({ data: [line, { ...line, id: 302, debit: 0, credit: 500 }], total_count: 2 });
  });
  const approved = statement({ status: 'ready', lines_count: 2, credits: { amount: 900, count: 2 }, debits: { amount: 200, count: 1 } });
  render(
    <ReviewLines statement={approved} currency="inr" version={0} reviewable={false} canChange={false} focus={null} onDetails={vi.fn()} />,
  );
  const tabs = await screen.findByRole('tablist', { name: 'Line filters' });
  await waitFor(() =>
    expect(
      within(tabs)
        .getAllByRole('tab')
        .map((t) => t.textContent),
    ).toEqual(['All (2)', 'Money in (1)', 'Money out (1)']),
  );
});

test('an account type the reader could not find says so in its own field too', () => {
  const s = statement({
    account: { ...statement().account, account_type: null },
    details_missing: ['account_type'],
  } as Partial<BankStatementItem>);
  render(<ReviewAccountCard statement={s} editable currency="inr" loading={false} onDetails={vi.fn()} onUnsaved={vi.fn()} />);
  const card = screen.getByRole('region', { name: 'Account' });
  const type = within(card).getByLabelText('Account type');
  expect(type.textContent).toContain('Not found on the statement');
});

test("the line editor's dates are picked from a calendar, whose Escape closes only the calendar; a part-typed date stops the save", async () => {
  const line = {
    id: 302,
    transaction_date: '2026-04-02',
    value_date: null,
    description: 'NEFT in',
    reference: null,
    debit: 0,
    credit: 500,
    balance: 1300,
  };
  host.on('banking_call', (args) => {
    const call = args!.call as Call;
    if (call.op === 'statement_lines') return reply({ data: [line], total_count: 1 });
    if (call.op === 'statement_lines_update')
      return reply({ data: [{ ...line, ...(args!.body as { lines: object[] }).lines[0] }], statement: statement() });
    return reply({}, 404);
  });
  render(<ReviewLines statement={statement()} currency="inr" version={0} reviewable canChange focus={null} onDetails={() => {}} />);
  const grid = await screen.findByRole('table', { name: 'Statement lines' });
  fireEvent.click(within(grid).getByRole('button', { name: 'Edit line' }));
  const editor = screen.getByRole('form', { name: 'Edit the line' });
  fireEvent.click(within(editor).getByRole('button', { name: 'Pick the value date' }));
  fireEvent.keyDown(screen.getByRole('dialog', { name: 'Calendar' }), { key: 'Escape' });
  expect(screen.queryByRole('dialog', { name: 'Calendar' })).toBeNull();
  expect(screen.getByRole('form', { name: 'Edit the line' })).toBeTruthy();
  fireEvent.click(within(editor).getByRole('button', { name: 'Pick the date' }));
  fireEvent.click(within(screen.getByRole('dialog', { name: 'Calendar' })).getByRole('button', { name: '2026-04-09' }));
  expect((within(editor).getByLabelText('Date') as HTMLInputElement).value).toBe('09/04/2026');
  fireEvent.change(within(editor).getByLabelText('Value date'), { target: { value: '12/04' } });
  fireEvent.click(within(editor).getByRole('button', { name: 'Save line' }));
  expect(await within(editor).findByText('Enter the full date as DD/MM/YYYY.')).toBeTruthy();
  fireEvent.change(within(editor).getByLabelText('Value date'), { target: { value: '' } });
  fireEvent.click(within(editor).getByRole('button', { name: 'Save line' }));
  await waitFor(() => expect(screen.queryByRole('form', { name: 'Edit the line' })).toBeNull());
  expect(sent().filter((c) => c.op === 'statement_lines_update')).toEqual([
    { op: 'statement_lines_update', id: 41, body: { lines: [{ id: 302, transaction_date: '2026-04-09' }] } },
  ]);
});
