import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import type { FirmHome } from '../../../shared/lib/firmRecords';
import { FirmUsersPage } from './FirmUsersPage';
import { GeneralSettings } from './GeneralSettings';

// A person's name with "<" or ">" is refused on the screen before anything is sent.
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
const withQueries = (children: ReactNode) =>
  render(<QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>{children}</QueryClientProvider>);
const RULE = "Full name can't contain HTML tags or the characters < and >";

test('a member renamed "Ravi <Kumar" is not sent', async () => {
  host.on('firm_users', {
    reply: [
      {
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
      },
    ],
  });
  host.on('firm_roles', { reply: [] });
  host.on('firm_update_user', { reply: null });
  withQueries(<FirmUsersPage canManage />);
  fireEvent.click(await screen.findByText('kiran@rao.in'));
  const drawer = await screen.findByRole('dialog', { name: 'Member kiran@rao.in' });
  fireEvent.change(within(drawer).getByLabelText('Full name'), { target: { value: 'Ravi <Kumar' } });
  fireEvent.click(within(drawer).getByRole('button', { name: 'Save member' }));
  expect(await within(drawer).findByText(RULE)).toBeTruthy();
  await act(async () => {});
  expect(host.callsOf('firm_update_user')).toEqual([]);
});

test('my own name "Ravi >Kumar" is not sent', async () => {
  host.on('firm_me', { reply: { email: 'ravi@rao.in', full_name: 'Ravi', phone_number: null, position: null, profile_picture: null } });
  host.on('firm_update_me', { reply: null });
  const home = {
    firm: { id: 3, name: 'Rao & Co', email: null, phone_number: null, billing_email: null, logo_url: null },
    membership: { can_manage_firm: false },
  };
  withQueries(<GeneralSettings home={home as unknown as FirmHome} />);
  const mine = await screen.findByRole('region', { name: 'My profile' });
  fireEvent.change(await within(mine).findByLabelText('Full name'), { target: { value: 'Ravi >Kumar' } });
  fireEvent.click(within(mine).getByRole('button', { name: 'Save my profile' }));
  expect(await within(mine).findByText(RULE)).toBeTruthy();
  await act(async () => {});
  expect(host.calls.filter((c) => c.command !== 'firm_me')).toEqual([]);
});
