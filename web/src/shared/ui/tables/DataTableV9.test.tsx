import { afterEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { DataTableV9, QxaiStatusPill, type V9Column } from './DataTableV9';

interface Row {
  id: number;
  no: string;
  party: string;
  amount: number;
}
const rows: Row[] = Array.from({ length: 55 }, (_, i) => ({
  id: i + 1,
  no: `INV-${String(i + 1).padStart(3, '0')}`,
  party: i % 2 ? 'Acme' : 'Beta',
  amount: (i * 37) % 100,
}));
const columns: V9Column<Row>[] = [
  { key: 'no', header: 'Number', locked: true },
  { key: 'party', header: 'Party' },
  { key: 'amount', header: 'Amount', align: 'right' },
];

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const cells = (col: number) =>
  screen
    .getAllByRole('row')
    .slice(1)
    .map((r) => within(r).getAllByRole('cell')[col].textContent);

test('sorts, searches after the third character, pages and remembers the page size', { timeout: 120_000 }, () => {
  vi.useFakeTimers();
  const open = vi.fn();
  render(
    <DataTableV9
      rows={rows}
      columns={columns}
      tableKey="inv"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no', 'party']}
      onOpenRow={open}
    />,
  );
  expect(screen.getByText('Showing 1–10 of 55 invoices')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Amount' }));
  expect(cells(2)[0]).toBe('99');
  fireEvent.click(screen.getByRole('button', { name: /Amount/ }));
  expect(cells(2)[0]).toBe('0');
  expect(screen.getByRole('columnheader', { name: /Amount/ }).getAttribute('aria-sort')).toBe('ascending');
  fireEvent.click(screen.getByRole('button', { name: 'Page 6' }));
  expect(screen.getByText('Showing 51–55 of 55 invoices')).toBeTruthy();

  const box = screen.getByRole('searchbox', { name: 'Search invoices' });
  fireEvent.change(box, { target: { value: 'IN' } });
  act(() => vi.advanceTimersByTime(500));
  expect(screen.getByText('1 more character to search')).toBeTruthy();
  expect(screen.getByText('Showing 51–55 of 55 invoices')).toBeTruthy();
  fireEvent.change(box, { target: { value: 'INV-00' } });
  act(() => vi.advanceTimersByTime(300));
  expect(cells(0)).toHaveLength(9);
  fireEvent.change(box, { target: { value: 'zzz' } });
  act(() => vi.advanceTimersByTime(300));
  expect(screen.getByText('No invoices match these filters')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
  act(() => vi.advanceTimersByTime(300));
  fireEvent.change(screen.getByRole('combobox', { name: 'Rows per page' }), { target: { value: '25' } });
  expect(localStorage.getItem('app-qxai_rowsPerPage_inv')).toBe('25');
  expect(screen.getByText('Showing 1–25 of 55 invoices')).toBeTruthy();

  const first = screen.getAllByRole('row')[1];
  first.focus();
  fireEvent.keyDown(first, { key: 'j' });
  fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
  expect(open).toHaveBeenCalledWith(expect.objectContaining({ no: cells(0)[1] }));
  fireEvent.keyDown(document.body, { key: '/' });
  expect(document.activeElement).toBe(box);
});

test('selection escalates to every matching row; the footer hides when everything fits', async () => {
  render(
    <DataTableV9
      rows={rows.slice(0, 8)}
      columns={columns}
      tableKey="small"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no']}
      selectable
    />,
  );
  expect(screen.queryByRole('navigation', { name: 'Pages of invoices' })).toBeNull();
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select all rows' }));
  expect(screen.getByText('8 selected')).toBeTruthy();
  const row = screen.getAllByRole('row')[2];
  fireEvent.keyDown(row, { key: 'x' });
  expect(screen.getByText('7 selected')).toBeTruthy();
  fireEvent.keyDown(row, { key: 'Escape' });
  await waitFor(() => expect(screen.queryByText(/selected/)).toBeNull());
});

test('a status pill with an unknown tone renders gray', () => {
  const { container } = render(<QxaiStatusPill tone="teal">Odd</QxaiStatusPill>);
  expect(container.querySelector('[data-tone]')?.getAttribute('data-tone')).toBe('gray');
});

test('the bulk bar leaves over 180 ms before the filter row returns; one primary action', () => {
  vi.useFakeTimers();
  const run = vi.fn();
  render(
    <DataTableV9
      rows={rows.slice(0, 8)}
      columns={columns}
      tableKey="bulk"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no']}
      selectable
      bulkActions={[
        { label: 'Approve', primary: true, onRun: run },
        { label: 'Delete', primary: true, onRun: run },
      ]}
    />,
  );
  fireEvent.click(screen.getAllByRole('checkbox', { name: 'Select row' })[1]);
  expect(screen.getByRole('button', { name: 'Approve' }).className).toContain('contained');
  expect(screen.getByRole('button', { name: 'Delete' }).className).toContain('outlined');
  fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
  expect(run).toHaveBeenCalledWith([2], false, []);
  fireEvent.click(screen.getByRole('button', { name: 'Clear selection' }));
  expect(screen.getByRole('region', { name: 'Bulk actions' }).hasAttribute('data-leaving')).toBe(true);
  expect(screen.queryByRole('searchbox')).toBeNull();
  act(() => vi.advanceTimersByTime(180));
  expect(screen.queryByRole('region', { name: 'Bulk actions' })).toBeNull();
  expect(screen.getByRole('searchbox', { name: 'Search invoices' })).toBeTruthy();
});

test('after "Select all N matching" an action gets the query minus the rows un-ticked since', () => {
  const run = vi.fn();
  render(
    <DataTableV9
      rows={rows}
      columns={columns}
      tableKey="all"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no']}
      selectable
      bulkActions={[{ label: 'Export', onRun: run }]}
    />,
  );
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select all rows' }));
  fireEvent.click(screen.getByRole('button', { name: 'Select all 55 matching' }));
  const boxes = screen.getAllByRole('checkbox', { name: 'Select row' });
  fireEvent.click(boxes[0]);
  fireEvent.click(boxes[3]);
  expect(screen.getByText('53 selected')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Export' }));
  expect(run).toHaveBeenCalledWith([], true, [1, 4]);
});

test('every matching row stays selected through a new page size; ticking the page takes its un-ticked rows back', () => {
  render(
    <DataTableV9
      rows={rows}
      columns={columns}
      tableKey="all2"
      noun={{ singular: 'invoice', plural: 'invoices' }}
      getRowId={(r) => r.id}
      searchKeys={['no']}
      selectable
    />,
  );
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select all rows' }));
  fireEvent.click(screen.getByRole('button', { name: 'Select all 55 matching' }));
  fireEvent.click(screen.getAllByRole('checkbox', { name: 'Select row' })[0]);
  expect(screen.getByText('54 selected')).toBeTruthy();
  fireEvent.click(screen.getByRole('checkbox', { name: 'Select all rows' }));
  expect(screen.getByText('55 selected')).toBeTruthy();
  fireEvent.change(screen.getByRole('combobox', { name: 'Rows per page' }), { target: { value: '25' } });
  expect(screen.getByText('55 selected')).toBeTruthy();
});

test('the wide table scrolls in a named region the keyboard reaches', () => {
  render(
    <DataTableV9 rows={rows} columns={columns} tableKey="inv" noun={{ singular: 'invoice', plural: 'invoices' }} getRowId={(r) => r.id} />,
  );
  const region = screen.getByRole('region', { name: 'Invoices table' });
  expect(region.tabIndex).toBe(0);
  // The region is the box that scrolls: the table sits right in it, so frozen columns pin to it.
  expect(screen.getByRole('table').parentElement).toBe(region);
  expect(region.className).toContain('overflow-x-auto');
});
