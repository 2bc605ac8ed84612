// The keyboard every tab strip takes: the arrows step (and wrap), Home and End go to the ends,
// each selects the tab it moves to and focuses it, and only the chosen tab is in the tab order.
import { fireEvent, within } from '@testing-library/react';
import { expect } from 'vitest';

export function expectTabStripKeys(strip: HTMLElement): void {
  const tabs = () => within(strip).getAllByRole('tab');
  const n = tabs().length;
  expect(n).toBeGreaterThan(1);
  const chosen = () => tabs().findIndex((t) => t.getAttribute('aria-selected') === 'true');
  const at = (i: number, key: string) => {
    const t = tabs();
    expect(chosen(), `after ${key}`).toBe(i);
    expect(document.activeElement, `focus after ${key}`).toBe(t[i]);
    expect(
      t.map((x) => x.tabIndex),
      `tab order after ${key}`,
    ).toEqual(t.map((_, j) => (j === i ? 0 : -1)));
  };
  const press = (key: string) => fireEvent.keyDown(tabs()[chosen()], { key });
  tabs()[chosen()].focus();
  press('Home');
  at(0, 'Home');
  press('ArrowRight');
  at(1, 'ArrowRight');
  press('End');
  at(n - 1, 'End');
  press('ArrowRight');
  at(0, 'ArrowRight past the end');
  press('ArrowLeft');
  at(n - 1, 'ArrowLeft past the start');
}
