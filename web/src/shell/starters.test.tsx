import { expect, test } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { ChecklistStarter, ModuleStarter } from '../shared/ui/starters';
import { useView } from '../shared/session/views';
import { installFakeHost } from '../testing/fakeHost';

test('a card whose path the desktop has no page for is disabled; a desktop page opens its view; outside pages say so once', () => {
  const host = installFakeHost().on('plugin:shell|open', { reply: null });
  render(
    <ModuleStarter
      scene="bank-reconciliation"
      headline="Reconcile your bank"
      primary={{ label: 'Upload a statement', href: 'https://example.test/help' }}
      options={[
        { key: 'po', title: 'Create a purchase order', description: 'From the web app', link: { to: '/purchase-orders/new' } },
        { key: 'acc', title: 'Add a bank account', description: 'Start here', link: { to: '/bank-accounts' } },
        { key: 'doc', title: 'Read the guide', description: 'Help centre', link: { href: '/help/bank' } },
      ]}
    />,
  );
  expect(screen.getByText('Other ways to get started')).toBeTruthy();
  expect(screen.getByRole('button', { name: 'Create a purchase order' }).hasAttribute('disabled')).toBe(true);
  fireEvent.click(screen.getByRole('button', { name: 'Add a bank account' }));
  expect(useView.getState().view).toBe('bank-accounts');
  expect(screen.getAllByText('Opens in a new tab')).toHaveLength(1);
  fireEvent.click(screen.getByRole('button', { name: 'Read the guide' }));
  expect(host.callsOf('plugin:shell|open')[0].args).toEqual({ path: 'https://app.quorvane.com/help/bank' });
});

test('a checklist with done, done, current, locked reads 2 of 4 done and pulses only the third marker', () => {
  const { container } = render(
    <ChecklistStarter
      scene="gst"
      headline="File GST returns"
      steps={[
        { key: 'a', title: 'Add GSTIN', state: 'done', meta: 'From profile' },
        { key: 'b', title: 'Record invoices', state: 'done' },
        { key: 'c', title: 'Review returns', state: 'current', action: { label: 'Review', onClick: () => {} } },
        { key: 'd', title: 'File', state: 'locked', meta: 'After step 3' },
      ]}
    />,
  );
  expect(screen.getByText('2 of 4 done')).toBeTruthy();
  const pulsing = [...container.querySelectorAll('[data-pulse]')].map((m) => m.closest('li')?.getAttribute('data-state'));
  expect(pulsing).toEqual(['current']);
  const steps = screen.getByRole('list', { name: 'Setup steps' });
  // Each step arrives 380 ms after the hero plus 110 ms per position.
  expect([...steps.querySelectorAll('li')].map((li) => li.getAttribute('data-delay'))).toEqual(['380', '490', '600', '710']);
});

test('with reduced motion no scene moves and no marker pulses', () => {
  const mm = window.matchMedia;
  window.matchMedia = ((q: string) => ({
    matches: q.includes('reduce'),
    media: q,
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
  const { container } = render(
    <ChecklistStarter scene="practice" headline="Set up" steps={[{ key: 'a', title: 'One', state: 'current' }]} />,
  );
  expect(container.querySelector('[data-scene="practice"]')?.hasAttribute('data-still')).toBe(true);
  expect(container.querySelector('[data-pulse]')).toBeNull();
  expect(container.querySelector('li[data-delay]')).toBeNull();
  window.matchMedia = mm;
});
