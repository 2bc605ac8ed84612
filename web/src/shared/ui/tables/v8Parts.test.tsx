import { afterEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { DataTableV8, type V8Column } from './DataTableV8';
import { SlideCollapse } from './v8Parts';
import { DataTableEmptyState } from './EmptyState';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

interface Row {
  id: number;
  name: string;
  city: string;
}
const rows: Row[] = [
  { id: 1, name: 'Acme', city: 'Pune' },
  { id: 2, name: 'Beta', city: 'Delhi' },
  { id: 3, name: 'Cobalt', city: 'Pune' },
];
const cols: V8Column<Row>[] = [
  { key: 'name', header: 'Name' },
  { key: 'city', header: 'City', filterable: true },
];
const names = () =>
  screen
    .getAllByRole('row')
    .slice(1)
    .map((r) => within(r).getAllByRole('cell')[0].textContent);
const cityHeader = () => screen.getByRole('columnheader', { name: /City/ });

test.each([
  ['a click outside it', () => fireEvent.click(document.querySelector('.MuiPopover-root .MuiBackdrop-root')!)],
  ['Escape', () => fireEvent.keyDown(screen.getByRole('presentation'), { key: 'Escape' })],
])('closing the column funnel by %s neither sorts the column nor filters', async (_, close) => {
  render(<DataTableV8 rows={rows} columns={cols} tableKey="t1" getRowId={(r) => r.id} searchKeys={['name']} />);
  fireEvent.click(screen.getByRole('button', { name: 'Filter City' }));
  expect(
    within(screen.getByRole('group', { name: 'City' }))
      .getAllByRole('checkbox')
      .map((c) => c.closest('label')!.textContent),
  ).toEqual(['Select All', 'Delhi1', 'Pune2']);
  close();
  await waitFor(() => expect(screen.queryByRole('group', { name: 'City' })).toBeNull());
  expect(cityHeader().getAttribute('aria-sort')).toBeNull();
  expect(names()).toEqual(['Acme', 'Beta', 'Cobalt']);
});

test('ticking a value in the funnel filters the rows without sorting; the empty state can clear filters', async () => {
  render(
    <DataTableV8
      rows={rows}
      columns={cols}
      tableKey="t2"
      getRowId={(r) => r.id}
      searchKeys={['name']}
      emptyState={({ filtering, clearFilters }) =>
        filtering ? <DataTableEmptyState variant="filtered" onClearFilters={clearFilters} /> : null
      }
    />,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Filter City' }));
  fireEvent.click(within(screen.getByRole('group', { name: 'City' })).getByRole('checkbox', { name: /Delhi/ }));
  fireEvent.keyDown(screen.getByRole('presentation'), { key: 'Escape' });
  await waitFor(() => expect(screen.queryByRole('group', { name: 'City' })).toBeNull());
  expect(names()).toEqual(['Beta']);
  expect(cityHeader().getAttribute('aria-sort')).toBeNull();
  expect(screen.getByRole('button', { name: 'Filter City' }).getAttribute('data-active')).toBe('true');
  fireEvent.change(screen.getByRole('textbox', { name: 'Search' }), { target: { value: 'Cobalt' } });
  expect(screen.getByText('No results match these filters')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
  expect(names()).toEqual(['Acme', 'Beta', 'Cobalt']);
});

test('SlideCollapse mounts closed and opens on the next frame', () => {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
  const { container } = render(
    <SlideCollapse>
      <p>Lines</p>
    </SlideCollapse>,
  );
  const box = container.firstElementChild!;
  expect(box.getAttribute('data-state')).toBe('closed');
  expect(frames).toHaveLength(1);
  act(() => frames[0](0));
  expect(box.getAttribute('data-state')).toBe('open');
});

test('an expandable row opens below itself without opening the row, and closes again', () => {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
  const onRow = vi.fn();
  render(
    <DataTableV8
      rows={rows}
      columns={cols}
      tableKey="t3"
      getRowId={(r) => r.id}
      searchKeys={['name']}
      onRowClick={onRow}
      renderExpanded={(r) => (r.id === 2 ? null : <span>Details of {r.name}</span>)}
    />,
  );
  expect(screen.getAllByRole('button', { name: 'Expand row' })).toHaveLength(2); // Beta does not expand
  fireEvent.click(screen.getAllByRole('button', { name: 'Expand row' })[0]);
  expect(onRow).not.toHaveBeenCalled();
  const slide = screen.getByText('Details of Acme').closest('[data-state]')!;
  expect(slide.getAttribute('data-state')).toBe('closed');
  act(() => frames.forEach((f) => f(0)));
  expect(slide.getAttribute('data-state')).toBe('open');
  fireEvent.click(screen.getByRole('button', { name: 'Collapse row' }));
  expect(screen.queryByText('Details of Acme')).toBeNull();
});

test('the empty message of a wide table is held to the scroller’s visible width', () => {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.querySelector(':scope > table') ? 640 : 0;
  });
  render(<DataTableV8 rows={[] as Row[]} columns={cols} tableKey="t4" getRowId={(r) => r.id} searchKeys={['name']} />);
  const viewport = screen.getByText('No records found.').closest('.qx-empty-viewport') as HTMLElement;
  expect(viewport.style.width).toBe('640px');
});

test.each([
  [
    'no data with a create action',
    {
      title: 'No invoices yet',
      description: 'Create one to start.',
      actions: [
        { label: 'New Invoice', create: true, onClick: () => {} },
        { label: 'Import', onClick: () => {} },
        { label: 'Third', onClick: () => {} },
      ],
    },
    ['No invoices yet', 'Create one to start.'],
    ['New Invoice', 'Import'],
  ],
  [
    'filtered',
    { variant: 'filtered' as const, onClearFilters: () => {} },
    ['No results match these filters', 'Try adjusting your search, filters, or date range.'],
    ['Clear filters'],
  ],
])('empty state, %s: texts and at most two actions', (_, props, texts, buttons) => {
  render(<DataTableEmptyState {...props} />);
  for (const t of texts) expect(screen.getByText(t)).toBeTruthy();
  expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(buttons.map((b) => (b === 'New Invoice' ? `+${b}` : b)));
});

test('compact empty state: 32 px badge and the description in full as its tooltip; inverse tone', async () => {
  const long = 'A long description that the compact size cuts after two lines so the cell stays short.';
  const { container } = render(<DataTableEmptyState size="compact" tone="inverse" title="Nothing here" description={long} />);
  const badge = container.querySelector('[data-badge]') as HTMLElement;
  expect(getComputedStyle(badge).width).toBe('32px');
  expect(container.querySelector('[data-tone="inverse"]')).toBeTruthy();
  fireEvent.mouseOver(screen.getByText(long));
  expect((await screen.findByRole('tooltip')).textContent).toBe(long);
});
