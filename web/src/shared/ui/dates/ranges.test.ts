import { describe, expect, test } from 'vitest';
import { labelForRange, parseTypedDate, quickRangesFor, resolveStaticRange, MENU_LABELS } from './ranges';

const d = (y: number, m: number, day: number, h = 0, mi = 0, s = 0, ms = 0) => new Date(y, m - 1, day, h, mi, s, ms);
const span = (label: string, now: Date) => {
  const r = resolveStaticRange(label, now);
  return r && [r.startDate.getTime(), r.endDate.getTime()];
};
const eod = (y: number, m: number, day: number) => d(y, m, day, 23, 59, 59, 999);

describe('menu ranges at the edges of a financial year', () => {
  test.each([
    ['This Financial Year', d(2026, 3, 15, 10), d(2025, 4, 1), eod(2026, 3, 31)],
    ['This Financial Year', d(2026, 4, 1, 0, 0, 1), d(2026, 4, 1), eod(2027, 3, 31)],
    ['This Financial Year', d(2026, 3, 31, 23, 59), d(2025, 4, 1), eod(2026, 3, 31)],
    ['Last Financial Year', d(2026, 4, 1, 9), d(2025, 4, 1), eod(2026, 3, 31)],
    ['Last Financial Year', d(2026, 3, 31, 9), d(2024, 4, 1), eod(2025, 3, 31)],
    ['This Week ', d(2026, 3, 15, 9), d(2026, 3, 9), eod(2026, 3, 15)],
    ['This Quarter', d(2026, 4, 1, 9), d(2026, 4, 1), eod(2026, 4, 1)],
    ['Last 30 Days', d(2026, 3, 1, 9), d(2026, 1, 31), eod(2026, 3, 1)],
    ['Today', d(2026, 3, 1, 9), d(2026, 3, 1), eod(2026, 3, 1)],
  ])('%s on %s', (label, now, s, e) => expect(span(label, now)).toEqual([s.getTime(), e.getTime()]));

  test('All Time, Custom Date and unknown labels have no range', () => {
    for (const l of ['All Time', 'Custom Date', 'This Week']) expect(resolveStaticRange(l)).toBeNull();
  });
});

describe('parseTypedDate', () => {
  const may10 = d(2026, 5, 10, 15);
  const feb15 = d(2026, 2, 15, 15);
  test.each([
    ['apr-26', 'start', may10, d(2026, 4, 1)],
    ['apr-26', 'end', may10, d(2026, 4, 30)],
    ['fy 25-26', 'start', may10, d(2025, 4, 1)],
    ['fy 25-26', 'end', may10, d(2026, 3, 31)],
    ['FY2025-2026', 'end', may10, d(2026, 3, 31)],
    ['2025-26', 'start', may10, d(2025, 4, 1)],
    ['fy 25-27', 'start', may10, null],
    ['31/4/26', 'start', may10, null],
    ['1/13/26', 'start', may10, null],
    ['feb', 'start', may10, d(2027, 2, 1)],
    ['feb', 'end', may10, d(2027, 2, 28)],
    ['feb', 'start', feb15, d(2026, 2, 1)],
    ['sept', 'end', feb15, d(2025, 9, 30)],
    ['april', 'start', may10, d(2026, 4, 1)],
    ['ap', 'start', may10, null],
    ['today', 'end', may10, d(2026, 5, 10)],
    ['T', 'start', may10, d(2026, 5, 10)],
    ['12', 'start', may10, d(2026, 5, 12)],
    ['31', 'start', d(2026, 4, 10), null],
    ['5 jan', 'start', may10, d(2027, 1, 5)],
    ['4 2026', 'end', may10, d(2026, 4, 30)],
    ['1/4', 'start', may10, d(2026, 4, 1)],
    ['1/3', 'start', may10, d(2027, 3, 1)],
    ['Apr 1, 2026', 'start', may10, d(2026, 4, 1)],
    ['2026-04-01', 'start', may10, d(2026, 4, 1)],
    ['1/4/26', 'start', may10, d(2026, 4, 1)],
    ['1-apr-2026', 'start', may10, d(2026, 4, 1)],
    ['29/2/27', 'start', may10, null],
    ['29/2/28', 'start', may10, d(2028, 2, 29)],
    ['', 'start', may10, null],
    ['soon', 'start', may10, null],
  ])('%s (%s) on %s', (text, edge, now, want) => {
    const got = parseTypedDate(text, edge as 'start' | 'end', now);
    expect(got?.getTime() ?? null).toBe(want?.getTime() ?? null);
  });
});

test('quick ranges: groups, hints and presets the menu lacks', () => {
  const today = d(2026, 10, 15, 10);
  const q = quickRangesFor(MENU_LABELS, today);
  expect(q.map((r) => [r.group, r.label, r.hint ?? ''])).toEqual([
    [0, 'Last 7 days', ''],
    [0, 'Last 30 days', ''],
    [0, 'Last 90 days', ''],
    [1, 'Month to date', 'Oct'],
    [1, 'Last month', 'Sep'],
    [1, 'Quarter to date', 'Oct'],
    [1, 'Last quarter', 'Jul–Sep'],
    [2, 'This financial year', 'FY 26–27'],
    [2, 'Last financial year', 'FY 25–26'],
  ]);
  const lastQ = q.find((r) => r.label === 'Last quarter')!;
  expect([lastQ.startDate.getTime(), lastQ.endDate.getTime()]).toEqual([d(2026, 7, 1).getTime(), eod(2026, 9, 30).getTime()]);
  expect(quickRangesFor(['Today', 'All Time'], today).map((r) => r.label)).toEqual(['Last 90 days', 'Last month', 'Last quarter']);
  expect(quickRangesFor(MENU_LABELS, d(2026, 2, 10)).find((r) => r.label === 'Quarter to date')?.hint).toBe('Jan–Feb');
  expect(quickRangesFor(MENU_LABELS, d(2026, 1, 10)).find((r) => r.label === 'Last quarter')?.hint).toBe('Oct–Dec');
});

test('applying a range equal to a menu entry takes its label', () => {
  const now = d(2026, 6, 1, 10);
  expect(labelForRange(resolveStaticRange('Last 30 Days', now)!, 'Custom Date', now)).toBe('Last 30 Days');
  expect(labelForRange({ startDate: d(2026, 1, 2), endDate: eod(2026, 1, 3) }, null, now)).toBe('Custom Date');
});
