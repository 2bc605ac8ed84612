import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import type { LinkStatus, PushHistoryItem, PushSnapshot } from '../../shared/lib/tallyRecords';
import { FIRST_SYNC_HINT, useTallyUi } from '../../shared/session/views';
import { TallyDashboard } from './TallyDashboard';
import { TallyOverviewCard, diagnosticsReport, lastSyncFact, mainAction } from './OverviewCard';
import { recordsCell, resultChip, startedBy } from './SyncHistoryTable';
import { linkStatusKey, tallyState } from '../../shared/tally/tallyState';
import { RenumberNotice } from './RenumberNotice';
import { linkedStatus } from '../../testing/linkStatus';

const LINK = linkedStatus({
  open_company_guid: 'a1b2c3d4-e5f6-0000-1111-222233334444',
  bound_company_guid: 'a1b2c3d4-e5f6-0000-1111-222233334444',
  linked_company_sync: { ...linkedStatus().linked_company_sync!, first_sync_pending: true },
});

const DONE: PushSnapshot = {
  session_id: 's-1',
  state: 'done',
  summary: { total: 52, new: 52, failed: 0, held: 0 },
  started_at: '2026-11-05T10:00:00Z',
  finished_at: '2026-11-05T10:01:00Z',
  last_synced_at: '2026-11-05T10:01:00Z',
  groups: [
    {
      resource_type: 'account',
      subtype: '',
      label: 'Accounts',
      state: 'applied',
      total: 12,
      batches_total: 1,
      batches_done: 1,
      counts: { created: 12, updated: 0, skipped: 0, failed: 0, deleted: 0, restored: 0, skipped_deleted: 0, held: 0 },
      errors: [],
      held: [],
      warnings: [],
      unfinished: [],
      master: true,
      batches_sending: 0,
      records_answered: 12,
    },
  ],
};

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useToast.setState({ toasts: [] });
  useTallyUi.setState({ view: 'overview', historySessionId: null, syncStarting: false, upToDateCheckedAtMs: null, setupPhase: null });
  host.on('update_check', { reply: null });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', {
    reply: [
      { id: 1, name: 'Sharma Textiles', role: 'company_owner' },
      { id: 2, name: 'Rao Exports', role: 'company_admin' },
    ],
  });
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
  host.on('tally_link_status', { reply: LINK });
  host.on('tally_push_status', { reply: DONE });
  host.on('tally_push_history', { reply: [] });
  host.on('tally_push_skips', { reply: null });
});

function renderDashboard() {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <TallyDashboard />
    </QueryClientProvider>,
  );
}

// startReadingRun: a Sync now on the import view answered with run "s-2", whose status then
// shows it reading Tally at `progress`; `run.status` is what the host answers next.
async function startReadingRun(progress: NonNullable<PushSnapshot['reading']>) {
  useTallyUi.setState({ view: 'import', awaitingRunId: null });
  const reading: PushSnapshot = {
    session_id: 's-2',
    state: 'running',
    groups: [],
    summary: { total: 0, new: 0, failed: 0, held: 0 },
    started_at: '2026-11-05T11:00:00Z',
    sent_records: 0,
    reading: progress,
  };
  const run = { reading, status: DONE };
  host.on('tally_push_status', () => run.status);
  host.on('tally_push_start', () => {
    run.status = reading;
    return 's-2';
  });
  renderDashboard();
  fireEvent.click(await screen.findByRole('button', { name: 'Sync now' }));
  return run;
}

test('Sync now answered "nothing to send": one start for two clicks, the toast and the up-to-date banner', async () => {
  useTallyUi.setState({ view: 'import' });
  host.on('tally_push_start', { reply: null, delayMs: 30 });
  useToast.setState({ toasts: [] });
  // The link's hint to start the first sync goes once a sync is started.
  useToast.getState().push('success', 'Linked Sharma FY26 in Tally to Sharma. Start the first sync when you are ready.', {
    owner: FIRST_SYNC_HINT,
  });
  renderDashboard();
  const button = await screen.findByRole('button', { name: 'Sync now' });
  fireEvent.click(button);
  fireEvent.click(button);
  await screen.findByText(/^Up to date — checked at \d\d:\d\d\. Nothing new in Tally; the report below is from your last sync\.$/);
  expect(host.callsOf('tally_push_start')).toHaveLength(1);
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already up to date — nothing new to sync.']);
  expect(screen.getByTestId('sync-summary').textContent).toBe('52 new of 52 records');
});

test('a start answers while its run reads Tally: the panel shows the month and the counts, then how the run ended', async () => {
  const run = await startReadingRun({
    phase: 'vouchers',
    window_index: 3,
    window_count: 36,
    vouchers_read: 5120,
    records_stored: 2400,
    batches_stored: 5,
  });
  expect((await screen.findByTestId('sync-reading-step')).textContent).toBe('Reading vouchers from Tally · month 3 of 36.');
  expect(screen.getByTestId('sync-reading-counts').textContent).toBe('5,120 vouchers read · 2,400 records stored · 0 sent');
  expect(screen.getByRole('button', { name: 'Cancel sync…' })).toBeTruthy();
  expect(screen.queryByRole('button', { name: 'Pause' })).toBeNull(); // nothing is sent yet

  // The run read the book to the end and found nothing to send: the up-to-date notice, once.
  run.status = { ...DONE, last_start: { session_id: 's-2', outcome: 'nothing' } };
  host.emit('qx-event', { type: 'sync_completed', operation_id: 's-2' });
  await screen.findByText(/^Up to date — checked at \d\d:\d\d\./);
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already up to date — nothing new to sync.']);

  // A later start whose run fails while reading: its error, in its own words.
  useToast.setState({ toasts: [] });
  host.on('tally_push_start', () => {
    run.status = { ...run.reading, session_id: 's-3' };
    return 's-3';
  });
  fireEvent.click(await screen.findByRole('button', { name: 'Sync now' }));
  await screen.findByTestId('sync-reading-step');
  run.status = {
    ...DONE,
    last_start: {
      session_id: 's-3',
      outcome: 'failed',
      error: { type: 'invalid_input', code: 'QX-SYNC-CANCELLED', detail: 'Sync stopped.', correlation_id: 'c-1' },
    },
  };
  host.emit('qx-event', { type: 'sync_failed', operation_id: 's-3', error_code: 'QX-SYNC-CANCELLED' });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Sync stopped.']));
});

test("a start shows its own run's end though the auto-sync's run began right after it and its status came first", async () => {
  const run = await startReadingRun({
    phase: 'vouchers',
    window_index: 1,
    window_count: 12,
    vouchers_read: 0,
    records_stored: 0,
    batches_stored: 1,
  });
  await screen.findByTestId('sync-reading-step');
  expect(useTallyUi.getState().awaitingRunId).toBe('s-2');

  // The start's run found nothing to send; the auto-sync's run began at once and the screen's
  // next read already shows that run reading, with the start's end among the recent ones.
  run.status = { ...run.reading, session_id: 's-3', run_ends: [{ session_id: 's-2', outcome: 'nothing' }] };
  host.emit('qx-event', { type: 'sync_completed', operation_id: 's-2' });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already up to date — nothing new to sync.']), {
    timeout: 10_000,
  });
  expect(useTallyUi.getState().awaitingRunId).toBeNull();

  // The later run's own end, named the last one, changes nothing for this start.
  run.status = {
    ...DONE,
    session_id: 's-3',
    last_start: { session_id: 's-3', outcome: 'stored' },
    run_ends: [
      { session_id: 's-3', outcome: 'stored' },
      { session_id: 's-2', outcome: 'nothing' },
    ],
  };
  host.emit('qx-event', { type: 'sync_completed', operation_id: 's-3' });
  await screen.findByTestId('sync-summary', {}, { timeout: 10_000 });
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Already up to date — nothing new to sync.']);
});

test('a sync whose sending waits on a full disk says so while it lasts, and not after', async () => {
  useTallyUi.setState({ view: 'import', awaitingRunId: null });
  const words =
    'The disk of this computer is full, so Quorvane cannot record what it sends to the cloud. Sending waits and carries on by itself once you free some space; nothing is lost.';
  const sending: PushSnapshot = { ...DONE, state: 'running', finished_at: undefined, in_progress: 40 };
  let status: PushSnapshot = { ...sending, stalled: { reason: 'disk_full', message: words, since: '2026-11-05T10:00:30Z' } };
  host.on('tally_push_status', () => status);
  renderDashboard();
  expect((await screen.findByTestId('sync-stalled')).textContent).toBe(words);
  expect(screen.getByRole('alert').textContent).toBe(words);
  status = sending;
  await waitFor(() => expect(screen.queryByTestId('sync-stalled')).toBeNull(), { timeout: 5000 });
});

test('a sync whose watermark the cloud has not taken says so beside the finished run, until it is taken', async () => {
  useTallyUi.setState({ view: 'import', awaitingRunId: null });
  const words =
    'The cloud has not taken the note of how far this computer has synced, so a sync now would send these records again. Quorvane keeps sending the note by itself until the cloud takes it; nothing is lost.';
  let status: PushSnapshot = {
    ...DONE,
    unsent_watermark: { message: words, error: 'server error HTTP 503: try later', since: '2026-11-05T10:00:30Z' },
  };
  host.on('tally_push_status', () => status);
  renderDashboard();
  expect((await screen.findByTestId('sync-watermark-unsent')).textContent).toBe(words);
  expect(screen.getByTestId('sync-heading').textContent).not.toMatch(/fail/i);
  status = DONE;
  await waitFor(() => expect(screen.queryByTestId('sync-watermark-unsent')).toBeNull(), { timeout: 10000 });
});

test('the Sync page is gated until Tally is ready; a past run opens whatever Tally says', async () => {
  host.on('tally_link_status', {
    reply: { ...LINK, gate: 'mismatch', open_company: 'Rao Books', open_company_guid: 'G2', message: 'Open Sharma FY26 in Tally.' },
  });
  host.on('tally_push_session', { reply: DONE });
  useTallyUi.setState({ view: 'import' });
  const view = renderDashboard();
  await screen.findByText('Other company in Tally');
  screen.getByText('Open Sharma FY26 in Tally.');
  expect(screen.queryByRole('button', { name: 'Sync now' })).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Check again' }));
  await waitFor(() => expect(host.callsOf('tally_connection').length).toBeGreaterThan(1));
  useTallyUi.getState().openHistory('s-1');
  await screen.findByRole('heading', { name: 'Past sync' });
  // Not the latest run with failures: read-only.
  await waitFor(() => expect(screen.getByTestId('page-sub').textContent).toMatch(/^Synced .* · took 1m 00s · read-only$/));
  expect(host.callsOf('tally_push_session')[0].args).toEqual({ sessionId: 's-1' });
  view.unmount();
});

test('a link whose target holds another file asks once more and then replaces it', async () => {
  host.on('tally_link_status', {
    reply: {
      ...LINK,
      bound: false,
      gate: 'unbound',
      bound_company_name: null,
      bound_company_guid: null,
      bound_qx_company_id: null,
      integration_id: null,
      linked_company_sync: null,
    },
  });
  host.on(
    'tally_link_change',
    { reject: { type: 'conflict', code: 'QX-INT-OCCUPIED', correlation_id: 'c', tally_company_name: 'Sharma FY25', integration_id: 7 } },
    { reply: { ...LINK } },
  );
  renderDashboard();
  const card = await screen.findByRole('region', { name: 'Tally' });
  await within(card).findByText('Tally not linked');
  // The picker is the step: the active company is chosen already.
  fireEvent.click(await within(card).findByRole('button', { name: 'Link…' }));
  const ask = await screen.findByRole('dialog', { name: 'Link Tally to Sharma Textiles?' });
  await within(ask).findByText('Sharma FY26, open in Tally now, will be linked to Sharma Textiles.');
  fireEvent.click(within(ask).getByRole('button', { name: 'Link Tally' }));
  const replace = await screen.findByRole('dialog', { name: "Replace Sharma FY25's link for everyone?" });
  fireEvent.click(within(replace).getByRole('button', { name: 'Replace for everyone' }));
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  expect(host.callsOf('tally_link_change').map((c) => c.args)).toEqual([
    { qxCompanyId: 1, expectedTallyGuid: LINK.open_company_guid, reason: null, replaceTarget: false, moveFile: false },
    { qxCompanyId: 1, expectedTallyGuid: LINK.open_company_guid, reason: null, replaceTarget: true, moveFile: false },
  ]);
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual([
    'Linked Sharma FY26 in Tally to Sharma Textiles. Start the first sync when you are ready.',
  ]);
});

test('the card: main action by state, the last sync fact, and a report without full GUIDs', () => {
  const mine = (id: number) => (id === 2 ? { id: 2, name: 'Rao Exports' } : undefined);
  const holder = {
    qx_company_id: 2,
    qx_company_name: 'Rao Exports',
    tally_company_name: 'Sharma FY26',
    can_move: false,
    shared_with_selected: false,
  };
  const cases: Array<[string, LinkStatus, string]> = [
    ['ready', LINK, 'sync'],
    ['unreachable', { ...LINK, tally_reachable: false, tally_running: null }, 'diagnostics'],
    ['not linked', { ...LINK, gate: 'unbound', bound: false }, 'link'],
    ['held by a company of mine', { ...LINK, gate: 'unbound', open_file_holder: holder }, 'switch_company'],
    ['other file', { ...LINK, gate: 'mismatch' }, 'instruction'],
  ];
  for (const [why, link, kind] of cases)
    expect({ why, kind: mainAction(tallyState(link, null, 1), link, mine).kind }).toEqual({ why, kind });
  expect(lastSyncFact(LINK, tallyState(LINK, null, 1))).toEqual({ value: 'Not yet', note: 'start the first sync when you are ready' });
  const report = diagnosticsReport(
    { product: 'prime', banner: 'TallyPrime Server is Running', steps: [{ name: 'port', ok: true, detail: 'open' }] },
    LINK,
    1,
  );
  expect(report).toContain('PASS  port: open');
  expect(report).toContain('  linked Tally file: Sharma FY26 (a1b2c3d4…)');
  expect(report).not.toContain(LINK.open_company_guid!);
});

test('history rows: the result chip, who started a run, and its records', () => {
  const row = (p: Partial<PushHistoryItem>): PushHistoryItem => ({
    session_id: 's',
    started_at: '2026-11-05T10:00:00Z',
    state: 'done',
    summary: { total: 10, failed: 0, held: 0 },
    total: 10,
    applied: 10,
    failed: 0,
    skipped: 0,
    held: 0,
    in_progress: 0,
    not_synced: 0,
    tally_company_name: 'Sharma FY26',
    tally_company_guid: 'g',
    trigger: 'manual',
    trigger_reason: 'sync_now',
    started_by: { user_id: 1, name: 'priya@sharma.test' },
    ...p,
  });
  const notSent = { records: 4, last_error: 'network error: connection refused' };
  const cases: Array<[string, PushHistoryItem, string, string, string]> = [
    ['synced', row({}), 'Synced', 'priya@sharma.test / Sync now', '10 of 10'],
    ['paused', row({ state: 'running', paused: true }), 'Paused', 'priya@sharma.test / Sync now', '10 of 10'],
    ['syncing', row({ state: 'running' }), 'Syncing', 'priya@sharma.test / Sync now', '10 of 10'],
    [
      'failures',
      row({ failed: 2, applied: 8, summary: { total: 10, failed: 2, held: 0 } }),
      '2 records need attention',
      'priya@sharma.test / Sync now',
      '8 of 10 · 2 failed',
    ],
    [
      'not sent',
      row({ failed: 4, applied: 0, not_sent: notSent, summary: { total: 4, failed: 4, held: 0 } }),
      "Not sent: Quorvane's import service was unreachable",
      'priya@sharma.test / Sync now',
      '4 not sent',
    ],
    [
      'held',
      row({ held: 3, summary: { total: 10, failed: 0, held: 3 }, trigger: 'auto', trigger_reason: 'periodic', started_by: null }),
      '3 records held',
      'Automatic / Periodic check',
      '10 of 10 · 3 held',
    ],
    [
      'nothing changed',
      row({ applied: 0, skipped: 10, trigger: 'first', trigger_reason: null }),
      'Nothing changed',
      'priya@sharma.test / First sync after linking',
      '0 of 10',
    ],
    [
      'the first sync re-sends every voucher under its own words',
      row({ recheck_all: true, trigger: 'first', trigger_reason: null }),
      'Synced',
      'priya@sharma.test / First sync after linking',
      '10 of 10',
    ],
    [
      'the one-time re-check after an update',
      row({ recheck_all: true, trigger: 'auto', trigger_reason: 'periodic', started_by: null }),
      'Synced',
      'Automatic / Re-checking every voucher once after an update',
      '10 of 10',
    ],
    [
      'cancelled',
      row({ cancelled: { at: '2026-11-05T10:00:30Z', by: 'priya' }, trigger: null, started_by: null }),
      'Cancelled',
      'Not recorded / -',
      '10 of 10',
    ],
  ];
  // The mark each chip draws beside its words, by case.
  const marks: Record<string, string | null> = {
    synced: 'check',
    paused: 'pause',
    syncing: 'spinner',
    failures: 'cross',
    'not sent': 'cloud-off',
    held: 'pause',
    'nothing changed': null,
    cancelled: null,
  };
  for (const [why, r, chip, by, records] of cases) {
    const s = startedBy(r);
    const c = resultChip(r);
    expect({ why, chip: c.label, by: `${s.who} / ${s.how ?? '-'}`, records: recordsCell(r) }).toEqual({
      why,
      chip,
      by,
      records,
    });
    if (why in marks) expect({ why, mark: c.mark }).toEqual({ why, mark: marks[why] });
  }
});

test('a dismissed numbering notice stays hidden for the same types in any order, and returns for a new one', () => {
  localStorage.clear();
  const view = render(<RenumberNotice types={['B', 'A']} companyId={1} />);
  screen.getByText('2 voucher types renumber after a deletion: B, A. Set them to Retain in Tally.');
  fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
  expect(screen.queryByRole('status')).toBeNull();
  view.rerender(<RenumberNotice types={['A', 'B', 'A']} companyId={1} />);
  expect(screen.queryByRole('status')).toBeNull();
  view.rerender(<RenumberNotice types={['A', 'B', 'C']} companyId={1} />);
  screen.getByText('3 voucher types renumber after a deletion: A, B, C. Set them to Retain in Tally.');
  // Another company has its own dismissal.
  view.rerender(<RenumberNotice types={['B', 'A']} companyId={2} />);
  screen.getByRole('status');
});

test('the ready badge shows while Tally is ready and plays again for a new link', async () => {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <TallyOverviewCard />
    </QueryClientProvider>,
  );
  const card = await screen.findByRole('region', { name: 'Tally' });
  const first = await within(card).findByTestId('ready-badge');
  // The same link answered again: the badge stays as it is.
  act(() => qc.setQueryData(linkStatusKey(1), { ...LINK }));
  expect(within(card).getByTestId('ready-badge')).toBe(first);
  // Another Tally file linked: a new badge, so its animation plays again.
  act(() => qc.setQueryData(linkStatusKey(1), { ...LINK, bound_company_guid: 'g-new', open_company_guid: 'g-new' }));
  await waitFor(() => expect(within(card).getByTestId('ready-badge')).not.toBe(first));
  // Tally no longer answers: a dot in the state's colour instead.
  act(() => qc.setQueryData(linkStatusKey(1), { ...LINK, tally_reachable: false, tally_running: false, gate: 'no_company_open' }));
  await waitFor(() => expect(within(card).queryByTestId('ready-badge')).toBeNull());
});
