import { expect, test } from 'vitest';
import { failedNotSent, failurePhrase, notSentCause, shortDateTime } from './syncWords';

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

test('shortDateTime always carries the year; an unreadable time is empty', () => {
  expect(shortDateTime(new Date(2026, 10, 5, 10, 14))).toBe('05 Nov 2026, 10:14 AM');
  expect(shortDateTime(new Date(2026, 0, 9, 0, 5))).toBe('09 Jan 2026, 12:05 AM');
  expect(shortDateTime('not a time')).toBe('');
  expect(shortDateTime(null)).toBe('');
});
