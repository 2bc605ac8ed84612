import { beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { PracticeHome, openTallyLine } from './PracticeHome';
import { FirmUsersPage, splitEmails } from './settings/FirmUsersPage';
import { ActivityLogsPage, logQuery } from './settings/ActivityLogsPage';
import { ArchivesPage, daysLeft } from './settings/ArchivesPage';
import type { FirmClient, OpenTally } from '../../shared/lib/firmRecords';
import { useAuth, useFirmSwitch } from '../../shared/session/authStore';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  localStorage.clear();
  useToast.setState({ toasts: [] });
  useAuth.setState({ firms: [] });
});

const refused = (code: string, detail: string) => ({ type: 'invalid_input', code, correlation_id: 'c-1', detail });

function withQueries(children: ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{children}</QueryClientProvider>);
}

const client = (id: number, name: string, extra: Partial<FirmClient> = {}): FirmClient => ({
  id,
  name,
  schema_name: null,
  gst: null,
  role: 'company_owner',
  owner_manager: null,
  created_at: null,
  tally_link: null,
  ...extra,
});
const noTally: OpenTally = {
  tally_reachable: true,
  tally_running: true,
  open_company: 'Sharma Textiles FY26',
  open_company_guid: 'G-1',
  linked_client_id: 7,
  linked_elsewhere: false,
  name_match_client_ids: [],
  sync_running_for: null,
  sync_progress: null,
};
const tour = (clientStatus: string) => ({
  tasks: [
    {
      id: 'profile',
      status: 'done',
      auto: true,
      optional: false,
      available: true,
      locked_reason: null,
      completed_at: null,
      completed_via: null,
    },
    {
      id: 'client',
      status: clientStatus,
      auto: false,
      optional: false,
      available: true,
      locked_reason: null,
      completed_at: null,
      completed_via: null,
    },
  ],
  done_count: clientStatus === 'done' ? 2 : 1,
  total: 2,
  all_done: false,
  next_task_id: 'client',
  hidden: false,
  launcher_hidden: false,
});

function practiceHost() {
  host.on('firm_active', {
    reply: {
      firm: { id: 3, name: 'Rao & Associates' },
      membership: { can_manage_firm: true },
      access: { capabilities: ['clients.create'] },
      overview: null,
    },
  });
  host.on('firm_tour', { reply: tour('open') });
  host.on('firm_setup_hidden', { reply: false });
  host.on('firm_client_health', {
    reply: {
      as_of: null,
      clients: [
        {
          company_id: 7,
          error: null,
          uploads: { pending: 4 },
          bank: null,
          last_entry_at: null,
          closure: { state: 'behind', days_behind: 12, closed_through: null, streams: [], actions: [] },
        },
      ],
    },
  });
  host.on('firm_open_tally', { reply: noTally });
}

test('the practice home: a failed client list is an error with a retry, then the clients with their link and health', async () => {
  practiceHost();
  host.on(
    'firm_clients',
    { reject: { type: 'cloud_unavailable', code: 'QX-FIRM-NET-001', correlation_id: 'c' } },
    {
      reply: [
        client(7, 'Sharma Textiles', {
          gst: '27AAPFU0939F1ZV',
          tally_link: {
            tally_company_name: 'Sharma Textiles FY26',
            last_sync_at: null,
            last_result: 'idle',
            last_failed: 0,
            last_held: 0,
            last_summary: null,
            last_finished_at: null,
          },
        }),
        client(8, 'Gupta Traders'),
      ],
    },
  );
  const open = vi.fn();
  withQueries(<PracticeHome onOpenClient={open} />);
  const failed = await screen.findByRole('alert');
  expect(within(failed).getByText('The list couldn’t be loaded')).toBeTruthy();
  expect(screen.queryByText(/No clients/)).toBeNull();
  fireEvent.click(within(failed).getByRole('button', { name: 'Retry' }));

  const row = (await screen.findByText('Sharma Textiles')).closest('tr')!;
  expect(row.textContent).toContain('Sharma Textiles FY26');
  expect(row.textContent).toContain('Never synced');
  expect(row.textContent).toContain('Behind · 12 d');
  expect(screen.getByText('Gupta Traders').closest('tr')!.textContent).toContain('Not linked here');
  // The company open in Tally is linked to a client: one click opens it.
  expect((await screen.findByTestId('open-tally-line')).textContent).toBe(
    'Sharma Textiles FY26 is open in Tally, linked to Sharma Textiles.',
  );
  fireEvent.click(screen.getByRole('button', { name: 'Open Sharma Textiles' }));
  expect(open).toHaveBeenCalledWith(7);
  expect(host.callsOf('firm_open_tally')[0].args).toEqual({
    clients: [
      { id: 7, name: 'Sharma Textiles' },
      { id: 8, name: 'Gupta Traders' },
    ],
  });
});

test('the set-up card shows the returned tour after marking a task, and hides at once', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] });
  host.on('firm_tour_mark_done', { reply: tour('done') });
  // The program has not answered yet when the card goes.
  host.on('firm_set_setup_hidden', () => new Promise(() => {}));
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  const card = await screen.findByRole('region', { name: 'Set up your practice' });
  expect(within(card).getByText('1 of 2 done')).toBeTruthy();
  fireEvent.click(within(card).getByRole('button', { name: 'Mark done: Add your first client' }));
  await within(card).findByText('2 of 2 done');
  expect(host.callsOf('firm_tour_mark_done')[0].args).toEqual({ taskId: 'client' });
  expect(host.callsOf('firm_tour')).toHaveLength(1);
  fireEvent.click(within(card).getByRole('button', { name: 'Hide' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Set up your practice' })).toBeNull());
  expect(host.callsOf('firm_set_setup_hidden')[0].args).toEqual({ hidden: true });
  // Hidden on this computer, the checklist can be shown again.
  host.on('firm_set_setup_hidden', { reply: null });
  fireEvent.click(screen.getByRole('button', { name: 'Show set-up checklist' }));
  await screen.findByRole('region', { name: 'Set up your practice' });
  expect(host.callsOf('firm_set_setup_hidden').at(-1)!.args).toEqual({ hidden: false });
});

test('what the home says of the company open in Tally', () => {
  const clients = [client(7, 'Sharma Textiles'), client(8, 'Rao Exports')];
  const cases: Array<[Partial<OpenTally> | undefined, string, number | undefined]> = [
    [{ tally_reachable: false, tally_running: false }, 'Tally is not running on this computer.', undefined],
    [
      { tally_reachable: false, tally_running: true },
      "Tally isn't reachable on this computer: it is running but not answering.",
      undefined,
    ],
    [{ tally_reachable: false, tally_running: null }, "Tally isn't reachable on this computer.", undefined],
    [{ open_company: null, linked_client_id: null }, 'No company is open in Tally.', undefined],
    [
      { linked_client_id: null, name_match_client_ids: [8], open_company: 'Rao Exports' },
      'Rao Exports is open in Tally and matches Rao Exports by name. Open it to link.',
      8,
    ],
    [
      { linked_client_id: null, linked_elsewhere: true },
      'Sharma Textiles FY26 is open in Tally, linked on this computer to a company outside this practice.',
      undefined,
    ],
    [{ linked_client_id: null }, 'Sharma Textiles FY26 is open in Tally and is not linked to a client yet.', undefined],
  ];
  for (const [o, text, id] of cases) {
    const line = openTallyLine(o && { ...noTally, ...o }, clients);
    expect(line.text).toBe(text);
    expect(line.open?.id).toBe(id);
  }
});

const roles = [
  {
    id: 1,
    key: 'firm_owner',
    name: 'Owner',
    description: null,
    color: null,
    system_role: true,
    locked: true,
    client_scope: 'all_clients',
    in_books_access: 'full',
    members_count: 1,
    assignable: false,
  },
  {
    id: 2,
    key: 'staff',
    name: 'Staff',
    description: null,
    color: null,
    system_role: true,
    locked: false,
    client_scope: 'assigned_clients',
    in_books_access: 'view_only',
    members_count: 1,
    assignable: true,
  },
  {
    id: 3,
    key: 'manager',
    name: 'Manager',
    description: null,
    color: null,
    system_role: true,
    locked: false,
    client_scope: 'all_clients',
    in_books_access: 'full',
    members_count: 0,
    assignable: true,
  },
];
const seat = {
  id: 41,
  ca_firm_id: 3,
  role: 'staff',
  role_id: 2,
  role_name: 'Staff',
  role_details: null,
  status: 'active',
  designation: null,
  is_current_user: false,
  manageable: true,
  user: { id: 9, email: 'kiran@rao.in', full_name: 'Kiran', phone_number: null },
  clients: [],
  created_at: null,
};

test('a refused invite and a refused role change keep what was entered, with the reason', async () => {
  host.on('firm_users', { reply: [seat] });
  host.on('firm_roles', { reply: roles });
  host.on('firm_invite_users', { reject: refused('QX-FIRM-REJECTED', 'Seat limit reached for your plan') });
  host.on('firm_update_user', { reject: refused('QX-FIRM-FORBIDDEN', 'Your role in this firm does not allow that.') });
  withQueries(<FirmUsersPage canManage />);
  await screen.findByText('kiran@rao.in');

  fireEvent.click(screen.getByRole('button', { name: 'Invite members' }));
  const invite = screen.getByRole('dialog', { name: 'Invite members' });
  fireEvent.change(within(invite).getByLabelText('E-mail addresses'), { target: { value: 'a@rao.in, b@rao.in' } });
  fireEvent.change(within(invite).getByLabelText('Role'), { target: { value: '3' } });
  fireEvent.click(within(invite).getByRole('button', { name: 'Send invites' }));
  expect(await within(invite).findByText('Seat limit reached for your plan')).toBeTruthy();
  expect(host.callsOf('firm_invite_users')[0].args).toEqual({ input: { emails: ['a@rao.in', 'b@rao.in'], role_id: 3 } });
  expect((within(invite).getByLabelText('E-mail addresses') as HTMLTextAreaElement).value).toBe('a@rao.in, b@rao.in');
  expect((within(invite).getByLabelText('Role') as HTMLSelectElement).value).toBe('3');
  fireEvent.click(within(invite).getByRole('button', { name: 'Cancel' }));

  fireEvent.click(screen.getByRole('button', { name: 'Change role of kiran@rao.in' }));
  const change = screen.getByRole('dialog', { name: 'Change role' });
  fireEvent.change(within(change).getByLabelText('Role'), { target: { value: '3' } });
  fireEvent.click(within(change).getByRole('button', { name: 'Save role' }));
  expect(await within(change).findByText('Your role in this firm does not allow that.')).toBeTruthy();
  expect((within(change).getByLabelText('Role') as HTMLSelectElement).value).toBe('3');
  expect(host.callsOf('firm_update_user')[0].args).toEqual({ id: 41, input: { role_id: 3 } });
});

test('the activity log asks for the chosen filter from page one', async () => {
  host.on('firm_activity_log_filters', {
    reply: {
      categories: [{ value: 'clients', label: 'Clients' }],
      action_types: [],
      results: [],
      statuses: [],
      actor_types: [],
      modules: [],
      clients: [],
    },
  });
  host.on('firm_activity_logs', (args) => {
    const q = (args as { query: { category?: string } }).query;
    return {
      activity_logs: [{ id: q.category ? 2 : 1, action: q.category ? 'client_created' : 'member_invited' }],
      pagination: { current_page: 1, per_page: 10, total_count: 1 },
    };
  });
  withQueries(<ActivityLogsPage />);
  await screen.findByText('member_invited');
  fireEvent.change(await screen.findByLabelText('Category'), { target: { value: 'clients' } });
  await screen.findByText('client_created');
  expect(host.callsOf('firm_activity_logs').at(-1)!.args).toEqual({ query: { page: 1, per_page: 25, category: 'clients' } });
  expect(logQuery(2, 25, 'gst', { category: 'clients', result: undefined })).toEqual({
    page: 2,
    per_page: 25,
    search: 'gst',
    category: 'clients',
  });
  expect(logQuery(1, 25, null, {}, '-occurred_at')).toEqual({ page: 1, per_page: 25, sort_by: 'occurred_at', sort_direction: 'desc' });
  // Sorting by a column asks the server for that order from page one.
  fireEvent.click(screen.getByRole('button', { name: /When/ }));
  await waitFor(() =>
    expect(host.callsOf('firm_activity_logs').at(-1)!.args).toEqual({
      query: { page: 1, per_page: 25, category: 'clients', sort_by: 'occurred_at', sort_direction: 'desc' },
    }),
  );
});

test('restoring an archived record reloads the archive; a refusal is said', async () => {
  const item = (id: number, name: string) => ({
    id,
    resource_type: 'client',
    resource_id: id + 100,
    name,
    summary: null,
    deleted_by_name: 'Meera',
    deleted_at: '2026-12-01T10:00:00Z',
    purges_at: null,
  });
  host.on('firm_archives', { reply: [item(1, 'Old Client'), item(2, 'Taken')] }, { reply: [item(2, 'Taken')] });
  host.on('firm_archive_restore', { reply: null }, { reject: refused('QX-FIRM-REJECTED', 'A record with this name exists') });
  withQueries(<ArchivesPage canManage />);
  fireEvent.click(await screen.findByRole('button', { name: 'Restore Old Client' }));
  await waitFor(() => expect(screen.queryByText('Old Client')).toBeNull());
  expect(host.callsOf('firm_archive_restore')[0].args).toEqual({ id: 1 });
  act(() => fireEvent.click(screen.getByRole('button', { name: 'Restore Taken' })));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('A record with this name exists'));
  expect(screen.getByText('Taken')).toBeTruthy();
  // Days left count from the purge, else 90 days after deletion.
  const now = Date.parse('2026-12-11T10:00:00Z');
  expect(daysLeft(item(1, 'x'), now)).toBe(80);
  expect(daysLeft({ ...item(1, 'x'), purges_at: '2026-12-12T10:00:00Z' }, now)).toBe(1);
  expect(splitEmails(' a@b.in,c@d.in;\ne@f.in ')).toEqual(['a@b.in', 'c@d.in', 'e@f.in']);
});

test('switching firms drops the old firm and mounts the screens again; a refused switch is said', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] });
  host.on('firm_set_active', { reject: refused('QX-FIRM-FORBIDDEN', 'You do not have a seat in that firm.') }, { reply: null });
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
  useAuth.setState({ firms: [firm(3, 'Rao & Associates'), firm(4, 'Mehta & Co')] });
  const epoch = useFirmSwitch.getState().epoch;
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  const pick = await screen.findByLabelText('Firm');
  await waitFor(() => expect((pick as HTMLSelectElement).value).toBe('3'));
  fireEvent.change(pick, { target: { value: '4' } });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['You do not have a seat in that firm.']));
  expect(useFirmSwitch.getState().epoch).toBe(epoch);
  fireEvent.change(pick, { target: { value: '4' } });
  await waitFor(() => expect(useFirmSwitch.getState().epoch).toBe(epoch + 1));
  expect(host.callsOf('firm_set_active').map((c) => c.args)).toEqual([{ firmId: 4 }, { firmId: 4 }]);
});

const closureHealth = (months: Array<{ month: string; count: number; empty: boolean }>, extra: Record<string, unknown> = {}) => ({
  company_id: 7,
  error: null,
  uploads: { pending: 0 },
  bank: null,
  last_entry_at: null,
  closure: {
    state: 'behind',
    closed_through: '2026-09-30',
    days_behind: 40,
    streams: [
      {
        key: 'sales',
        cadence: 'monthly',
        cadence_source: 'learned',
        booked_through: '2026-09-30',
        expected_through: '2026-11-30',
        gap_days: 40,
        last_entry_on: null,
        quiet: false,
        months,
      },
    ],
    actions: [
      {
        key: 'book_sales_oct',
        kind: 'book',
        stream: 'sales',
        label: 'Book October sales',
        from: '2026-10-01',
        to: '2026-10-31',
        snoozed_until: null,
      },
    ],
    ...extra,
  },
});

test('the closure panel: each write sends its arguments and its answer replaces the client row; a refusal keeps the old row', async () => {
  practiceHost();
  const quiet = [
    { month: '2026-10', count: 0, empty: false },
    { month: '2026-11', count: 0, empty: false },
  ];
  host.on('firm_client_health', { reply: { as_of: null, clients: [closureHealth(quiet)] } });
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles')] });
  const pinned = closureHealth(quiet);
  pinned.closure.streams[0].cadence = 'weekly';
  pinned.closure.streams[0].cadence_source = 'pinned';
  host.on('firm_pin_cadence', { reply: pinned }, { reject: refused('QX-FIRM-REJECTED', 'Unknown stream') });
  host.on('firm_confirm_empty_months', { reply: closureHealth([{ month: '2026-10', count: 0, empty: true }, quiet[1]]) });
  host.on('firm_withdraw_empty_month', { reply: closureHealth(quiet) });
  host.on('firm_snooze_action', { reply: closureHealth(quiet) });
  withQueries(<PracticeHome onOpenClient={() => {}} />);

  fireEvent.click(await screen.findByRole('button', { name: /^Books closure of Sharma Textiles: Behind( · \d+ d)?$/ }));
  const panel = screen.getByRole('dialog', { name: 'Books closure · Sharma Textiles' });
  expect(within(panel).getByText('Book October sales')).toBeTruthy();

  const cadence = within(panel).getByLabelText('Cadence of Sales') as HTMLSelectElement;
  expect(cadence.value).toBe('');
  fireEvent.change(cadence, { target: { value: 'weekly' } });
  await waitFor(() => expect((within(panel).getByLabelText('Cadence of Sales') as HTMLSelectElement).value).toBe('weekly'));
  // Back to learning from the entries sends no cadence; refused, the pinned row stays.
  fireEvent.change(within(panel).getByLabelText('Cadence of Sales'), { target: { value: '' } });
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('Unknown stream'));
  expect((within(panel).getByLabelText('Cadence of Sales') as HTMLSelectElement).value).toBe('weekly');
  expect(host.callsOf('firm_pin_cadence').map((c) => c.args)).toEqual([
    { companyId: 7, stream: 'sales', cadence: 'weekly' },
    { companyId: 7, stream: 'sales', cadence: null },
  ]);

  fireEvent.click(within(panel).getByRole('button', { name: 'Confirm all 2 months had no sales entries' }));
  await within(panel).findByRole('button', { name: 'Take back Oct 2026 of Sales' });
  expect(host.callsOf('firm_confirm_empty_months')[0].args).toEqual({ companyId: 7, stream: 'sales', months: ['2026-10', '2026-11'] });
  fireEvent.click(within(panel).getByRole('button', { name: 'Take back Oct 2026 of Sales' }));
  await within(panel).findByRole('button', { name: 'No entries this month: Oct 2026 of Sales' });
  expect(host.callsOf('firm_withdraw_empty_month')[0].args).toEqual({ companyId: 7, stream: 'sales', month: '2026-10' });

  fireEvent.change(within(panel).getByLabelText('Snooze Book October sales until'), { target: { value: '2026-12-31' } });
  fireEvent.click(within(panel).getByRole('button', { name: 'Snooze' }));
  await waitFor(() => expect(host.callsOf('firm_snooze_action')).toHaveLength(1));
  expect(host.callsOf('firm_snooze_action')[0].args).toEqual({ companyId: 7, actionKey: 'book_sales_oct', until: '2026-12-31' });
  // The writes answer one row each: the whole health list is never asked again for them.
  expect(host.callsOf('firm_client_health')).toHaveLength(1);
});

test('a sync from this computer that ends reloads the clients and works the health out anew, once', async () => {
  practiceHost();
  const running = { ...noTally, sync_running_for: 7, sync_progress: { applied: 1, total: 4, state: 'running' } };
  host.on('firm_open_tally', { reply: running }, { reply: noTally });
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles')] });
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <PracticeHome onOpenClient={() => {}} />
    </QueryClientProvider>,
  );
  await screen.findByText('Syncing Sharma Textiles: 1 of 4 records');
  expect(host.callsOf('firm_clients')).toHaveLength(1);
  host.emit('qx-event', { type: 'sync_completed', operation_id: 'op' });
  await waitFor(() => expect(host.callsOf('firm_clients')).toHaveLength(2));
  expect(host.callsOf('firm_client_health').map((c) => c.args)).toEqual([{ fresh: false }, { fresh: true }]);
  // The poll then sees the sync gone: the same end, no second refresh.
  await act(() => qc.refetchQueries({ queryKey: ['firm-open-tally'] }));
  await waitFor(() => expect(screen.queryByText(/Syncing Sharma Textiles/)).toBeNull());
  expect(host.callsOf('firm_clients')).toHaveLength(2);
});

test('the logo and picture pickers send only the path the native dialog chose; a cancelled dialog sends nothing', async () => {
  const { GeneralSettings } = await import('./settings/GeneralSettings');
  const firmInfo = {
    id: 3,
    name: 'Rao & Associates',
    slug: null,
    client_companies_count: 2,
    logo_url: null,
    email: 'office@rao.in',
    phone_number: null,
  };
  const home = {
    firm: firmInfo,
    membership: { id: 1, role: 'firm_owner', role_id: 1, role_name: 'Owner', status: 'active', can_manage_firm: true, ca_firm: firmInfo },
    access: { role: null, client_scope: null, capabilities: [], client_company_ids: [], disabled_modules: [] },
    overview: null,
  };
  const me = {
    id: 9,
    first_name: null,
    last_name: null,
    full_name: 'Meera Rao',
    email: 'meera@rao.in',
    phone_number: null,
    position: null,
    profile_picture: null,
  };
  host.on('firm_me', { reply: me });
  host.on('plugin:dialog|open', { reply: null }, { reply: '/home/meera/Pictures/Logo.PNG' }, { reply: '/home/meera/me.jpg' });
  host.on(
    'firm_update_profile',
    { reject: refused('QX-FIRM-REJECTED', 'Could not read the file: No such file or directory') },
    { reply: { ...firmInfo, logo_url: 'https://cdn.test/logo.png' } },
  );
  host.on('firm_update_me', { reply: { ...me, profile_picture: 'https://cdn.test/pictures/9.png' } });
  host.on('firm_active', { reply: home });
  withQueries(<GeneralSettings home={home} />);

  const firm = screen.getByRole('region', { name: 'Firm profile' });
  fireEvent.click(within(firm).getByRole('button', { name: 'Change logo' }));
  await waitFor(() => expect(host.callsOf('plugin:dialog|open')).toHaveLength(1));
  expect(host.callsOf('plugin:dialog|open')[0].args).toEqual({
    options: {
      title: "Choose the firm's logo",
      multiple: false,
      directory: false,
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg'] }],
    },
  });
  expect(host.callsOf('firm_update_profile')).toHaveLength(0);
  fireEvent.click(within(firm).getByRole('button', { name: 'Change logo' }));
  expect(await within(firm).findByText('Could not read the file: No such file or directory')).toBeTruthy();
  expect(host.callsOf('firm_update_profile')[0].args).toEqual({ input: { logo_path: '/home/meera/Pictures/Logo.PNG' } });

  const mine = await screen.findByRole('region', { name: 'My profile' });
  fireEvent.click(within(mine).getByRole('button', { name: 'Change picture' }));
  expect(await within(mine).findByRole('img', { name: 'Profile picture' })).toBeTruthy();
  expect(host.callsOf('firm_update_me')[0].args).toEqual({ input: { profile_picture_path: '/home/meera/me.jpg' } });
});

test('a role that works on assigned clients asks which clients, in the invite and in the role change', async () => {
  host.on('firm_users', { reply: [{ ...seat, clients: [{ id: 7, name: 'Sharma Textiles' }] }] });
  host.on('firm_roles', { reply: roles });
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles'), client(8, 'Gupta Traders')] });
  host.on('firm_invite_users', { reply: { invited: [seat], already_member: [], errors: [] } });
  host.on('firm_update_user', { reply: seat });
  withQueries(<FirmUsersPage canManage />);
  await screen.findByText('kiran@rao.in');

  fireEvent.click(screen.getByRole('button', { name: 'Invite members' }));
  const invite = screen.getByRole('dialog', { name: 'Invite members' });
  fireEvent.change(within(invite).getByLabelText('E-mail addresses'), { target: { value: 'a@rao.in' } });
  fireEvent.change(within(invite).getByLabelText('Role'), { target: { value: '3' } });
  expect(within(invite).queryByRole('group', { name: 'Client access' })).toBeNull();
  fireEvent.change(within(invite).getByLabelText('Role'), { target: { value: '2' } });
  fireEvent.click(await within(invite).findByLabelText('Gupta Traders'));
  fireEvent.click(within(invite).getByRole('button', { name: 'Send invites' }));
  await waitFor(() => expect(host.callsOf('firm_invite_users')).toHaveLength(1));
  expect(host.callsOf('firm_invite_users')[0].args).toEqual({ input: { emails: ['a@rao.in'], role_id: 2, client_company_ids: [8] } });

  fireEvent.click(await screen.findByRole('button', { name: 'Change role of kiran@rao.in' }));
  const change = screen.getByRole('dialog', { name: 'Change role' });
  expect((within(change).getByLabelText('Sharma Textiles') as HTMLInputElement).checked).toBe(true);
  fireEvent.click(within(change).getByLabelText('Gupta Traders'));
  fireEvent.click(within(change).getByRole('button', { name: 'Save role' }));
  await waitFor(() => expect(host.callsOf('firm_update_user')).toHaveLength(1));
  expect(host.callsOf('firm_update_user')[0].args).toEqual({ id: 41, input: { role_id: 2, client_company_ids: [7, 8] } });
});

test('the work queue lists every client’s open actions, oldest gap first, and leaves out those snoozed past today', async () => {
  const { queueOf, weekAhead } = await import('./workQueue');
  const { clientRows } = await import('./PracticeHome');
  const act1 = (key: string, from: string | null, snoozed: string | null = null) => ({
    key,
    kind: 'book',
    stream: 'sales',
    label: key,
    from,
    to: null,
    snoozed_until: snoozed,
  });
  const health = (company_id: number, actions: ReturnType<typeof act1>[]) => ({
    ...closureHealth([]),
    company_id,
    closure: { ...closureHealth([]).closure, actions },
  });
  const rows = clientRows(
    [client(7, 'Sharma Textiles'), client(8, 'Gupta Traders')],
    [
      health(7, [act1('late', '2026-11-01'), act1('hidden', '2026-01-01', '2026-12-20'), act1('back', '2026-02-01', '2026-12-01')]),
      health(8, [act1('early', '2026-09-01'), act1('undated', null)]),
    ],
  );
  expect(queueOf(rows, '2026-12-15').map((i) => `${i.client.id}:${i.action.key}`)).toEqual(['7:back', '8:early', '7:late', '8:undated']);

  practiceHost();
  host.on('firm_client_health', { reply: { as_of: null, clients: [health(7, [act1('book_oct', '2026-10-01')])] } });
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles')] });
  host.on('firm_snooze_action', { reply: health(7, [act1('book_oct', '2026-10-01', '2099-01-01')]) });
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  const queue = await screen.findByRole('region', { name: 'Work queue' });
  fireEvent.click(within(queue).getByRole('button', { name: 'Snooze a week: book_oct (Sharma Textiles)' }));
  await waitFor(() => expect(screen.queryByRole('region', { name: 'Work queue' })).toBeNull());
  expect(host.callsOf('firm_snooze_action')[0].args).toEqual({ companyId: 7, actionKey: 'book_oct', until: weekAhead() });
});

test('a member opens in full; a refused change of name and phone keeps what was typed', async () => {
  host.on('firm_users', { reply: [seat] });
  host.on('firm_roles', { reply: roles });
  host.on('firm_update_user', { reject: refused('QX-FIRM-REJECTED', 'Phone number is invalid') }, { reply: seat });
  withQueries(<FirmUsersPage canManage />);
  fireEvent.click(await screen.findByText('kiran@rao.in'));
  const drawer = await screen.findByRole('dialog', { name: 'Member kiran@rao.in' });
  expect(within(drawer).getByText('Staff')).toBeTruthy();
  fireEvent.change(within(drawer).getByLabelText('Phone number'), { target: { value: '12' } });
  fireEvent.click(within(drawer).getByRole('button', { name: 'Save member' }));
  expect(await within(drawer).findByText('Phone number is invalid')).toBeTruthy();
  expect((within(drawer).getByLabelText('Phone number') as HTMLInputElement).value).toBe('12');
  expect((within(drawer).getByLabelText('Full name') as HTMLInputElement).value).toBe('Kiran');
  fireEvent.change(within(drawer).getByLabelText('Phone number'), { target: { value: '+91 98200 12345' } });
  fireEvent.click(within(drawer).getByRole('button', { name: 'Save member' }));
  await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Member kiran@rao.in' })).toBeNull());
  expect(host.callsOf('firm_update_user').map((c) => c.args)).toEqual([
    { id: 41, input: { full_name: 'Kiran', phone_number: '12' } },
    { id: 41, input: { full_name: 'Kiran', phone_number: '+91 98200 12345' } },
  ]);
});

test('the sidebar’s practice line counts the owed actions and those due within the week, and opens the work queue', async () => {
  const { FirmQueueLine } = await import('./FirmQueueLine');
  const { useFirmUi } = await import('./firmUi');
  const { dayYmd } = await import('../../shared/lib/format');
  const inDays = (n: number) => dayYmd(new Date(Date.now() + n * 86_400_000));
  const action = (key: string, from: string | null, to: string | null, snoozed: string | null = null) => ({
    key,
    kind: 'book',
    stream: 'sales',
    label: key,
    from,
    to,
    snoozed_until: snoozed,
  });
  const healthOf = (company_id: number, actions: ReturnType<typeof action>[]) => ({
    company_id,
    error: null,
    uploads: null,
    bank: null,
    last_entry_at: null,
    closure: { state: 'behind', days_behind: 12, closed_through: null, streams: [], actions },
  });
  practiceHost();
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles'), client(8, 'Gupta Traders')] });
  host.on('firm_client_health', {
    reply: {
      as_of: null,
      clients: [
        // overdue, due in three days, due next month, and one snoozed past today
        healthOf(7, [
          action('book_oct', '2026-10-01', '2026-10-31'),
          action('gst_soon', inDays(-20), inDays(3)),
          action('later', inDays(20), inDays(40)),
          action('hidden', '2026-01-01', '2026-01-31', '2099-01-01'),
        ]),
        // owed, with no days to fall due on
        healthOf(8, [action('undated', null, null)]),
      ],
    },
  });
  useFirmUi.setState({ view: 'settings', queueWanted: false });
  withQueries(
    <>
      <FirmQueueLine />
      {/* the practice home the line opens, drawn only once it is shown, as the shell does */}
      <PracticeShown />
    </>,
  );
  function PracticeShown() {
    return useFirmUi((s) => s.view) === 'practice' ? <PracticeHome onOpenClient={() => {}} /> : null;
  }
  const line = await screen.findByRole('button', { name: '4 actions · 2 due this week' });
  fireEvent.click(line);
  const queue = await screen.findByRole('region', { name: 'Work queue' });
  await waitFor(() => expect(document.activeElement).toBe(queue));
  expect(useFirmUi.getState().queueWanted).toBe(false);
});

test('the sidebar’s practice line is absent while no action is owed or the health is unknown', async () => {
  const { FirmQueueLine } = await import('./FirmQueueLine');
  practiceHost();
  host.on('firm_clients', { reply: [client(7, 'Sharma Textiles')] });
  const { unmount } = withQueries(<FirmQueueLine />);
  await waitFor(() => expect(host.callsOf('firm_client_health').length).toBeGreaterThan(0));
  await act(async () => {});
  expect(screen.queryByRole('button', { name: /due this week/ })).toBeNull();
  unmount();
  host.on('firm_client_health', { reject: { type: 'not_found', code: 'QX-FIRM-HEALTH-NA', correlation_id: 'c' } });
  withQueries(<FirmQueueLine />);
  await waitFor(() => expect(host.callsOf('firm_client_health').length).toBeGreaterThan(1));
  await act(async () => {});
  expect(screen.queryByRole('button', { name: /due this week/ })).toBeNull();
});

test('Add client: the GSTIN look-up fills the name and registration, and the client is created with its GSTIN', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] });
  host.on('onboarding_lookup_gstin', {
    reply: {
      gstin: '27AAPFU0939F1ZV',
      legal_name: 'MEHTA TRADING COMPANY PRIVATE LIMITED',
      trade_name: 'Mehta Traders',
      pan: 'AAPFU0939F',
      constitution: 'Private Limited Company',
      taxpayer_type: 'Regular',
      registered_address: '12, Linking Road, Bandra West, Mumbai, Maharashtra 400050',
      state_code: '27',
      state_name: 'Maharashtra',
      registration_date: '2017-07-01',
      status: 'Active',
    },
  });
  // The program reads its `NewCompany` by these member names; a member of another name is lost.
  const read: Record<string, unknown>[] = [];
  host.on('firm_create_client', (args) => {
    const input = (args?.input ?? {}) as Record<string, unknown>;
    read.push(input);
    const text = (k: string) => (typeof input[k] === 'string' && (input[k] as string).trim()) || null;
    return client(21, text('name') ?? '', { gst: text('gstin') });
  });
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Add client' }));
  const drawer = await screen.findByRole('dialog', { name: 'Add client' });
  fireEvent.change(within(drawer).getByLabelText(/^GSTIN/), { target: { value: ' 27aapfu0939f1zv ' } });
  // The look-up fills the empty name and shows what the registration says.
  await waitFor(() => expect((within(drawer).getByLabelText('Company name') as HTMLInputElement).value).toBe('Mehta Traders'));
  expect(host.callsOf('onboarding_lookup_gstin')[0].args).toEqual({ gstin: '27AAPFU0939F1ZV' });
  expect(within(drawer).getByText('MEHTA TRADING COMPANY PRIVATE LIMITED')).toBeTruthy();
  fireEvent.click(within(drawer).getAllByRole('button', { name: 'Add client' }).at(-1)!);
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('Added Mehta Traders'));
  expect(read).toHaveLength(1);
  expect(read[0]).toMatchObject({
    name: 'Mehta Traders',
    gstin: '27AAPFU0939F1ZV',
    legal_name: 'MEHTA TRADING COMPANY PRIVATE LIMITED',
    trade_name: 'Mehta Traders',
    pan: 'AAPFU0939F',
    state_name: 'Maharashtra',
    registration_date: '2017-07-01',
  });
  expect(read[0]).not.toHaveProperty('gst');
});

test('Add client: a name typed before the look-up is kept; a GSTIN changed after it sends none of its registration', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] });
  host.on('onboarding_lookup_gstin', {
    reply: {
      gstin: '27AAPFU0939F1ZV',
      legal_name: 'MEHTA TRADING COMPANY PRIVATE LIMITED',
      trade_name: 'Mehta Traders',
      pan: 'AAPFU0939F',
      constitution: null,
      taxpayer_type: null,
      registered_address: null,
      state_code: '27',
      state_name: 'Maharashtra',
      registration_date: null,
      status: 'Active',
    },
  });
  host.on('firm_create_client', (args) => {
    const input = (args?.input ?? {}) as Record<string, unknown>;
    return client(22, String(input.name ?? ''), { gst: typeof input.gstin === 'string' ? input.gstin : null });
  });
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Add client' }));
  const drawer = await screen.findByRole('dialog', { name: 'Add client' });
  fireEvent.change(within(drawer).getByLabelText('Company name'), { target: { value: 'Mehta & Sons' } });
  fireEvent.change(within(drawer).getByLabelText(/^GSTIN/), { target: { value: '27AAPFU0939F1ZV' } });
  await within(drawer).findByText('MEHTA TRADING COMPANY PRIVATE LIMITED');
  expect((within(drawer).getByLabelText('Company name') as HTMLInputElement).value).toBe('Mehta & Sons');
  // Half typed again: the registration no longer belongs to the box.
  fireEvent.change(within(drawer).getByLabelText(/^GSTIN/), { target: { value: '27AAPFU0939' } });
  expect(within(drawer).queryByText('MEHTA TRADING COMPANY PRIVATE LIMITED')).toBeNull();
  fireEvent.click(within(drawer).getAllByRole('button', { name: 'Add client' }).at(-1)!);
  await waitFor(() => expect(host.callsOf('firm_create_client')).toHaveLength(1));
  expect(host.callsOf('firm_create_client')[0].args?.input).toEqual({ name: 'Mehta & Sons', gstin: '27AAPFU0939' });
});

test('Add client: once the client is added the list is read again and the health worked out anew; a refusal keeps the drawer open with its words', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] }, { reply: [client(23, 'Iyer Foods')] });
  host.on(
    'firm_create_client',
    { reject: { type: 'invalid_input', code: 'QX-FIRM-REJECTED', correlation_id: 'c', detail: 'A client of this name exists.' } },
    { reply: client(23, 'Iyer Foods') },
  );
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Add client' }));
  const drawer = await screen.findByRole('dialog', { name: 'Add client' });
  fireEvent.change(within(drawer).getByLabelText('Company name'), { target: { value: '  Iyer Foods ' } });
  const add = () => fireEvent.click(within(drawer).getAllByRole('button', { name: 'Add client' }).at(-1)!);
  add();
  await within(drawer).findByText('A client of this name exists.');
  expect(host.callsOf('firm_client_health').map((c) => c.args)).toEqual([{ fresh: false }]);
  add();
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('Added Iyer Foods'));
  expect(host.callsOf('firm_create_client').map((c) => c.args?.input)).toEqual([{ name: 'Iyer Foods' }, { name: 'Iyer Foods' }]);
  expect(host.callsOf('firm_clients')).toHaveLength(2);
  expect(host.callsOf('firm_client_health').map((c) => c.args)).toEqual([{ fresh: false }, { fresh: true }]);
});

test('Add client: a company name holding "<" or ">" is not sent, and says the name rule', async () => {
  practiceHost();
  host.on('firm_clients', { reply: [] });
  host.on('firm_create_client', { reply: client(23, 'Iyer Foods') });
  withQueries(<PracticeHome onOpenClient={() => {}} />);
  fireEvent.click(await screen.findByRole('button', { name: 'Add client' }));
  const drawer = await screen.findByRole('dialog', { name: 'Add client' });
  fireEvent.change(within(drawer).getByLabelText('Company name'), { target: { value: 'Iyer <Foods>' } });
  fireEvent.click(within(drawer).getAllByRole('button', { name: 'Add client' }).at(-1)!);
  await within(drawer).findByText("Company name can't contain HTML tags or the characters < and >");
  expect(host.callsOf('firm_create_client')).toHaveLength(0);
});
