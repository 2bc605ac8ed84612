import { afterEach, expect, test, vi } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { useServerTableState } from './serverState';

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

test('server list state: params, page resets, commit rule, kept per company and list', () => {
  vi.useFakeTimers();
  const opts = { companyId: 7, listKey: 'bills', views: ['all', 'unpaid'], defaultSort: '-created_at' };
  const { result, unmount } = renderHook((p) => useServerTableState(p), { initialProps: opts });
  expect(result.current.params).toEqual({ view: 'all', search: null, page: '1', per_page: '25', sort: null });
  act(() => result.current.setPage(3));
  act(() => result.current.setFilter('status', { kind: 'multi', values: ['sent', 'overdue'] }));
  expect(result.current.page).toBe(1);
  act(() => result.current.setSort('-created_at'));
  expect(result.current.params.sort).toBeNull();
  act(() => result.current.setSort('amount'));
  act(() => result.current.setSearchText('ab'));
  act(() => vi.advanceTimersByTime(1000));
  expect(result.current.params.search).toBeNull();
  expect(result.current.hint).toBe('1 more character to search');
  act(() => result.current.setSearchText('abc'));
  act(() => vi.advanceTimersByTime(300));
  expect(result.current.params).toMatchObject({ status: 'sent|overdue', sort: 'amount', search: 'abc' });
  act(() => result.current.setPageSize(50));
  expect(localStorage.getItem('app-qxai_rowsPerPage_bills')).toBe('50');
  unmount();
  const again = renderHook(() => useServerTableState(opts));
  expect(again.result.current.params).toMatchObject({ status: 'sent|overdue', search: 'abc', per_page: '50' });
  const other = renderHook(() => useServerTableState({ ...opts, companyId: 8, views: ['open'] }));
  expect(other.result.current.params).toMatchObject({ view: 'open', search: null });
});

test('an unknown kept view falls back to the first', () => {
  const { result } = renderHook(() => useServerTableState({ companyId: 1, listKey: 'x', views: ['a', 'b'], defaultSort: 'name' }));
  act(() => result.current.setView('gone'));
  expect(result.current.view).toBe('a');
});

test('a list kept on screen through a company switch shows each company its own query', () => {
  vi.useFakeTimers();
  const opts = { companyId: 1, listKey: 'switch', views: ['all'], defaultSort: 'name' };
  const { result, rerender } = renderHook((p) => useServerTableState(p), { initialProps: opts });
  act(() => result.current.setFilter('status', { kind: 'multi', values: ['due'] }));
  act(() => result.current.setSearchText('acme'));
  act(() => vi.advanceTimersByTime(300));
  expect(result.current.params).toMatchObject({ status: 'due', search: 'acme' });

  rerender({ ...opts, companyId: 2 });
  expect(result.current.params).toEqual({ view: 'all', search: null, page: '1', per_page: '25', sort: null });
  expect(result.current.searchText).toBe('');
  act(() => vi.advanceTimersByTime(300));
  expect(result.current.params.search).toBeNull();

  rerender(opts);
  expect(result.current.params).toMatchObject({ status: 'due', search: 'acme' });
  expect(result.current.searchText).toBe('acme');
});
