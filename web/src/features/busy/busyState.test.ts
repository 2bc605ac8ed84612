import { expect, test } from 'vitest';
import { IpcError } from '../../shared/lib/ipc';
import {
  BUSY_STATUS_IDLE_POLL_MS,
  busyErrorWords,
  busyView,
  connectFieldFor,
  connectProblems,
  linkProblems,
  looksLikeTrialCopy,
  parsePort,
  passwordToSend,
  railPollMs,
  syncChange,
  yearStartExample,
  type BusyStatus,
  type BusySyncSnapshot,
} from './busyState';
import { mismatchSentence } from './busyWords';

const READY: BusyStatus = {
  state: 'ready',
  address: '127.0.0.1:981',
  settings: { port: 981, user: 'u', has_password: true },
  program_running: true,
  window: { title: 'Busy - Sharma Busy', company_name: 'Sharma Busy', financial_year: '2026-27' },
  open_windows: 1,
  other_companies: [],
  company: {
    key: 'ct-20240401',
    masters: 5,
    vouchers: 3,
    first_voucher_date: '2024-04-02',
    last_voucher_date: '2024-04-05',
    suggested_year_from: '2024-04-01',
  },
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

test('the form checks, the field a refusal points at, and the password to send', () => {
  const ports: Array<[string, number | null]> = [
    [' 981 ', 981],
    ['00981', 981],
    ['65535', 65535],
    ['65536', null],
    ['0', null],
    ['', null],
    ['98a', null],
    ['9.5', null],
    ['70000', null],
  ];
  for (const [text, want] of ports) expect(parsePort(text)).toBe(want);
  expect(connectProblems({ user: '  ', port: 'x' }, { user: 'U', port: 'P' })).toEqual({ user: 'U', port: 'P' });
  expect(connectProblems({ user: 'owner', port: '981' }, { user: 'U', port: 'P' })).toEqual({});
  expect(passwordToSend('', false)).toBeNull();
  expect(passwordToSend('', true)).toBe('');
  expect(passwordToSend('pw', false)).toBe('pw');
  const fields: Array<[string, string | null]> = [
    ['QX-BUSY-USER', 'user'],
    ['QX-BUSY-BAD-LOGIN', 'password'],
    ['QX-BUSY-PASSWORD', 'password'],
    ['QX-BUSY-TIMEOUT', 'port'],
    ['QX-BUSY-NOT-BUSY', 'port'],
    ['QX-BUSY-SAVE', null],
  ];
  for (const [code, field] of fields) expect(connectFieldFor(code)).toBe(field);
  expect(linkProblems({ companyName: ' ', yearFrom: '2024-02-30' }, { name: 'N', year: 'Y' })).toEqual({ companyName: 'N', yearFrom: 'Y' });
  expect(linkProblems({ companyName: 'Acme', yearFrom: '2024-04-01' }, { name: 'N', year: 'Y' })).toEqual({});
  expect(yearStartExample(new Date(2026, 1, 10))).toBe('e.g. 1 Apr 2025');
  expect(yearStartExample(new Date(2026, 3, 1))).toBe('e.g. 1 Apr 2026');
  expect(looksLikeTrialCopy('BUSY 21 (Demo Copy) - Acme')).toBe(true);
  expect(looksLikeTrialCopy('BUSY 21 - Demonstration')).toBe(false);
});

test('a failed Busy step is worded in Busy terms, never sending the user to Tally', () => {
  const err = (code: string, detail?: string, type = 'invalid_input') =>
    new IpcError({ type, code, correlation_id: 'c', ...(detail === undefined ? {} : { detail }) });
  const cases: Array<[unknown, string]> = [
    [new Error('boom'), 'FALLBACK'],
    [err('QX-BUSY-PORT', ' Enter the port. '), 'Enter the port.'],
    [err('QX-BUSY-PORT'), 'Enter a port number from 1 to 65535.'],
    [err('QX-BUSY-NEW-ONE'), 'FALLBACK'],
    [
      err('QX-LINK-NOT-ALLOWED', 'Only an owner can change the Tally link.'),
      'Only an owner or admin can link or unlink Busy. Ask one of them to do it.',
    ],
    [err('QX-LINK-NOT-ALLOWED', 'Only an owner or admin can change the Busy link.'), 'Only an owner or admin can change the Busy link.'],
    [err('QX-UI-IPC-001', 'Command busy_link not found'), 'FALLBACK'],
    [err('QX-TALLY-NET-001', undefined, 'tally_unreachable'), 'FALLBACK'],
    [
      err('QX-INT-404', "This company's Busy link was not found in Quorvane. Link Busy again."),
      "This company's Busy link was not found in Quorvane. Link Busy again.",
    ],
  ];
  for (const [e, want] of cases) expect(busyErrorWords(e, 'FALLBACK')).toBe(want);
});

test('a sync starts or ends by its state and its session', () => {
  const s = (state: BusySyncSnapshot['state'], session_id = 'a') => ({ ...(READY_SYNC as BusySyncSnapshot), state, session_id });
  const cases: Array<[BusySyncSnapshot | null, BusySyncSnapshot | null, { started: boolean; ended: boolean }]> = [
    [null, s('reading'), { started: true, ended: false }],
    [s('reading'), s('sending'), { started: false, ended: false }],
    [s('sending'), s('done'), { started: false, ended: true }],
    [s('sending'), s('reading', 'b'), { started: true, ended: true }],
    [s('done'), s('done', 'b'), { started: false, ended: false }],
    [s('reading'), null, { started: false, ended: true }],
  ];
  for (const [before, after, want] of cases) expect(syncChange(before, after)).toEqual(want);
});

const READY_SYNC: Partial<BusySyncSnapshot> = {
  full: false,
  started_at: '2026-11-05T10:00:00.000Z',
  finished_at: null,
  step: '',
  read: null,
  groups: [],
  issues: [],
  issues_total: 0,
  message: null,
};
