import { expect, test } from 'vitest';
import { readPercent } from './busyPageState';

test('the reading progress as a whole percent: done kept within the total, nothing read of nothing', () => {
  const cases: Array<[string, { done: number; total: number }, { done: number; total: number; percent: number }]> = [
    ['nothing to read', { done: 0, total: 0 }, { done: 0, total: 0, percent: 0 }],
    ['half', { done: 5, total: 10 }, { done: 5, total: 10, percent: 50 }],
    ['a third rounds down', { done: 1, total: 3 }, { done: 1, total: 3, percent: 33 }],
    ['two thirds round up', { done: 2, total: 3 }, { done: 2, total: 3, percent: 67 }],
    ['done past the total', { done: 12, total: 10 }, { done: 10, total: 10, percent: 100 }],
    ['done below zero', { done: -3, total: 10 }, { done: 0, total: 10, percent: 0 }],
    ['a total below zero', { done: 4, total: -2 }, { done: 0, total: 0, percent: 0 }],
  ];
  for (const [name, read, want] of cases) expect(readPercent(read), name).toEqual(want);
});
