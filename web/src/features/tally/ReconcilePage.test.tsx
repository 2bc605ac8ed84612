import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { useTallyUi } from '../../shared/session/views';
import { TallyDashboard } from './TallyDashboard';
import { linkedStatus } from '../../testing/linkStatus';

const LINK = linkedStatus({ open_company_guid: 'g-1', bound_company_guid: 'g-1' });

const RUN = { id: '7', status: 'matched', created_at: '2026-11-05T10:00:00Z', tally_vouchers: 40, quorvane_holds: 39 };
const PAGE = {
  data: {
    run: RUN,
    header: { tally_vouchers: 40, quorvane_holds: 39, pin: 'pinned' },
    tiles: [
      { key: 'in_both', buckets: ['in_both'], count: 38, amount: '0.00' },
      { key: 'in_both_different', buckets: ['in_both_different'], count: 1, amount: '50.00' },
      { key: 'deleted_in_tally', buckets: ['deleted_in_tally'], count: 0, amount: '-59407.08' },
      { key: 'future_dated', buckets: ['future_dated'], count: 0, amount: null },
    ],
    items: [
      {
        id: '31',
        bucket: 'in_both_different',
        reason_code: 'edited_in_quorvane',
        state: 'open',
        tally_side: { number: 'S/1', date: '2026-04-01', total: '100.00' },
        qx_side: { number: 'S/1', date: '2026-04-01', total: '150.00' },
        difference_amount: '50.00',
      },
    ],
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
  host.on('tally_connection', {
    reply: {
      connected: true,
      installed: true,
      running: true,
      odbc_enabled: true,
      port_reachable: true,
      product: 'prime',
      company: 'Sharma FY26',
      address: '127.0.0.1:9000',
    },
  });
  host.on('tally_push_status', { reject: 'not built' });
  host.on('tally_recon_runs', { reply: { data: [RUN] } });
  host.on('tally_recon_run', { reply: PAGE });
  host.on('tally_recon_unsent', { reply: [{ run_key: 'r-1', company_id: 1, reason: '', refused_at: '2026-11-04T09:00:00Z' }] });
  host.on('tally_push_requests_queued', { reply: [] });
});

function renderPage() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <TallyDashboard />
    </QueryClientProvider>,
  );
}

test('a matched run: headline, tiles, what needs a person, the differences and the refused manifest', async () => {
  renderPage();
  expect((await screen.findByTestId('recon-headline')).textContent).toBe('Tally has 40 vouchers, Quorvane holds 39');
  expect(screen.getByText('1 difference to settle')).toBeTruthy();
  expect((screen.getByTestId('tile-in_both') as HTMLButtonElement).disabled).toBe(true);
  // A tile one can pick says what it holds on keyboard focus; one that is off keeps the browser's own.
  fireEvent.keyDown(document, { key: 'Tab' });
  fireEvent.focus(screen.getByTestId('tile-in_both_different'));
  expect((await screen.findByRole('tooltip')).textContent).toBe('In both, but amounts, ledgers or dates differ');
  fireEvent.blur(screen.getByTestId('tile-in_both_different'));
  expect(screen.getByTestId('tile-in_both').title).not.toBe('');
  // Tile amounts carry the rupee sign, a negative's sign before it, and nothing reads as a dash.
  expect(
    ['in_both', 'in_both_different', 'deleted_in_tally', 'future_dated'].map(
      (k) => screen.getByTestId(`tile-${k}`).lastElementChild?.textContent,
    ),
  ).toEqual(['₹0.00', '₹50.00', '-₹59,407.08', '—']);
  expect(screen.getByText('1 voucher differs between Tally and Quorvane (edited in quorvane) · 50.00 in all')).toBeTruthy();
  expect(screen.getByText(/Reconciliation not sent: Quorvane refused it\.$/)).toBeTruthy();
  const row = screen.getByRole('row', { name: 'Open Edited in Quorvane' });
  expect(within(row).getByText('S/1 · 01 Apr 2026 · 100.00')).toBeTruthy();
  expect(host.callsOf('tally_recon_run')[0].args).toEqual({ runId: '7', filters: { exceptions_only: 'true' } });
});

test('an action that needs a reason waits for one; a difference resolved elsewhere closes with a toast', async () => {
  host.on('tally_recon_item_action', {
    reject: { type: 'invalid_input', code: 'QX-RECON-RESOLVED-SINCE', correlation_id: 'c', detail: 'Settled since.' },
  });
  renderPage();
  fireEvent.click(await screen.findByRole('row', { name: 'Open Edited in Quorvane' }));
  const drawer = await screen.findByRole('dialog');
  expect(within(drawer).getByText('₹100.00')).toBeTruthy();
  expect(within(drawer).getByText('₹150.00')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Exclude' }));
  const submit = screen.getAllByRole('button', { name: 'Exclude' }).at(-1)!;
  expect((submit as HTMLButtonElement).disabled).toBe(true);
  fireEvent.change(screen.getByLabelText('Reason (required)'), { target: { value: 'duplicate' } });
  fireEvent.click(submit);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already resolved']));
  expect(screen.queryByLabelText('Reason (required)')).toBeNull();
  expect(host.callsOf('tally_recon_item_action')[0].args).toEqual({ itemId: '31', action: 'exclude', reason: 'duplicate', target: null });
});

test("not linked while Tally is not ready: Tally's own state and the way to the overview", async () => {
  host.on('tally_link_status', { reply: { ...LINK, tally_reachable: false, tally_running: false, gate: 'unbound', bound: false } });
  host.on('tally_recon_runs', {
    reject: {
      type: 'invalid_input',
      code: 'QX-NOT-BOUND',
      correlation_id: 'c',
      detail: 'This computer has no Tally link. Link a Tally company first.',
    },
  });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'Go to Overview' }));
  expect(useTallyUi.getState().view).toBe('overview');
});

const PROOFS = {
  data: {
    ...PAGE.data,
    run: { ...RUN, balances_included: true, w1: { master: 12, voucher: 340 } },
    ledgers: [
      { ledger_guid: 'l-1', ledger_name: 'Cash', status: 'red', tally_closing: '500.00', difference: '50.00' },
      { ledger_guid: 'l-2', ledger_name: 'Profit & Loss A/c', status: 'derived' },
      { ledger_guid: 'l-3', ledger_name: 'Bank of Baroda', status: 'green', tally_closing: '900.00', difference: '0.00' },
    ],
    stock: {
      as_on: '2026-03-31',
      method: 'fifo',
      items: [{ item_guid: 's-1', name: 'Cotton bale', unit: 'nos', tally_qty: '12', qx_qty: '10', status: 'qty_differs' }],
      totals: { tally_value: '1200', qx_value: '1000', difference: '200' },
    },
    cost_centres: {
      status: 'differs',
      centres: { in_tally: 3 },
      rows: [{ name: 'Mumbai', tally_debit: '10', quorvane_debit: '5', status: 'differs' }],
      left_out: {},
    },
    items: [
      ...PAGE.data.items,
      {
        id: '32',
        bucket: 'in_both_different',
        reason_code: 'edited_in_quorvane',
        state: 'open',
        tally_side: { number: 'S/2' },
        qx_side: { number: 'S/2' },
        ledgers: [{ name: 'Sales', tally: '100', quorvane: '90', status: 'red' }],
      },
    ],
    items_meta: { total: 2, state_counts: { open: 2 } },
    causes: [{ bucket: 'in_both_different', reason_code: 'edited_in_quorvane', count: 2, amount: '60.00' }],
  },
};

test('the ledger and stock proofs are folded behind the voucher differences; the pin says its AlterIDs', async () => {
  // The cloud leaves the matching ledgers out of an exceptions-only page.
  host.on('tally_recon_run', (args) =>
    (args?.filters as Record<string, string>).exceptions_only === 'true'
      ? { data: { ...PROOFS.data, ledgers: PROOFS.data.ledgers.filter((l) => l.status !== 'green') } }
      : PROOFS,
  );
  renderPage();
  await screen.findByText(/^1 ledger differs because of the voucher differences above\./);
  expect(screen.queryByRole('region', { name: 'Ledgers' })).toBeNull();
  // The pin's hint is the kit's tooltip: it shows on keyboard focus as on hover.
  const pin = screen.getByTestId('recon-pin');
  expect(screen.queryByRole('tooltip')).toBeNull();
  fireEvent.keyDown(document, { key: 'Tab' });
  fireEvent.focus(pin);
  expect((await screen.findByRole('tooltip')).textContent).toBe('Tally did not change during the read (AlterIDs 12/340)');
  fireEvent.blur(pin);
  await waitFor(() => expect(screen.queryByRole('tooltip')).toBeNull());
  expect(screen.getByText('Sales · Tally 100.00 · Quorvane 90.00')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Show ledgers and stock' }));
  const ledgers = screen.getByRole('region', { name: 'Ledgers' });
  // Exceptions only: neither a matching ledger nor the one Tally works out itself is listed.
  expect(within(ledgers).getByText('Cash')).toBeTruthy();
  expect(within(ledgers).getByText('500.00 Dr')).toBeTruthy();
  expect(
    within(ledgers)
      .getAllByRole('columnheader')
      .map((th) => th.textContent),
  ).toEqual([
    'Ledger',
    'Tally opening',
    'Movement',
    'Tally closing',
    'Synced',
    'Difference',
    'Opening diff',
    'QX only',
    'QX balance',
    'Status',
  ]);
  // The wide tables scroll in regions of their own that the keyboard reaches.
  for (const name of ['Ledger table', 'Stock table']) expect(screen.getByRole('region', { name }).tabIndex).toBe(0);
  expect(within(ledgers).queryByText('Profit & Loss A/c')).toBeNull();
  expect(within(ledgers).queryByText('Bank of Baroda')).toBeNull();
  const stock = screen.getByRole('region', { name: 'Stock' });
  expect(within(stock).getByText('Stock · FIFO · as on 31 Mar 2026')).toBeTruthy();
  expect(within(stock).getByText('Tally 1,200.00 · Quorvane 1,000.00 · Difference 200.00')).toBeTruthy();
  expect(within(stock).getByText('12 nos')).toBeTruthy();
  fireEvent.click(within(ledgers).getByRole('checkbox', { name: 'Exceptions only' }));
  await waitFor(() => expect(host.callsOf('tally_recon_run').at(-1)?.args).toEqual({ runId: '7', filters: { exceptions_only: 'false' } }));
  expect(await within(screen.getByRole('region', { name: 'Ledgers' })).findByText('Profit & Loss A/c')).toBeTruthy();
  expect(within(screen.getByRole('region', { name: 'Ledgers' })).getByText('Bank of Baroda')).toBeTruthy();
});

test('with exceptions only the ledger table lists what the cloud sent, leaving out only what Tally works out itself', async () => {
  // The cloud chooses the exceptions: here it lists a matching ledger it still counts as one.
  const ledgers = [
    { ledger_guid: 'l-2', ledger_name: 'Profit & Loss A/c', status: 'derived' },
    { ledger_guid: 'l-4', ledger_name: 'Suspense A/c', status: 'green', qx_only: '25.00', difference: '0.00' },
  ];
  host.on('tally_recon_run', { reply: { data: { ...PROOFS.data, causes: [], items: [], items_meta: { total: 0 }, ledgers } } });
  renderPage();
  const region = await screen.findByRole('region', { name: 'Ledgers' });
  expect(host.callsOf('tally_recon_run').at(-1)?.args).toEqual({ runId: '7', filters: { exceptions_only: 'true' } });
  expect(within(region).getByText('Suspense A/c')).toBeTruthy();
  expect(within(region).queryByText('Profit & Loss A/c')).toBeNull();
  expect(within(region).queryByText('Every ledger matches.')).toBeNull();
});

test('re-reading cost centres starts a sync without asking for balances', async () => {
  host.on('tally_recon_run', { reply: PROOFS });
  host.on('tally_push_start', { reply: 'sess-1' });
  host.on('tally_push_history', { reply: [] });
  renderPage();
  const centres = await screen.findByRole('region', { name: 'Cost centres' });
  expect(within(centres).getByText('Cost centres · 3 in Tally')).toBeTruthy();
  expect(within(centres).getByText('Cost centres differ from Tally')).toBeTruthy();
  fireEvent.click(within(centres).getByRole('button', { name: 'Re-read cost centres from Tally' }));
  await waitFor(() => expect(host.callsOf('tally_push_start')).toHaveLength(1));
  expect(host.callsOf('tally_recon_check_balances')).toHaveLength(0);
  expect(
    screen.getByRole('button', { name: /Check balances now|Sending|Reading|Syncing/ }).matches(':disabled, [aria-disabled="true"]'),
  ).toBe(true);
});

test('a cause of two answered at once: a reason first, each difference read and sent, the result counted', async () => {
  host.on('tally_recon_run', (args) => {
    const f = (args as { filters: Record<string, string> }).filters;
    return f.page ? { data: { ...PROOFS.data, items: PROOFS.data.items } } : PROOFS;
  });
  host.on(
    'tally_recon_item_action',
    { reply: { id: '31', state: 'excluded' } },
    { reject: { type: 'invalid_input', code: 'QX-RECON-RESOLVED-SINCE', correlation_id: 'c', detail: 'Someone settled this.' } },
  );
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'Exclude all' }));
  const dialog = screen.getByRole('dialog', { name: 'Exclude: all 2?' });
  expect(within(dialog).getByText('2 vouchers differ between Tally and Quorvane (edited in quorvane).')).toBeTruthy();
  expect(
    within(dialog).getByText('Each is left out on purpose and is no longer flagged. Quorvane will not match Tally for them.'),
  ).toBeTruthy();
  const go = within(dialog).getByRole('button', { name: 'Exclude all 2' }) as HTMLButtonElement;
  expect(go.disabled).toBe(true);
  fireEvent.change(within(dialog).getByLabelText('Reason (required)'), { target: { value: '  booked twice  ' } });
  fireEvent.click(go);
  await within(dialog).findByText('1 of 2 done.');
  expect(within(dialog).getByText('S/2: Someone settled this.')).toBeTruthy();
  const pageRead = host.callsOf('tally_recon_run').find((c) => (c.args as { filters: Record<string, string> }).filters.page);
  expect(pageRead?.args).toEqual({
    runId: '7',
    filters: { bucket: 'in_both_different', state: 'open', page: '1', per_page: '100', reason: 'edited_in_quorvane' },
  });
  expect(host.callsOf('tally_recon_item_action').map((c) => c.args)).toEqual([
    { itemId: '31', action: 'exclude', reason: 'booked twice', target: null },
    { itemId: '32', action: 'exclude', reason: 'booked twice', target: null },
  ]);
});

test('a newer run still being matched: the matched one stays on screen under "Checking the latest sync…"', async () => {
  const waiting = {
    id: '8',
    status: 'waiting_for_import',
    created_at: '2026-11-06T10:00:00Z',
    matching: { started_at: new Date(Date.now() - 65_000).toISOString(), done: 10, total: 40 },
  };
  host.on('tally_recon_runs', { reply: { data: [RUN, waiting] } });
  host.on('tally_recon_run', (args) => ((args as { runId: string }).runId === '7' ? PAGE : { data: { run: waiting } }));
  renderPage();
  await screen.findByText('Checking the latest sync…');
  expect(screen.getByTestId('tile-in_both')).toBeTruthy();
  expect(host.callsOf('tally_recon_run').every((c) => (c.args as { runId: string }).runId === '7')).toBe(true);

  // With no matched run the waiting one shows its headline, progress and what comes next only.
  host.on('tally_recon_runs', { reply: { data: [waiting] } });
  const { unmount } = renderPage();
  expect(await screen.findByText(/^10 of 40 vouchers checked · 1m 0\ds$/)).toBeTruthy();
  expect(screen.getAllByText('The differences show here once matching finishes.')).toHaveLength(1);
  unmount();
});

test('a failed run says why, that the next sync is matched on its own, and shows no tiles', async () => {
  const failed = { id: '9', status: 'failed', created_at: '2026-11-06T10:00:00Z', failure_reason: 'The manifest was cut off.' };
  host.on('tally_recon_runs', { reply: { data: [failed] } });
  host.on('tally_recon_run', { reply: { data: { run: failed } } });
  renderPage();
  expect((await screen.findByTestId('recon-headline')).textContent).toBe('Not matched: The manifest was cut off.');
  expect(screen.getByText('The next sync is matched on its own.')).toBeTruthy();
  expect(screen.queryByTestId('tile-in_both')).toBeNull();
});

const NOT_READY = 'Tally has another company open than the one linked to this company. Open the linked company in Tally.';
const MATCHING = { data: { ...PROOFS.data, cost_centres: { ...PROOFS.data.cost_centres, status: 'matches', rows: [] } } };

test.each([
  { off: 'Tally is not ready', button: /Check balances now/, hint: NOT_READY, checks: 0 },
  {
    off: 'a check is already running',
    button: /Check balances now|Sending|Reading|Syncing/,
    hint: 'A check is already running.',
    checks: 1,
  },
  { off: 'cost centres match Tally', button: /Re-read cost centres from Tally/, hint: 'Cost centres match Tally', checks: 0 },
  { off: 'a sync is starting', button: /Check balances now/, hint: 'A check is already running.', checks: 0 },
])('a button that is off while $off: reached by Tab, its hint shown, a press refused', async ({ off, button: name, hint, checks }) => {
  if (off === 'Tally is not ready') host.on('tally_link_status', { reply: { ...LINK, gate: 'mismatch', open_company: 'Rao Books' } });
  if (off === 'cost centres match Tally') host.on('tally_recon_run', { reply: MATCHING });
  if (off === 'a sync is starting') useTallyUi.setState({ syncStarting: true });
  host.on('tally_recon_check_balances', { reply: null });
  host.on('tally_push_start', { reply: 'sess-1' });
  host.on('tally_push_history', { reply: [] });
  renderPage();
  await screen.findByTestId('recon-headline');
  if (checks) {
    fireEvent.click(await screen.findByRole('button', { name: 'Check balances now' }));
    await waitFor(() => expect(host.callsOf('tally_push_start')).toHaveLength(1));
  }
  if (off === 'Tally is not ready') expect(screen.getByText(/^Checking balances is off until Tally is ready\. /)).toBeTruthy();
  const button = await screen.findByRole('button', { name });
  await waitFor(() => expect(button.getAttribute('aria-description')).toBe(hint));
  expect([button.getAttribute('aria-disabled'), (button as HTMLButtonElement).disabled, button.tabIndex]).toEqual(['true', false, 0]);
  fireEvent.keyDown(document.body, { key: 'Tab' });
  act(() => button.focus());
  expect(document.activeElement).toBe(button);
  expect(screen.getByRole('tooltip').textContent).toBe(hint);
  fireEvent.click(button);
  fireEvent.keyDown(button, { key: 'Enter' });
  await new Promise((r) => setTimeout(r, 0));
  expect(host.callsOf('tally_recon_check_balances')).toHaveLength(checks);
  expect(host.callsOf('tally_push_start')).toHaveLength(checks);
});

test('the result of answering the last cause stays on screen after the cause is gone', async () => {
  let answered = false;
  host.on('tally_recon_run', (args) => {
    const f = (args as { filters: Record<string, string> }).filters;
    if (f.page) return PROOFS;
    return answered ? { data: { ...PROOFS.data, causes: [], items: [] } } : PROOFS;
  });
  host.on('tally_recon_item_action', (args) => {
    if ((args as { itemId: string }).itemId === '32') answered = true;
    return { state: 'accepted' };
  });
  renderPage();
  fireEvent.click(await screen.findByRole('button', { name: 'Accept all' }));
  const dialog = screen.getByRole('dialog', { name: 'Accept: all 2?' });
  fireEvent.click(within(dialog).getByRole('button', { name: 'Accept all 2' }));
  await within(dialog).findByText('2 of 2 done.');
  await waitFor(() => expect(screen.queryByRole('region', { name: 'What needs you' })).toBeNull());
  expect(screen.getByRole('dialog', { name: 'Accept: all 2?' })).toBeTruthy();
  expect(host.callsOf('tally_recon_item_action').map((c) => (c.args as { reason: unknown }).reason)).toEqual([null, null]);
  fireEvent.click(within(screen.getByRole('dialog')).getAllByRole('button', { name: 'Close' }).at(-1)!);
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('counts on the page take the grouped digits, and the drawer names the voucher day', async () => {
  const many = {
    data: {
      ...PAGE.data,
      items: PAGE.data.items.map((i) => ({ ...i, tally_side: { ...i.tally_side, date: '2026-04-01T00:00:00+05:30' } })),
      items_meta: { total: 1500, state_counts: { open: 1500 } },
      causes: [{ bucket: 'in_both_different', reason_code: 'edited_in_quorvane', count: 1500, amount: '50.00' }],
    },
  };
  host.on('tally_recon_run', { reply: many });
  renderPage();
  expect(await screen.findByText('1,500 differences to settle')).toBeTruthy();
  expect(screen.getByText('Showing 1 of 1,500.')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Accept all' }));
  expect(await screen.findByRole('dialog', { name: 'Accept: all 1,500?' })).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Accept all 1,500' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Leave them' }));
  fireEvent.click(screen.getByRole('row', { name: 'Open Edited in Quorvane' }));
  const drawer = await screen.findByRole('dialog', { name: /Edited in Quorvane/ });
  expect(within(drawer).getAllByText('01 Apr 2026').length).toBeGreaterThan(0);
});
