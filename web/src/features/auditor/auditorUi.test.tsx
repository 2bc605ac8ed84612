import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost } from '../../testing/fakeHost';
import { AUDITOR_START, auditorCrumbs, useAuditorUi, type AuditorPlace } from './auditorUi';

beforeEach(() => {
  const host = installFakeHost();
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
