import { afterEach, expect, test, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import {
  compareValues,
  filterSummary,
  footerText,
  nextSort,
  pageWindow,
  qxaiNextSort,
  readRowsPerPage,
  searchHint,
  statusTone,
  visibleColumns,
  rangeError,
} from './core';
import { useCommittedSearch, useTablePrefs, useTableSelection } from './hooks';

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const w = (page: number, count: number) =>
  pageWindow(page, count)
    .map((p) => (p === 'gap' ? '…' : p))
    .join(' ');
test.each([
  [1, 52, '1 2 3 4 … 52'],
  [26, 52, '1 … 25 26 27 … 52'],
  [51, 52, '1 … 49 50 51 52'],
  [52, 52, '1 … 49 50 51 52'],
  [3, 52, '1 2 3 4 … 52'],
  [4, 52, '1 … 3 4 5 … 52'],
  [5, 7, '1 2 3 4 5 6 7'],
  [1, 1, '1'],
  [2, 8, '1 2 3 4 … 8'],
])('pageWindow(%i, %i) = %s', (p, c, out) => expect(w(p, c)).toBe(out));

test.each([
  [null, 'amount', '-amount', '-amount'],
  ['-amount', 'amount', 'amount', 'amount'],
  ['amount', 'amount', '-amount', '-amount'],
  ['-date', 'amount', '-amount', 'amount'],
  ['date', 'amount', '-amount', '-amount'],
])('sort cycles from %s on %s: %s (legacy %s)', (cur, key, next, legacy) => {
  expect(nextSort(cur, key)).toBe(next);
  expect(qxaiNextSort(cur, key)).toBe(legacy);
});

test.each([
  [{ kind: 'multi', values: ['a', 'b', 'c'], labels: { a: 'Acme', b: 'Beta', c: 'Cat' } }, 'Acme, Beta +1'],
  [{ kind: 'multi', values: ['a', 'b'] }, 'a, b'],
  [{ kind: 'range', min: 150000, max: 12900000, prefix: '₹' }, '₹1.5 L – ₹1.29 Cr'],
  [{ kind: 'range', min: 5 }, '≥ 5'],
  [{ kind: 'range', max: 5, prefix: '$' }, '≤ $5'],
  [{ kind: 'range', min: 1500000, max: 2500000, prefix: '$' }, '$1.5 M – $2.5 M'],
  [{ kind: 'range', min: 1250, prefix: '€' }, '≥ €1,250'],
  [{ kind: 'range', min: -2500000, max: 0, prefix: 'SAR' }, '−SAR2.5 M – SAR0'],
  [{ kind: 'range', max: 2500000 }, '≤ 25 L'],
  [{ kind: 'dateRange', from: '2026-04-01', to: '2026-04-01' }, '01 Apr 2026'],
  [{ kind: 'dateRange', from: '2026-04-01', to: '2026-04-30' }, '01 Apr 2026 – 30 Apr 2026'],
  [{ kind: 'dateRange', to: '2026-04-30' }, 'until 30 Apr 2026'],
  [{ kind: 'toggle', on: true }, 'Yes'],
] as const)('filterSummary %#', (f, out) => expect(filterSummary(f as never)).toBe(out));

test('table rules: hint, remembered page size, new columns, empty values last, tones, footer', () => {
  expect(searchHint('ab')).toBe('1 more character to search');
  expect(searchHint('a')).toBe('2 more characters to search');
  expect(searchHint('abc')).toBeNull();
  localStorage.setItem('app-qxai_rowsPerPage_inv', '20');
  expect(readRowsPerPage('inv', 10)).toBe(10);
  localStorage.setItem('app-qxai_rowsPerPage_inv', '50');
  expect(readRowsPerPage('inv', 10)).toBe(50);
  const cols = [{ key: 'a', locked: true }, { key: 'b' }, { key: 'c', hiddenByDefault: true }, { key: 'new' }];
  expect(visibleColumns(cols, ['a'], ['a', 'b', 'c'])).toEqual(['a', 'new']);
  expect(visibleColumns(cols, null, null)).toEqual(['a', 'b', 'new']);
  expect(['10', '', '9', null, '100'].sort((x, y) => compareValues(x, y, 'desc'))).toEqual(['100', '10', '9', '', null]);
  expect(['b', '', 'a'].sort((x, y) => compareValues(x, y, 'asc'))).toEqual(['a', 'b', '']);
  expect(statusTone('teal')).toBe('gray');
  expect(footerText(3, 10, 1000, 'invoice', 'invoices')).toBe('Showing 21–30 of 1,000 invoices');
  expect(footerText(1, 10, 1, 'invoice', 'invoices')).toBe('Showing 1–1 of 1 invoice');
  expect(rangeError(5, 2)).toBe('Min is above max.');
});

test('search: two characters send nothing; the third commits after 300 ms', () => {
  vi.useFakeTimers();
  const { result } = renderHook(() => useCommittedSearch());
  act(() => result.current.setText('ab'));
  expect(result.current.hint).toBe('1 more character to search');
  act(() => vi.advanceTimersByTime(1000));
  expect(result.current.term).toBe('');
  act(() => result.current.setText('abc'));
  act(() => vi.advanceTimersByTime(299));
  expect(result.current.term).toBe('');
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.term).toBe('abc');
});

test('selecting all 340 matching and un-ticking two counts 338; a query change clears it', () => {
  const { result, rerender } = renderHook((p) => useTableSelection<number>(p), {
    initialProps: { page: 1, pageSize: 25, query: 'q1', total: 340 },
  });
  act(() => result.current.selectPage([1, 2, 3]));
  expect(result.current.count).toBe(3);
  rerender({ page: 2, pageSize: 25, query: 'q1', total: 340 });
  expect(result.current.count).toBe(0);
  act(() => result.current.selectAllMatching());
  act(() => result.current.toggle(7));
  act(() => result.current.toggle(8));
  expect(result.current.count).toBe(338);
  rerender({ page: 3, pageSize: 25, query: 'q1', total: 340 });
  expect(result.current.count).toBe(338);
  rerender({ page: 1, pageSize: 25, query: 'q2', total: 100 });
  expect(result.current.count).toBe(0);
});

test('prefs: density and columns stored under the table key; a later column shows once', () => {
  const cols = [{ key: 'no', locked: true }, { key: 'party' }, { key: 'amount' }];
  const { result } = renderHook(() => useTablePrefs('inv', cols));
  act(() => result.current.setDensity('compact'));
  act(() => result.current.toggle('party'));
  act(() => result.current.toggle('no'));
  expect(result.current.visible).toEqual(['no', 'amount']);
  expect(localStorage.getItem('qx:v9:inv:density')).toBe('"compact"');
  expect(JSON.parse(localStorage.getItem('qx:v9:inv:known')!)).toEqual(['no', 'party', 'amount']);
  const later = renderHook(() => useTablePrefs('inv', [...cols, { key: 'due' }]));
  expect(later.result.current.visible).toEqual(['no', 'amount', 'due']);
  expect(later.result.current.density).toBe('compact');
});
