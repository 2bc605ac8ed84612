import { afterEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { DataTableV9, QxaiStatusPill, SoftBadge, StatusBadge, StatusDotPill, type V9Column, type V9Filter } from './DataTableV9';
import { TableFiltersBar } from './v9parts';
import { useServerTableState } from './serverState';

interface Row {
  id: number;
  no: string;
  party: string;
  amount: number;
  status: string;
}
const noun = { singular: 'invoice', plural: 'invoices' };
const make = (from: number, n: number): Row[] =>
  Array.from({ length: n }, (_, i) => ({
    id: from + i,
    no: `INV-${from + i}`,
    party: ['Acme', 'Beta'][(from + i) % 2],
    amount: from + i,
    status: (from + i) % 3 ? 'paid' : 'due',
  }));
const columns: V9Column<Row>[] = [
  { key: 'no', header: 'Number', locked: true },
  { key: 'party', header: 'Party', secondary: (r) => `Party ${r.id}` },
  { key: 'amount', header: 'Amount', align: 'right' },
  { key: 'status', header: 'Status', bone: 'pill' },
];

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const styleText = () => [...document.querySelectorAll('style')].map((s) => s.textContent).join('\n');
const classOf = (el: Element) => [...el.classList].find((c) => c.startsWith('css-'))!;
/** The reduced-motion block of an element's own class turns its motion off. */
const stillUnderReducedMotion = (el: Element) => {
  const text = styleText();
  const at = text.indexOf(`@media (prefers-reduced-motion: reduce){.${classOf(el)}{`);
  return at >= 0 && /animation:none/.test(text.slice(at, text.indexOf('}', at)));
};

test('loading cells are bones shaped like their values, held back for the delay and kept their minimum time', () => {
  vi.useFakeTimers();
  const { rerender } = render(<DataTableV9 rows={[]} loading columns={columns} tableKey="b" noun={noun} getRowId={(r) => r.id} />);
  const boneRows = () => [...document.querySelectorAll('tbody tr[data-bone-row]')] as HTMLElement[];
  expect(boneRows()).toHaveLength(10);
  expect(boneRows()[0].style.visibility || getComputedStyle(boneRows()[0]).visibility).toBe('hidden'); // inside the 160 ms delay
  act(() => vi.advanceTimersByTime(160));
  expect(getComputedStyle(boneRows()[0]).visibility).toBe('visible');
  const bone = (row: number, col: number) => boneRows()[row].querySelectorAll('td')[col].querySelector('[data-bone]') as HTMLElement;
  expect([0, 1, 2, 3].map((c) => bone(0, c).dataset.bone)).toEqual(['text', 'text', 'money', 'pill']);
  const moneyWidths = boneRows().map((_, i) => getComputedStyle(bone(i, 2)).width);
  expect(new Set(moneyWidths).size).toBeGreaterThan(3);
  expect(boneRows()[0].querySelectorAll('td')[1].querySelectorAll('.qx-bone')).toHaveLength(2); // the secondary line too
  expect(screen.queryByRole('navigation', { name: 'Pages of invoices' })).toBeNull();

  rerender(<DataTableV9 rows={make(1, 30)} columns={columns} tableKey="b" noun={noun} getRowId={(r) => r.id} />);
  act(() => vi.advanceTimersByTime(350)); // shown at 160 ms, so they stay until 520 ms
  expect(boneRows()).toHaveLength(10);
  act(() => vi.advanceTimersByTime(10));
  expect(boneRows()).toHaveLength(0);
  expect(document.querySelectorAll('tbody tr[data-row]')).toHaveLength(10);
});

function ServerList({ pages, fetching }: { pages: Record<number, Row[]>; fetching?: boolean }) {
  const state = useServerTableState({ companyId: 7, listKey: 'srv', views: ['all'], defaultSort: '-amount' });
  const rows = pages[state.page];
  return (
    <DataTableV9
      server={{ state, rows: rows ?? [], total: 40 }}
      loading={!rows}
      fetching={fetching}
      columns={columns}
      tableKey="srv"
      noun={noun}
      getRowId={(r) => r.id}
    />
  );
}

test('a refetch of the same page shows the bar and keeps its rows; a new page fades in', () => {
  vi.useFakeTimers();
  const p1 = make(1, 25);
  const { rerender } = render(<ServerList pages={{ 1: p1 }} />);
  const tbody = () => document.querySelector('tbody')!;
  const first = tbody();
  expect(getComputedStyle(first).animation).toContain('180ms cubic-bezier(0.22, 1, 0.36, 1)');
  expect(stillUnderReducedMotion(first)).toBe(true);
  expect(screen.queryByRole('progressbar')).toBeNull();

  rerender(<ServerList pages={{ 1: p1 }} fetching />);
  expect(screen.getByRole('progressbar', { name: 'Refreshing invoices' })).toBeTruthy();
  rerender(<ServerList pages={{ 1: [{ ...p1[0], amount: 999 }, ...p1.slice(1)] }} />);
  expect(screen.queryByRole('progressbar')).toBeNull();
  expect(tbody()).toBe(first); // same page: the rows update in place, no fade
  expect(tbody().querySelector('tr[data-row]')!.textContent).toContain('999');

  fireEvent.click(screen.getByRole('button', { name: 'Next page' }));
  expect(screen.queryByRole('progressbar')).toBeNull(); // a new page is bones, not the bar
  rerender(<ServerList pages={{ 1: p1, 2: make(26, 15) }} />);
  act(() => vi.advanceTimersByTime(400));
  expect(tbody()).not.toBe(first);
  expect(tbody().querySelector('tr[data-row]')!.textContent).toContain('INV-26');
  expect(getComputedStyle(tbody()).animation).toContain('180ms');
});

test('the failed load offers a retry', () => {
  const retry = vi.fn();
  render(
    <DataTableV9 rows={[]} error={new Error('x')} onRetry={retry} columns={columns} tableKey="e" noun={noun} getRowId={(r) => r.id} />,
  );
  expect(within(screen.getByRole('alert')).getByText('The list couldn’t be loaded')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
  expect(retry).toHaveBeenCalled();
});

test('filters and views: values from the view, chips, and the way out of an empty result', () => {
  const filters: V9Filter<Row>[] = [
    { key: 'party', label: 'Party', kind: 'multi' },
    { key: 'due', label: 'Due only', kind: 'toggle', value: (r) => r.status === 'due', more: true },
  ];
  render(
    <DataTableV9
      rows={make(1, 12)}
      columns={columns}
      tableKey="f"
      noun={noun}
      getRowId={(r) => r.id}
      filters={filters}
      views={[
        { id: 'all', label: 'All' },
        { id: 'big', label: 'Over 100', match: (r) => r.amount > 100 },
      ]}
    />,
  );
  expect(screen.getByRole('tab', { name: 'All 12' })).toBeTruthy();
  expect(screen.getByRole('tab', { name: 'Over 100 0' })).toBeTruthy();
  const bar = document.querySelector<HTMLElement>('[data-part="filters"]')!;
  fireEvent.click(within(bar).getByRole('button', { name: 'Party' }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Beta' }));
  fireEvent.keyDown(screen.getByRole('dialog', { name: 'Party' }), { key: 'Escape' });
  expect([...document.querySelectorAll('tbody tr[data-row]')].map((r) => r.querySelector('td')!.textContent)).toEqual([
    'INV-1',
    'INV-3',
    'INV-5',
    'INV-7',
    'INV-9',
    'INV-11',
  ]);
  expect(within(screen.getByRole('group', { name: 'Active filters' })).getByText('Party: Beta')).toBeTruthy();
  expect(screen.getByRole('tab', { name: 'All 6' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
  expect(screen.getByText('Showing 1–10 of 12 invoices')).toBeTruthy();

  fireEvent.click(screen.getByRole('tab', { name: 'Over 100 0' }));
  expect(screen.getByText('No invoices match these filters')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Show all invoices' }));
  expect(screen.getByRole('tab', { name: 'All 12' }).getAttribute('aria-selected')).toBe('true');
  fireEvent.click(screen.getByRole('button', { name: 'More filters' }));
  fireEvent.click(screen.getByRole('button', { name: 'Due only' }));
  fireEvent.keyDown(screen.getByRole('button', { name: 'Due only: Yes' }), { key: 'Escape' });
  expect(within(screen.getByRole('group', { name: 'Active filters' })).getByText('Due only: Yes')).toBeTruthy();
  expect(document.querySelectorAll('tbody tr[data-row]')).toHaveLength(4); // 3, 6, 9, 12
});

test('the filters bar wraps its filter buttons and keeps the search and icon buttons together', () => {
  render(
    <TableFiltersBar
      end={
        <>
          <input aria-label="Search" />
          <button>Row density</button>
        </>
      }
    >
      <button>Party</button>
    </TableFiltersBar>,
  );
  const filters = screen.getByRole('button', { name: 'Party' }).parentElement!;
  const end = screen.getByRole('button', { name: 'Row density' }).parentElement!;
  expect(getComputedStyle(filters).flexWrap).toBe('wrap');
  expect(getComputedStyle(end).flexWrap).toBe('nowrap');
  expect(getComputedStyle(end).flexShrink).toBe('0');
  expect(end.contains(screen.getByRole('textbox', { name: 'Search' }))).toBe(true);
});

test('density and column menus speak their texts and remember the choice', () => {
  render(<DataTableV9 rows={make(1, 3)} columns={columns} tableKey="d" noun={noun} getRowId={(r) => r.id} />);
  fireEvent.click(screen.getByRole('button', { name: 'Row density' }));
  expect(screen.getByRole('menuitemradio', { name: 'Standard rows' }).getAttribute('aria-checked')).toBe('true');
  fireEvent.click(screen.getByRole('menuitemradio', { name: 'Compact rows' }));
  expect(localStorage.getItem('qx:v9:d:density')).toBe('"compact"');
  expect(screen.queryByText('Party 1')).toBeNull(); // compact rows hide secondary lines
  fireEvent.click(screen.getByRole('button', { name: 'Choose columns' }));
  fireEvent.click(screen.getByRole('checkbox', { name: 'Status' }));
  expect(screen.queryByRole('columnheader', { name: 'Status' })).toBeNull();
  expect(JSON.parse(localStorage.getItem('qx:v9:d:columns')!)).toEqual(['no', 'party', 'amount']);
});

test.each([
  ['QxaiStatusPill', QxaiStatusPill],
  ['SoftBadge', SoftBadge],
  ['StatusBadge', StatusBadge],
  ['StatusDotPill', StatusDotPill],
])('%s: known tones keep theirs, an unknown tone is gray', (_n, C) => {
  const { container } = render(
    <>
      <C tone="amber">Due</C>
      <C tone="teal">Odd</C>
      <C>None</C>
    </>,
  );
  expect([...container.querySelectorAll('[data-tone]')].map((e) => e.getAttribute('data-tone'))).toEqual(['amber', 'gray', 'gray']);
});

test.each([
  [false, 'opacity 180ms cubic-bezier(0.22, 1, 0.36, 1)'],
  [true, 'opacity 0ms cubic-bezier(0.22, 1, 0.36, 1)'],
])("the table's menus open on its curve (reduced motion %s)", (reduce, transition) => {
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: reduce && q.includes('reduce'),
    media: q,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  }));
  render(<DataTableV9 rows={make(1, 3)} columns={columns} tableKey="m" noun={noun} getRowId={(r) => r.id} />);
  fireEvent.click(screen.getByRole('button', { name: 'Row density' }));
  const paper = screen.getByRole('menu').closest('.MuiPaper-root') as HTMLElement;
  expect(paper.style.transition).toContain(transition);
});
