import { expect, test } from 'vitest';
import { tallyDotClass, tallyState, type LinkStatus } from './tallyState';

const LINK: LinkStatus = {
  tally_reachable: true, tally_running: true, open_company: 'Sharma FY26', open_company_guid: 'g', bound: true,
  integration_id: 1, bound_company_name: 'Sharma FY26', bound_company_guid: 'g', bound_qx_company_id: 7,
  gate: 'matched', message: null, role_can_change_link: true, linked_company_sync: null, unlinked_notice: null,
  open_file_holder: null,
};

test('the one Tally state: key, label and tone from the link status, in the checking order', () => {
  const holder = { qx_company_id: 9, qx_company_name: 'Rao Exports', tally_company_name: 'Rao', can_move: false, shared_with_selected: false };
  const cases: Array<[string, LinkStatus | undefined, boolean, string, string, string]> = [
    ['no answer yet', undefined, false, 'not_verified', 'Checking Tally…', 'neutral'],
    ['read failed', undefined, true, 'tally_unreachable', "Can't reach Tally", 'danger'],
    ['not answering', { ...LINK, tally_reachable: false, tally_running: null }, false, 'tally_unreachable', "Can't reach Tally", 'danger'],
    ['known not running', { ...LINK, tally_reachable: false, tally_running: false, gate: 'unbound' }, false, 'tally_closed', 'Tally not open', 'danger'],
    ['file held by another company', { ...LINK, gate: 'unbound', open_file_holder: holder }, false, 'linked_elsewhere', 'Tally linked elsewhere', 'warn'],
    ['shared file is fine', { ...LINK, open_file_holder: { ...holder, shared_with_selected: true } }, false, 'ready', 'Tally · Sharma FY26', 'ok'],
    ['unbound', { ...LINK, gate: 'unbound', bound: false }, false, 'never_linked', 'Tally not linked', 'warn'],
    ['nothing open', { ...LINK, gate: 'no_company_open', open_company: null }, false, 'no_company', 'No company in Tally', 'warn'],
    ['no guid', { ...LINK, gate: 'no_company_guid' }, false, 'not_verified', 'Tally not verified', 'warn'],
    ['other file', { ...LINK, gate: 'mismatch', open_company: 'Other' }, false, 'other_tally_company', 'Other company in Tally', 'warn'],
    ['matched', LINK, false, 'ready', 'Tally · Sharma FY26', 'ok'],
  ];
  for (const [why, link, failed, key, label, tone] of cases) {
    const s = tallyState(link, failed, 7);
    const dot = { ok: 'bg-qx-success', danger: 'bg-qx-error', warn: 'bg-qx-warning', neutral: 'grey' }[tone];
    expect({ why, key: s.key, label: s.label, dot: tallyDotClass(s, 'grey'), ready: s.ready }).toEqual({ why, key, label, dot, ready: key === 'ready' });
  }
  // The program's own sentence wins where it gives one.
  expect(tallyState({ ...LINK, gate: 'mismatch', message: 'Open Sharma FY26 in Tally.' }, false, 7).sentence).toBe('Open Sharma FY26 in Tally.');
});
