import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { Dialog, Menu, MenuItem, placeMenu } from './overlays';
import { nextIndex, SearchField, Tabs } from './navigation';
import { ProgressBar, splitForMiddle } from './feedback';
import { openOverlayCount } from './overlayStack';

function Root({ children }: { children: React.ReactNode }) {
  return <div id="root">{children}</div>;
}

afterEach(() => {
  vi.useRealTimers();
  document.body.style.overflow = '';
});

function TwoDialogs() {
  const [a, setA] = useState(false);
  const [b, setB] = useState(false);
  return (
    <>
      <button onClick={() => setA(true)}>open A</button>
      <Dialog open={a} onClose={() => setA(false)} title="A">
        <button onClick={() => setB(true)}>open B</button>
      </Dialog>
      <Dialog open={b} onClose={() => setB(false)} title="B">
        body B
      </Dialog>
    </>
  );
}

describe('overlay stacking', () => {
  test('two stacked modals: inert layers, scroll lock, Escape one at a time, focus back to each opener', () => {
    render(<TwoDialogs />, { wrapper: Root });
    document.body.style.overflow = 'auto';
    const root = document.getElementById('root')!;
    const openA = screen.getByText('open A');
    openA.focus();
    fireEvent.click(openA);
    const dialogA = screen.getByRole('dialog', { name: 'A' });
    expect(root.hasAttribute('inert')).toBe(true);
    expect(document.body.style.overflow).toBe('hidden');
    expect(document.activeElement).toBe(dialogA);

    const openB = screen.getByText('open B');
    openB.focus();
    fireEvent.click(openB);
    const layerA = dialogA.closest<HTMLElement>('[data-overlay-layer]')!;
    const layerB = screen.getByRole('dialog', { name: 'B' }).closest<HTMLElement>('[data-overlay-layer]')!;
    expect(layerA.hasAttribute('inert')).toBe(true);
    expect(layerB.hasAttribute('inert')).toBe(false);
    expect(Number(layerB.style.zIndex)).toBeGreaterThan(Number(layerA.style.zIndex));
    expect(Number(layerA.style.zIndex)).toBe(1300);

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'B' })).toBeNull();
    expect(layerA.hasAttribute('inert')).toBe(false);
    expect(document.body.style.overflow).toBe('hidden');
    expect(document.activeElement).toBe(openB);

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(openOverlayCount()).toBe(0);
    expect(root.hasAttribute('inert')).toBe(false);
    expect(document.body.style.overflow).toBe('auto');
    expect(document.activeElement).toBe(openA);
  });

  test('a busy dialog ignores Escape and its close button is disabled', () => {
    const onClose = vi.fn();
    render(
      <Dialog open onClose={onClose} title="Saving" busy>
        x
      </Dialog>,
      { wrapper: Root },
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect((screen.getByRole('button', { name: 'Close' }) as HTMLButtonElement).disabled).toBe(true);
  });

  test('a menu inside a dialog: Escape closes only the menu; keys walk the items', () => {
    function MenuInDialog() {
      const [menu, setMenu] = useState(false);
      const [dialog, setDialog] = useState(true);
      const anchor = useRef<HTMLButtonElement>(null);
      return (
        <Dialog open={dialog} onClose={() => setDialog(false)} title="Outer">
          <button ref={anchor} onClick={() => setMenu(true)}>
            more
          </button>
          <Menu open={menu} onClose={() => setMenu(false)} anchor={anchor}>
            <MenuItem>One</MenuItem>
            <MenuItem disabled>Two</MenuItem>
            <MenuItem>Three</MenuItem>
          </Menu>
        </Dialog>
      );
    }
    render(<MenuInDialog />, { wrapper: Root });
    fireEvent.click(screen.getByText('more'));
    expect(document.activeElement?.textContent).toBe('One');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('Three');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toBe('One');
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(document.activeElement?.textContent).toBe('Three');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

test.each([
  // tall content, little room above: still downward, at least 120 px
  [
    { top: 100, bottom: 130, left: 10, right: 110 },
    { width: 200, height: 400 },
    { width: 1000, height: 250 },
    'start',
    { upward: false, top: 134, maxHeight: 120, left: 10 },
  ],
  [
    { top: 600, bottom: 630, left: 10, right: 110 },
    { width: 200, height: 400 },
    { width: 1000, height: 800 },
    'start',
    { upward: true, top: 196, maxHeight: 588 },
  ],
  [{ top: 10, bottom: 40, left: 900, right: 990 }, { width: 200, height: 100 }, { width: 1000, height: 800 }, 'end', { left: 790 }],
  [{ top: 10, bottom: 40, left: 950, right: 990 }, { width: 200, height: 100 }, { width: 1000, height: 800 }, 'start', { left: 792 }],
] as const)('placeMenu %#', (anchor, menu, win, align, want) => {
  expect(placeMenu(anchor, menu, win, align)).toMatchObject(want);
});

test.each([
  ['ArrowRight', 0, [true, false, true], 2],
  ['ArrowRight', 2, [true, false, true], 0],
  ['ArrowLeft', 0, [true, true, false], 1],
  ['ArrowUp', 1, [true, true, true], 0],
  ['Home', 2, [false, true, true], 1],
  ['End', 0, [true, true, false], 1],
  ['Enter', 0, [true, true], null],
  ['ArrowRight', 0, [false, false], null],
])('nextIndex(%s, %i, %o) = %o', (key, i, enabled, out) => expect(nextIndex(key, i, enabled)).toBe(out));

test('Tabs: only the selected tab is a tab stop; arrows select and skip disabled tabs', () => {
  function T() {
    const [v, setV] = useState('a');
    return (
      <Tabs
        value={v}
        onChange={setV}
        items={[
          { id: 'a', label: 'A' },
          { id: 'b', label: 'B', disabled: true },
          { id: 'c', label: 'C', count: 4 },
        ]}
      />
    );
  }
  render(<T />);
  const tabs = screen.getAllByRole('tab');
  expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1, -1]);
  tabs[0].focus();
  fireEvent.keyDown(tabs[0], { key: 'ArrowRight' });
  expect(tabs[2].getAttribute('aria-selected')).toBe('true');
  expect(document.activeElement).toBe(tabs[2]);
  expect(screen.getAllByRole('tab').map((t) => t.tabIndex)).toEqual([-1, -1, 0]);
});

test('SearchField: debounce not on mount, Escape clears then blurs, clear button refocuses', () => {
  vi.useFakeTimers();
  const onSearch = vi.fn();
  function S() {
    const [v, setV] = useState('');
    return <SearchField aria-label="Search invoices" value={v} onValueChange={setV} onSearch={onSearch} shortcut="/" />;
  }
  render(<S />);
  act(() => vi.advanceTimersByTime(1000));
  expect(onSearch).not.toHaveBeenCalled();
  const box = screen.getByRole('searchbox', { name: 'Search invoices' }) as HTMLInputElement;
  box.focus();
  fireEvent.change(box, { target: { value: 'ac' } });
  fireEvent.change(box, { target: { value: 'acm' } });
  act(() => vi.advanceTimersByTime(249));
  expect(onSearch).not.toHaveBeenCalled();
  act(() => vi.advanceTimersByTime(1));
  expect(onSearch).toHaveBeenCalledWith('acm');
  fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
  expect(box.value).toBe('');
  expect(document.activeElement).toBe(box);
  fireEvent.change(box, { target: { value: 'x' } });
  fireEvent.keyDown(box, { key: 'Escape' });
  expect(box.value).toBe('');
  expect(document.activeElement).toBe(box);
  fireEvent.keyDown(box, { key: 'Escape' });
  expect(document.activeElement).not.toBe(box);
});

test('ProgressBar: a zero part leaves the bar but stays in the legend', () => {
  const { container } = render(
    <ProgressBar
      label="Records"
      parts={[
        { id: 'ok', label: 'Sent', value: 20, tone: 'success' },
        { id: 'skip', label: 'Skipped', value: 0, tone: 'neutral' },
        { id: 'bad', label: 'Failed', value: 5, tone: 'danger' },
      ]}
    />,
  );
  const segs = [...container.querySelectorAll<HTMLElement>('[data-part]')].map((s) => s.style.width);
  expect(segs).toEqual(['80%', '20%']);
  expect(screen.getAllByRole('listitem')).toHaveLength(3);
  expect(screen.getByRole('img').getAttribute('aria-label')).toBe('Records: Sent 20, Skipped 0, Failed 5');
});

test.each([
  ['invoice_2026_final_version.pdf', 8, '_version.pdf'],
  ['ab', 8, 'b'],
  ['a', 8, ''],
])('splitForMiddle(%s) keeps the tail %s', (text, keep, tail) => {
  const s = splitForMiddle(text, keep);
  expect(s.tail).toBe(tail);
  expect(s.head + s.tail).toBe(text);
});

test('Tabs: a tab the keyboard reaches is scrolled into its own strip, never the page', () => {
  function T() {
    const [v, setV] = useState('a');
    return (
      <Tabs
        label="Views"
        value={v}
        onChange={setV}
        items={[
          { id: 'a', label: 'A' },
          { id: 'b', label: 'B' },
          { id: 'c', label: 'C' },
        ]}
      />
    );
  }
  render(<T />);
  const strip = screen.getByRole('tablist', { name: 'Views' });
  const tabs = screen.getAllByRole('tab');
  // The strip shows 0-100 px; the last tab sits at 150-220, clipped by 120 px.
  strip.getBoundingClientRect = () => ({ left: 0, right: 100 }) as DOMRect;
  tabs.forEach((t, i) => (t.getBoundingClientRect = () => ({ left: i * 75, right: i * 75 + 70 }) as DOMRect));
  const focus = vi.spyOn(HTMLElement.prototype, 'focus');
  try {
    fireEvent.keyDown(tabs[0], { key: 'End' });
    expect(tabs[2].getAttribute('aria-selected')).toBe('true');
    expect(strip.scrollLeft).toBe(132);
    expect(focus).toHaveBeenLastCalledWith({ preventScroll: true });
  } finally {
    focus.mockRestore();
  }
});

test.each([
  // [anchor top, window height] -> the 400 px tall menu's place
  ['taller than the room below, less room above: down, at least 120 high', 100, 250, { top: 134, maxHeight: 120 }],
  ['taller than the room below, more room above: up within the room above', 600, 800, { top: 196, maxHeight: 588 }],
] as const)('a Menu placed against the window: %s', (_name, anchorTop, winHeight, want) => {
  const wh = vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(winHeight);
  const sh = vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(400);
  const ow = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(200);
  try {
    function M() {
      const anchor = useRef<HTMLButtonElement>(null);
      return (
        <>
          <button ref={anchor}>Actions</button>
          <Menu open onClose={() => {}} anchor={anchor}>
            <MenuItem>Rename</MenuItem>
          </Menu>
        </>
      );
    }
    const btn = HTMLButtonElement.prototype.getBoundingClientRect;
    HTMLButtonElement.prototype.getBoundingClientRect = function () {
      return this.textContent === 'Actions'
        ? ({ left: 10, right: 110, top: anchorTop, bottom: anchorTop + 30, width: 100, height: 30 } as DOMRect)
        : btn.call(this);
    };
    try {
      render(<M />);
    } finally {
      HTMLButtonElement.prototype.getBoundingClientRect = btn;
    }
    const menu = screen.getByRole('menu');
    expect({ top: parseFloat(menu.style.top), maxHeight: parseFloat(menu.style.maxHeight) }).toMatchObject(want);
    expect(menu.style.visibility).toBe('visible');
  } finally {
    wh.mockRestore();
    sh.mockRestore();
    ow.mockRestore();
  }
});
