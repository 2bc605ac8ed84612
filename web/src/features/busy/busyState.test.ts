import { expect, test } from 'vitest';
import { IpcError } from '../../shared/lib/ipc';
import { BUSY_STATUS_IDLE_POLL_MS, busyView, railPollMs, type BusyStatus } from './busyState';
import { mismatchSentence } from './busyWords';

const READY: BusyStatus = {
  state: 'ready',
  address: '127.0.0.1:981',
  settings: { port: 981, user: 'u', has_password: true },
  program_running: true,
  window: { company: 'Sharma Busy' },
  open_windows: 1,
  other_companies: [],
  link: { integration_id: 3, company_name: 'Sharma Busy', financial_year_from: '2026-04-01', books_from: null, last_sync_at: null },
  gate: 'matched',
  tally_linked: false,
  detail: null,
  checked_at: '2026-11-05T10:00:00Z',
};

test('busyView: one view per status, with its tone and words', () => {
  const cases: Array<[BusyStatus | undefined, boolean, string, string, string]> = [
    [undefined, false, 'checking', 'none', 'Checking Busy…'],
    [undefined, true, 'unknown', 'none', 'Busy could not be checked'],
    [{ ...READY, state: 'not_set_up', settings: null }, false, 'not_set_up', 'none', 'Busy is not set up'],
    [{ ...READY, state: 'not_busy' }, false, 'not_busy', 'warn', "Another program is on Busy's port"],
    [{ ...READY, state: 'bad_login' }, false, 'bad_login', 'warn', 'Busy login not accepted'],
    [READY, false, 'ready', 'ok', 'Busy · Sharma Busy'],
    [{ ...READY, gate: 'mismatch' }, false, 'mismatch', 'warn', 'Other company open in Busy'],
    [{ ...READY, gate: 'not_linked', link: null, tally_linked: true }, false, 'tally_linked', 'none', 'This company uses Tally'],
    [{ ...READY, gate: 'not_linked', link: null }, false, 'not_linked', 'warn', 'Busy is not linked'],
  ];
  for (const [status, failed, key, tone, label] of cases) {
    const v = busyView(status, failed, 'Sharma Textiles');
    expect({ key: v.key, tone: v.tone, label: v.label, canSync: v.canSync }).toEqual({ key, tone, label, canSync: key === 'ready' });
  }
  expect(busyView({ ...READY, state: 'not_busy' }, false, null).sentence).toBe(
    "Another program is using port 981. Check the Listening Port at the bottom of Busy's window.",
  );
  expect(busyView({ ...READY, gate: 'not_linked', link: null }, false, 'Sharma Textiles').sentence).toBe(
    'Busy is connected. Link the company open in Busy to Sharma Textiles to start syncing.',
  );
});

test('the mismatch sentence by what Busy names and how many windows are open', () => {
  const fix =
    '3 Busy windows are open, and a port answers for one window only. Close the other Busy windows and open Acme, or give Acme its own listening port in Busy and enter that port in Change settings.';
  expect(mismatchSentence({ linked: 'Acme', open: 'Rao', port: 981, windows: 3 })).toBe(
    `Busy is answering for Rao on port 981, not for Acme. ${fix}`,
  );
  expect(mismatchSentence({ linked: 'Acme', open: ' acme ', port: null, windows: 3 })).toBe(
    `Busy is answering on its port for a different company than Acme. ${fix}`,
  );
  expect(mismatchSentence({ linked: 'Acme', open: 'Rao', port: 981, windows: 1 })).toBe(
    'Busy has Rao open, but this company is linked to Acme. Open Acme in Busy, then try again.',
  );
  expect(mismatchSentence({ linked: 'Acme', open: null, port: 981, windows: null })).toBe(
    'A different company is open in Busy. This computer is linked to Acme. Open that company in Busy to sync.',
  );
});

test('the rail polls Busy once a minute, but not on a Busy page, before set-up, or into a missing command', () => {
  const missing = new IpcError({
    type: 'internal',
    code: 'QX-UI-IPC-001',
    correlation_id: 'unknown',
    detail: 'Command busy_status not found',
  });
  const other = new IpcError({ type: 'internal', code: 'QX-UI-IPC-001', correlation_id: 'unknown', detail: 'Command tally_x not found' });
  const cases: Array<[string, Parameters<typeof railPollMs>, number | false]> = [
    ['the rail, Busy ready', ['rail', false, READY, null], BUSY_STATUS_IDLE_POLL_MS],
    ['a Busy page on screen', ['rail', true, READY, null], false],
    ['not the rail', [undefined, false, READY, null], false],
    ['Busy not set up', ['rail', false, { ...READY, state: 'not_set_up' }, null], false],
    ['this program has no busy_status', ['rail', false, undefined, missing], false],
    ['another failure keeps the poll', ['rail', false, undefined, other], BUSY_STATUS_IDLE_POLL_MS],
  ];
  for (const [why, args, want] of cases) expect(railPollMs(...args), why).toBe(want);
});
