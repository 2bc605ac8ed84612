import { expect, test } from 'vitest';
import { IpcError } from '../../shared/lib/ipc';
import type { LinkStatus } from '../../shared/lib/tallyRecords';
import { canChangeTallyLink, fileTakenBy, linkErrorWords, linkLoser } from './linkWords';

const err = (code: string, detail?: string) =>
  new IpcError({ type: 'conflict', code, correlation_id: 'c', ...(detail === undefined ? {} : { detail }) });

test('a refused link change in plain words: fixed codes ignore the detail, named codes keep it', () => {
  const cases: Array<[unknown, string]> = [
    [err('QX-LINK-BUSY', 'batch 3 in flight'), 'A sync or a post to Tally is running. Wait for it to finish (or stop it), then try again.'],
    [err('QX-AUTH-SIGNIN', 'token'), 'Quorvane could not confirm your companies. Sign in again, then link Tally.'],
    [err('QX-TALLY-OPEN-CHANGED', 'Tally now has Rao Books open, not Sharma FY26.'), 'Tally now has Rao Books open, not Sharma FY26.'],
    [err('QX-TALLY-OPEN-CHANGED'), 'Tally has another company open now. Check which company is open in Tally and confirm again.'],
    [err('QX-TALLY-OPEN-CHANGED', '  '), 'Tally has another company open now. Check which company is open in Tally and confirm again.'],
    [err('QX-LINK-REASON'), 'Say why the link is moving, then confirm again.'],
    [err('QX-OTHER', 'The server said no.'), 'The server said no.'],
    [new Error(''), 'Tally could not be linked. Try again.'],
    ['text', 'Tally could not be linked. Try again.'],
  ];
  for (const [e, words] of cases) expect(linkErrorWords(e)).toBe(words);
  expect(linkErrorWords(new Error(''), 'Tally could not be unlinked. Try again.')).toBe('Tally could not be unlinked. Try again.');
  expect([
    canChangeTallyLink('company_owner'),
    canChangeTallyLink('company_admin'),
    canChangeTallyLink('accountant'),
    canChangeTallyLink(null),
  ]).toEqual([true, true, false, false]);
});

test('who loses a link, and who already holds a Tally file', () => {
  const base: LinkStatus = {
    tally_reachable: true,
    tally_running: true,
    open_company: 'Sharma FY26',
    open_company_guid: 'G1',
    bound: true,
    integration_id: 4,
    bound_company_name: 'Sharma FY25',
    bound_company_guid: 'G0',
    bound_qx_company_id: 1,
    gate: 'mismatch',
    message: null,
    role_can_change_link: true,
    linked_company_sync: null,
    unlinked_notice: null,
    open_file_holder: null,
  };
  const names = (id: number) => (({ 1: 'Sharma Textiles' }) as Record<number, string>)[id];
  expect(linkLoser(base, names)).toEqual({ companyId: 1, name: 'Sharma Textiles', file: 'Sharma FY25' });
  expect(linkLoser({ ...base, bound_qx_company_id: 9, bound_company_name: null }, names)).toEqual({
    companyId: 9,
    name: 'Another Quorvane company',
    file: 'its Tally company',
  });
  expect(linkLoser({ ...base, bound: false }, names)).toBeNull();
  const holder = {
    qx_company_id: 2,
    qx_company_name: 'Rao Exports',
    tally_company_name: 'Sharma FY26',
    can_move: true,
    shared_with_selected: false,
  };
  const cases: Array<[string, LinkStatus, string, string | null]> = [
    ['another file open', base, 'G9', null],
    ['free file', base, 'G1', null],
    ['bound here', { ...base, bound_company_guid: 'G1' }, 'G1', 'Sharma Textiles'],
    ['held elsewhere', { ...base, open_file_holder: holder }, 'G1', 'Rao Exports'],
  ];
  for (const [why, link, guid, who] of cases) expect({ why, who: fileTakenBy(link, guid, names) }).toEqual({ why, who });
});
