import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { NewCompanyDrawer, type LinkTarget } from './NewCompanyDrawer';
import type { CompanyProfile } from '../../shared/lib/newCompanyForm';
import { useAuth } from '../../shared/session/authStore';

let host: FakeHost;
const onClose = vi.fn();
const PROFILE: CompanyProfile = {
  name: 'Sharma Textiles FY26',
  guid: 'g-1',
  gstin: '27AAPFU0939F1ZV',
  state: 'Maharashtra',
  gst_registrations: [],
};
const LINK: LinkTarget = { guid: 'g-1', file: 'Sharma Textiles FY26', loser: { companyId: 2, name: 'Rao Exports', file: 'Rao Books' } };
const CREATED = {
  id: 9,
  name: 'Sharma Textiles FY26',
  company_seo: 'sharma-9',
  is_default: false,
  gst: '27AAPFU0939F1ZV',
  role: 'company_owner',
};

beforeEach(() => {
  host = installFakeHost();
  onClose.mockReset();
  useToast.setState({ toasts: [] });
  host.on('auth_companies', { reply: [] });
  host.on('update_check', { reply: null });
  host.on('tally_link_status', { reply: { open_company_guid: 'g-1', bound: false, open_file_holder: null } });
});

const toasts = () => useToast.getState().toasts.map((t) => `${t.type}: ${t.message}`);
const drawer = (link: LinkTarget | null) =>
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <NewCompanyDrawer open link={link} onClose={onClose} />
    </QueryClientProvider>,
  );

test.each([
  [
    'links the file to the new company',
    { reply: { bound: true, bound_company_name: 'Sharma Textiles FY26' } },
    'success: Created Sharma Textiles FY26 and linked Sharma Textiles FY26 in Tally to it. Start the first sync when you are ready.',
  ],
  [
    'keeps the company when the link is refused',
    { reject: appError('invalid_input', 'QX-LINK-BUSY') },
    'error: Created Sharma Textiles FY26, but Tally was not linked. A sync or a post to Tally is running. Wait for it to finish (or stop it), then try again. Link it from the Tally overview.',
  ],
])('Create & link %s', async (_why, linkStep, words) => {
  host.on('tally_open_company_profile', { reply: PROFILE });
  host.on('auth_create_company', { reply: CREATED });
  host.on('tally_link_change', linkStep);
  drawer(LINK);
  expect(screen.getByText('Reading details from Tally…')).toBeTruthy();
  expect(screen.getByText('Rao Exports loses its link on this computer.')).toBeTruthy();
  await waitFor(() => expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Sharma Textiles FY26'));
  expect((screen.getByLabelText(/^PAN/) as HTMLInputElement).value).toBe('AAPFU0939F');
  expect(screen.getByText('Worked out')).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Create & link' }));
  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(host.callsOf('tally_open_company_profile')).toHaveLength(2);
  const input = host.callsOf('auth_create_company')[0].args?.input as Record<string, unknown>;
  expect(input).toMatchObject({
    name: 'Sharma Textiles FY26',
    pan: 'AAPFU0939F',
    state: 'maharashtra',
    gsts: [{ gst_number: '27AAPFU0939F1ZV', is_primary: true, registration_date: null }],
  });
  expect(host.callsOf('tally_link_change')[0].args).toEqual({
    qxCompanyId: 9,
    expectedTallyGuid: 'g-1',
    reason: null,
    replaceTarget: false,
    moveFile: false,
  });
  expect(toasts()).toContain(words);
});

test('Create & link stops before creating when Tally has opened another file', async () => {
  host.on('tally_open_company_profile', { reply: PROFILE }, { reply: { ...PROFILE, name: 'Rao Books', guid: 'g-2' } });
  host.on('auth_create_company', { reply: CREATED });
  drawer(LINK);
  await waitFor(() => expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Sharma Textiles FY26'));
  fireEvent.click(screen.getByRole('button', { name: 'Create & link' }));
  expect(
    await screen.findByText(
      'Tally now has Rao Books open, not Sharma Textiles FY26. Open Sharma Textiles FY26 in Tally, then start again.',
    ),
  ).toBeTruthy();
  expect((screen.getByRole('button', { name: 'Create & link' }) as HTMLButtonElement).disabled).toBe(true);
  expect(host.callsOf('auth_create_company')).toHaveLength(0);
  expect(onClose).not.toHaveBeenCalled();
});

test('plain mode starts blank; "Fill from Tally" with nothing open says so; a failed create keeps the drawer', async () => {
  host.on('tally_open_company_profile', { reply: null });
  host.on('auth_create_company', { reject: appError('invalid_input', 'QX-AUTH-REJECTED', 'Name has already been taken') });
  drawer(null);
  const create = () => screen.getByRole('button', { name: 'Create company' }) as HTMLButtonElement;
  expect(create().disabled).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Fill from Tally' }));
  await waitFor(() => expect(toasts()).toContain('error: No company is open in Tally. Open it in Tally, then try again.'));

  fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Acme' } });
  fireEvent.change(screen.getByLabelText(/^PAN/), { target: { value: 'ABC' } });
  expect(screen.getByText('Fix 1 item above.')).toBeTruthy();
  expect(create().disabled).toBe(true);
  fireEvent.change(screen.getByLabelText(/^PAN/), { target: { value: 'aaacr5055k' } });
  // Nothing from Tally: no value is marked with where it came from.
  expect(screen.queryByText('Typed')).toBeNull();
  fireEvent.submit(screen.getByRole('form', { name: 'Create a new company' }));
  await waitFor(() => expect(toasts()).toContain('error: Name has already been taken'));
  expect(host.callsOf('auth_create_company')[0].args?.input).toMatchObject({
    name: 'Acme',
    pan: 'AAACR5055K',
    gsts: [],
    value_sources: {},
  });
  expect(onClose).not.toHaveBeenCalled();
});

test("a firm's user adds a client of the firm and selects it", async () => {
  useAuth.setState({ workspace: 'ca_firm' });
  try {
    host.on('firm_create_client', { reply: { id: 12, name: 'Mehta Traders' } });
    host.on('tally_set_active_company', {
      reply: { company: { id: 12, name: 'Mehta Traders' }, stopped_sync: false, sync_start_error: null },
    });
    host.on('firm_client_health', { reply: { as_of: null, clients: [] } });
    drawer(null);
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: ' Mehta Traders ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create company' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(host.callsOf('firm_create_client')[0].args?.input).toMatchObject({ name: 'Mehta Traders' });
    expect(host.callsOf('tally_set_active_company')[0].args).toEqual({ companyId: 12 });
    expect(host.callsOf('auth_create_company')).toHaveLength(0);
    // The new client's health is worked out anew, not read from the cloud's two-minute cache.
    await waitFor(() => expect(host.callsOf('firm_client_health').map((c) => c.args)).toEqual([{ fresh: true }]));
    expect(toasts()).toContain('success: Added Mehta Traders as a client.');
  } finally {
    useAuth.setState({ workspace: null });
  }
});

test('a company name holding "<" or ">" is held back with the name rule and nothing is sent', async () => {
  host.on('tally_open_company_profile', { reply: null });
  host.on('auth_create_company', { reply: CREATED });
  drawer(null);
  const create = () => screen.getByRole('button', { name: 'Create company' }) as HTMLButtonElement;
  for (const name of ['Acme <b>', 'Acme > Co']) {
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: name } });
    expect(screen.getByText("Name can't contain HTML tags or the characters < and >")).toBeTruthy();
    expect(screen.getByText('Fix 1 item above.')).toBeTruthy();
    expect(create().disabled).toBe(true);
    fireEvent.submit(screen.getByRole('form', { name: 'Create a new company' }));
  }
  expect(host.callsOf('auth_create_company')).toHaveLength(0);
  fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Acme & Co' } });
  expect(screen.queryByText("Name can't contain HTML tags or the characters < and >")).toBeNull();
  expect(create().disabled).toBe(false);
});

test('the constitution is picked from a list that can be searched', async () => {
  host.on('auth_create_company', { reply: CREATED });
  const view = drawer(null);
  fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Acme' } });
  fireEvent.click(screen.getByRole('combobox', { name: 'Constitution' }));
  fireEvent.change(screen.getByRole('textbox', { name: 'Filter options' }), { target: { value: 'trust' } });
  const options = within(screen.getByRole('listbox', { name: 'Constitution' })).getAllByRole('option');
  expect(options.map((o) => o.textContent)).toEqual(['Society/Club/Trust/AOP']);
  fireEvent.click(options[0]);
  expect(screen.getByRole('combobox', { name: 'Constitution' }).textContent).toContain('Society/Club/Trust/AOP');
  fireEvent.click(screen.getByRole('button', { name: 'Create company' }));
  await waitFor(() => expect(onClose).toHaveBeenCalled());
  expect(host.callsOf('auth_create_company')[0].args?.input).toMatchObject({ constitution: 'Society/Club/Trust/AOP' });
  view.unmount();
});
