import { expect, test } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { ActiveFilterChips, FilterButton, fitViews, ViewTabs, type FilterDef } from './filters';
import { expectTabStripKeys } from '../../../testing/tabKeys';
import type { FilterValue } from './core';

test.each([
  [[100, 100, 100], 400, 0, [0, 1, 2], []],
  [[100, 100, 100, 100], 350, 0, [0, 1], [2, 3]],
  [[100, 100, 100, 100], 350, 3, [0, 3], [1, 2]],
  [[100, 100, 100, 100], 150, 2, [2], [0, 1, 3]],
])('fitViews(%o, %i, active %i)', (w, avail, active, shown, more) => {
  expect(fitViews(w, avail, active)).toEqual({ shown, more });
});

const defs: FilterDef[] = [
  {
    key: 'party',
    label: 'Party',
    kind: 'multi',
    options: [
      { value: 'a', label: 'Acme' },
      { value: 'b', label: 'Beta' },
      { value: 'c', label: 'Cat' },
    ],
  },
  { key: 'amount', label: 'Amount', kind: 'range', prefix: '₹' },
];

function Bar() {
  const [values, setValues] = useState<Record<string, FilterValue>>({});
  const set = (k: string, v: FilterValue | null) =>
    setValues((s) => {
      const n = { ...s };
      if (v) n[k] = v;
      else delete n[k];
      return n;
    });
  return (
    <>
      {defs.map((d) => (
        <FilterButton key={d.key} def={d} value={values[d.key]} onChange={(v) => set(d.key, v)} />
      ))}
      <ActiveFilterChips defs={defs} values={values} onChange={set} onClearAll={() => setValues({})} />
    </>
  );
}

test('filter buttons summarise their values; range refuses min above max; chips clear', () => {
  render(<Bar />);
  fireEvent.click(screen.getByRole('button', { name: 'Party' }));
  for (const l of ['Acme', 'Beta', 'Cat']) fireEvent.click(screen.getByRole('menuitem', { name: l }));
  fireEvent.change(screen.getByRole('textbox', { name: 'Search Party' }), { target: { value: 'zz' } });
  expect(screen.getByText('Nothing matches that.')).toBeTruthy();
  fireEvent.keyDown(screen.getByRole('dialog', { name: 'Party' }), { key: 'Escape' });
  expect(document.querySelector('button[data-active]')?.textContent).toBe('Party: Acme, Beta +1');
  fireEvent.click(screen.getByRole('button', { name: 'Amount' }));
  fireEvent.change(screen.getByLabelText('Min'), { target: { value: '500' } });
  fireEvent.change(screen.getByLabelText('Max'), { target: { value: '100' } });
  expect(screen.getByText('Min is above max.')).toBeTruthy();
  expect((screen.getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(true);
  fireEvent.change(screen.getByLabelText('Max'), { target: { value: '' } });
  fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
  expect(screen.getByRole('group', { name: 'Active filters' }).textContent).toContain('Amount: ≥ ₹500');
  fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
  expect(screen.queryByRole('group', { name: 'Active filters' })).toBeNull();
});

test('a range filter reopens on its value after its chip is cleared, and reads one decimal point', () => {
  render(<Bar />);
  fireEvent.click(screen.getByRole('button', { name: 'Amount' }));
  fireEvent.change(screen.getByLabelText('Min'), { target: { value: '500' } });
  fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
  fireEvent.click(screen.getByRole('button', { name: 'Clear all' }));
  fireEvent.click(screen.getByRole('button', { name: 'Amount' }));
  expect((screen.getByLabelText('Min') as HTMLInputElement).value).toBe('');
  fireEvent.change(screen.getByLabelText('Max'), { target: { value: '150000.5.0' } });
  expect((screen.getByLabelText('Max') as HTMLInputElement).value).toBe('150000.50');
  fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
  expect(screen.getByRole('group', { name: 'Active filters' }).textContent).toContain('Amount: ≤ ₹1.5 L');
});

test('the view tabs take the arrows, Home and End', () => {
  function Views() {
    const [view, setView] = useState('all');
    return (
      <ViewTabs
        views={[
          { id: 'all', label: 'All' },
          { id: 'open', label: 'Open', count: 3 },
          { id: 'done', label: 'Done' },
        ]}
        value={view}
        onChange={setView}
      />
    );
  }
  render(<Views />);
  expectTabStripKeys(screen.getByRole('tablist'));
});
