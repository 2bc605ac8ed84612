// The named banking operations, through the banking client and the fake host: what each sends and
// how it reads an answer the server leaves short.
import { beforeEach, describe, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { setBankingCompany } from './bankingClient';
import { deleteStatement, fetchAssignableLedgers } from './bankingApi';
import { deleteEntry, searchCandidates } from './linesApi';
import { deleteMatchingRule, fetchMatchingRules, fetchRuleChangeImpact, isRuleGone, staleRuleOf, testMatchingRule } from './rulesApi';

let host: FakeHost;
const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const answer = (body: unknown, status = 200) => host.on('banking_call', () => reply(body, status));
const sent = () =>
  host.callsOf('banking_call').map((c) => ({ op: (c.args!.call as { op: string }).op, query: c.args!.query, body: c.args!.body }));

beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
});

describe('query pairs', () => {
  test.each([
    ['rules with status "all" and no term', () => fetchMatchingRules({ term: '', status: 'all' }), 'rules_list', []],
    [
      'rules with a status and a term',
      () => fetchMatchingRules({ term: 'rent', status: 'enabled' }),
      'rules_list',
      [
        ['term', 'rent'],
        ['status', 'enabled'],
      ],
    ],
    ['a rule deleted without a stamp', () => deleteMatchingRule(4), 'rule_delete', []],
    [
      'a rule deleted with its stamp',
      () => deleteMatchingRule(4, '2026-12-01T10:00:00Z'),
      'rule_delete',
      [['expected_updated_at', '2026-12-01T10:00:00Z']],
    ],
    ['candidates searched with an empty term', () => searchCandidates(9, ''), 'entry_search_candidates', []],
  ])('%s', async (_, call, op, query) => {
    answer({ data: [] });
    await call();
    expect(sent()).toEqual([{ op, query, body: null }]);
  });
});

test('a statement deleted after approval is queued (202); before, an answer without a message says so in our words', async () => {
  answer({ message: 'Deleting this statement.' }, 202);
  expect(await deleteStatement(41, true)).toEqual({ message: 'Deleting this statement.', queued: true });
  answer({});
  expect(await deleteStatement(41, false)).toEqual({ message: 'Statement deleted.', queued: false });
  expect(sent().map((c) => c.query)).toEqual([[['undo_postings', 'true']], [['undo_postings', 'false']]]);
  answer({});
  expect(await deleteEntry(9)).toBe('Transaction deleted');
});

test('a rule test answered without a data wrapper still gives the result, with empty lists for what is missing', async () => {
  answer({ would_act: true, matches: [{ keyword: 'rent' }] });
  expect(await testMatchingRule(4, { narration: 'RENT MAY', direction: 'debit', amount: null })).toEqual({
    would_act: true,
    matches: [{ keyword: 'rent' }],
    matched_keywords: [],
    failed: [],
    taken_by: null,
  });
  expect(sent()[0].body).toEqual({ narration: 'RENT MAY', direction: 'debit' });
});

test('a change impact the server sends short reads with zero counts and empty lists', async () => {
  answer({ data: { counts: { posted: 2 }, moves: [{ id: 1 }] } });
  const impact = await fetchRuleChangeImpact({ kind: 'disable', id: 4 });
  expect(impact).toMatchObject({
    moves: [{ id: 1 }],
    takes: [],
    posts: [],
    sample: [],
    untouched: { posted: 0, manual: 0 },
    counts: { assigned: 0, suggested: 0, confirmed: 0, posted: 2, moved: 0, released: 0 },
  });
  expect(sent()[0].body).toEqual({ change: { kind: 'disable', id: 4 } });
});

test('the refusals of the rules API read by status, success and code', () => {
  const theirs = { id: 4, name: 'Rent', updated_at: 'b' };
  expect(isRuleGone({ status: 404, data: { success: false } })).toBe(true);
  expect(isRuleGone({ status: 404, data: {} })).toBe(false);
  expect(staleRuleOf({ status: 409, data: { code: 'stale_rule', data: theirs } })).toEqual({
    message: 'Someone else changed this rule. Reload to see their version.',
    rule: theirs,
  });
  expect(staleRuleOf({ status: 409, data: { code: 'position_taken', error: 'x' } })).toBeNull();
});

test('assignable ledgers: the tree flattened under its parents, missing groups read as "other", payables left out', async () => {
  answer({
    data: [
      { id: 1, name: 'Expenses', account_type: 'operating_expenses', children: [{ id: 2, name: 'Courier', account_group: 'expense' }] },
      { id: 3, name: 'Sundry creditors', account_group: 'liability', account_type: 'accounts_payable' },
    ],
  });
  expect(await fetchAssignableLedgers(true)).toEqual([
    { id: 1, name: 'Expenses', code: null, account_group: 'other', account_type: 'operating_expenses', is_active: true },
    { id: 2, name: 'Courier', code: null, account_group: 'expense', account_type: '', is_active: true, parent_name: 'Expenses' },
  ]);
});
