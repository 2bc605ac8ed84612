import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { baseRow } from '../../testing/draftRows';
import { CreatedFromFile } from './TallyLegViews';
import { useLegFailures } from './legCore';
import { linkedStatus } from '../../testing/linkStatus';

let host: FakeHost;

const rows = [
  baseRow({
    draft_id: 1,
    kind: 'quote',
    status: 'approved',
    display_title: 'Quote for Beta',
    vasp_upload_id: 9,
    created: { resource_type: 'Quote', id: 40, slug: null, number: 'QT-40' },
  }),
  baseRow({
    draft_id: 2,
    kind: 'journal_entry',
    voucher_type: 'Receipt',
    status: 'approved',
    vasp_upload_id: 9,
    created: { resource_type: 'JournalEntry', id: 71, slug: null, number: null },
  }),
  // A second draft that made the same journal entry.
  baseRow({
    draft_id: 3,
    kind: 'journal_entry',
    voucher_type: 'Receipt',
    status: 'approved',
    vasp_upload_id: 9,
    created: { resource_type: 'JournalEntry', id: 71, slug: null, number: null },
  }),
  baseRow({
    draft_id: 4,
    kind: 'purchase_invoice',
    status: 'approved',
    vasp_upload_id: 9,
    created: { resource_type: 'PurchaseInvoice', id: 80, slug: 'bill-80', number: 'BILL-80' },
  }),
  baseRow({
    draft_id: 5,
    kind: 'vendor',
    status: 'approved',
    vasp_upload_id: 9,
    display_title: 'Paper House',
    created: { resource_type: 'Vendor', id: 55, slug: null, number: null },
  }),
];
const state = (kind: string, id: number, s: string, more: Record<string, unknown> = {}) => ({
  kind,
  resource_id: id,
  state: s,
  reason: null,
  fix: null,
  tally_voucher_number: null,
  pushed_at: null,
  ...more,
});

beforeEach(() => {
  host = installFakeHost();
  useLegFailures.setState({ failures: { '1:9:vendor:55': 'Tally refused it.' } });
  host.on('agent_created_records', { reply: rows });
  host.on('agent_tally_states', {
    reply: [
      state('journal_entry', 71, 'blocked'),
      state('purchase_invoice', 80, 'failed'),
      state('vendor', 55, 'in_tally', { tally_voucher_number: 'V-12' }),
    ],
  });
  host.on('tally_link_status', {
    reply: { tally_reachable: true, tally_running: true, gate: 'matched', open_company: 'Acme' },
  });
});

test('what a file created: each record asked about once, where it stands in Tally, and the gate on every send', async () => {
  // No active company is known: the sends wait and say why.
  host.on('tally_active_company', { reply: null });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <CreatedFromFile companyId={1} uploadId={9} />
    </QueryClientProvider>,
  );
  const section = await screen.findByRole('region', { name: 'Created from this file' });
  await waitFor(() => expect(host.callsOf('agent_tally_states')).toHaveLength(1));
  // The quote is not asked about, and the journal entry made twice is asked about once.
  expect(host.callsOf('agent_tally_states')[0].args?.records).toEqual([
    { kind: 'journal_entry', resourceId: 71 },
    { kind: 'purchase_invoice', resourceId: 80 },
    { kind: 'vendor', resourceId: 55 },
  ]);
  const row = (name: string) => within(section).getAllByRole('listitem', { name })[0];
  expect(within(row('QT-40')).getByText('Nothing to send to Tally for this kind')).toBeTruthy();
  expect(within(row('Receipt voucher')).getAllByText('Receipt voucher').length).toBeGreaterThan(0);
  await within(row('Receipt voucher')).findByText('This cannot be sent yet.');
  expect(within(row('BILL-80')).getByText("Couldn't send")).toBeTruthy();
  expect(within(row('BILL-80')).getByText('Tally did not take it. Try again.')).toBeTruthy();
  const retry = within(row('BILL-80')).getByRole('button', { name: 'Try again' }) as HTMLButtonElement;
  expect(retry.disabled).toBe(true);
  expect(retry.title).toBe('The company is not known yet. Open this file again.');
  // The server's "in Tally" outranks a failure kept from an earlier send.
  expect(within(row('Paper House')).getByText('In Tally · V-12')).toBeTruthy();
});

test('a record blocked until Tally is linked offers the fixes the desktop makes itself', async () => {
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', {
    reply: [
      { id: 1, name: 'Sharma Textiles', role: 'company_owner' },
      { id: 2, name: 'Mehta Traders', role: 'company_owner' },
    ],
  });
  host.on('agent_tally_states', {
    reply: [
      state('journal_entry', 71, 'blocked', { reason: 'Link Tally first.', fix: 'link_tally' }),
      state('purchase_invoice', 80, 'not_sent'),
      state('vendor', 55, 'not_sent'),
    ],
  });
  // The open Tally file is linked to the user's other company.
  host.on('tally_link_status', {
    reply: linkedStatus({
      bound_qx_company_id: 2,
      open_file_holder: {
        qx_company_id: 2,
        qx_company_name: 'Mehta Traders',
        tally_company_name: 'Mehta FY26',
        can_move: true,
        shared_with_selected: false,
      },
    }),
  });
  host.on('tally_set_active_company', { reply: { company: { id: 2, name: 'Mehta Traders', role: 'company_owner' } } });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <CreatedFromFile companyId={1} uploadId={9} />
    </QueryClientProvider>,
  );
  const section = await screen.findByRole('region', { name: 'Created from this file' });
  const row = (await within(section).findAllByRole('listitem', { name: 'Receipt voucher' }))[0];
  await within(row).findByText('Link Tally first.');
  fireEvent.click(await within(row).findByRole('button', { name: 'Switch to Mehta Traders' }));
  await waitFor(() => expect(host.callsOf('tally_set_active_company')[0]?.args).toMatchObject({ companyId: 2 }));
  // A record blocked for a reason the desktop cannot fix offers nothing of the kind.
  expect(within(within(section).getAllByRole('listitem', { name: 'BILL-80' })[0]).queryByRole('button', { name: /Switch to/ })).toBeNull();
});
