import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { installFakeHost } from '../testing/fakeHost';
import { JumpPalette, companyJumpItems, filterJumpItems, useJump } from './JumpPalette';
import { useView } from '../shared/session/views';

beforeEach(() => {
  installFakeHost();
  useJump.setState({ open: false });
  useView.setState({ view: 'bank-accounts' });
});

test('filterJumpItems keeps the items holding every word, in any order and case', () => {
  const items = companyJumpItems();
  const pick = (q: string) => filterJumpItems(items, q).map((i) => `${i.group}:${i.label}`);
  expect(pick('tally sync')).toEqual(['Tally:Sync']);
  expect(pick('  SYNC   Tally ')).toEqual(['Tally:Sync']);
  expect(pick('bank rec')).toEqual(['Go to:Bank Reconciliation']);
  expect(pick('')).toHaveLength(items.length);
  expect(pick('zzz')).toEqual([]);
});

test('the palette: Ctrl+K toggles it, keys move within the list, Enter goes there', () => {
  const qc = new QueryClient();
  render(
    <QueryClientProvider client={qc}>
      <JumpPalette />
    </QueryClientProvider>,
  );
  fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
  const dialog = screen.getByRole('dialog', { name: 'Jump to anything' });
  const box = within(dialog).getByRole('combobox');
  expect(document.activeElement).toBe(box);
  const selected = () =>
    within(dialog)
      .getAllByRole('option')
      .find((o) => o.getAttribute('aria-selected') === 'true')?.textContent;

  fireEvent.change(box, { target: { value: 'busy' } });
  expect(
    within(dialog)
      .getAllByRole('option')
      .map((o) => o.textContent),
  ).toEqual(['Go toBusy', 'BusyOverview', 'BusySync', 'BusyActivity']);
  for (let i = 0; i < 5; i++) fireEvent.keyDown(box, { key: 'ArrowDown' });
  expect(selected()).toBe('BusyActivity');
  fireEvent.keyDown(box, { key: 'ArrowUp' });
  expect(selected()).toBe('BusySync');
  // Typing puts the cursor back on the first row.
  fireEvent.change(box, { target: { value: 'tally' } });
  expect(selected()).toBe('TallyOverview');

  fireEvent.change(box, { target: { value: 'nothing here' } });
  expect(within(dialog).getByText('Nothing matches “nothing here”.')).toBeTruthy();
  fireEvent.keyDown(box, { key: 'Enter' });
  expect(useJump.getState().open).toBe(true);

  fireEvent.change(box, { target: { value: 'reconcile tally' } });
  fireEvent.keyDown(box, { key: 'Enter' });
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(useView.getState().view).toBe('reconcile');

  fireEvent.keyDown(window, { key: 'k', metaKey: true });
  expect(screen.getByRole('dialog')).toBeTruthy();
  act(() => void fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
  expect(screen.queryByRole('dialog')).toBeNull();
  // With Alt held the shortcut is not ours.
  fireEvent.keyDown(window, { key: 'k', ctrlKey: true, altKey: true });
  expect(screen.queryByRole('dialog')).toBeNull();
});

test("the practice palette lists the firm's clients even when the rail's panel never loaded them", async () => {
  const host = installFakeHost();
  host.on('firm_clients', {
    reply: [
      { id: 4, name: 'Mehta Foods' },
      { id: 9, name: null },
    ],
  });
  const opened: number[] = [];
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={qc}>
      <JumpPalette variant="firm" onOpenClient={(id) => opened.push(id)} />
    </QueryClientProvider>,
  );
  fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
  const dialog = screen.getByRole('dialog', { name: 'Jump to anything' });
  await within(dialog).findByText('Mehta Foods', {}, { timeout: 60_000 });
  expect(
    within(dialog)
      .getAllByRole('option')
      .map((o) => o.textContent),
  ).toEqual(['Go toPractice', 'Go toFirm settings', 'ClientMehta Foods', 'ClientClient 9']);
  fireEvent.click(within(dialog).getByText('Mehta Foods'));
  expect(opened).toEqual([4]);
});

test('a palette left open when the session ends is closed for the next user', async () => {
  const { resetUserState } = await import('../shared/lib/userChange');
  useJump.getState().setOpen(true);
  resetUserState();
  expect(useJump.getState().open).toBe(false);
});
