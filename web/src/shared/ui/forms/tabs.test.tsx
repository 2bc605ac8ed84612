import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { QxSegmentedTabs, RegularTabs } from './tabs';

afterEach(() => vi.restoreAllMocks());

test('the sliding highlight is measured from the chosen segment and animates only after its first placement', () => {
  const at: Record<string, number> = { day: 4, week: 70, month: 150 };
  vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockImplementation(function (this: HTMLElement) {
    return at[this.dataset.segment ?? ''] ?? 0;
  });
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.dataset.segment ? 60 : 0;
  });
  function T() {
    const [v, setV] = useState('week');
    return (
      <QxSegmentedTabs
        sliding
        value={v}
        onChange={setV}
        options={[
          { value: 'day', label: 'Day' },
          { value: 'week', label: 'Week', marker: <i>•</i> },
          { value: 'month', label: 'Month' },
        ]}
      />
    );
  }
  const host = document.body.appendChild(document.createElement('div'));
  const watch = new MutationObserver(() => {});
  watch.observe(host, { subtree: true, attributes: true, attributeFilter: ['style'], attributeOldValue: true });
  const { container } = render(<T />, { container: host });
  const hl = () => container.querySelector('[data-highlight]') as HTMLElement;
  // As first placed (before any later style write): at the chosen segment, with no transition.
  const first = watch.takeRecords().find((r) => r.target === hl())?.oldValue ?? hl().getAttribute('style');
  expect(first).toMatch(/left: 70px/);
  expect(first).toMatch(/transition: none/);
  expect(hl().style.left).toBe('70px');
  expect(hl().style.width).toBe('60px');
  fireEvent.click(screen.getByRole('tab', { name: 'Month' }));
  expect(hl().style.left).toBe('150px');
  expect(hl().style.transition).toMatch(/^left 180ms/);
  expect(screen.getByRole('tab', { name: '•Week' }).getAttribute('aria-selected')).toBe('false');
});

test('a tab strip at the foot of a page, revealed on mount, scrolls only itself, never the page', () => {
  const box: Record<string, { left: number; right: number }> = { strip: { left: 0, right: 300 }, Archives: { left: 280, right: 360 } };
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    const r = box[this.getAttribute('role') === 'tablist' ? 'strip' : (this.textContent ?? '')] ?? { left: 0, right: 0 };
    return { ...r, top: 900, bottom: 936, width: r.right - r.left, height: 36, x: r.left, y: 900, toJSON: () => r } as DOMRect;
  });
  const intoView = vi.fn();
  const own = Element.prototype.scrollIntoView;
  Element.prototype.scrollIntoView = intoView;
  const pageScroll = vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
  render(
    <RegularTabs
      defaultTab="archives"
      tabs={[
        { id: 'general', label: 'General' },
        { id: 'users', label: 'Users' },
        { id: 'archives', label: 'Archives' },
      ]}
    />,
  );
  expect(screen.getByRole('tab', { name: 'Archives' }).getAttribute('aria-selected')).toBe('true');
  expect(screen.getByRole('tablist').scrollLeft).toBe(72); // clipped by 60, plus 12
  expect(intoView).not.toHaveBeenCalled();
  expect(pageScroll).not.toHaveBeenCalled();
  Element.prototype.scrollIntoView = own;
});
