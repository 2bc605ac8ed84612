import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { companyJumpItems } from '../../shell/JumpPalette';
import { Breadcrumbs } from '../../shell/Shell';
import { useView } from '../../shared/session/views';
import { AUDITOR_START, auditorCrumbs, useAuditorUi, type AuditorPlace } from './auditorUi';
import { lastChatOf, rememberLastChat } from './chatLists';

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

test('what the breadcrumb says of each place of the auditor page', () => {
  const go = { openChats: () => {}, openSchedules: () => {}, goSection: () => {} };
  const at = (p: Partial<AuditorPlace>) => ({ ...AUDITOR_START, ...p });
  const cases: Array<[Partial<AuditorPlace>, { chat: string | null; schedule: string | null }, string, string | undefined]> = [
    [{}, { chat: null, schedule: null }, 'New chat', 'Chats'],
    [{ open: 'c1' }, { chat: 'GST query', schedule: null }, 'GST query', 'Chats'],
    [{ open: 'c1' }, { chat: null, schedule: null }, 'Chat', 'Chats'],
    [{ open: 'c1', table: true }, { chat: 'GST query', schedule: null }, 'Chats', undefined],
    [{ tab: 'schedules' }, { chat: null, schedule: null }, 'Scheduled', undefined],
    [{ tab: 'schedules', scheduleId: 's1' }, { chat: null, schedule: 'Weekly GST' }, 'Weekly GST', 'Scheduled'],
    [{ tab: 'schedules', scheduleId: 's1' }, { chat: null, schedule: null }, 'Schedule', 'Scheduled'],
  ];
  for (const [place, titles, label, parent] of cases) {
    const c = auditorCrumbs(at(place), titles, go);
    expect([c.label, c.parent?.label], JSON.stringify(place)).toEqual([label, parent]);
  }
  // The parent of a schedule goes back to the list; that of a chat to the table of chats.
  expect(auditorCrumbs(at({ tab: 'schedules', scheduleId: 's1' }), { chat: null, schedule: null }, go).parent?.goParent).toBe(
    go.openSchedules,
  );
  expect(auditorCrumbs(at({ open: 'c1' }), { chat: null, schedule: null }, go).parent?.goParent).toBe(go.openChats);
});

test('the place belongs to one company: another company starts again, a new chat gets a view of its own', () => {
  const ui = useAuditorUi.getState;
  ui().openChat('c1', true);
  expect([ui().open, ui().readOnly, ui().view, ui().table]).toEqual(['c1', true, 'c1', false]);
  ui().newChat();
  const first = ui().view;
  ui().adopt('c2'); // the server named the new chat: same view
  expect([ui().open, ui().view]).toEqual(['c2', first]);
  ui().newChat();
  expect(ui().view).not.toBe(first);
  // A deleted open chat gives way to a new one without leaving the table of chats.
  ui().openChat('c3');
  ui().openChats();
  const before = ui().view;
  ui().dropOpenChat();
  expect([ui().open, ui().table, ui().view === before]).toEqual([null, true, false]);
  ui().openSchedule('s1');
  ui().noteCompany(1);
  expect([ui().tab, ui().scheduleId]).toEqual(['schedules', 's1']);
  ui().noteCompany(2);
  expect([ui().companyId, ui().tab, ui().scheduleId, ui().open]).toEqual([2, 'chats', null, null]);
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
