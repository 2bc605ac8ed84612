import { expect, test } from 'vitest';
import { boneWidth, groupRows, matchesFilter, pageTotal, pinLayout, type PinInput } from './v9rules';
import type { FilterValue } from './core';

const cols = (left: number, right: number): PinInput[] => [
  { key: 'no', width: left, pin: 'left' },
  { key: 'party', width: 300 },
  { key: 'amount', width: right, pin: 'right' },
];

test.each([
  // available, left width, right width, lead, trail, right frozen
  [1000, 200, 380, [], [], true], // exactly 420 left over
  [1000, 200, 381, [], [], false], // 419
  [999, 200, 380, [], [], false],
  [1044, 156, 380, [{ key: 's', width: 44 }], [], true], // selection column freezes with the left pins
  [1000, 200, 340, [], [{ key: 'q', width: 40 }], true], // quick actions freeze with the right pins
  [1000, 200, 341, [], [{ key: 'q', width: 40 }], false],
  [0, 100, 100, [], [], false], // not measured yet
])('available %i, left %i, right %i: right side frozen %s', (available, left, right, lead, trail, frozen) => {
  const l = pinLayout(cols(left, right), available, lead as PinInput[], trail as PinInput[]);
  expect(l.rightFrozen).toBe(frozen);
  expect(l.left.no).toBe(lead.length ? 44 : 0); // left pins hold either way
  expect(l.right.amount !== undefined).toBe(frozen);
  expect(l.rightEdge).toBe(frozen ? 'amount' : null);
});

test('sticky offsets run from each edge in column order', () => {
  const l = pinLayout(
    [
      { key: 'a', width: 100, pin: 'left' },
      { key: 'b', width: 56, pin: 'left' },
      { key: 'm', width: 500 },
      { key: 'c', width: 200, pin: 'right' },
      { key: 'd', width: 180, pin: 'right' },
    ],
    2000,
    [{ key: 's', width: 44 }],
    [{ key: 'q', width: 40 }],
  );
  expect(l.left).toEqual({ s: 0, a: 44, b: 144 });
  expect(l.right).toEqual({ q: 0, d: 40, c: 220 });
  expect([l.leftEdge, l.rightEdge]).toEqual(['b', 'c']);
  // Without left pins the selection column scrolls like any other.
  expect(pinLayout([{ key: 'm', width: 500 }], 2000, [{ key: 's', width: 44 }]).left).toEqual({});
});

test.each([
  [[0.1, 0.2], 0.3],
  [[1250.5, '1,000.25', 99], 2349.75],
  [[1.125, 2.25, -0.375], 3],
  [[null, '', 'n/a', undefined], null],
  [[19.99, 19.99, 19.99], 59.97],
])('page total of %j is %s', (values, total) => {
  expect(pageTotal(values, (v) => v)).toBe(total);
});

test('groups keep their first-seen order and count their rows', () => {
  const rows = ['Acme:1', 'Beta:2', 'Acme:3', 'Cola:4', 'Beta:5'];
  const g = groupRows(rows, (r) => r.split(':')[0]);
  expect(g.rows).toEqual(['Acme:1', 'Acme:3', 'Beta:2', 'Beta:5', 'Cola:4']);
  expect([...g.counts]).toEqual([
    ['Acme', 2],
    ['Beta', 2],
    ['Cola', 1],
  ]);
});

test('bone widths vary a little from row to row and stay put between renders', () => {
  const money = Array.from({ length: 10 }, (_, i) => parseInt(boneWidth('money', i, 2)));
  expect(new Set(money).size).toBeGreaterThan(3);
  expect(Math.min(...money)).toBeGreaterThanOrEqual(56);
  expect(Math.max(...money)).toBeLessThanOrEqual(88);
  const text = Array.from({ length: 10 }, (_, i) => parseInt(boneWidth('text', i, 0)));
  expect(Math.min(...text)).toBeGreaterThanOrEqual(48);
  expect(Math.max(...text)).toBeLessThanOrEqual(84);
  expect(boneWidth('text', 3, 1)).toBe(boneWidth('text', 3, 1));
});

test.each<[unknown, FilterValue, boolean]>([
  ['Acme', { kind: 'multi', values: ['Acme', 'Beta'] }, true],
  ['Cola', { kind: 'multi', values: ['Acme'] }, false],
  [['x', 'tag'], { kind: 'multi', values: ['tag'] }, true],
  ['anything', { kind: 'multi', values: [] }, true], // an unset filter lets every row through
  [500, { kind: 'range', min: 500, max: 1000 }, true],
  ['1,200', { kind: 'range', max: 1000 }, false],
  [null, { kind: 'range', min: 0 }, false],
  ['2026-04-01T10:00:00Z', { kind: 'dateRange', from: '2026-04-01', to: '2026-04-01' }, true],
  ['2026-03-31', { kind: 'dateRange', from: '2026-04-01' }, false],
  [0, { kind: 'toggle', on: true }, false],
])('%j passes %j: %s', (value, f, pass) => {
  expect(matchesFilter(value, f)).toBe(pass);
});
