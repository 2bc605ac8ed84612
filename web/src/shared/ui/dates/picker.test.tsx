import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { LocalDateRangePicker, dayLabel } from './LocalDateRangePicker';
import type { DateRangeValue } from './ranges';

afterEach(() => vi.useRealTimers());

function Harness({ initialLabel = 'This Financial Year' }: { initialLabel?: string }) {
  const [range, setRange] = useState<DateRangeValue | null>(null);
  const [label, setLabel] = useState(initialLabel);
  return (
    <>
      <LocalDateRangePicker value={range} onChange={setRange} label={label} onLabelChange={setLabel} />
      <output data-testid="out">
        {range ? `${range.startDate.toDateString()}|${range.endDate.toDateString()}` : 'all'}|{label}
      </output>
    </>
  );
}

const out = () => screen.getByTestId('out').textContent;

test('mounts on this financial year; All Time stays all time', () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 15, 10));
  const { unmount } = render(<Harness />);
  expect(out()).toBe('Tue Apr 01 2025|Tue Mar 31 2026|This Financial Year');
  expect(screen.getByRole('button', { name: 'Date Range: This Financial Year' })).toBeTruthy();
  unmount();
  render(<Harness initialLabel="All Time" />);
  expect(out()).toBe('all|All Time');
});

test('custom dialog: typed range, Last N days box, quick range equal to a menu entry keeps its label', () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 4, 10, 10));
  render(<Harness />);
  fireEvent.click(screen.getByRole('button', { name: /Date Range/ }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Custom Date' }));
  const dialog = screen.getByRole('dialog');
  const from = within(dialog).getByRole('textbox', { name: 'From' });
  const to = within(dialog).getByRole('textbox', { name: 'To' });
  fireEvent.focus(from);
  fireEvent.change(from, { target: { value: 'apr-26' } });
  fireEvent.keyDown(from, { key: 'Enter' });
  fireEvent.focus(to);
  fireEvent.change(to, { target: { value: 'nonsense' } });
  fireEvent.keyDown(to, { key: 'Enter' });
  expect(to.getAttribute('aria-invalid')).toBe('true');
  fireEvent.change(to, { target: { value: 'jun' } });
  fireEvent.keyDown(to, { key: 'Enter' });
  expect((to as HTMLInputElement).value).toBe('30 Jun 2026');

  const days = within(dialog).getByRole('textbox', { name: 'Last how many days, up to today' }) as HTMLInputElement;
  fireEvent.change(days, { target: { value: '0' } });
  expect((from as HTMLInputElement).value).toBe('01 Apr 2026');
  fireEvent.change(days, { target: { value: '12345' } });
  expect(days.value).toBe('1234');
  fireEvent.change(days, { target: { value: '30' } });
  expect((from as HTMLInputElement).value).toBe('11 Apr 2026');
  expect(
    within(dialog)
      .getByRole('button', { name: /Last 30 days/ })
      .getAttribute('aria-pressed'),
  ).toBe('true');
  fireEvent.click(within(dialog).getByRole('button', { name: 'Apply' }));
  expect(out()).toBe('Sat Apr 11 2026|Sun May 10 2026|Last 30 Days');
});

test('calendar: start then end click, footer prompt, keyboard walk, spoken day names', () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 9, 15, 10));
  render(<Harness />);
  fireEvent.click(screen.getByRole('button', { name: /Date Range/ }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Custom Date' }));
  const dialog = screen.getByRole('dialog');
  fireEvent.click(within(dialog).getByRole('gridcell', { name: /^Wednesday, 1 April 2026/ }));
  expect(within(dialog).getByText('Now pick the end date.')).toBeTruthy();
  expect((within(dialog).getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(true);
  const grid = within(dialog).getByRole('grid');
  fireEvent.keyDown(grid, { key: 'ArrowDown' });
  fireEvent.keyDown(grid, { key: 'ArrowRight' });
  fireEvent.keyDown(grid, { key: 'Enter' });
  expect(within(dialog).getByRole('gridcell', { name: 'Thursday, 9 April 2026, end date' })).toBeTruthy();
  fireEvent.click(within(dialog).getByRole('button', { name: 'Apply' }));
  expect(out()).toBe('Wed Apr 01 2026|Thu Apr 09 2026|Custom Date');
  expect(dayLabel(new Date(2026, 9, 15), { today: true })).toBe('Thursday, 15 October 2026, today');
});

test('calendar keeps one tab stop on any shown month and takes the focus on opening; a typed start begins a new range', () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 9, 15, 10));
  function H() {
    const [range, setRange] = useState<DateRangeValue | null>({
      startDate: new Date(2026, 9, 5),
      endDate: new Date(2026, 9, 20, 23, 59, 59, 999),
    });
    return <LocalDateRangePicker value={range} onChange={setRange} label="Custom Date" />;
  }
  render(<H />);
  fireEvent.click(screen.getByRole('button', { name: /Date Range/ }));
  fireEvent.click(screen.getByRole('menuitem', { name: 'Custom Date' }));
  const dialog = screen.getByRole('dialog');
  const stops = () =>
    within(dialog)
      .getAllByRole('gridcell')
      .filter((c) => c.tabIndex === 0);
  expect(document.activeElement?.getAttribute('aria-label')).toBe('Monday, 5 October 2026, start date');
  for (let i = 0; i < 3; i++) fireEvent.click(within(dialog).getByRole('button', { name: 'Next month' }));
  expect(stops().map((c) => c.getAttribute('aria-label'))).toEqual(['Friday, 1 January 2027']);
  fireEvent.keyDown(within(dialog).getByRole('grid'), { key: 'ArrowRight' });
  expect(document.activeElement?.getAttribute('aria-label')).toBe('Saturday, 2 January 2027');

  const from = within(dialog).getByRole('textbox', { name: 'From' });
  const to = within(dialog).getByRole('textbox', { name: 'To' });
  fireEvent.click(within(dialog).getByRole('gridcell', { name: /^Monday, 4 January 2027/ })); // a new start, its end to come
  fireEvent.focus(from);
  fireEvent.change(from, { target: { value: '1/1/27' } });
  fireEvent.keyDown(from, { key: 'Enter' });
  expect(within(dialog).getByText('Now pick the end date.')).toBeTruthy();
  fireEvent.click(within(dialog).getByRole('gridcell', { name: /^Friday, 8 January 2027/ }));
  expect((to as HTMLInputElement).value).toBe('08 Jan 2027');
  expect((within(dialog).getByRole('button', { name: 'Apply' }) as HTMLButtonElement).disabled).toBe(false);
});
