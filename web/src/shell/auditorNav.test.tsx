import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../testing/fakeHost';
import { companyJumpItems } from './JumpPalette';
import { Breadcrumbs } from './Shell';
import { useView } from '../shared/session/views';
import { lastChatOf, rememberLastChat, useAuditorUi } from '../features/auditor';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('tally_active_company', { reply: { id: 1, name: 'Sharma Textiles' } });
  useAuditorUi.getState().noteCompany(1);
});
afterEach(() => {
  cleanup();
  useAuditorUi.getState().noteCompany(null);
});

test('the jump palette reaches the auditor: a new chat forgets the last one, the cached chats open, WhatsApp ones read-only', () => {
  rememberLastChat(1, 'c-old');
  const items = companyJumpItems({
    companyId: 1,
    chats: [
      { id: 'c1', title: 'Pinned one', channel: 'web' },
      { id: 'c2', title: null, channel: 'whatsapp' },
      { id: 'c1', title: 'Pinned one', channel: 'web' },
    ] as never,
  });
  const run = (group: string, label: string) => items.find((i) => i.group === group && i.label === label)!.run();
  expect(items.filter((i) => i.group === 'Chat').map((i) => i.label)).toEqual(['Pinned one', 'New chat']);
  run('Chat', 'New chat');
  expect([useView.getState().view, useAuditorUi.getState().open, useAuditorUi.getState().readOnly]).toEqual(['auditor', 'c2', true]);
  run('Chat', 'Pinned one');
  expect([useAuditorUi.getState().open, useAuditorUi.getState().readOnly]).toEqual(['c1', false]);
  run('Vasp Auditor', 'Scheduled');
  expect(useAuditorUi.getState().tab).toBe('schedules');
  run('Vasp Auditor', 'Chats');
  expect([useAuditorUi.getState().tab, useAuditorUi.getState().table]).toEqual(['chats', true]);
  run('Vasp Auditor', 'New chat');
  expect([lastChatOf(1), useAuditorUi.getState().open, useAuditorUi.getState().table]).toEqual([null, null, false]);
});

test('the breadcrumb walks the auditor page: a schedule under Scheduled, its title read from the service', async () => {
  host.on('sched_get', { reply: { id: 's1', title: 'Weekly GST', status: 'active' } });
  useView.setState({ view: 'auditor' });
  const crumb = () => screen.getByRole('navigation', { name: 'Breadcrumb' }).textContent;
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <Breadcrumbs />
    </QueryClientProvider>,
  );
  expect(crumb()).toBe('/Vasp Auditor/Chats/New chat');
  act(() => useAuditorUi.getState().openSchedule('s1'));
  await waitFor(() => expect(crumb()).toBe('/Vasp Auditor/Scheduled/Weekly GST'));
  expect(host.callsOf('sched_get')[0].args).toEqual({ companyId: 1, scheduleId: 's1' });
  fireEvent.click(screen.getByRole('button', { name: 'Scheduled' }));
  expect(crumb()).toBe('/Vasp Auditor/Scheduled');
  fireEvent.click(screen.getByRole('button', { name: 'Vasp Auditor' }));
  expect([useAuditorUi.getState().tab, useView.getState().view]).toEqual(['chats', 'auditor']);
  expect(crumb()).toBe('/Vasp Auditor/Chats/New chat');
});
