import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { LocalDateRangePicker } from './LocalDateRangePicker';
import type { DateRangeValue } from './ranges';

afterEach(() => vi.useRealTimers());

test('focusing or tabbing through the To box of a complete range keeps Apply and asks for nothing; a click then sets the end', () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 9, 15, 10));
  function H() {
    const [range, setRange] = useState<DateRangeValue | null>({
      startDate: new Date(2026, 9, 5),
      endDate: new Date(2026, 9, 20, 23, 59, 59, 999),
    });
    const [label, setLabel] = useState('Custom Date');
    return (
      <>
        <LocalDateRangePicker value={range} onChange={setRange} label={label} onLabelChange={setLabel} />
        <output data-testid="out">{range ? `${range.startDate.toDateString()}|${range.endDate.toDateString()}` : 'all'}</output>
      </>
    );
  }
  render(<H />);
  fireEvent.click(screen.getByRole('button', { name: /Date Range/ }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Custom Date' }));
  const dialog = screen.getByRole('dialog');
  const apply = () => within(dialog).getByRole('button', { name: 'Apply' }) as HTMLButtonElement;
  const to = within(dialog).getByRole('textbox', { name: 'To' });
  // Tabbing through: into the box and out again.
  fireEvent.focus(to);
  expect(apply().disabled).toBe(false);
  expect(within(dialog).queryByText('Now pick the end date.')).toBeNull();
  fireEvent.blur(to);
  expect(apply().disabled).toBe(false);
  expect(within(dialog).queryByText('Now pick the end date.')).toBeNull();
  // Focused, the To box makes the next calendar click the end.
  fireEvent.focus(to);
  fireEvent.click(within(dialog).getByRole('gridcell', { name: /^Monday, 26 October 2026/ }));
  expect((to as HTMLInputElement).value).toBe('26 Oct 2026');
  fireEvent.click(apply());
  expect(screen.getByTestId('out').textContent).toBe('Mon Oct 05 2026|Mon Oct 26 2026');
});
