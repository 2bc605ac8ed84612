import { beforeEach, describe, expect, it } from 'vitest';
import {
  accountsInWords,
  addResult,
  elapsedText,
  matchingWatch,
  readBackEvent,
  resultFrom,
  runningWords,
  summarise,
  useMatchingWatch,
} from './matchingCorner';

const hdfc = { bank_name: 'HDFC Bank', account_number: '50100012345678', bank_detail_id: 1 };
const done = (run: number, matched: number, total: number, review = 0) =>
  resultFrom({
    event: 'run_completed',
    run_id: run,
    ...hdfc,
    metrics: { matched_count: matched, total_transactions: total, unmatched_count: review, ambiguous_count: 0 },
  });

describe('matching corner', () => {
  beforeEach(() => useMatchingWatch.setState({ pages: 0, starting: [] }));

  it('words elapsed time and accounts', () => {
    const cases: Array<[number, string]> = [
      [-5_000, '0:00'],
      [42_000, '0:42'],
      [725_000, '12:05'],
      [3_725_000, '1:02:05'],
    ];
    for (const [ms, text] of cases) expect(elapsedText(0, ms)).toBe(text);
    expect(accountsInWords(['A'])).toBe('A');
    expect(accountsInWords(['A', 'B'])).toBe('A and B');
    expect(accountsInWords(['A', 'B', 'C'])).toBe('A and 2 more');
  });

  it('makes a card of each end and one card of several', () => {
    expect(done(1, 4, 5, 1)).toMatchObject({
      id: 'run_completed-1',
      tone: 'green',
      title: 'Matching done on HDFC Bank ••5678',
      detail: '4 of 5 lines matched · 1 need review',
      review: 1,
    });
    // Nothing matched reads navy; all twelve left for review.
    expect(done(2, 0, 12, 12)).toMatchObject({ tone: 'navy', detail: '0 of 12 lines matched · 12 need review' });
    expect(resultFrom({ event: 'run_completed', run_id: 3, ...hdfc })).toMatchObject({ tone: 'green', detail: 'Its lines are updated.' });
    expect(resultFrom({ event: 'run_failed', run_id: 4, ...hdfc })).toMatchObject({
      tone: 'danger',
      title: 'Matching stopped on HDFC Bank ••5678',
      detail: 'Run matching again from Bank Reconciliation.',
    });
    expect(resultFrom({ event: 'run_skipped', bank_detail_id: 9, bank_name: '', message: 'Nothing new.' })).toMatchObject({
      id: 'run_skipped-9',
      title: 'Nothing to match on Bank',
      detail: 'Nothing new.',
    });

    const three = [done(1, 4, 5, 1), done(2, 3, 3), resultFrom({ event: 'run_failed', run_id: 3, ...hdfc, error_message: 'Timed out.' })];
    expect(summarise(three)).toMatchObject({
      id: 'run_completed-1|run_completed-2|run_failed-3',
      tone: 'danger',
      title: 'Matching done on 2 accounts, stopped on 1',
      detail: '7 of 8 lines matched · 1 need review',
    });
    expect(summarise([three[2], resultFrom({ event: 'run_failed', run_id: 5, ...hdfc })])).toMatchObject({
      title: 'Matching stopped on 2 accounts',
      detail: 'Timed out.',
    });
    expect(summarise([done(1, 0, 2), done(2, 0, 3)])?.tone).toBe('navy');
    expect(summarise([])).toBeNull();

    const kept = addResult([done(1, 1, 1)], done(1, 1, 1));
    expect(kept).toHaveLength(1);
    let many = kept;
    for (let i = 2; i < 30; i++) many = addResult(many, done(i, 1, 1));
    expect(many).toHaveLength(20);
    expect(many[0].id).toBe('run_completed-29');
  });

  it('titles the running card and reads a run back', () => {
    expect(runningWords([{ label: 'HDFC', lines: null, starting: true }])).toEqual({
      title: 'Starting matching on HDFC',
      detail: 'Invoices, bills and journal vouchers first, then your rules',
    });
    expect(runningWords([{ label: 'HDFC', lines: 12, starting: false }])).toEqual({ title: 'Matching HDFC', detail: '12 lines' });
    expect(
      runningWords([
        { label: 'A', lines: 2, starting: false },
        { label: 'B', lines: null, starting: true },
        { label: 'C', lines: 1, starting: false },
      ]),
    ).toEqual({ title: 'Matching 3 accounts', detail: 'A and 2 more · 3 lines' });

    expect(readBackEvent({ id: 7, status: 'in_progress' })).toBeNull();
    const e = readBackEvent({ id: 7, status: 'completed', ...hdfc, metrics_matched_count: 2, metrics_total_transactions: 3 });
    expect(e && resultFrom(e).detail).toBe('2 of 3 lines matched');
  });

  it('hands starts between the page and the corner', () => {
    matchingWatch.pageClosed();
    expect(useMatchingWatch.getState().pages).toBe(0);
    matchingWatch.handOver([
      { bankDetailId: 1, label: 'A', since: 100 },
      { bankDetailId: 2, label: 'B', since: 200 },
    ]);
    matchingWatch.handOver([{ bankDetailId: 1, label: 'A again', since: 300 }]);
    expect(useMatchingWatch.getState().starting.map((s) => s.label)).toEqual(['B', 'A again']);
    matchingWatch.settle(2);
    matchingWatch.expire(250);
    expect(useMatchingWatch.getState().starting.map((s) => s.label)).toEqual(['A again']);
    expect(matchingWatch.takeBack()).toHaveLength(1);
    expect(useMatchingWatch.getState().starting).toEqual([]);
  });
});
