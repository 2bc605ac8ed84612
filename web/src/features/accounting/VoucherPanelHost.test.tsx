import { beforeEach, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { DraftCard } from '../../shared/agent/DraftCard';
import type { DraftRow } from '../../shared/lib/agentRecords';
import { WEB_APP_URL } from '../../shared/lib/links';
import { useVoucherPanel } from '../../shared/session/voucherPanel';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { VoucherPanelHost } from './VoucherPanelHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useVoucherPanel.setState({ shown: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Acme Books', company_seo: 'acme-books' } });
  host.on('agent_tally_states', { reply: [] });
});

function cardWithPanel(row: DraftRow) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <DraftCard
        companyId={1}
        uploadId={9}
        block={{
          kind: row.kind,
          action: 'created',
          batch_id: null,
          count: 1,
          summary: null,
          noun_one: null,
          noun_many: null,
          new_parties: [],
          group: null,
          drafts: [row],
        }}
        live={{}}
        busy={[]}
        queued={[]}
        locked={false}
        groupBusy={[]}
        groupDone={{}}
        groupOutcome={{}}
        superseded={new Set()}
        approve={() => undefined}
        discard={() => undefined}
        review={() => undefined}
      />
      <VoucherPanelHost companyId={1} />
    </QueryClientProvider>,
  );
}

test('a created payment opens in the voucher panel read as that payment, never as the journal voucher of the same id', async () => {
  // A journal voucher with the payment's id exists too: reading it would show the wrong voucher.
  host.on('vouchers_show', { reply: { data: { id: 300, voucher_number: 'JV/300', lines: [] } } });
  host.on('agent_payment_voucher', {
    reply: {
      data: {
        direction: 'payment_made',
        voucher_date: '2026-06-30',
        voucher_number: 'PAY/300',
        party_name: 'Acme Traders',
        account_name: 'HDFC Current',
        allocations: [{ document_id: 41, document_number: 'B-101', amount: 1500 }],
        on_account: { amount: 500, in_tally: false },
      },
    },
  });
  cardWithPanel(
    baseRow({
      draft_id: 3,
      kind: 'payment',
      status: 'approved',
      created: { resource_type: 'PaymentVoucher', id: 300, slug: null, number: 'PAY/300' },
    }),
  );
  fireEvent.click(await screen.findByRole('button', { name: 'PAY/300' }));
  const panel = await screen.findByRole('dialog', { name: 'Voucher' });
  expect(await within(panel).findByText('Payment PAY/300')).toBeTruthy();
  expect(host.callsOf('agent_payment_voucher').map((c) => c.args)).toEqual([{ companyId: 1, id: 300 }]);
  expect(host.callsOf('vouchers_show')).toEqual([]);
  const lines = within(panel).getByRole('table', { name: 'Payment lines' });
  expect(
    within(lines)
      .getAllByRole('row')
      .map((r) => r.textContent),
  ).toEqual(['AgainstAmount', 'B-101₹1,500.00', 'On account₹500.00']);
  expect(within(panel).getByText('Acme Traders')).toBeTruthy();
  expect(useVoucherPanel.getState().shown?.fallbackUrl).toBe(`${WEB_APP_URL}/acme-books/payments/300`);
});

test('a payment the cloud no longer has says so; a journal entry still reads as a journal voucher', async () => {
  host.on('agent_payment_voucher', { reply: { data: null } });
  cardWithPanel(
    baseRow({
      draft_id: 3,
      kind: 'payment',
      status: 'approved',
      created: { resource_type: 'PaymentVoucher', id: 301, slug: null, number: 'PAY/301' },
    }),
  );
  fireEvent.click(await screen.findByRole('button', { name: 'PAY/301' }));
  expect(await screen.findByText('That payment does not exist.')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Open in web app' })).toBeTruthy();

  host.on('vouchers_show', { reply: { data: { id: 71, voucher_number: 'JV/71', lines: [] } } });
  cleanup();
  cardWithPanel(
    baseRow({
      draft_id: 1,
      kind: 'journal_entry',
      status: 'approved',
      created: { resource_type: 'JournalEntry', id: 71, slug: 'jv-71', number: 'JV/71' },
    }),
  );
  fireEvent.click(await screen.findByRole('button', { name: 'JV/71' }));
  expect(await screen.findByText('Voucher JV/71')).toBeTruthy();
  expect(host.callsOf('vouchers_show').map((c) => c.args)).toEqual([{ companyId: 1, id: 71 }]);
});
