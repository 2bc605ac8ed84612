import { beforeEach, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../../../testing/fakeHost';
import { formProps } from '../../../testing/draftRows';
import type { DraftFormProps } from './formKit';
import { PaymentForm } from './PaymentForm';

beforeEach(() => {
  const host = installFakeHost();
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Current', account_type: 'bank' }] } });
  host.on('agent_ref_vendors', { reply: { data: [{ id: 5, name: 'Paper House' }] } });
  host.on('agent_ref_clients', { reply: { data: [{ id: 6, client_name: 'Beta Retail' }] } });
  host.on('agent_ref_open_documents', { reply: { data: [] } });
});

const show = (doc: Record<string, unknown>, changes: Array<Record<string, unknown>> = []) =>
  render(
    <QueryClientProvider client={new QueryClient()}>
      <PaymentForm {...(formProps('payment', doc, changes) as unknown as DraftFormProps)} />
    </QueryClientProvider>,
  );

it('names its fields by direction and sends the voucher type and amount', async () => {
  const cases = [
    {
      doc: { direction: 'payment_made', amount: 500 },
      from: 'Paid from',
      party: 'Vendor',
      prompt: 'Choose the vendor to see what this payment can settle.',
    },
    {
      doc: { direction: 'payment_received', amount: 500 },
      from: 'Received into',
      party: 'Client',
      prompt: 'Choose the client to see what this receipt can settle.',
    },
  ];
  for (const c of cases) {
    const changes: Array<Record<string, unknown>> = [];
    const view = show(c.doc, changes);
    expect(await screen.findByRole('combobox', { name: c.from })).toBeTruthy();
    expect(screen.getByRole('combobox', { name: c.party })).toBeTruthy();
    screen.getByText(c.prompt);
    // Turning a payment into a receipt (or back) drops the party and what it settled.
    fireEvent.click(screen.getByRole('combobox', { name: 'Voucher type' }));
    fireEvent.click(await screen.findByRole('option', { name: c.party === 'Vendor' ? 'Receipt' : 'Payment' }));
    expect(changes).toContainEqual({
      direction: c.party === 'Vendor' ? 'payment_received' : 'payment_made',
      party_id: null,
      party_name: null,
      allocations: null,
      advance_account_id: null,
    });
    fireEvent.change(screen.getByLabelText('Amount'), { target: { value: '1,250.5' } });
    expect(changes).toContainEqual({ amount: 1250.5 });
    view.unmount();
  }
});

/** The form over a document its changes land in, as the drawer's session lays them over. */
function Controlled({ start, log }: { start: Record<string, unknown>; log: Array<Record<string, unknown>> }) {
  const [doc, setDoc] = useState(start);
  const [block, setBlock] = useState<string | null>(null);
  const props = formProps('payment', doc) as unknown as DraftFormProps;
  props.onChange = (patch) => {
    log.push(patch);
    setDoc((d) => ({ ...d, ...patch }));
  };
  props.setApproveBlock = setBlock;
  return (
    <>
      <PaymentForm {...props} />
      <output aria-label="block">{block ?? ''}</output>
    </>
  );
}

const receipt = { direction: 'payment_received', party_id: 6, party_name: 'Beta Retail', account_id: 3, voucher_date: '2026-03-04' };
const openInvoices = [
  { id: 4512, document_number: 'INV-12', document_date: '2026-02-01', due_amount: 800 },
  { id: 4513, document_number: 'INV-13', document_date: '2026-02-10', due_amount: 500 },
];
const controlled = (start: Record<string, unknown>) => {
  const log: Array<Record<string, unknown>> = [];
  render(
    <QueryClientProvider client={new QueryClient()}>
      <Controlled start={start} log={log} />
    </QueryClientProvider>,
  );
  return { log, block: () => screen.getByRole('status', { name: 'block' }).textContent };
};

it('settles open invoices: what is left is on account with its Advance line, more than the amount is over and waits', async () => {
  const host = installFakeHost();
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Current', account_type: 'bank' }], default_account_id: 9 } });
  host.on('agent_ref_clients', { reply: { data: [{ id: 6, client_name: 'Beta Retail' }] } });
  host.on('agent_ref_open_documents', { reply: { data: openInvoices } });
  const c = controlled({ ...receipt, amount: 1000, allocations: '4512:600' });
  await screen.findByText('INV-12');
  expect(screen.getAllByText('₹400.00 on account').length).toBeGreaterThan(0);
  expect(screen.getByText('₹600.00 settles invoices')).toBeTruthy();
  expect(screen.getByRole('combobox', { name: 'Advance account' })).toBeTruthy();
  expect(c.block()).toBe('');
  // A document nothing is settled on is drawn muted.
  expect(screen.getByLabelText('Settle INV-13').className).toContain('text-ink-muted');
  expect(screen.getByLabelText('Settle INV-12').className).not.toContain('text-ink-muted');
  // "In full" on INV-13 (due 500) takes only what is left of the amount.
  fireEvent.click(screen.getAllByRole('button', { name: 'In full' })[0]);
  expect(c.log.at(-1)).toEqual({ allocations: '4512:600.00,4513:400.00' });
  expect(screen.queryByRole('combobox', { name: 'Advance account' })).toBeNull();
  fireEvent.change(screen.getByLabelText('Settle INV-12'), { target: { value: '800' } });
  expect(c.log.at(-1)).toEqual({ allocations: '4512:800.00,4513:400.00' });
  expect(screen.getByText('Over by ₹200.00')).toBeTruthy();
  expect(c.block()).toBe('The invoices settled add up to more than the amount.');
  // Clearing a document takes it out of the split.
  fireEvent.click(screen.getAllByRole('button', { name: 'Clear' })[1]);
  expect(c.log.at(-1)).toEqual({ allocations: '4512:800.00' });
});

it('a settled invoice paid since says so until it is cleared; "auto" is settled oldest first; a possible duplicate warns', async () => {
  const host = installFakeHost();
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Current', account_type: 'bank' }] } });
  host.on('agent_ref_clients', { reply: { data: [] } });
  host.on('agent_ref_open_documents', { reply: { data: [openInvoices[1]] } });
  const c = controlled({
    ...receipt,
    amount: 1000,
    allocations: '4512:300.00',
    possible_duplicate: { voucher_number: 'RV-7', voucher_date: '2026-03-01', amount: 1000 },
  });
  await screen.findByText('A document the draft settles is no longer open. Clear it to go on.');
  screen.getByText(
    /^This may already be in your books\. Receipt RV-7 of ₹1,000\.00 from Beta Retail is dated .+\. Check it is not the same money before you create this one\.$/,
  );
  // The draft's own client stays in the list though the search did not bring it.
  expect(screen.getByRole('combobox', { name: 'Client' }).textContent).toContain('Beta Retail');
  fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
  expect(c.log.at(-1)).toEqual({ allocations: null });
  expect(screen.queryByText(/no longer open/)).toBeNull();
  cleanup();
  controlled({ ...receipt, amount: 1000, allocations: 'AUTO' });
  await screen.findByText('Settled oldest first when it is saved.');
});

it('the account and the party are marked while not chosen; a failed read of the open bills settles nothing', async () => {
  const host = installFakeHost();
  host.on('agent_ref_accounts', { reply: { data: [{ id: 3, name: 'HDFC Current', account_type: 'bank' }] } });
  host.on('agent_ref_vendors', { reply: { data: [{ id: 5, name: 'Paper House' }] } });
  host.on('agent_ref_open_documents', { reject: { type: 'network', message: 'no route' } });
  const c = controlled({ direction: 'payment_made', amount: 100 });
  const from = await screen.findByRole('combobox', { name: 'Paid from' });
  expect(from.getAttribute('aria-invalid')).toBe('true');
  expect(screen.getByRole('combobox', { name: 'Vendor' }).getAttribute('aria-invalid')).toBe('true');
  expect(c.block()).toBe('Choose the vendor.');
  fireEvent.click(screen.getByRole('combobox', { name: 'Vendor' }));
  fireEvent.click(await screen.findByRole('option', { name: /Paper House/ }));
  expect(c.log.at(-1)).toEqual({ party_id: 5, party_name: 'Paper House', allocations: null });
  expect(screen.getByRole('combobox', { name: 'Vendor' }).getAttribute('aria-invalid')).toBeNull();
  await screen.findByText('The open bills could not be read. Nothing is settled until they are.');
  expect(c.block()).toBe('Choose the account it was paid from.');
  fireEvent.click(from);
  fireEvent.click(await screen.findByRole('option', { name: /HDFC Current/ }));
  expect(c.log.at(-1)).toEqual({ account_id: 3 });
  expect(screen.getByRole('combobox', { name: 'Paid from' }).getAttribute('aria-invalid')).toBeNull();
  expect(c.block()).toBe('');
});
