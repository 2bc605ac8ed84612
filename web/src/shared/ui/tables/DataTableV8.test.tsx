import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { DataTableV8, type V8Column } from './DataTableV8';

afterEach(() => localStorage.clear());

interface Row {
  id: number;
  name: string;
  qty: string;
}
const rows: Row[] = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, name: `Item ${i + 1}`, qty: String((i * 7) % 11) }));

test('older table: numeric text sorts as numbers, action cells keep their clicks, go to page, column manager limits', async () => {
  const onRow = vi.fn();
  localStorage.setItem('legacy-cols', JSON.stringify(['name', 'qty', 'act']));
  const cols: V8Column<Row>[] = [
    { key: 'name', header: 'Name', locked: true },
    { key: 'qty', header: 'Qty' },
    { key: 'rate', header: 'Rate', render: () => '1' },
    { key: 'act', header: 'Actions', action: true, render: () => <button>Edit</button> },
  ];
  render(
    <DataTableV8
      rows={rows}
      columns={cols}
      tableKey="items"
      legacyKey="legacy-cols"
      getRowId={(r) => r.id}
      searchKeys={['name']}
      onRowClick={onRow}
      selectable
      minVisible={2}
    />,
  );
  expect(screen.queryByRole('columnheader', { name: 'Rate' })).toBeNull(); // from the older column dialog's key
  fireEvent.click(screen.getByRole('button', { name: 'Qty' }));
  fireEvent.click(screen.getByRole('button', { name: 'Qty' }));
  const qty = screen
    .getAllByRole('row')
    .slice(1)
    .map((r) => within(r).getAllByRole('cell')[2].textContent);
  expect(qty.slice(0, 4)).toEqual(['0', '0', '0', '1']);
  // The pager's fields are named on screen, not only for a screen reader.
  expect(screen.getByText('Go to page').tagName).toBe('LABEL');
  expect(screen.getByRole('combobox', { name: 'Rows per page' })).toBeTruthy();
  fireEvent.change(screen.getByRole('textbox', { name: 'Go to page' }), { target: { value: '3' } });
  fireEvent.keyDown(screen.getByRole('textbox', { name: 'Go to page' }), { key: 'Enter' });
  expect(screen.getByRole('button', { name: 'Page 3' }).getAttribute('aria-current')).toBe('page');
  fireEvent.click(screen.getByRole('button', { name: 'Manage columns' }));
  const dialog = screen.getByRole('dialog');
  expect((within(dialog).getByRole('checkbox', { name: 'Name' }) as HTMLInputElement).disabled).toBe(true);
  expect((within(dialog).getByRole('checkbox', { name: 'Qty' }) as HTMLInputElement).disabled).toBe(true); // the one left visible
  fireEvent.keyDown(dialog, { key: 'Escape' });
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  fireEvent.change(screen.getByRole('textbox', { name: 'Search' }), { target: { value: 'zzz' } });
  expect(screen.getByText('No records found.')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
  fireEvent.click(within(screen.getAllByRole('row')[1]).getByRole('button', { name: 'Edit' }));
  expect(onRow).not.toHaveBeenCalled();
  fireEvent.click(screen.getAllByRole('row')[1]);
  expect(onRow).toHaveBeenCalledTimes(1);
});
