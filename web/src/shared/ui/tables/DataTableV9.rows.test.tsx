import { afterEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Chip } from '@mui/material';
import { DataTableV9, type V9Column } from './DataTableV9';
import { QxSelectField } from '../forms/selects';
import { pageTotal } from './v9rules';

interface Row {
  id: number;
  no: string;
  party: string;
  amount: number;
  status: string;
}
const PARTIES = ['Acme', 'Beta', 'Cola'];
const rows: Row[] = Array.from({ length: 23 }, (_, i) => ({
  id: i + 1,
  no: `INV-${String(i + 1).padStart(3, '0')}`,
  party: PARTIES[i % 3],
  amount: 100.1 * (i + 1),
  status: i % 2 ? 'paid' : 'due',
}));
const noun = { singular: 'invoice', plural: 'invoices' };
const base = { tableKey: 't', noun, getRowId: (r: Row) => r.id, searchKeys: ['no', 'party'] as Array<keyof Row & string> };
const columns: V9Column<Row>[] = [
  { key: 'no', header: 'Number', locked: true, width: 120 },
  { key: 'party', header: 'Party', width: 200 },
  { key: 'amount', header: 'Amount', align: 'right', width: 140, total: (rs) => pageTotal(rs, (r) => r.amount)?.toFixed(2) },
];

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const dataRows = () => [...document.querySelectorAll('tbody tr[data-row]')] as HTMLElement[];
const groupHeaders = () => [...document.querySelectorAll('tbody tr[data-group]')].map((r) => r.textContent);

test('grouped rows: a header per group with the count of every matching row, following the search', () => {
  vi.useFakeTimers();
  render(<DataTableV9 {...base} rows={rows} columns={columns} groupBy={{ of: (r) => r.party, label: (g) => `Party ${g}` }} />);
  // 23 rows: Acme 8, Beta 8, Cola 7; the first page of 10 holds all 8 Acme rows and 2 Beta rows.
  expect(groupHeaders()).toEqual(['Party Acme8', 'Party Beta8']);
  expect(dataRows().map((r) => r.textContent?.slice(0, 7))).toEqual([
    'INV-001',
    'INV-004',
    'INV-007',
    'INV-010',
    'INV-013',
    'INV-016',
    'INV-019',
    'INV-022',
    'INV-002',
    'INV-005',
  ]);
  fireEvent.click(screen.getByRole('button', { name: 'Page 3' }));
  expect(groupHeaders()).toEqual(['Party Cola7']);
  fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'INV-01' } }); // 010 … 019
  act(() => vi.advanceTimersByTime(300));
  expect(groupHeaders()).toEqual(['Party Acme4', 'Party Beta3', 'Party Cola3']);
  // Header rows are not part of the keyboard walk.
  dataRows()[3].focus();
  fireEvent.keyDown(dataRows()[3], { key: 'ArrowDown' });
  expect(document.activeElement).toBe(dataRows()[4]);
});

test.each([
  [
    'ArrowRight then ArrowLeft on the row',
    (row: HTMLElement) => fireEvent.keyDown(row, { key: 'ArrowRight' }),
    (row: HTMLElement) => fireEvent.keyDown(row, { key: 'ArrowLeft' }),
  ],
  [
    'the expand control',
    (row: HTMLElement) => fireEvent.click(within(row).getByRole('button', { name: 'Expand row' })),
    (row: HTMLElement) => fireEvent.click(within(row).getByRole('button', { name: 'Collapse row' })),
  ],
])('expandable rows open and close by %s', (_name, open, close) => {
  const onOpen = vi.fn();
  render(
    <DataTableV9
      {...base}
      rows={rows.slice(0, 5)}
      columns={columns}
      renderExpanded={(r) => <p>Lines of {r.no}</p>}
      canExpand={(r) => r.id !== 2}
      onOpenRow={onOpen}
    />,
  );
  const row = dataRows()[0];
  open(row);
  const control = within(row).getByRole('button', { name: 'Collapse row' });
  expect(control.getAttribute('aria-expanded')).toBe('true');
  const content = document.getElementById(control.getAttribute('aria-controls')!)!;
  expect(content.textContent).toBe('Lines of INV-001');
  expect(content.previousElementSibling).toBe(row);
  expect(onOpen).not.toHaveBeenCalled(); // the control never opens the row
  close(row);
  expect(within(row).getByRole('button', { name: 'Expand row' }).getAttribute('aria-expanded')).toBe('false');
  expect(screen.queryByText('Lines of INV-001')).toBeNull();
  // A row that cannot expand has no control and ignores the arrows.
  expect(within(dataRows()[1]).queryByRole('button', { name: 'Expand row' })).toBeNull();
  fireEvent.keyDown(dataRows()[1], { key: 'ArrowRight' });
  expect(screen.queryByText('Lines of INV-002')).toBeNull();
});

test('clicks and keys on controls drawn as divs in a row (a select, a chip) stay theirs', () => {
  const open = vi.fn();
  const controls: V9Column<Row>[] = [
    { key: 'no', header: 'Number', render: (r) => <Chip label={`Tag ${r.no}`} onClick={() => {}} /> },
    {
      key: 'party',
      header: 'Party',
      render: (r) => (
        <QxSelectField
          label={`Party of ${r.no}`}
          value={r.party}
          onChange={() => {}}
          options={PARTIES.map((p) => ({ value: p, name: p }))}
        />
      ),
    },
  ];
  render(<DataTableV9 {...base} rows={rows.slice(0, 2)} columns={controls} selectable onOpenRow={open} />);
  fireEvent.click(screen.getByRole('button', { name: 'Tag INV-001' }));
  const select = screen.getByRole('combobox', { name: 'Party of INV-001' });
  fireEvent.keyDown(select, { key: 'Enter' });
  fireEvent.keyDown(select, { key: ' ' });
  expect(open).not.toHaveBeenCalled();
  expect(screen.queryByText(/selected/)).toBeNull();
  fireEvent.click(dataRows()[1].querySelectorAll('td')[1]); // the cell around the controls opens the row
  expect(open).toHaveBeenCalledWith(rows[1]);
});

function pointer(coarse: boolean) {
  vi.stubGlobal('matchMedia', (q: string) => ({
    matches: coarse && q.includes('coarse'),
    media: q,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  }));
}

test('quick actions: on touch screens a 40 px column with one tap target per row; with a mouse they show on the row', () => {
  const approve = vi.fn();
  const send = vi.fn();
  const actions = [
    { label: 'Approve', onRun: approve },
    { label: 'Send', onRun: send },
  ];
  pointer(true);
  const { unmount } = render(
    <DataTableV9 {...base} rows={rows.slice(0, 4)} columns={columns} quickActions={actions} onOpenRow={vi.fn()} />,
  );
  const head = screen.getByRole('columnheader', { name: 'Quick actions' });
  expect(getComputedStyle(head).width).toBe('40px');
  expect(dataRows().map((r) => within(r).getAllByRole('button').length)).toEqual([1, 1, 1, 1]);
  fireEvent.click(within(dataRows()[2]).getByRole('button', { name: 'Quick actions' }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Send' }));
  expect(send).toHaveBeenCalledWith(rows[2]);
  unmount();

  pointer(true);
  const one = render(<DataTableV9 {...base} rows={rows.slice(0, 2)} columns={columns} quickActions={[actions[0]]} />);
  fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Approve' })); // a single action is the tap target itself
  expect(approve).toHaveBeenCalledWith(rows[1]);
  one.unmount();

  pointer(false);
  render(<DataTableV9 {...base} rows={rows.slice(0, 2)} columns={columns} quickActions={actions} />);
  expect(screen.queryByRole('columnheader', { name: 'Quick actions' })).toBeNull();
  fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'Send' }));
  expect(send).toHaveBeenLastCalledWith(rows[0]);
});

test.each([
  [1000, 'right'], // 120 + 140 frozen leaves 740
  [680, 'right'], // leaves exactly 420
  [679, undefined], // would leave 419: the right column scrolls with the row
])('a table %i px wide: the right-pinned column is %s', (width, amountPin) => {
  const spy = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(width);
  const pinned = columns.map((c) =>
    c.key === 'no' ? { ...c, pin: 'left' as const } : c.key === 'amount' ? { ...c, pin: 'right' as const } : c,
  );
  render(<DataTableV9 {...base} rows={rows.slice(0, 3)} columns={pinned} />);
  const cell = (row: HTMLElement, i: number) => row.querySelectorAll('td')[i] as HTMLElement;
  expect(cell(dataRows()[0], 0).dataset.pinned).toBe('left');
  expect(cell(dataRows()[0], 0).style.position || getComputedStyle(cell(dataRows()[0], 0)).position).toBe('sticky');
  expect(cell(dataRows()[0], 2).dataset.pinned).toBe(amountPin);
  expect(screen.getByRole('columnheader', { name: 'Amount' }).dataset.pinned).toBe(amountPin);
  spy.mockRestore();
});

test('frozen columns without a width are as wide as the offsets after them assume', () => {
  const spy = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1200);
  const pinned = columns.map((c) => (c.key === 'amount' ? c : { ...c, width: undefined, pin: 'left' as const }));
  render(<DataTableV9 {...base} rows={rows.slice(0, 3)} columns={pinned} />);
  const [no, party] = [...dataRows()[0].querySelectorAll('td')].map((c) => getComputedStyle(c));
  expect([no.left, no.width, party.left, party.width]).toEqual(['0px', '140px', '140px', '140px']);
  spy.mockRestore();
});

test('the totals row sums the rows of the page shown', () => {
  render(<DataTableV9 {...base} rows={rows} columns={columns} />);
  const totals = () => [...document.querySelectorAll('tfoot tr[data-totals] td')].map((c) => c.textContent);
  expect(totals()).toEqual(['Page total', '', '5505.50']); // 100.1 × (1 + … + 10)
  fireEvent.click(screen.getByRole('button', { name: 'Page 3' }));
  expect(totals()).toEqual(['Page total', '', '6606.60']); // 100.1 × (21 + 22 + 23)
  fireEvent.click(screen.getByRole('button', { name: 'Amount' })); // descending: 23 … 14
  fireEvent.click(screen.getByRole('button', { name: 'Page 1' }));
  expect(totals()[2]).toBe('18518.50');
});
