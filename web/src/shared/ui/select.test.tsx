import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { Select, typeAheadIndex, type SelectOption } from './select';
import { Dialog } from './overlays';
import { VaspDateInput } from './calendar';

const opts: SelectOption[] = [
  { value: 'a', label: 'Apple' },
  { value: 's1', label: 'Sales', hint: 'income' },
  { value: 's2', label: 'Stock', disabled: false },
  { value: 's3', label: 'Stationery', hint: 'office' },
  { value: 'x', label: 'Xerox', disabled: true },
];

afterEach(() => vi.useRealTimers());

test.each([
  ['s', -1, 1],
  ['ss', 1, 2],
  ['sss', 2, 3],
  ['ssss', 3, 1],
  ['st', 1, 2],
  ['sta', -1, 3],
  ['x', 0, -1],
  ['q', 0, -1],
])('typeAheadIndex(%s from %i) = %i', (typed, from, out) => expect(typeAheadIndex(opts, typed, from)).toBe(out));

function Picker({ searchable }: { searchable?: boolean }) {
  const [v, setV] = useState<string | number>('');
  const [open, setOpen] = useState(true);
  return (
    <Dialog open={open} onClose={() => setOpen(false)} title="Edit">
      <Select aria-label="Account" options={opts} value={v} onChange={setV} searchable={searchable} />
      <span data-testid="value">{String(v)}</span>
    </Dialog>
  );
}

test('a Select in a Dialog: Escape closes only the list; keys and type-ahead pick', () => {
  vi.useFakeTimers();
  render(<Picker />);
  const trigger = screen.getByRole('combobox', { name: 'Account' });
  expect(trigger.textContent).toContain('Select…');
  fireEvent.keyDown(trigger, { key: 's' });
  fireEvent.keyDown(trigger, { key: 's' });
  vi.advanceTimersByTime(100);
  expect(screen.getByRole('listbox')).toBeTruthy();
  const highlighted = () => screen.getAllByRole('option').find((o) => o.className.includes('bg-canvas-muted'))?.textContent;
  expect(highlighted()).toContain('Stock');
  fireEvent.keyDown(trigger, { key: 'ArrowDown' });
  expect(highlighted()).toContain('Stationery');
  fireEvent.keyDown(trigger, { key: 'ArrowDown' }); // skips the disabled Xerox, wraps
  expect(highlighted()).toContain('Apple');
  fireEvent.keyDown(trigger, { key: 'Escape' });
  expect(screen.queryByRole('listbox')).toBeNull();
  expect(screen.getByRole('dialog', { name: 'Edit' })).toBeTruthy();
  fireEvent.keyDown(trigger, { key: 'Enter' });
  fireEvent.keyDown(trigger, { key: 'End' });
  fireEvent.keyDown(trigger, { key: 'Enter' });
  expect(screen.getByTestId('value').textContent).toBe('s3');
  expect(document.activeElement).toBe(trigger);
  fireEvent.keyDown(trigger, { key: 'Escape' });
  expect(screen.queryByRole('dialog')).toBeNull();
});

test('a searchable Select filters on label and hint and says "No matches"', () => {
  const onQuery = vi.fn();
  render(<Select aria-label="Account" options={opts} value="" onChange={() => {}} searchable onQueryChange={onQuery} />);
  fireEvent.click(screen.getByRole('combobox'));
  const box = screen.getByRole('textbox', { name: 'Filter options' });
  expect(document.activeElement).toBe(box);
  fireEvent.change(box, { target: { value: ' OFF ' } });
  expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Stationeryoffice']);
  fireEvent.change(box, { target: { value: 'zzz' } });
  expect(screen.getByText('No matches')).toBeTruthy();
  expect(onQuery.mock.calls.map((c) => c[0])).toEqual(['', ' OFF ', 'zzz']);
});

test('VaspDateInput: commits on blur and Enter, refuses dates outside min, clears only with allowEmpty', () => {
  function D({ allowEmpty }: { allowEmpty?: boolean }) {
    const [v, setV] = useState('2026-04-10');
    return (
      <>
        <VaspDateInput label="From" value={v} onChange={setV} min="2026-04-01" allowEmpty={allowEmpty} />
        <span data-testid="v">{v}</span>
      </>
    );
  }
  const { unmount } = render(<D />);
  const box = screen.getByRole('textbox', { name: 'From' }) as HTMLInputElement;
  expect(box.value).toBe('10 Apr 2026');
  fireEvent.focus(box);
  fireEvent.change(box, { target: { value: '31 mar 2026' } });
  fireEvent.blur(box);
  expect(screen.getByTestId('v').textContent).toBe('2026-04-10');
  expect(box.value).toBe('10 Apr 2026');
  fireEvent.focus(box);
  fireEvent.change(box, { target: { value: 'may 2026' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  fireEvent.blur(box);
  expect(screen.getByTestId('v').textContent).toBe('2026-05-01');
  fireEvent.focus(box);
  fireEvent.change(box, { target: { value: '' } });
  fireEvent.blur(box);
  expect(screen.getByTestId('v').textContent).toBe('2026-05-01');
  unmount();
  render(<D allowEmpty />);
  const b2 = screen.getByRole('textbox', { name: 'From' });
  fireEvent.focus(b2);
  fireEvent.change(b2, { target: { value: '  ' } });
  fireEvent.blur(b2);
  expect(screen.getByTestId('v').textContent).toBe('');
});

// jsdom lays nothing out: the window, the trigger and the list's content height are stubbed.
function stubWindow(width: number, height: number) {
  const w = vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(width);
  const h = vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(height);
  return () => {
    w.mockRestore();
    h.mockRestore();
  };
}
const rectAt = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

test.each([
  // [trigger rect, window, content height] -> where the list goes
  ['room below: opens down', rectAt(20, 100, 200, 36), [1000, 800], 500, { top: 140, maxHeight: 320, minWidth: 200, maxWidth: 420 }],
  ['under 180 below, more above: opens up', rectAt(20, 700, 200, 36), [1000, 800], 500, { top: 376, maxHeight: 320 }],
  ['under 180 below but less above: stays down', rectAt(20, 60, 200, 36), [1000, 200], 500, { top: 100, maxHeight: 120 }],
  [
    'narrow trigger near the right edge: kept 8 px inside',
    rectAt(900, 100, 60, 36),
    [1000, 800],
    50,
    { left: 872, minWidth: 120, maxWidth: 120 },
  ],
  ['room to the right under 420: grows only to the edge', rectAt(700, 100, 150, 36), [1000, 800], 50, { left: 700, maxWidth: 292 }],
] as const)('Select list placement: %s', (_name, trigger, [ww, wh], content, want) => {
  const restore = stubWindow(ww, wh);
  const sh = vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(content);
  try {
    render(<Select aria-label="Ledger" options={opts} value="" onChange={() => {}} />);
    const box = screen.getByRole('combobox', { name: 'Ledger' });
    box.getBoundingClientRect = () => trigger;
    fireEvent.click(box);
    const list = screen.getByRole('listbox').parentElement!;
    const px = (v: string) => Number(v.replace('px', ''));
    const got = {
      left: px(list.style.left),
      top: px(list.style.top),
      maxHeight: px(list.style.maxHeight),
      minWidth: px(list.style.minWidth),
      maxWidth: px(list.style.maxWidth),
    };
    expect(got).toMatchObject(want);
  } finally {
    sh.mockRestore();
    restore();
  }
});

test.each([
  // [the field's rect, window] -> where the calendar goes (256 px wide, 300 px tall)
  ['room below: right-aligned under the field', rectAt(300, 100, 232, 36), [1000, 800], { left: 276, top: 140 }],
  ['under 300 below, more above: opens up', rectAt(300, 600, 232, 36), [1000, 800], { left: 276, top: 296 }],
  ['opening up never above 8', rectAt(300, 250, 232, 36), [1000, 400], { top: 8 }],
  ['under 300 below but less above: stays down', rectAt(300, 40, 232, 36), [1000, 300], { top: 80 }],
  ['field near the left edge: kept 8 px inside', rectAt(0, 100, 200, 36), [1000, 800], { left: 8 }],
] as const)('calendar popup placement: %s', (_name, field, [ww, wh], want) => {
  const restore = stubWindow(ww, wh);
  try {
    render(<VaspDateInput label="From" value="2026-04-10" onChange={() => {}} />);
    const open = screen.getByRole('button', { name: 'Open calendar' });
    open.parentElement!.getBoundingClientRect = () => field;
    fireEvent.click(open);
    const pop = screen.getByRole('dialog', { name: 'Calendar' });
    const px = (v: string) => Number(v.replace('px', ''));
    expect({ left: px(pop.style.left), top: px(pop.style.top) }).toMatchObject(want);
    expect(pop.style.visibility).toBe('visible');
  } finally {
    restore();
  }
});
