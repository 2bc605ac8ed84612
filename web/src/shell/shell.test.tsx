import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { installFakeHost, type FakeHost } from '../testing/fakeHost';
import { useToast } from '../shared/lib/toast';
import { sidebarStart, useCollapsedSidebar, useSidebar } from '../shared/session/sidebarStore';
import { Sidebar, emailInitials } from './Sidebar';
import { financialYearLabel } from '../shared/lib/format';
import { AVATAR_PALETTE, CompanySwitcher, avatarColour, avatarInitials } from './CompanySwitcher';
import { useView } from '../shared/session/views';
import { useAuth, useFirmSwitch } from '../shared/session/authStore';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  useToast.setState({ toasts: [] });
  useView.setState({ view: 'overview' });
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' } });
  host.on('busy_status', { reply: { state: 'not_set_up', link: null, gate: 'not_linked', tally_linked: false, settings: null } });
  host.on('tally_link_status', {
    reply: { tally_reachable: false, tally_running: false, gate: 'unbound', bound: false, open_company: null, open_file_holder: null },
  });
});

function withQueries(children: ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
}

function windowWidth(px: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: px });
}

test('the panel follows the 1440 px rule until the user toggles it; the choice is remembered', () => {
  windowWidth(1366);
  useSidebar.setState(sidebarStart());
  expect(useSidebar.getState()).toMatchObject({ open: false, manual: false });
  windowWidth(1600);
  useSidebar.getState().syncToWindow();
  expect(useSidebar.getState().open).toBe(true);
  windowWidth(1366);
  useSidebar.getState().syncToWindow();
  useSidebar.getState().toggle();
  expect(useSidebar.getState()).toMatchObject({ open: true, manual: true });
  useSidebar.getState().syncToWindow();
  expect(useSidebar.getState().open).toBe(true);
  expect(localStorage.getItem('qx.sidebar.open')).toBe('open');
  // After a restart the remembered choice holds whatever the width.
  expect(sidebarStart()).toMatchObject({ open: true, manual: true });
});

test('takeovers hold the rail until both are gone; a user who expanded it meanwhile keeps it', () => {
  windowWidth(1600);
  useSidebar.setState(sidebarStart());
  const a = renderHook(() => useCollapsedSidebar());
  const b = renderHook(() => useCollapsedSidebar());
  expect(useSidebar.getState().open).toBe(false);
  a.unmount();
  useSidebar.getState().syncToWindow();
  expect(useSidebar.getState().open).toBe(false);
  b.unmount();
  expect(useSidebar.getState().open).toBe(true);

  const c = renderHook(() => useCollapsedSidebar());
  act(() => useSidebar.getState().toggle());
  c.unmount();
  expect(useSidebar.getState().open).toBe(true);
});

test('rail clicks: another section opens its default view, the current one keeps its page', async () => {
  windowWidth(1600);
  useSidebar.setState({ ...sidebarStart(), open: true });
  useView.setState({ view: 'import' });
  render(withQueries(<Sidebar />));
  const rail = screen.getByRole('list', { name: 'Sections' });
  expect(
    within(rail)
      .getAllByRole('button')
      .map((b) => b.textContent),
  ).toEqual(['Tally', 'Busy', 'Dashboard', 'Vasp Auditor', 'Accounting', 'Banking', 'VaspUploads']);
  fireEvent.click(within(rail).getByRole('button', { name: 'Tally' }));
  expect(useView.getState().view).toBe('import');
  // On Tally's own pages the panel has no Tally line (the rail's dot still tells the state).
  await screen.findByRole('img', { name: 'Tally not open' }, { timeout: 60_000 });
  expect(screen.queryByText('Tally not open')).toBeNull();
  fireEvent.click(within(rail).getByRole('button', { name: 'Banking' }));
  expect(useView.getState().view).toBe('bank-statements');
  const panel = screen.getByRole('navigation', { name: 'Banking' });
  expect(within(panel).getByRole('button', { name: 'Statements' }).getAttribute('aria-current')).toBe('page');
  // Off Tally's pages the panel ends with the Tally line; it opens the Overview.
  const line = await screen.findByText('Tally not open', {}, { timeout: 60_000 });
  fireEvent.click(line);
  expect(useView.getState().view).toBe('overview');
  expect(screen.queryByText('Tally not open', { selector: 'span.truncate' })).toBeNull();
});

test('a recent upload in the VaspUploads panel shows the uploads list, not a review left open', async () => {
  const { useUploadsUi } = await import('../features/uploads');
  useSidebar.setState({ ...sidebarStart(), open: true });
  useView.setState({ view: 'uploads' });
  useUploadsUi.setState({ review: { uploadId: 41 }, bulkImport: { batchId: 'imp-1' } });
  host.on('uploads_list', { reply: { data: [{ id: 42, name: 'march-bills.pdf' }] } });
  render(withQueries(<Sidebar />));
  fireEvent.click(await screen.findByRole('button', { name: 'march-bills.pdf' }, { timeout: 60_000 }));
  expect(useUploadsUi.getState()).toMatchObject({ review: null, bulkImport: null });
  expect(useView.getState().view).toBe('uploads');
});

test('New Vasp Upload shows the uploads list and asks it for the file dialog', async () => {
  const { useUploadsUi } = await import('../features/uploads');
  useSidebar.setState({ ...sidebarStart(), open: true });
  useView.setState({ view: 'uploads' });
  useUploadsUi.setState({ review: { uploadId: 41 }, pickRequested: false });
  host.on('uploads_list', { reply: { data: [] } });
  render(withQueries(<Sidebar />));
  fireEvent.click(await screen.findByRole('button', { name: 'New Vasp Upload' }));
  expect(useUploadsUi.getState()).toMatchObject({ review: null, pickRequested: true });
  expect(useView.getState().view).toBe('uploads');
});

test('Account settings with no browser to open says so', async () => {
  host.on('plugin:shell|open', { reject: 'no browser' });
  render(withQueries(<Sidebar />));
  fireEvent.click(screen.getByRole('button', { name: /^Account(?!ing)/ }));
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Account settings' }));
  await waitFor(() =>
    expect(useToast.getState().toasts.map((t) => t.message)).toContain(
      'No browser could be opened. Open the Quorvane web app to change your account settings.',
    ),
  );
});

test('a recent upload that the review books opens its review over the list', async () => {
  const { useUploadsUi } = await import('../features/uploads');
  useSidebar.setState({ ...sidebarStart(), open: true });
  useView.setState({ view: 'uploads' });
  useUploadsUi.setState({ review: null, bulkImport: null });
  host.on('uploads_list', { reply: { data: [{ id: 43, name: 'bill.pdf', upload_type: 'purchase_invoices', status: 'parsed' }] } });
  render(withQueries(<Sidebar />));
  fireEvent.click(await screen.findByRole('button', { name: 'bill.pdf' }, { timeout: 60_000 }));
  expect(useUploadsUi.getState().review).toEqual({ uploadId: 43 });
  expect(useView.getState().view).toBe('uploads');
  expect(host.callsOf('uploads_list')[0].args).toEqual({ query: { page: 1, per_page: 5, sort_by: 'updated_at', direction: 'desc' } });
});

test('footer words: initials from the e-mail and the financial year', () => {
  const cases: Array<[string | null, string]> = [
    ['priya.sharma@x.in', 'PS'],
    ['accounts@x.in', 'AC'],
    ['123@x.in', 'QX'],
    [null, 'QX'],
  ];
  for (const [email, want] of cases) expect(emailInitials(email)).toBe(want);
  expect(financialYearLabel(new Date(2027, 2, 31))).toBe('FY 26–27');
  expect(financialYearLabel(new Date(2027, 3, 1))).toBe('FY 27–28');
});

test('switcher avatar: colour by the shared hash, initials by words', () => {
  expect(avatarColour('A')).toBe(AVATAR_PALETTE[5]);
  expect(avatarColour('Sharma Textiles Pvt Ltd')).toBe(AVATAR_PALETTE[10]);
  expect(avatarColour('Rao Exports')).toBe(AVATAR_PALETTE[11]);
  expect(avatarColour(null)).toBe(AVATAR_PALETTE[0]);
  const cases: Array<[string, string]> = [
    ['  ', '?'],
    ['acme', 'AC'],
    ['rao exports ltd', 'RE'],
  ];
  for (const [name, want] of cases) expect(avatarInitials(name)).toBe(want);
});

test('switcher: GSTIN search in any case; the active company sends nothing; another switches on the Overview', async () => {
  host.on('auth_companies', {
    reply: [
      { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV' },
      { id: 2, name: 'Rao Exports', gst: '29ABCDE1234F1Z5' },
    ],
  });
  host.on('tally_set_active_company', {
    reply: { company: { id: 2, name: 'Rao Exports' }, stopped_sync: true, sync_start_error: null },
  });
  useView.setState({ view: 'bank-accounts' });
  render(withQueries(<CompanySwitcher />));
  await screen.findByText('Sharma Textiles', {}, { timeout: 60_000 });
  const open = () => fireEvent.click(screen.getByRole('button', { name: 'Switch company' }));
  open();
  const list = await screen.findByRole('dialog', { name: 'Your companies' }, { timeout: 60_000 });
  fireEvent.change(within(list).getByRole('searchbox'), { target: { value: 'abcde' } });
  // A business user may add a company from the list.
  expect(
    within(list)
      .getAllByRole('button')
      .map((b) => b.textContent),
  ).toEqual([expect.stringContaining('Rao Exports'), 'Add company']);
  fireEvent.change(within(list).getByRole('searchbox'), { target: { value: 'zzz' } });
  expect(within(list).getByText('No companies found matching “zzz”.')).toBeTruthy();
  fireEvent.change(within(list).getByRole('searchbox'), { target: { value: '' } });
  fireEvent.click(within(list).getByText('Sharma Textiles'));
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(host.callsOf('tally_set_active_company')).toHaveLength(0);

  open();
  // Closing cleared the search.
  expect((within(await screen.findByRole('dialog', {}, { timeout: 60_000 })).getByRole('searchbox') as HTMLInputElement).value).toBe('');
  fireEvent.click(within(screen.getByRole('dialog')).getByText('Rao Exports'));
  expect(useView.getState().view).toBe('overview');
  await waitFor(() => expect(host.callsOf('tally_set_active_company').map((c) => c.args)).toEqual([{ companyId: 2 }]), { timeout: 60_000 });
  await waitFor(
    () => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['The sync running for the previous company was stopped.']),
    { timeout: 60_000 },
  );
});

test('the firm rail: practice clients open a client; Settings shows the settings pages', async () => {
  const { useFirmUi } = await import('../features/firm');
  useFirmUi.setState({ view: 'practice' });
  useSidebar.setState({ ...sidebarStart(), open: true });
  host.on('firm_active', { reply: { firm: { name: 'Mehta & Co' }, access: { capabilities: ['clients.create'] } } });
  host.on('firm_clients', {
    reply: Array.from({ length: 7 }, (_, i) => ({ id: i + 1, name: i === 2 ? null : `Client ${String.fromCharCode(65 + i)}` })),
  });
  const opened: number[] = [];
  render(withQueries(<Sidebar variant="firm" onOpenClient={(id) => opened.push(id)} />));
  const clients = await screen.findByRole('navigation', { name: 'Clients' });
  await within(clients).findByText('Client A', {}, { timeout: 60_000 });
  await within(clients).findByRole('heading', { name: 'Mehta & Co' }, { timeout: 60_000 });
  expect(
    within(clients)
      .getAllByRole('listitem')
      .map((li) => li.textContent),
  ).toEqual(['Client A', 'Client B', 'Client 3', 'Client D', 'Client E']);
  fireEvent.click(within(clients).getByText('Client 3'));
  expect(opened).toEqual([3]);
  fireEvent.click(within(screen.getByRole('list', { name: 'Sections' })).getByRole('button', { name: 'Settings' }));
  expect(
    within(screen.getByRole('navigation', { name: 'Firm settings' }))
      .getAllByRole('button')
      .map((b) => b.textContent),
  ).toEqual(['General', 'Users', 'Activity Logs', 'Archives']);
});

test('selecting a company: the answer becomes the active company at once; a sync that did not start is said', async () => {
  const { useSetActiveCompany } = await import('../shared/session/companies');
  const qc = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  host.on(
    'tally_set_active_company',
    { reply: { company: { id: 2, name: 'Rao Exports' }, stopped_sync: false, sync_start_error: 'Tally is closed.' } },
    { reply: { company: { id: 3, name: null }, stopped_sync: false, sync_start_error: 'No link.' } },
  );
  const { result } = renderHook(() => useSetActiveCompany(), { wrapper });
  await act(() => result.current.mutateAsync({ companyId: 2, startSync: true }));
  expect(qc.getQueryData(['active-company'])).toEqual({ id: 2, name: 'Rao Exports' });
  await act(() => result.current.mutateAsync(3));
  expect(host.callsOf('tally_set_active_company').map((c) => c.args)).toEqual([{ companyId: 2, startSync: true }, { companyId: 3 }]);
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual([
    'Opened Rao Exports, but the sync did not start. Tally is closed.',
    'Opened the company, but the sync did not start. No link.',
  ]);
});

test("the auditor's panel: a new chat, the chats, the schedules, the pinned and recent chats and the first schedules open on the page", async () => {
  const { useAuditorUi } = await import('../features/auditor');
  useAuditorUi.getState().noteCompany(1);
  windowWidth(1600);
  useSidebar.setState({ ...sidebarStart(), open: true });
  useView.setState({ view: 'overview' });
  host.on('auditor_conv_list', (args) => {
    const pinned = (args?.filter as { pinned?: boolean }).pinned;
    const items = pinned
      ? [{ id: 'c-pin', title: 'Pinned one', channel: 'web' }]
      : [
          { id: 'c-wa', title: null, channel: 'whatsapp' },
          { id: 'c-pin', title: 'Pinned one', channel: 'web' },
        ];
    return { items, total: items.length };
  });
  host.on('sched_list', {
    reply: {
      items: [
        { id: 's-gst', title: 'Weekly GST check', status: 'active' },
        { id: 's-tds', title: 'TDS review', status: 'paused' },
      ],
      total: 2,
    },
  });
  render(withQueries(<Sidebar />));
  fireEvent.click(within(screen.getByRole('list', { name: 'Sections' })).getByRole('button', { name: 'Vasp Auditor' }));
  const panel = screen.getByRole('navigation', { name: 'Vasp Auditor' });
  // The first schedules of every status, each opening on the schedules tab.
  fireEvent.click(await within(panel).findByRole('button', { name: 'TDS review' }, { timeout: 60_000 }));
  expect(useAuditorUi.getState()).toMatchObject({ tab: 'schedules', scheduleId: 's-tds' });
  expect(within(panel).getByRole('button', { name: 'TDS review' }).getAttribute('aria-current')).toBe('page');
  expect(within(panel).getByRole('button', { name: 'Weekly GST check' }).getAttribute('aria-current')).toBeNull();
  expect(within(panel).getByRole('button', { name: 'Scheduled' }).getAttribute('aria-current')).toBeNull();
  expect(host.callsOf('sched_list').map((c) => c.args)).toEqual([{ companyId: 1, status: null, limit: 30, offset: 0 }]);
  // A chat in both lists shows once, under Pinned; one without a title reads as a new chat.
  fireEvent.click(await within(panel).findByRole('button', { name: 'Pinned one' }, { timeout: 60_000 }));
  expect(within(panel).getAllByRole('button', { name: 'Pinned one' })).toHaveLength(1);
  expect(useAuditorUi.getState()).toMatchObject({ tab: 'chats', open: 'c-pin', readOnly: false });
  expect(within(panel).getByRole('button', { name: 'Pinned one' }).getAttribute('aria-current')).toBe('page');
  const rows = within(panel).getAllByRole('button', { name: 'New chat' });
  fireEvent.click(rows[rows.length - 1]); // the WhatsApp chat, untitled
  expect(useAuditorUi.getState()).toMatchObject({ open: 'c-wa', readOnly: true });
  fireEvent.click(within(panel).getByRole('button', { name: 'Scheduled' }));
  expect(useAuditorUi.getState().tab).toBe('schedules');
  fireEvent.click(within(panel).getByRole('button', { name: 'Chats' }));
  expect(useAuditorUi.getState()).toMatchObject({ tab: 'chats', table: true });
  fireEvent.click(rows[0]); // the panel's own "New chat"
  expect(useAuditorUi.getState()).toMatchObject({ open: null, table: false });
  expect(useView.getState().view).toBe('auditor');
  useAuditorUi.getState().noteCompany(null);
});

test("a member of two firms switches firm from the footer's account menu; a member of one sees no firm entries", async () => {
  const firm = (id: number, name: string) => ({
    id,
    name,
    slug: null,
    logo_url: null,
    role: null,
    role_id: null,
    role_name: null,
    role_details: null,
  });
  host.on('firm_active', {
    reply: { firm: { id: 3, name: 'Rao & Associates' }, membership: {}, access: { capabilities: [] }, overview: null },
  });
  host.on('firm_clients', { reply: [] });
  host.on('firm_set_active', { reply: null });
  const account = () => screen.getByRole('button', { name: /^Account(?!ing)/ });

  useAuth.setState({ workspace: 'ca_firm', firms: [firm(3, 'Rao & Associates')] });
  const one = render(withQueries(<Sidebar variant="firm" />));
  fireEvent.click(account());
  await screen.findByRole('menuitem', { name: 'Account settings' });
  expect(screen.queryByRole('menuitemradio')).toBeNull();
  one.unmount();

  useAuth.setState({ workspace: 'ca_firm', firms: [firm(3, 'Rao & Associates'), firm(4, 'Mehta & Co')] });
  const epoch = useFirmSwitch.getState().epoch;
  render(withQueries(<Sidebar variant="firm" />));
  fireEvent.click(account());
  const open = await screen.findByRole('menuitemradio', { name: 'Rao & Associates' });
  await waitFor(() => expect(open.getAttribute('aria-checked')).toBe('true'));
  fireEvent.click(screen.getByRole('menuitemradio', { name: 'Mehta & Co' }));
  await waitFor(() => expect(useFirmSwitch.getState().epoch).toBe(epoch + 1));
  expect(host.callsOf('firm_set_active').map((c) => c.args)).toEqual([{ firmId: 4 }]);
});

test("a selection that stopped the previous company's running sync says so after the switch", async () => {
  const { useSetActiveCompany } = await import('../shared/session/companies');
  const qc = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  host.on('tally_set_active_company', { reply: { company: { id: 2, name: 'Rao Exports' }, stopped_sync: true, sync_start_error: null } });
  useToast.setState({ toasts: [] });
  const { result } = renderHook(() => useSetActiveCompany(), { wrapper });
  await act(() => result.current.mutateAsync(2));
  expect(qc.getQueryData(['active-company'])).toEqual({ id: 2, name: 'Rao Exports' });
  expect(useToast.getState().toasts.map((t) => [t.type, t.message])).toEqual([
    ['info', 'The sync running for the previous company was stopped.'],
  ]);
});

test("the panel's foot: no Tally line on Tally's pages, none on Busy's pages for a company never linked, else one that opens the Overview", async () => {
  const { PanelStateLine } = await import('./Sidebar');
  const closed = {
    tally_reachable: true,
    tally_running: true,
    gate: 'mismatch',
    bound: true,
    open_company: 'Rao Books',
    open_file_holder: null,
  };
  const cases: Array<[string, string, unknown, string | null]> = [
    ['a Tally page', 'activity', closed, null],
    ['another section', 'vouchers', closed, 'Other company in Tally'],
    ['a Busy page, Tally linked', 'busy-sync', closed, 'Other company in Tally'],
    ['a Busy page, never linked', 'busy', { ...closed, gate: 'unbound', bound: false }, null],
  ];
  for (const [why, view, link, label] of cases) {
    host.on('tally_link_status', { reply: link });
    useView.setState({ view: view as never });
    const r = render(withQueries(<PanelStateLine />));
    // The link status answers before the line is worded.
    await waitFor(() => expect(host.callsOf('tally_link_status').length).toBeGreaterThan(0));
    await act(async () => {});
    const line = await waitFor(() => {
      const b = r.container.querySelector('button');
      if (label) expect(b?.textContent).toContain(label);
      return b;
    });
    expect({ why, line: line?.textContent ?? null }).toEqual({ why, line: label ? `${label}Overview ` : null });
    if (line) {
      fireEvent.click(line);
      expect(useView.getState().view).toBe('overview');
    }
    r.unmount();
    host.calls.length = 0;
  }
});
