import { beforeEach, expect, it } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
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
