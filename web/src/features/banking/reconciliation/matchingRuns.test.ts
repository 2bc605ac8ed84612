import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { matchStarts, resultStrip, ruleButtonView, runButtonView, runningStrip, useMatchStarts } from './matchingRuns';
import type { ActiveRun, RunNotice } from '../core/reconciliationStore';
import { matchingWatch } from './matchingCorner';

const now = Date.parse('2026-07-01T10:00:00Z');
const run = (over: Partial<ActiveRun>): ActiveRun => ({
  run_id: 1,
  bank_detail_id: 3,
  bank_name: 'HDFC Bank',
  account_number: '50100012345678',
  status: 'in_progress',
  created_at: '2026-07-01T09:58:18Z',
  ...over,
});

describe('the run controls', () => {
  const base = {
    canUpdate: true,
    runs: [] as ActiveRun[],
    starting: false,
    matchable: ['HDFC Bank ••5678'],
    outOfYear: [] as string[],
    now,
  };
  test.each<[string, Partial<typeof base>, unknown]>([
    [
      'runs going, for anyone: the oldest run’s time',
      { canUpdate: false, runs: [run({}), run({ run_id: 2, created_at: '2026-07-01T09:59:30Z' })] },
      { kind: 'running', elapsed: '1:42', label: 'Matching 2 accounts, 1:42 so far. Show progress' },
    ],
    ['no update right', { canUpdate: false }, { kind: 'none' }],
    ['a start on its way', { starting: true }, { kind: 'starting' }],
    [
      'only old lines',
      { matchable: [], outOfYear: ['SBI ••1111', 'ICICI ••2222'] },
      { kind: 'run', disabled: true, tip: 'Nothing to match: SBI ••1111 and ICICI ••2222 have lines from before this financial year.' },
    ],
    ['no lines at all', { matchable: [] }, { kind: 'run', disabled: true, tip: 'No bank lines to match yet. Import a statement first.' }],
    [
      'three accounts in words',
      { matchable: ['A', 'B', 'C'] },
      {
        kind: 'run',
        disabled: false,
        tip: 'The AI matches the open lines of A and 2 more against your invoices, bills and journal vouchers, then your matching rules run.',
      },
    ],
  ])('Run AI matching: %s', (_n, over, want) => {
    expect(runButtonView({ ...base, ...over })).toMatchObject(want as object);
  });

  test.each<[string, Parameters<typeof ruleButtonView>[0], unknown]>([
    [
      'no rule on',
      { canUpdate: true, enabled: 0, running: false, account: null },
      { disabled: true, tip: 'No matching rule is on. Add one, or turn one on, in Matching rules.' },
    ],
    ['a pass runs', { canUpdate: true, enabled: 2, running: true, account: null }, { kind: 'applying' }],
    [
      'one account picked',
      { canUpdate: true, enabled: 1, running: false, account: 'HDFC Bank ••5678' },
      { disabled: false, tip: expect.stringMatching(/^Applies your 1 matching rule to the open lines of HDFC Bank ••5678 now\. /) },
    ],
    [
      'rules still loading',
      { canUpdate: true, enabled: null, running: false, account: null },
      { tip: expect.stringMatching(/^Applies your matching rules to the open lines of every account now\./) },
    ],
    ['no update right', { canUpdate: false, enabled: 3, running: false, account: null }, { kind: 'none' }],
  ])('Run rule matching: %s', (_n, input, want) => {
    expect(ruleButtonView(input)).toMatchObject(want as object);
  });
});

describe('the strip under the toolbar', () => {
  test('runs going and a start not heard of yet', () => {
    expect(runningStrip([run({ lines_sent: 12 })], ['SBI ••1111'])).toBe(
      'Matching HDFC Bank ••5678 and SBI ••1111 · 12 lines · Invoices, bills and journal vouchers first, then your rules. Lines update as each account finishes.',
    );
    expect(runningStrip([], ['SBI ••1111'])).toBe('Matching SBI ••1111 · Starting…');
  });

  const notice = (event: Record<string, unknown>, dismissed = false): RunNotice => ({
    id: 'x',
    event: event as RunNotice['event'],
    dismissed,
    timestamp: 0,
  });
  test.each<[string, RunNotice, unknown]>([
    [
      'a completed run with lines left',
      notice({ event: 'run_completed', metrics: { matched_count: 3, unmatched_count: 1, ambiguous_count: 2 } }),
      { tone: 'green', review: 3, failed: false },
    ],
    [
      'nothing matched is navy',
      notice({ event: 'run_completed', metrics: { matched_count: 0, unmatched_count: 12, ambiguous_count: 0 } }),
      { tone: 'navy', review: 12 },
    ],
    ['a completion without metrics', notice({ event: 'run_completed' }), { tone: 'green', review: 0 }],
    [
      'a failure offers no review',
      notice({ event: 'run_failed', metrics: { unmatched_count: 4 } }),
      { tone: 'red', review: 0, failed: true },
    ],
    ['a skip', notice({ event: 'run_skipped', message: 'Nothing to match.' }), { tone: 'navy' }],
    ['a rules pass speaks through a toast', notice({ event: 'rules_applied' }), null],
    ['a dismissed result', notice({ event: 'run_completed' }, true), null],
  ])('%s', (_n, n, want) => {
    if (want === null) expect(resultStrip(n)).toBeNull();
    else expect(resultStrip(n)).toMatchObject(want as object);
  });
});

describe('following starts', () => {
  // The page is open: its starts wait here, not in the corner's watch.
  beforeEach(() => {
    matchStarts.reset();
    matchingWatch.pageOpened();
  });
  afterEach(() => matchingWatch.pageClosed());

  test('a run event heard before the start’s own answer leaves nothing starting', () => {
    matchStarts.beginOut([3]);
    matchStarts.hear({ event: 'run_skipped', bank_detail_id: 3 });
    matchStarts.waiting(3, 'HDFC Bank ••5678', now);
    matchStarts.endOut([3]);
    expect(useMatchStarts.getState().starting).toEqual({});
    // A later start on the account waits as usual, until its run is created.
    matchStarts.waiting(3, 'HDFC Bank ••5678', now);
    expect(Object.keys(useMatchStarts.getState().starting)).toEqual(['3']);
    matchStarts.hear({ event: 'run_created', run_id: 9, bank_detail_id: 3 });
    expect(useMatchStarts.getState().starting).toEqual({});
  });

  test('Try again restarts what started the failed run', () => {
    // Picked lines on account 3, a statement's run on account 4, a run of account 5 from elsewhere.
    matchStarts.waiting(3, 'A', now, [11, 12]);
    matchStarts.hear({ event: 'run_created', run_id: 1, bank_detail_id: 3 });
    matchStarts.hear({ event: 'run_created', run_id: 2, bank_detail_id: 4, bank_statement_id: 70 });
    expect(matchStarts.retryTarget({ event: 'run_failed', run_id: 1, bank_detail_id: 3 })).toEqual({ kind: 'lines', ids: [11, 12] });
    expect(matchStarts.retryTarget({ event: 'run_failed', run_id: 2, bank_detail_id: 4 })).toEqual({
      kind: 'statement',
      statementId: 70,
      account: 4,
    });
    expect(matchStarts.retryTarget({ event: 'run_failed', run_id: 3, bank_detail_id: 5 })).toEqual({ kind: 'account', account: 5 });
    expect(matchStarts.retryTarget({ event: 'run_failed', run_id: 4 })).toBeNull();
  });
});
