import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { DisplaySizeControl, densityFor } from './displaySize';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

const scale = (multiplier: number) => ({
  autoFactor: 1,
  multiplier,
  effectiveZoom: multiplier,
  monitorLogicalWidth: 1920,
  monitorLogicalHeight: 1080,
  scaleFactor: 1,
});

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

test('a stored multiplier reads as the nearest choice within 0.005, else Normal', () => {
  const cases: Array<[number, string]> = [
    [0.9, 'Compact'],
    [0.904, 'Compact'],
    [1.0, 'Normal'],
    [1.1, 'Large'],
    [1.096, 'Large'],
    [1.05, 'Normal'],
    [2, 'Normal'],
  ];
  for (const [m, label] of cases) expect(densityFor(m).label, String(m)).toBe(label);
});

test('the display size opens its menu, sends the choice to the program and shows it once taken', async () => {
  host.on('screen_scale_get', { reply: scale(0.9) });
  host.on('screen_scale_set', { reject: 'no monitor information available' }, { reply: scale(1.1) });
  render(<DisplaySizeControl />);
  const button = await screen.findByRole('button', { name: 'Display: Compact' });
  expect(button.getAttribute('title')).toBe('Change the size of everything in the app');
  expect(button.getAttribute('aria-haspopup')).toBe('menu');
  expect(button.getAttribute('aria-expanded')).toBe('false');

  fireEvent.click(button);
  const menu = await screen.findByRole('menu', { name: 'Display size' });
  expect(button.getAttribute('aria-expanded')).toBe('true');
  const items = screen.getAllByRole('menuitemradio');
  expect(items.map((i) => i.textContent?.replace('✓', ''))).toEqual(['Compact', 'Normal', 'Large']);
  expect(items.map((i) => i.getAttribute('aria-checked'))).toEqual(['true', 'false', 'false']);
  expect(menu).toBeTruthy();

  // A refused change leaves the size as it was; the menu closes on the pick either way.
  fireEvent.click(screen.getByRole('menuitemradio', { name: /Large/ }));
  await waitFor(() => expect(host.callsOf('screen_scale_set')).toHaveLength(1));
  expect(host.callsOf('screen_scale_set')[0].args).toEqual({ multiplier: 1.1 });
  await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  expect(screen.getByRole('button', { name: 'Display: Compact' })).toBeTruthy();

  fireEvent.click(screen.getByRole('button', { name: 'Display: Compact' }));
  fireEvent.click(await screen.findByRole('menuitemradio', { name: /Large/ }));
  expect(await screen.findByRole('button', { name: 'Display: Large' })).toBeTruthy();
  expect(host.callsOf('screen_scale_set')).toHaveLength(2);
});
