import { expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { FirmPracticePanel, FirmSettingsPanel } from './firmPanels';

const noop = () => {};
test('practice panel lists at most five clients and words its empty states by right', () => {
  const clients = Array.from({ length: 7 }, (_, i) => ({ id: i, name: `Client ${i}` }));
  const { unmount } = render(<FirmPracticePanel clients={clients} canAdd onOpenClient={noop} onShowAll={noop} />);
  expect(within(screen.getByRole('navigation', { name: 'Clients' })).getAllByRole('listitem')).toHaveLength(5);
  expect(screen.getByRole('button', { name: 'All clients' })).toBeTruthy();
  unmount();
  const a = render(<FirmPracticePanel clients={[]} canAdd onOpenClient={noop} onShowAll={noop} />);
  expect(screen.getByText('Add your first client above to get started.')).toBeTruthy();
  a.unmount();
  render(<FirmPracticePanel clients={[]} canAdd={false} onOpenClient={noop} onShowAll={noop} />);
  expect(screen.getByText('Ask your firm admin to add you to a company.')).toBeTruthy();
});

test('settings panel lists its four pages in order', () => {
  render(<FirmSettingsPanel page="users" onPage={noop} />);
  const items = within(screen.getByRole('navigation', { name: 'Firm settings' })).getAllByRole('button');
  expect(items.map((b) => b.textContent)).toEqual(['General', 'Users', 'Activity Logs', 'Archives']);
  expect(items[1].getAttribute('aria-current')).toBe('page');
});
