import { afterEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { QxSegmentedTabs } from './tabs';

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
