import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import type { LinkStatus } from '../../shared/lib/tallyRecords';
import { useTallyUi } from '../workspace/views';
import { TallyDashboard } from './TallyDashboard';

const LINK: LinkStatus = {
  tally_reachable: true, tally_running: true, open_company: 'Sharma FY26', open_company_guid: 'g-1', bound: true,
  integration_id: 4, bound_company_name: 'Sharma FY26', bound_company_guid: 'g-1', bound_qx_company_id: 1, gate: 'matched',
  message: null, role_can_change_link: true,
  linked_company_sync: { running: false, last_finished_at: null, last_result: null, last_failed: 0, last_held: 0, first_sync_pending: false },
  unlinked_notice: null, open_file_holder: null,
};

const RUN = { id: '7', status: 'matched', created_at: '2026-11-05T10:00:00Z', tally_vouchers: 40, quorvane_holds: 39 };
const PAGE = {
  data: {
    run: RUN,
    header: { tally_vouchers: 40, quorvane_holds: 39, pin: 'pinned' },
    tiles: [{ key: 'in_both', buckets: ['in_both'], count: 38, amount: '0.00' },
      { key: 'in_both_different', buckets: ['in_both_different'], count: 1, amount: '50.00' }],
    items: [{ id: '31', bucket: 'in_both_different', reason_code: 'edited_in_quorvane', state: 'open',
      tally_side: { number: 'S/1', date: '2026-04-01', total: '100.00' }, qx_side: { number: 'S/1', date: '2026-04-01', total: '150.00' },
      difference_amount: '50.00' }],
    items_meta: { total: 1, state_counts: { open: 1 } },
    causes: [{ bucket: 'in_both_different', reason_code: 'edited_in_quorvane', count: 1, amount: '50.00' }],
  },
};

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useTallyUi.setState({ view: 'reconcile', historySessionId: null, syncStarting: false, upToDateCheckedAtMs: null, setupPhase: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('tally_link_status', { reply: LINK });
  host.on('tally_connection', { reply: { connected: true, installed: true, running: true, odbc_enabled: true, port_reachable: true, product: 'prime', company: 'Sharma FY26', address: '127.0.0.1:9000' } });
  host.on('tally_push_status', { reject: 'not built' });
  host.on('tally_recon_runs', { reply: { data: [RUN] } });
  host.on('tally_recon_run', { reply: PAGE });
  host.on('tally_recon_unsent', { reply: [{ run_key: 'r-1', company_id: 1, reason: '', refused_at: '2026-11-04T09:00:00Z' }] });
  host.on('tally_push_requests_queued', { reply: [] });
});

function renderPage() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}><TallyDashboard /></QueryClientProvider>);
}

test('a matched run: headline, tiles, what needs a person, the differences and the refused manifest', async () => {
  renderPage();
  expect((await screen.findByTestId('recon-headline')).textContent).toBe('Tally has 40 vouchers, Quorvane holds 39');
  expect(screen.getByText('1 difference to settle')).toBeTruthy();
  expect((screen.getByTestId('tile-in_both') as HTMLButtonElement).disabled).toBe(true);
  expect(screen.getByText('1 voucher differs between Tally and Quorvane (edited in quorvane) · 50.00 in all')).toBeTruthy();
  expect(screen.getByText(/Reconciliation not sent: Quorvane refused it\.$/)).toBeTruthy();
  const row = screen.getByRole('row', { name: 'Open Edited in Quorvane' });
  expect(within(row).getByText('S/1 · 01 Apr 2026 · 100.00')).toBeTruthy();
  expect(host.callsOf('tally_recon_run')[0].args).toEqual({ runId: '7', filters: { exceptions_only: 'true' } });
});

test('an action that needs a reason waits for one; a difference resolved elsewhere closes with a toast', async () => {
  host.on('tally_recon_item_action', { reject: { type: 'invalid_input', code: 'QX-RECON-RESOLVED-SINCE', correlation_id: 'c', detail: 'Settled since.' } });
  renderPage();
  fireEvent.click(await screen.findByRole('row', { name: 'Open Edited in Quorvane' }));
  fireEvent.click(screen.getByRole('button', { name: 'Exclude' }));
  const submit = screen.getAllByRole('button', { name: 'Exclude' }).at(-1)!;
  expect((submit as HTMLButtonElement).disabled).toBe(true);
  fireEvent.change(screen.getByLabelText('Reason (required)'), { target: { value: 'duplicate' } });
  fireEvent.click(submit);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already resolved']));
  expect(screen.queryByLabelText('Reason (required)')).toBeNull();
  expect(host.callsOf('tally_recon_item_action')[0].args).toEqual({ itemId: '31', action: 'exclude', reason: 'duplicate', target: null });
});

test('not linked while Tally is not ready: Tally\'s own state and the way to the overview', async () => {
  host.on('tally_link_status', { reply: { ...LINK, tally_reachable: false, tally_running: false, gate: 'unbound', bound: false } });
  host.on('tally_recon_runs', { reject: { type: 'invalid_input', code: 'QX-NOT-BOUND', correlation_id: 'c', detail: 'This computer has no Tally link. Link a Tally company first.' } });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'Go to Overview' }));
  expect(useTallyUi.getState().view).toBe('overview');
});
