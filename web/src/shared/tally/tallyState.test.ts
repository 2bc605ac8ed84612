import { expect, test } from 'vitest';
import { IpcError } from '../lib/ipc';
import { portOf, tallyDotClass, tallyState, type LinkStatus } from './tallyState';

const LINK: LinkStatus = {
  tally_reachable: true,
  tally_running: true,
  open_company: 'Sharma FY26',
  open_company_guid: 'g',
  bound: true,
  integration_id: 1,
  bound_company_name: 'Sharma FY26',
  bound_company_guid: 'g',
  bound_qx_company_id: 7,
  gate: 'matched',
  message: null,
  role_can_change_link: true,
  linked_company_sync: null,
  unlinked_notice: null,
  open_file_holder: null,
};

test('the one Tally state: key, label and tone from the link status, in the checking order', () => {
  const holder = {
    qx_company_id: 9,
    qx_company_name: 'Rao Exports',
    tally_company_name: 'Rao',
    can_move: false,
    shared_with_selected: false,
  };
  const unreachable = new IpcError({ type: 'tally_unreachable', code: 'QX-TALLY-NET-001', correlation_id: 'c' });
  const own = new IpcError({ type: 'internal', code: 'QX-STORE-001', correlation_id: 'c', detail: 'The settings store is locked.' });
  const cases: Array<[string, LinkStatus | undefined, unknown, string, string, string]> = [
    ['no answer yet', undefined, null, 'not_verified', 'Checking Tally…', 'neutral'],
    ['read failed: Tally away', undefined, unreachable, 'tally_unreachable', "Can't reach Tally", 'danger'],
    ["read failed: the program's own error", undefined, own, 'not_verified', 'Tally not checked', 'warn'],
    ['not answering', { ...LINK, tally_reachable: false, tally_running: null }, null, 'tally_unreachable', "Can't reach Tally", 'danger'],
    [
      'known not running',
      { ...LINK, tally_reachable: false, tally_running: false, gate: 'unbound' },
      null,
      'tally_closed',
      'Tally not open',
      'danger',
    ],
    [
      'file held by another company',
      { ...LINK, gate: 'unbound', open_file_holder: holder },
      null,
      'linked_elsewhere',
      'Tally linked elsewhere',
      'warn',
    ],
    [
      'shared file is fine',
      { ...LINK, open_file_holder: { ...holder, shared_with_selected: true } },
      null,
      'ready',
      'Tally · Sharma FY26',
      'ok',
    ],
    ['unbound', { ...LINK, gate: 'unbound', bound: false }, null, 'never_linked', 'Tally not linked', 'warn'],
    ['nothing open', { ...LINK, gate: 'no_company_open', open_company: null }, null, 'no_company', 'No company in Tally', 'warn'],
    ['no guid', { ...LINK, gate: 'no_company_guid' }, null, 'not_verified', 'Tally not verified', 'warn'],
    ['other file', { ...LINK, gate: 'mismatch', open_company: 'Other' }, null, 'other_tally_company', 'Other company in Tally', 'warn'],
    ['matched', LINK, null, 'ready', 'Tally · Sharma FY26', 'ok'],
  ];
  for (const [why, link, failed, key, label, tone] of cases) {
    const s = tallyState(link, failed, 7);
    const dot = { ok: 'bg-qx-success', danger: 'bg-qx-error', warn: 'bg-qx-warning', neutral: 'grey' }[tone];
    expect({ why, key: s.key, label: s.label, dot: tallyDotClass(s, 'grey'), ready: s.ready }).toEqual({
      why,
      key,
      label,
      dot,
      ready: key === 'ready',
    });
  }
  // A Tally that does not answer is told to open the port the program asks on; the program's own
  // failure is said as such, never as Tally being away.
  expect(tallyState(undefined, unreachable, 7, 9123).sentence).toBe(
    "Can't reach Tally. Open Tally Prime and ensure port 9123 is enabled, then try again.",
  );
  expect(tallyState({ ...LINK, tally_reachable: false, tally_running: null }, null, 7, portOf('127.0.0.1:9001')).sentence).toContain(
    'port 9001',
  );
  expect(tallyState(undefined, own, 7, 9000).sentence).toBe('Quorvane could not check Tally: The settings store is locked.');
  expect([portOf('127.0.0.1:9000'), portOf('localhost'), portOf(null)]).toEqual([9000, null, null]);
  // The program's own sentence wins where it gives one.
  expect(tallyState({ ...LINK, gate: 'mismatch', message: 'Open Sharma FY26 in Tally.' }, null, 7).sentence).toBe(
    'Open Sharma FY26 in Tally.',
  );
});
