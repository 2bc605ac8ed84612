import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import type { TallyLedgerOption } from '../lib/agentRecords';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { LedgerCombo, ledgerComboOptions } from './LedgerCombo';
import { useTallyLedgers } from './tallyLedgers';

const ledger = (name: string, group: string): TallyLedgerOption => ({ name, group, recommended: false });
const tallyHas = [
  ledger('Office Rent', 'Indirect Expenses'),
  ledger('Purchase', 'Purchase Accounts'),
  ledger('Freight In', 'Purchase Accounts'),
];

test('the default group leads; "Create in Tally" only for a name Tally lacks, told apart as Tally tells names', () => {
  const names = (o: ReturnType<typeof ledgerComboOptions>) => o.map((x) => `${x.label}${x.hint ? `/${x.hint}` : ''}`);
  expect(names(ledgerComboOptions(tallyHas, 'purchase accounts', ''))).toEqual(['Purchase', 'Freight In', 'Office Rent']);
  expect(names(ledgerComboOptions(tallyHas, undefined, '  Packing Material '))).toContain('Create in Tally/Packing Material');
  for (const same of ['purchase', ' PURCHASE ', 'Office  Rent'])
    expect(names(ledgerComboOptions(tallyHas, undefined, same)).some((n) => n.startsWith('Create'))).toBe(false);
});

let host: FakeHost;
let created: Array<Record<string, unknown> | undefined>;

function Picker() {
  const ledgers = useTallyLedgers();
  const [value, setValue] = useState<string | null>(null);
  return (
    <>
      <LedgerCombo
        aria-label="Ledger in Tally"
        options={ledgers.data ?? []}
        loading={ledgers.isPending}
        value={value}
        defaultGroup="Purchase Accounts"
        onChange={setValue}
      />
      <output data-testid="chosen">{value ?? ''}</output>
    </>
  );
}

beforeEach(() => {
  host = installFakeHost();
  created = [];
  host.on('tally_ledgers', { reply: tallyHas });
  host.on('tally_ledger_groups', { reply: ['Indirect Expenses', 'Purchase Accounts', 'Sundry Creditors'] });
  host.on('tally_create_ledger', (args) => {
    created.push(args);
    host.on('tally_ledgers', { reply: [...tallyHas, ledger(String(args!.name), String(args!.group))] });
    return null;
  });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <Picker />
    </QueryClientProvider>,
  );
});

async function typeAndCreate(name: string) {
  const trigger = screen.getByRole('combobox', { name: 'Ledger in Tally' });
  await waitFor(() => expect(trigger.textContent).toContain('Choose a ledger'));
  fireEvent.click(trigger);
  fireEvent.change(screen.getByRole('textbox', { name: 'Filter options' }), { target: { value: name } });
  fireEvent.click(screen.getByRole('option', { name: new RegExp(`^Create in Tally`) }));
  return screen.findByRole('dialog', { name: 'Create a ledger in Tally' });
}

test('a typed name Tally lacks is made in Tally under the group chosen from Tally’s own, then chosen', async () => {
  const dialog = await typeAndCreate('Packing Material');
  expect((within(dialog).getByRole('textbox', { name: 'Ledger name' }) as HTMLInputElement).value).toBe('Packing Material');
  // The default group is proposed once Tally's groups are read; another may be picked.
  const group = within(dialog).getByRole('combobox', { name: 'Under group' });
  await waitFor(() => expect(group.textContent).toContain('Purchase Accounts'));
  fireEvent.click(group);
  fireEvent.click(screen.getByRole('option', { name: 'Indirect Expenses' }));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Create in Tally' }));
  await waitFor(() => expect(screen.getByTestId('chosen').textContent).toBe('Packing Material'));
  expect(created).toEqual([{ name: 'Packing Material', group: 'Indirect Expenses' }]);
  expect(screen.queryByRole('dialog')).toBeNull();
  // Tally's list is read again, so the new ledger is there to choose.
  await waitFor(() => expect(host.callsOf('tally_ledgers').length).toBe(2));
  fireEvent.click(screen.getByRole('combobox', { name: 'Ledger in Tally' }));
  expect(screen.getByRole('option', { name: /^Packing Material/ })).toBeTruthy();
});

test('Tally refusing the ledger keeps the dialog with its words, and chooses nothing', async () => {
  host.on('tally_create_ledger', {
    reject: { type: 'invalid_input', code: 'QX-TALLY-LEDGER-CREATE', correlation_id: 'c', detail: 'Tally rejected the ledger: Duplicate' },
  });
  const dialog = await typeAndCreate('Packing Material');
  await waitFor(() => expect(within(dialog).getByRole('combobox', { name: 'Under group' }).textContent).toContain('Purchase Accounts'));
  fireEvent.click(within(dialog).getByRole('button', { name: 'Create in Tally' }));
  expect(await within(dialog).findByText('Tally rejected the ledger: Duplicate')).toBeTruthy();
  expect(screen.getByTestId('chosen').textContent).toBe('');
});
