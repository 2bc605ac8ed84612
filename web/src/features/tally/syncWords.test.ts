import { expect, test } from 'vitest';
import {
  controlBy,
  failedNotSent,
  failurePhrase,
  formatDuration,
  heldLine,
  notSentCause,
  reconNotSentLine,
  renumberKey,
  renumberNotice,
  runPace,
  secondsBetween,
  skipsLine,
  summaryLine,
  timeLeftWords,
} from './syncWords';

const sum = (failed: number, held: number) => ({ total: 10, failed, held });

test('notSentCause reads the transport cause and nothing else', () => {
  const cases: Array<[string, unknown]> = [
    ['', null],
    ['  ', null],
    ['HTTP 429 from import', { kind: 'busy' }],
    ['RATE-LIMIT hit', { kind: 'busy' }],
    ['ratelimit', { kind: 'busy' }],
    ['Too Many Requests', { kind: 'busy' }],
    ['upstream HTTP 503', { kind: 'server', status: 503 }],
    ['HTTP 5000', null],
    ['request timed out', { kind: 'timeout' }],
    ['Network error: x', { kind: 'unreachable' }],
    ['error sending request for url', { kind: 'unreachable' }],
    ['DNS error', { kind: 'unreachable' }],
    ['company gate refused', null],
    // The integrations error texts as a failed batch stores them.
    ['server error HTTP 502: ', { kind: 'server', status: 502 }],
    ['network error: connection refused', { kind: 'unreachable' }],
    ['network error: HTTP 429', { kind: 'busy' }],
    ['network error: operation timed out', { kind: 'timeout' }],
  ];
  for (const [text, want] of cases) expect([text, notSentCause(text)]).toEqual([text, want]);
});

test('failurePhrase: the not-sent cause only with failures, else the attention count', () => {
  const notSent = { records: 3, last_error: 'HTTP 502 Bad Gateway' };
  const cases: Array<[ReturnType<typeof sum>, typeof notSent | null, string | null, boolean]> = [
    [sum(2, 0), notSent, "Not sent: Quorvane's import service failed (HTTP 502)", true],
    [sum(1, 0), null, '1 record needs attention', false],
    [sum(0, 4), notSent, '4 records held', false],
    [sum(0, 1), null, '1 record held', false],
    [sum(1200, 0), { records: 1, last_error: 'refused' }, '1,200 records need attention', false],
    [sum(0, 0), null, null, false],
  ];
  for (const [s, n, phrase, ns] of cases) {
    expect(failurePhrase(s, n)).toBe(phrase);
    expect(failedNotSent(s, n)).toBe(ns);
  }
});

test('the run words: summary, skips, held, time left, durations, renumbering and control stamps', () => {
  const cases: Array<[string, string | null, string | null]> = [
    [
      'summary',
      summaryLine({ total: 124, new: 0, updated: 2, unchanged: 114, failed: 5, held: 3 }),
      '2 updated · 114 unchanged · 5 failed · 3 held of 124 records',
    ],
    ['empty run', summaryLine({ total: 0, failed: 0, held: 0 }), '0 records'],
    ['indian grouping', summaryLine({ total: 118000, new: 118000, failed: 0, held: 0 }), '1,18,000 new of 1,18,000 records'],
    [
      'skips',
      skipsLine({ optional: 1, non_posting: 2, no_ledger_lines: 0 }),
      'Skipped by design: 1 optional draft · 2 non-posting vouchers (memos, reversing journals, attendance)',
    ],
    ['no skips', skipsLine({ optional: 0, non_posting: 0, no_ledger_lines: 0 }), null],
    [
      'held',
      heldLine({
        optional: 0,
        non_posting: 0,
        no_ledger_lines: 0,
        held: { order: { 'Sales Order': 2, 'Purchase Order': 0 }, stock: { 'Stock Journal': 1 } },
      }),
      'Held: 1 stock voucher (Stock Journal 1) — Quorvane has no home for this type yet · 2 order vouchers (Sales Order 2) — imports on the next sync',
    ],
    ['95 s', timeLeftWords(95), 'about 1m 40s left'],
    ['3900 s', timeLeftWords(3900), 'about 1h 05m left'],
    ['30 s', timeLeftWords(30), 'under a minute left'],
    ['180 s', timeLeftWords(180), 'about 3m left'],
    ['no speed', timeLeftWords(null), null],
    ['45 s', formatDuration(45), '45s'],
    ['125 s', formatDuration(125), '2m 05s'],
    ['3840 s', formatDuration(3840), '1h 04m'],
    ['negative', formatDuration(-1), ''],
    ['one type', renumberNotice(['  Sales ', 'Sales', '']), 'Sales renumbers vouchers after a deletion. Set it to Retain in Tally.'],
    ['types', renumberNotice(['B', 'A', 'C']), '3 voucher types renumber after a deletion: B, A, C. Set them to Retain in Tally.'],
    ['no types', renumberNotice([' ']), null],
    ['recon refused', reconNotSentLine('  '), 'Reconciliation not sent: Quorvane refused it.'],
    ['stamp', controlBy({ by: 'priya@sharma.test' }), ' by priya@sharma.test'],
    ['no stamp', controlBy(null), ''],
  ];
  for (const [why, got, want] of cases) expect({ why, got }).toEqual({ why, got: want });
  // A dismissal key ignores order and repeats; a new type changes it.
  expect(renumberKey(['B', 'A'])).toBe(renumberKey(['A', 'B', 'A ']));
  expect(renumberKey(['A', 'B', 'C'])).not.toBe(renumberKey(['A', 'B']));
  expect(secondsBetween('2026-11-05T10:00:00Z', '2026-11-05T10:02:05Z')).toBe(125);
  expect(secondsBetween('2026-11-05T10:00:00Z', '2026-11-05T09:00:00Z')).toBeNull();
});

test('run pace: a speed only after two answered batches', () => {
  const started = new Date(Date.now() - 2 * 60_000).toISOString();
  const base = {
    state: 'running' as const,
    summary: { total: 1000, failed: 0, held: 0 },
    records_answered: 400,
    sending_started_at: started,
  };
  expect(runPace({ ...base, batches_answered: 1 }, Date.now()).perMinute).toBeNull();
  const p = runPace({ ...base, batches_answered: 2 }, Date.now());
  expect(Math.round(p.perMinute!)).toBe(200);
  expect(Math.round(p.secondsLeft!)).toBe(180);
});
