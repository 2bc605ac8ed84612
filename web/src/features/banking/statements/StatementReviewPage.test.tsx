import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { setBankingCompany } from '../core/bankingClient';
import { bankingNavigate, useBankingNav } from '../core/bankingNav';
import { setLiveEventsCompany } from '../../../shared/lib/liveEvents';
import { ToastContainer } from '../../../shared/ui/feedback';
import { useToast } from '../../../shared/lib/toast';
import { StatementReview } from './StatementReview';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { expectTabStripKeys } from '../../../testing/tabKeys';

// Its own file: the live-events listener attaches to the first host a file installs.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  setLiveEventsCompany(7);
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  useToast.setState({ toasts: [] });
  bankingNavigate('/bank-statements/9/review');
});

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const account = (n: string, selected: boolean) => ({
  bank_detail_id: null,
  resolution: 'new',
  bank_name: 'Axis Bank',
  account_number: n,
  ifsc: 'UTIB0000456',
  selected,
});
const FILE = [
  {
    id: 41,
    vasp_upload_id: 9,
    account_index: 0,
    file_name: 'axis.pdf',
    status: 'pending_review',
    lines_count: 40,
    account: account('917020047117788', true),
  },
  {
    id: 42,
    vasp_upload_id: 9,
    account_index: 1,
    file_name: 'axis.pdf',
    status: 'pending_review',
    lines_count: 25,
    account: account('917020047119999', false),
  },
];
const ops = () => host.callsOf('banking_call').map((c) => (c.args!.call as { op: string }).op);

function serve(verdict: () => ReturnType<typeof reply>) {
  let statements: Array<Record<string, unknown>> = FILE;
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'statements_list') return reply({ data: statements, total_count: statements.length, stats: {} });
    if (call.op === 'statement_show') return reply({ data: statements.find((s) => s.id === call.id) ?? FILE[0] });
    if (call.op === 'statements_review_file') {
      const r = verdict();
      if (r.status === 200) statements = (r.body as { data: Array<Record<string, unknown>> }).data;
      return r;
    }
    return reply({ data: [] });
  });
}

function page() {
  return render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <StatementReview />
      <ToastContainer />
    </QueryClientProvider>,
  );
}
const toasts = () => useToast.getState().toasts.map((t) => t.message);

// Confirm & add names what is added and what is left out; the progress message goes when the
// live end says how it went, so only one banking message is ever on screen.
test('Confirm & add with one account ticked: the dialog, the progress message, then the live end in its place', async () => {
  serve(() => reply({ data: [{ ...FILE[0], status: 'importing' }] }));
  page();
  fireEvent.click(await screen.findByRole('button', { name: 'Confirm & add' }, { timeout: 60_000 }));
  const dialog = await screen.findByRole('dialog', { name: 'Add this statement to your books?' });
  expect(within(dialog).getByText('Adding the account')).toBeTruthy();
  expect(within(dialog).getByText('Left out and discarded')).toBeTruthy();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Confirm & add' }));
  await waitFor(() => expect(toasts()).toEqual(['Adding 1 statement to your books.']));
  await waitFor(() => expect(host.callsOf('events_subscribe').length).toBeGreaterThan(0));
  act(() =>
    host.emit('qx-event', {
      type: 'live',
      company_id: 7,
      channel: 'BankReconciliationChannel',
      event: 'statement_approved',
      at: '2026-12-16T10:00:00Z',
      data: { bank_statement_id: 41, vasp_upload_id: 9, imported: 40, skipped: 1 },
    }),
  );
  await waitFor(() => expect(toasts()).toHaveLength(1));
  expect(toasts()[0]).toMatch(/^Added 40 lines to Axis Bank .*\. 1 line already there was skipped\.$/);
  expect(ops().filter((o) => o === 'statements_review_file')).toHaveLength(1);
});

test('a refusal of Confirm & add opens the warnings with "Nothing in this file was added" and the reason', async () => {
  serve(() => reply({ error: 'The file is being read again.' }, 422));
  page();
  fireEvent.click(await screen.findByRole('button', { name: 'Confirm & add' }, { timeout: 60_000 }));
  fireEvent.click(
    within(await screen.findByRole('dialog', { name: 'Add this statement to your books?' })).getByRole('button', { name: 'Confirm & add' }),
  );
  const warnings = await screen.findByRole('dialog', { name: /warning|check/i });
  expect(warnings.textContent).toContain('Nothing in this file was added');
  expect(warnings.textContent).toContain('The file is being read again.');
  expect(toasts()).toEqual([]);
});

test('with no account ticked Confirm & add discards the whole file and goes back to Statements', async () => {
  FILE[0].account = account('917020047117788', false);
  try {
    serve(() => reply({ data: [] }));
    page();
    fireEvent.click(await screen.findByRole('button', { name: 'Confirm & add' }, { timeout: 60_000 }));
    const dialog = await screen.findByRole('dialog', { name: 'Discard the whole file?' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard the file' }));
    await waitFor(() => expect(toasts()).toEqual(['Statement discarded.']));
    expect(useBankingNav.getState().page).toBe('bank-statements');
  } finally {
    FILE[0].account = account('917020047117788', true);
  }
});

test('the accounts of a file are a tab strip with the arrows, Home and End', async () => {
  const three = [...FILE, { ...FILE[1], id: 43, account_index: 2, account: account('917020047110000', true) }];
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'statements_list') return reply({ data: three, total_count: three.length, stats: {} });
    if (call.op === 'statement_show') return reply({ data: three.find((s) => s.id === call.id) ?? three[0] });
    return reply({ data: [] });
  });
  page();
  const accounts = await screen.findByRole('region', { name: 'Accounts in this file' }, { timeout: 60_000 });
  expectTabStripKeys(within(accounts).getByRole('tablist'));
});

test("a statement's details that come back after another tab was chosen never show under that tab", async () => {
  const held = new Map<number, () => void>();
  host.on('banking_call', (args) => {
    const call = args!.call as { op: string; id?: number };
    if (call.op === 'permissions_show') return reply({ full_access: true, permissions: [] });
    if (call.op === 'statements_list') return reply({ data: FILE, total_count: 2, stats: {} });
    if (call.op === 'statement_show') {
      const data = call.id === 41 ? { ...FILE[0], lines_count: 40 } : { ...FILE[1], lines_count: 25 };
      return new Promise((resolve) => held.set(call.id!, () => resolve(reply({ data }))));
    }
    return reply({ data: [] });
  });
  page();
  const accounts = await screen.findByRole('region', { name: 'Accounts in this file' }, { timeout: 60_000 });
  await waitFor(() => expect(held.has(41)).toBe(true));
  fireEvent.click(within(accounts).getByRole('tab', { name: /9999/ }));
  await waitFor(() => expect(held.has(42)).toBe(true));
  // The first account's answer lands while the second's is still on its way.
  act(() => held.get(41)!());
  await new Promise((r) => setTimeout(r, 0));
  act(() => held.get(42)!());
  await screen.findByRole('tab', { name: 'Lines (25)' });
  await new Promise((r) => setTimeout(r, 0));
  expect(screen.queryByRole('tab', { name: 'Lines (40)' })).toBeNull();
  expect(screen.getByRole('tab', { name: 'Lines (25)' })).toBeTruthy();
});
