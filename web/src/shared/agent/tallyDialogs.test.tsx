import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { useToast } from '../lib/toast';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { canonicalState, InvoiceSendDialog, PartyLedgerDialog, startingLedger } from './TallyRecordDialogs';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  host.on('uploads_pushed', { reply: { '88': 'Office Rent' } });
  host.on('uploads_vendor_ledgers', { reply: { '27AAPFU0939F1ZV': 'Rent Expenses' } });
  host.on('tally_ledgers', { reply: [{ name: 'Office Rent' }, { name: 'Rent Expenses' }, { name: 'Purchase' }] });
});
afterEach(cleanup);

const bill = baseRow({
  kind: 'purchase_invoice',
  status: 'approved',
  total_amount: 12000,
  party: { id: 3, name: 'Shah Estates', gstin: '27AAPFU0939F1ZV', is_new: false },
  created: { resource_type: 'purchase_invoice', id: 88, slug: 'b-88', number: 'B-88' },
});

test.each([
  ['pushed before wins over the remembered party ledger', 'purchase', 88, '27AAPFU0939F1ZV', 'Office Rent'],
  ['else the ledger remembered for the GSTIN', 'purchase', 89, '27AAPFU0939F1ZV', 'Rent Expenses'],
  ["else the kind's default", 'credit_note', 90, null, 'Sales Returns'],
])('the starting ledger: %s', (_, kind, id, gstin, ledger) => {
  expect(startingLedger(kind, id, gstin, { '88': 'Office Rent' }, { '27AAPFU0939F1ZV': 'Rent Expenses' })).toBe(ledger);
});

function show(tallyReady: boolean) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <InvoiceSendDialog open onClose={() => {}} companyId={1} uploadId={7001} row={bill} tallyReady={tallyReady} />
    </QueryClientProvider>,
  );
}

test('the invoice dialog sends the bill with its ledger through the send runner; a refusal stays in the dialog', async () => {
  host.on(
    'uploads_push_to_tally',
    { reject: { type: 'tally_rejected', code: 'QX-TALLY-REJECT', correlation_id: 'c', detail: 'Tally refused the voucher.' } },
    { reply: { gateMs: 1, fetchMs: 1, preflightMs: 1, importMs: 1, readbackMs: 1, outcome: 'imported' } },
  );
  show(true);
  const dialog = await screen.findByRole('dialog', { name: 'Send to Tally' });
  await within(dialog).findByText('Office Rent');
  const send = within(dialog).getByRole('button', { name: 'Send to Tally' });
  fireEvent.click(send);
  await within(dialog).findByText(/Tally refused the voucher/);
  fireEvent.click(send);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('B-88 is posted to Tally.'));
  expect(host.callsOf('uploads_push_to_tally').map((c) => c.args)).toEqual([
    { kind: 'purchase', id: '88', expenseLedger: 'Office Rent' },
    { kind: 'purchase', id: '88', expenseLedger: 'Office Rent' },
  ]);
});

test('a refusal is worded as the review words it: a known code by its sentence, else the server detail, else the fallback', async () => {
  const cases: [string, unknown, string][] = [
    [
      'claimed elsewhere, no detail',
      { type: 'invalid_input', code: 'QX-UPLOAD-CLAIMED-ELSEWHERE', correlation_id: 'c' },
      'Another computer is posting this invoice to Tally right now, so nothing was sent from here. Check again in a few minutes.',
    ],
    [
      'already in Tally, its detail',
      {
        type: 'invalid_input',
        code: 'QX-UPLOAD-IN-TALLY',
        correlation_id: 'c',
        detail: 'This booking is already in Tally. Remove it first.',
      },
      'This booking is already in Tally. Remove it first.',
    ],
  ];
  for (const [what, reject, words] of cases) {
    host.on('uploads_push_to_tally', { reject });
    const view = show(true);
    const dialog = await screen.findByRole('dialog', { name: 'Send to Tally' });
    await within(dialog).findByText('Office Rent');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Send to Tally' }));
    expect([what, (await within(dialog).findByText(words, { exact: false })).textContent?.includes(words)]).toEqual([what, true]);
    view.unmount();
  }
});

test('with Tally not ready the dialog reads no ledger list and cannot send', async () => {
  show(false);
  const dialog = await screen.findByRole('dialog', { name: 'Send to Tally' });
  await within(dialog).findByText('Office Rent');
  expect((within(dialog).getByRole('button', { name: 'Send to Tally' }) as HTMLButtonElement).disabled).toBe(true);
  expect(host.callsOf('tally_ledgers')).toHaveLength(0);
});

test.each([
  ['27', 'Maharashtra'],
  ['tamil-nadu', 'Tamil Nadu'],
  ['Karnataka', 'Karnataka'],
  ['Atlantis', ''],
  [null, ''],
])('a stored state %s reads as the GST state %s', (stored, name) => expect(canonicalState(stored)).toBe(name));

test('the party dialog takes the state by its GST name, and an emptied address goes as null', async () => {
  const draft = {
    name: 'Shah Estates',
    group: 'Sundry Creditors',
    gstin: null,
    pan: null,
    address: '12 MG Road',
    state: '27',
    pincode: '',
    country: 'India',
    phone: null,
    email: null,
  };
  host.on('agent_party_preview', { reply: { kind: 'vendor', id: 501, draft, exists_in_tally: false, gaps: [] } });
  host.on('agent_push_party', { reply: { outcome: 'created', ledger_name: 'Shah Estates', group: 'Sundry Creditors' } });
  const vendorRow = baseRow({
    kind: 'vendor',
    status: 'approved',
    created: { resource_type: 'vendor', id: 501, slug: null, number: null },
  });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <PartyLedgerDialog open onClose={() => {}} companyId={1} uploadId={7001} row={vendorRow} />
    </QueryClientProvider>,
  );
  const dialog = await screen.findByRole('dialog', { name: 'Create Shah Estates in Tally' });
  await within(dialog).findByText('Maharashtra');
  fireEvent.change(within(dialog).getByRole('textbox', { name: 'Address' }), { target: { value: '  ' } });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Create in Tally' }));
  await waitFor(() => expect(host.callsOf('agent_push_party')).toHaveLength(1));
  expect(host.callsOf('agent_push_party')[0].args?.draft).toMatchObject({ state: 'Maharashtra', address: null, pincode: null });
});

test('a party Tally already has is said so, with its facts and only Cancel; a missing state is asked for', async () => {
  const draft = {
    name: 'Shah Estates',
    group: 'Sundry Creditors',
    gstin: '27AAPFU0939F1ZV',
    pan: null,
    address: null,
    state: null,
    pincode: null,
    country: 'India',
    phone: null,
    email: null,
  };
  const vendorRow = baseRow({
    kind: 'vendor',
    status: 'approved',
    created: { resource_type: 'vendor', id: 501, slug: null, number: null },
  });
  const open = () =>
    render(
      <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
        <PartyLedgerDialog open onClose={() => {}} companyId={1} uploadId={7001} row={vendorRow} />
      </QueryClientProvider>,
    );
  host.on('agent_party_preview', { reply: { kind: 'vendor', id: 501, draft, exists_in_tally: true, gaps: ['address', 'state'] } });
  open();
  let dialog = await screen.findByRole('dialog', { name: 'Create Shah Estates in Tally' });
  await within(dialog).findByText('A ledger called Shah Estates is already in Tally.');
  expect(within(dialog).getByText('27AAPFU0939F1ZV')).toBeTruthy();
  expect(within(dialog).getAllByText('Not set').length).toBeGreaterThan(0);
  expect(within(dialog).queryByRole('button', { name: 'Create in Tally' })).toBeNull();
  expect(within(dialog).queryByRole('combobox', { name: 'State' })).toBeNull();
  expect(within(dialog).getByRole('button', { name: 'Cancel' })).toBeTruthy();
  cleanup();

  host.on('agent_party_preview', { reply: { kind: 'vendor', id: 501, draft, exists_in_tally: false, gaps: ['address', 'state'] } });
  open();
  dialog = await screen.findByRole('dialog', { name: 'Create Shah Estates in Tally' });
  await within(dialog).findByText('Tally uses the state for GST place of supply.');
  expect(within(dialog).getByRole('button', { name: 'Create in Tally' })).toBeTruthy();
  const state = within(dialog).getByRole('combobox', { name: 'State' });
  expect(state.getAttribute('aria-invalid')).toBe('true');
  fireEvent.click(state);
  fireEvent.click(await screen.findByRole('option', { name: 'Maharashtra' }));
  expect(within(dialog).getByRole('combobox', { name: 'State' }).getAttribute('aria-invalid')).toBeNull();
});
