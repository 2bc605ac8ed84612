import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import type { BusyStatus, BusySyncSnapshot } from '../../shared/lib/busyRecords';
import { useSetActiveCompany } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import { BusyPages } from './BusyPages';
import { busyDetailsText } from './busyPageState';
import { resetBusyCacheForTests } from './busyState';

const NOT_SET_UP: BusyStatus = {
  state: 'not_set_up',
  address: null,
  settings: null,
  program_running: null,
  window: null,
  open_windows: null,
  other_companies: [],
  company: null,
  link: null,
  gate: 'not_linked',
  tally_linked: false,
  detail: null,
  checked_at: '2026-11-05T10:00:00.000Z',
};
const NOT_LINKED: BusyStatus = {
  ...NOT_SET_UP,
  state: 'ready',
  address: '127.0.0.1:981',
  settings: { port: 981, user: 'owner', has_password: true },
  company: {
    key: 'ct-1',
    masters: 5,
    vouchers: 3,
    first_voucher_date: '2024-04-02',
    last_voucher_date: '2024-04-05',
    suggested_year_from: '2024-04-01',
  },
};
const LINKED: BusyStatus = {
  ...NOT_LINKED,
  gate: 'matched',
  link: { integration_id: 4, company_name: 'ABC Traders', financial_year_from: '2024-04-01', books_from: '2024-04-01', last_sync_at: null },
};
const READING: BusySyncSnapshot = {
  session_id: 's-1',
  state: 'reading',
  full: false,
  started_at: '2026-11-05T10:00:00.000Z',
  finished_at: null,
  step: 'Reading accounts and items from Busy',
  read: { done: 7, total: 5 },
  groups: [],
  issues: [],
  issues_total: 0,
  message: null,
};

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  resetBusyCacheForTests();
  useTallyUi.setState({ view: 'busy' });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', role: 'company_owner' } });
  host.on('auth_companies', { reply: [{ id: 1, name: 'Sharma Textiles', role: 'company_owner' }] });
  host.on('busy_detect', { reply: { ports: [], program_running: null, window: null, processes: [], open_windows: null } });
  host.on('busy_sync_status', { reply: null });
  host.on('busy_sync_history', { reply: [] });
});

test('the year field starts empty without a suggestion, shows the example and takes a month as its first day', async () => {
  vi.useFakeTimers({ toFake: ['Date'], now: new Date(2026, 1, 10) });
  const company = { ...NOT_LINKED.company!, suggested_year_from: null };
  host.on('busy_status', { reply: { ...NOT_LINKED, company } });
  host.on('busy_link', { reply: LINKED });
  host.on('busy_sync_start', { reply: READING });
  renderPages();
  const link = await screen.findByRole('form', { name: 'Link this company' });
  const year = within(link).getByLabelText('Financial year starting on') as HTMLInputElement;
  expect(year.value).toBe('');
  expect(year.placeholder).toBe('e.g. 1 Apr 2025');
  fireEvent.change(within(link).getByLabelText('Company name'), { target: { value: 'ABC Traders' } });
  fireEvent.click(within(link).getByRole('button', { name: 'Link and sync' }));
  await waitFor(() => expect(document.activeElement).toBe(year));
  const problem = document.getElementById('busy-year-from-line')!;
  expect(problem.textContent).not.toBe('');
  fireEvent.focus(year);
  fireEvent.change(year, { target: { value: 'Apr 2024' } });
  fireEvent.blur(year);
  expect(year.value).toBe('01 Apr 2024');
  expect(problem.textContent).toBe('');
  fireEvent.click(within(link).getByRole('button', { name: 'Link and sync' }));
  await waitFor(() =>
    expect(host.callsOf('busy_link').map((c) => c.args)).toEqual([{ companyName: 'ABC Traders', financialYearFrom: '2024-04-01' }]),
  );
  vi.useRealTimers();
});

function renderPages(view: 'busy' | 'busy-sync' = 'busy') {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      <BusyPages view={view} />
    </QueryClientProvider>,
  );
}

test('connect sends the typed login once, then Link and sync links the open company and opens the Sync page', async () => {
  host.on('busy_status', { reply: NOT_SET_UP });
  host.on('busy_connect', { reply: NOT_LINKED, delayMs: 30 });
  host.on('busy_link', { reply: LINKED });
  host.on('busy_sync_start', { reply: READING });
  renderPages();
  const form = await screen.findByRole('form', { name: 'Connect to Busy' });
  fireEvent.change(within(form).getByLabelText('User name'), { target: { value: ' owner ' } });
  fireEvent.change(within(form).getByLabelText('Password'), { target: { value: 'pw' } });
  const connect = within(form).getByRole('button', { name: 'Connect' });
  fireEvent.click(connect);
  fireEvent.click(connect);
  const link = await screen.findByRole('form', { name: 'Link this company' });
  expect(host.callsOf('busy_connect').map((c) => c.args)).toEqual([{ port: 981, user: 'owner', password: 'pw' }]);
  expect((within(link).getByLabelText('Financial year starting on') as HTMLInputElement).value).toBe('01 Apr 2024');
  await waitFor(() => expect(document.activeElement).toBe(within(link).getByLabelText('Company name')));
  // Busy named no company: the line above the fields asks for it, the field's own what to type.
  const asked = within(link).getByText('Busy does not tell us the company name, so type it below.');
  const name = within(link).getByLabelText('Company name');
  expect(asked.compareDocumentPosition(name) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  expect(name.getAttribute('aria-describedby')).toBe('busy-company-name-line');
  expect(document.getElementById('busy-company-name-line')?.textContent).toBe('As it appears in Busy.');
  fireEvent.click(within(link).getByRole('button', { name: 'Link and sync' }));
  expect(await within(link).findByText('Enter the company name as it appears in Busy.')).toBeTruthy();
  expect(host.callsOf('busy_link')).toHaveLength(0);
  fireEvent.change(within(link).getByLabelText('Company name'), { target: { value: '  ABC Traders ' } });
  fireEvent.click(within(link).getByRole('button', { name: 'Link and sync' }));
  await waitFor(() => expect(useTallyUi.getState().view).toBe('busy-sync'));
  expect(host.callsOf('busy_link').map((c) => c.args)).toEqual([{ companyName: 'ABC Traders', financialYearFrom: '2024-04-01' }]);
  expect(host.callsOf('busy_sync_start').map((c) => c.args)).toEqual([{ full: false }]);
});

test('Change settings with a saved password and a blank field keeps the saved one; a refusal stays in the form', async () => {
  host.on('busy_status', { reply: LINKED });
  host.on('busy_connect', {
    reject: { type: 'invalid_input', code: 'QX-BUSY-NOT-REACHABLE', correlation_id: 'c', detail: "Busy isn't answering on port 982." },
  });
  renderPages();
  fireEvent.click(await screen.findByRole('button', { name: 'Change settings' }));
  const form = await screen.findByRole('form', { name: 'Busy settings' });
  expect(within(form).getByText('Leave blank to keep the saved password.')).toBeTruthy();
  fireEvent.change(within(form).getByLabelText('Port'), { target: { value: '982' } });
  fireEvent.click(within(form).getByRole('button', { name: 'Connect' }));
  expect(await within(form).findByText("Busy isn't answering on port 982.")).toBeTruthy();
  expect(host.callsOf('busy_connect').map((c) => c.args)).toEqual([{ port: 982, user: 'owner', password: null }]);
  expect(document.activeElement).toBe(within(form).getByLabelText('Port'));
  fireEvent.click(within(form).getByRole('button', { name: 'Cancel' }));
  await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Change settings' })));
});

test('forget removes the saved settings and puts the focus in the fresh form; the Tally warning shows there until the card says it itself', async () => {
  const TALLY: BusyStatus = { ...NOT_LINKED, tally_linked: true };
  let forgotten = false;
  host.on('busy_status', () => (forgotten ? { ...NOT_SET_UP, tally_linked: true } : TALLY));
  host.on('busy_forget', () => ((forgotten = true), null));
  const warning = /^This company already takes its books from Tally\. A company can be linked to one program\. To move to Busy/;
  renderPages();
  // The card's own line says it while the view is the Tally one: the form does not repeat it.
  expect(await screen.findByRole('heading', { name: 'This company uses Tally' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Change settings' }));
  const form = await screen.findByRole('form', { name: 'Busy settings' });
  expect(within(form).queryByText(warning)).toBeNull();
  fireEvent.click(within(form).getByRole('button', { name: 'Forget saved settings…' }));
  const ask = await screen.findByRole('dialog', { name: 'Forget the saved Busy settings?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Forget settings' }));
  const fresh = await screen.findByRole('form', { name: 'Connect to Busy' });
  expect(await screen.findByText('The saved Busy settings were removed from this computer.')).toBeTruthy();
  await waitFor(() => expect(document.activeElement).toBe(within(fresh).getByLabelText('User name')));
  expect(within(fresh).getByText(warning)).toBeTruthy();
  expect(host.callsOf('busy_forget')).toHaveLength(1);
});

test('the Sync page shows a running sync with its reading progress, and a stop asks first', async () => {
  host.on('busy_status', { reply: LINKED });
  host.on('busy_sync_status', { reply: READING });
  host.on('busy_sync_cancel', { reply: null });
  renderPages('busy-sync');
  expect(await screen.findByText('Reading from Busy')).toBeTruthy();
  // done above total shows a full bar with the total as the done count.
  expect(screen.getByRole('progressbar', { name: 'Read 5 of 5 from Busy' }).getAttribute('aria-valuenow')).toBe('100');
  fireEvent.click(screen.getByRole('button', { name: 'Stop sync…' }));
  const ask = await screen.findByRole('dialog', { name: 'Stop this sync?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Stop sync' }));
  await waitFor(() => expect(host.callsOf('busy_sync_cancel')).toHaveLength(1));
  expect(await screen.findByRole('button', { name: 'Stopping…' })).toBeTruthy();
});

test('the details text names the state and link, cuts the company fingerprint short and never holds a password', () => {
  const text = busyDetailsText(
    { ...LINKED, company: { ...LINKED.company!, key: 'ct-20240401103000' } },
    new Date('2026-11-05T10:00:00Z'),
    1,
  );
  const lines = text.split('\n');
  expect(lines[0]).toBe('Quorvane Busy details · 2026-11-05T10:00:00.000Z');
  expect(lines).toContain('state: ready (matched)');
  expect(lines).toContain('password: saved on this computer (never shown)');
  expect(lines).toContain('  fingerprint: ct-20240…');
  expect(lines).toContain('  last sync: <never>');
  expect(lines).toContain('looking for Busy: <not looked for yet>');
  expect(text).not.toContain('ct-20240401103000');
  // What looking for Busy found: the program, its ports, and one line per Busy program.
  const found = busyDetailsText({ ...LINKED, window: null, open_windows: null }, new Date('2026-11-05T10:00:00Z'), 1, {
    ports: [981],
    program_running: true,
    window: { title: 'BUSY - ABC Traders', company_name: 'ABC Traders', financial_year: null },
    processes: [
      { pid: 4120, ports: [981], window: { title: 'BUSY - ABC Traders', company_name: 'ABC Traders', financial_year: null } },
      { pid: 4188, ports: [], window: null },
    ],
    open_windows: 2,
  }).split('\n');
  expect(found).toContain('looking for Busy: program: open · answers on port 981');
  expect(found).toContain('window: BUSY - ABC Traders');
  expect(found).toContain('busy windows open: 2');
  expect(found).toContain('  process 4120 · port 981 · title: BUSY - ABC Traders');
  expect(found).toContain('  process 4188 · no port · title: <not known>');
});

test('a company switch drops the Busy answers of the company left, and a status read still on its way is not shown', async () => {
  const waiting: Array<(s: BusyStatus) => void> = [];
  host.on('busy_status', { reply: LINKED }, () => new Promise<BusyStatus>((ok) => waiting.push(ok)));
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <BusyPages view="busy" />
    </QueryClientProvider>,
  );
  expect(await screen.findByRole('heading', { name: 'Busy · ABC Traders' })).toBeTruthy();
  void qc.refetchQueries({ queryKey: ['busy', 'status', 1] }); // company 1's next read is out
  await waitFor(() => expect(waiting).toHaveLength(1));
  qc.setQueryData(['active-company'], { id: 2, name: 'Rao Exports', role: 'company_admin' });
  await waitFor(() => expect(waiting).toHaveLength(2)); // company 2's first read
  expect(qc.getQueryData(['busy', 'status', 1])).toBeUndefined();
  waiting[0](LINKED);
  waiting[1](NOT_SET_UP);
  expect(await screen.findByRole('heading', { name: 'Busy is not set up' })).toBeTruthy();
  expect(qc.getQueryData(['busy', 'status', 1])).toBeUndefined();
  expect(screen.queryByRole('heading', { name: 'Busy · ABC Traders' })).toBeNull();
}, 15_000);

test('while another company is being chosen, the card shows no form of the company left; the login typed once the chosen one is read is what is sent', async () => {
  // The company left takes its books from Tally and is not set up: it shows the connect form.
  let active = 1;
  const answers = new Map<number, (s: BusyStatus) => void>();
  host.on('busy_status', () =>
    active === 1 ? { ...NOT_SET_UP, tally_linked: true } : new Promise<BusyStatus>((ok) => answers.set(active, ok)),
  );
  host.on('busy_connect', { reply: NOT_LINKED });
  const RAO = { id: 2, name: 'Rao Exports', role: 'company_admin' };
  host.on('tally_active_company', () => (active === 1 ? { id: 1, name: 'Sharma Textiles', role: 'company_owner' } : RAO));
  let landed: () => void = () => {};
  host.on(
    'tally_set_active_company',
    () =>
      new Promise((ok) => {
        landed = () => {
          active = 2;
          ok({ company: RAO, stopped_sync: false, sync_start_error: null });
        };
      }),
  );
  let choose: (id: number) => void = () => {};
  function Chooser() {
    const setActive = useSetActiveCompany();
    choose = (id) => setActive.mutate(id);
    return null;
  }
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <Chooser />
      <BusyPages view="busy" />
    </QueryClientProvider>,
  );
  await screen.findByRole('form', { name: 'Connect to Busy' });
  choose(2);
  await waitFor(() => expect(host.callsOf('tally_set_active_company')).toHaveLength(1));
  // On its way, the card waits for the chosen company rather than offering the one being left.
  await waitFor(() => expect(screen.queryByRole('form', { name: 'Connect to Busy' })).toBeNull());
  expect(screen.getByRole('region', { name: 'Busy' }).getAttribute('aria-busy')).toBe('true');
  landed();
  await waitFor(() => expect(answers.has(2)).toBe(true));
  expect(screen.queryByRole('form', { name: 'Connect to Busy' })).toBeNull();
  answers.get(2)!(NOT_SET_UP);
  const form = await screen.findByRole('form', { name: 'Connect to Busy' });
  fireEvent.change(within(form).getByLabelText('User name'), { target: { value: 'owner' } });
  fireEvent.change(within(form).getByLabelText('Password'), { target: { value: 'pw' } });
  fireEvent.click(within(form).getByRole('button', { name: 'Connect' }));
  await waitFor(() => expect(host.callsOf('busy_connect').map((c) => c.args)).toEqual([{ port: 981, user: 'owner', password: 'pw' }]));
  expect(host.callsOf('busy_status').length).toBeGreaterThanOrEqual(2);
});

test("Check again sends recheck once; Sync now while this company's own sync runs shows that sync, not the refusal", async () => {
  host.on('busy_status', { reply: { ...LINKED, state: 'no_company', company: null, gate: 'not_linked' } }, { reply: LINKED });
  renderPages();
  fireEvent.click(await screen.findByRole('button', { name: 'Check again' }));
  expect(await screen.findByRole('heading', { name: 'Busy · ABC Traders' })).toBeTruthy();
  expect(host.callsOf('busy_status').filter((c) => c.args?.recheck === true)).toHaveLength(1);
  expect(host.callsOf('busy_status').at(-1)?.args?.recheck).toBe(true);

  host.on('busy_sync_start', {
    reject: { type: 'invalid_input', code: 'QX-BUSY-SYNC-RUNNING', correlation_id: 'c', detail: 'A Busy sync is running.' },
  });
  host.on('busy_sync_status', { reply: { ...READING, full: true } });
  fireEvent.click(screen.getByRole('button', { name: 'Sync now' }));
  await waitFor(() => expect(useTallyUi.getState().view).toBe('busy-sync'));
  expect(screen.queryByText('A Busy sync is running.')).toBeNull();
});

const run = (i: number, over: Partial<import('../../shared/lib/busyRecords').BusySyncRun> = {}) => ({
  session_id: `r-${i}`,
  state: 'done' as const,
  full: false,
  started_at: new Date(Date.UTC(2026, 10, 5, 10, 0, 0) - i * 3_600_000).toISOString(),
  finished_at: new Date(Date.UTC(2026, 10, 5, 10, 2, 0) - i * 3_600_000).toISOString(),
  company_name: 'ABC Traders',
  financial_year_from: '2024-04-01',
  started_by: 'owner',
  totals: { read: 3, sent: 3, created: 2, updated: 1, deleted: 0, skipped: 0, failed: 0 },
  message: null,
  ...over,
});

test("a failed run's report while Busy is not ready: the warning to the Overview, no Took before its start, Sync now off with the view's words", async () => {
  host.on('busy_status', { reply: NOT_SET_UP });
  host.on('busy_sync_status', {
    reply: { ...READING, state: 'failed', read: null, finished_at: '2026-11-05T09:59:00.000Z', message: 'Busy closed the connection.' },
  });
  renderPages('busy-sync');
  const report = await screen.findByRole('region', { name: 'Sync from Busy' });
  expect(within(report).getByText('Busy closed the connection.')).toBeTruthy();
  expect(report.textContent).not.toMatch(/Took/);
  expect(report.querySelector('[data-mark="cross"]')).not.toBeNull(); // the failed badge's mark
  const go = await screen.findByRole('button', { name: /Go to Overview/ });
  const sync = screen.getByRole('button', { name: 'Sync now' });
  expect(sync).toHaveProperty('disabled', true);
  expect(go.closest('[role="alert"]')?.textContent).toContain('Open Busy with your company, then connect.');
  expect(sync.getAttribute('title')).toBe('Open Busy with your company, then connect.');
});

test('Activity pages by 25: a full page offers older syncs until a page comes back empty; the Overview always offers View all', async () => {
  host.on('busy_status', { reply: LINKED });
  const pages: Array<Array<ReturnType<typeof run>>> = [Array.from({ length: 25 }, (_, i) => run(i)), []];
  host.on('busy_sync_history', (args) => {
    const page = args?.before == null ? pages[0] : pages[1];
    return page.slice(0, Number(args?.limit ?? 25));
  });
  useTallyUi.setState({ view: 'busy' });
  const first = renderPages('busy');
  await screen.findByRole('heading', { name: /Recent syncs/ });
  await waitFor(() => expect(screen.getAllByTestId('busy-history-row')).toHaveLength(5));
  expect(screen.getByRole('button', { name: 'View all' })).toBeTruthy();
  expect(host.callsOf('busy_sync_history')[0].args?.limit).toBe(5);
  first.unmount();
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <BusyPages view="busy-activity" />
    </QueryClientProvider>,
  );
  await waitFor(() => expect(screen.getAllByTestId('busy-history-row')).toHaveLength(25));
  fireEvent.click(screen.getByRole('button', { name: 'Show older syncs' }));
  await waitFor(() => expect(screen.queryByRole('button', { name: 'Show older syncs' })).toBeNull());
  expect(screen.getAllByTestId('busy-history-row')).toHaveLength(25);
  expect(screen.getByText('Busy syncs run from this computer, newest first.')).toBeTruthy();
});

test('a stop asked for one run does not carry to the next: a new sync after it reads "Stop sync…"', async () => {
  host.on('busy_status', { reply: LINKED });
  host.on('busy_sync_status', { reply: READING });
  host.on('busy_sync_cancel', { reply: null });
  renderPages('busy-sync');
  fireEvent.click(await screen.findByRole('button', { name: 'Stop sync…' }));
  const ask = await screen.findByRole('dialog', { name: 'Stop this sync?' });
  fireEvent.click(within(ask).getByRole('button', { name: 'Stop sync' }));
  await screen.findByRole('button', { name: 'Stopping…' });
  host.on('busy_sync_status', { reply: { ...READING, session_id: 's-2', started_at: '2026-11-05T10:05:00.000Z' } });
  expect(await screen.findByRole('button', { name: 'Stop sync…' }, { timeout: 30_000 })).toBeTruthy();
});

test('a refused login opens the form by itself, and it stays with what was typed when Busy then stops answering', async () => {
  host.on('busy_status', { reply: { ...LINKED, state: 'bad_login' } }, { reply: { ...LINKED, state: 'not_reachable', company: null } });
  host.on('busy_connect', { reply: LINKED });
  renderPages();
  const form = await screen.findByRole('form', { name: 'Busy settings' });
  // A refused login needs its password again: blank means this user has none, not "keep".
  expect(document.getElementById('busy-password-line')?.textContent).toBe('Leave blank if this Busy user has no password.');
  expect(document.getElementById('busy-user-line')?.textContent).toBe('Use your Busy login, not your Quorvane login.');
  fireEvent.change(within(form).getByLabelText('User name'), { target: { value: 'accounts' } });
  await waitFor(() => expect(host.callsOf('busy_status').length).toBeGreaterThan(1), { timeout: 30_000 });
  await screen.findByRole('heading', { name: 'Busy is not answering' });
  const still = screen.getByRole('form', { name: 'Busy settings' });
  expect((within(still).getByLabelText('User name') as HTMLInputElement).value).toBe('accounts');
  expect(document.getElementById('busy-password-line')?.textContent).toBe('Leave blank if this Busy user has no password.');
  fireEvent.click(within(still).getByRole('button', { name: 'Connect' }));
  await waitFor(() => expect(host.callsOf('busy_connect').map((c) => c.args)).toEqual([{ port: 981, user: 'accounts', password: '' }]));
  await waitFor(() => expect(screen.queryByRole('form', { name: 'Busy settings' })).toBeNull());
});

test.each([
  [
    'one other port found while the saved one is silent: Use port reconnects with it, the saved user and the saved password',
    async () => {
      host.on('busy_status', { reply: { ...LINKED, state: 'not_reachable', company: null } });
      host.on('busy_detect', { reply: { ports: [9000], program_running: true, window: null, processes: [], open_windows: 1 } });
      host.on('busy_connect', { reply: LINKED });
      renderPages();
      fireEvent.click(await screen.findByRole('button', { name: 'Use port 9000' }));
      await waitFor(() => expect(host.callsOf('busy_connect').map((c) => c.args)).toEqual([{ port: 9000, user: 'owner', password: null }]));
    },
  ],
  [
    'two Busy windows open: the link form sends nothing, by button or by Enter',
    async () => {
      host.on('busy_status', {
        reply: { ...NOT_LINKED, open_windows: 2, window: { title: 'BUSY - ABC', company_name: 'ABC', financial_year: null } },
      });
      host.on('busy_link', { reply: LINKED });
      renderPages();
      const link = await screen.findByRole('form', { name: 'Link this company' });
      const button = within(link).getByRole('button', { name: 'Link and sync' });
      expect(button).toHaveProperty('disabled', true);
      fireEvent.submit(within(link).getByLabelText('Company name'));
      fireEvent.keyDown(within(link).getByLabelText('Company name'), { key: 'Enter' });
      await new Promise((r) => setTimeout(r, 50));
      expect(host.callsOf('busy_link')).toHaveLength(0);
    },
  ],
  [
    'Forget is not offered while a sync runs',
    async () => {
      host.on('busy_status', { reply: LINKED });
      host.on('busy_sync_status', { reply: READING });
      renderPages();
      fireEvent.click(await screen.findByRole('button', { name: 'Change settings' }));
      const form = await screen.findByRole('form', { name: 'Busy settings' });
      const forget = within(form).getByRole('button', { name: 'Forget saved settings…' });
      expect([forget.hasAttribute('disabled'), forget.getAttribute('title')]).toEqual([true, 'Wait for the sync to finish']);
    },
  ],
])('%s', async (_name, walk) => {
  await walk();
});

test('syncing everything again while a normal sync of this company runs is refused inside the question', async () => {
  host.on('busy_status', { reply: LINKED });
  host.on('busy_sync_status', { reply: null }, { reply: READING });
  host.on('busy_sync_start', {
    reject: { type: 'invalid_input', code: 'QX-BUSY-SYNC-RUNNING', correlation_id: 'c', detail: 'A Busy sync is running.' },
  });
  renderPages();
  fireEvent.click(await screen.findByRole('button', { name: 'Sync everything again…' }));
  const ask = await screen.findByRole('dialog', { name: 'Sync everything again?' });
  fireEvent.click(within(ask).getByRole('button', { name: /Sync everything/ }));
  expect(await within(ask).findByText('A Busy sync is running.')).toBeTruthy();
  expect(host.callsOf('busy_sync_start').map((c) => c.args)).toEqual([{ full: true }]);
  expect(useTallyUi.getState().view).toBe('busy');
});
