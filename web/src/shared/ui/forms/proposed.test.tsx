import { expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { useForm } from 'react-hook-form';
import { QxSelectField } from './selects';
import { RHFSelectField } from './fields';
import { isProposedOptionId, proposedNote, proposedOptionId, withProposedOption, type ProposedCellRecord } from './proposed';

const ledger: ProposedCellRecord = { kind: 'ledger', name: 'Courier Charges', accountType: 'other_expense' };
const ledgers = [
  { value: '12', name: 'Cash' },
  { value: '14', name: 'HDFC Bank' },
];

test.each([
  [ledger, undefined, 'Will be created when this upload is approved'],
  [ledger, 'journal' as const, 'New ledger · Other Expense'],
  [{ kind: 'ledger' as const, name: 'X' }, 'journal' as const, 'New ledger'],
  [{ kind: 'client' as const, name: 'Acme' }, 'journal' as const, 'New client'],
  [{ kind: 'vendor' as const, name: 'Beta' }, 'journal' as const, 'New vendor'],
  [{ kind: 'vendor' as const, name: 'Beta' }, 'upload' as const, 'Will be created when this upload is approved'],
])('note of %o in %s: %s', (r, ctx, note) => expect(proposedNote(r, ctx)).toBe(note));

test('a proposal carries an id no real record has, and leads the options once', () => {
  const id = proposedOptionId(ledger);
  for (const real of ['12', 'courier-charges', '3f2a6c1e-8d5b-4f0a-9c7e-2b1d4e6f8a90', '']) expect(isProposedOptionId(real)).toBe(false);
  expect(isProposedOptionId(id)).toBe(true);
  const opts = withProposedOption([...ledgers, { value: id, name: 'Courier Charges' }], ledger);
  expect(opts.map((o) => o.value)).toEqual([id, '12', '14']);
});

function Picker({ initial, onEdit }: { initial: string; onEdit: () => void }) {
  const [v, setV] = useState(initial);
  return (
    <QxSelectField label="Ledger" value={v} onChange={setV} options={ledgers} proposed={{ record: ledger, context: 'journal', onEdit }} />
  );
}

test.each([
  ['active', proposedOptionId(ledger), true],
  ['parked', '12', false],
])('%s proposal: NEW tag and pencil only while it is the value; always the first row of the menu', (_, initial, active) => {
  const onEdit = vi.fn();
  render(<Picker initial={initial} onEdit={onEdit} />);
  const box = screen.getByRole('combobox', { name: 'Ledger' });
  expect(box.textContent).toBe(active ? 'Courier Charges' : 'Cash');
  expect(screen.queryByText('NEW') !== null).toBe(active);
  const pencil = screen.queryByRole('button', { name: 'Edit proposed ledger' });
  expect(pencil !== null).toBe(active);
  if (pencil) {
    fireEvent.mouseDown(pencil);
    fireEvent.click(pencil);
    expect(onEdit).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('listbox')).toBeNull(); // the pencil does not open the menu
  }
  fireEvent.mouseDown(box);
  const rows = within(screen.getByRole('listbox')).getAllByRole('option');
  expect(rows.map((r) => r.textContent)).toEqual(['NEWCourier ChargesNew ledger · Other Expense', 'Cash', 'HDFC Bank']);
});

test('picking an existing record parks the proposal; picking it again makes it active', async () => {
  render(<Picker initial={proposedOptionId(ledger)} onEdit={() => {}} />);
  fireEvent.mouseDown(screen.getByRole('combobox', { name: 'Ledger' }));
  fireEvent.click(screen.getByRole('option', { name: 'HDFC Bank' }));
  await waitFor(() => expect(screen.queryByText('NEW')).toBeNull()); // once the closing menu has gone
  expect(screen.queryByRole('button', { name: 'Edit proposed ledger' })).toBeNull();
  fireEvent.mouseDown(screen.getByRole('combobox', { name: 'Ledger' }));
  fireEvent.click(screen.getAllByRole('option')[0]);
  expect(screen.getByRole('combobox', { name: 'Ledger' }).textContent).toBe('Courier Charges');
  expect(screen.getByRole('button', { name: 'Edit proposed ledger' })).toBeTruthy();
});

test('a form select bound by name holds the proposal as its value', () => {
  const party: ProposedCellRecord = { kind: 'vendor', name: 'Deccan Traders' };
  const onEdit = vi.fn();
  function F() {
    const { control } = useForm({ defaultValues: { party: proposedOptionId(party) } });
    return (
      <RHFSelectField
        control={control}
        name="party"
        label="Party"
        options={[{ value: '7', name: 'Acme' }]}
        proposed={{ record: party, onEdit }}
      />
    );
  }
  render(<F />);
  expect(screen.getByText('NEW')).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Edit proposed vendor' }));
  expect(onEdit).toHaveBeenCalled();
  fireEvent.mouseDown(screen.getByRole('combobox'));
  expect(within(screen.getByRole('listbox')).getAllByRole('option')[0].textContent).toBe(
    'NEWDeccan TradersWill be created when this upload is approved',
  );
});

test('renaming the proposal with its pencil keeps it the chosen value', () => {
  function T() {
    const [rec, setRec] = useState<ProposedCellRecord>(ledger);
    const [v, setV] = useState(proposedOptionId(ledger));
    return (
      <QxSelectField
        label="Ledger"
        value={v}
        onChange={setV}
        options={ledgers}
        proposed={{ record: rec, onEdit: () => setRec({ ...rec, name: 'Courier & Freight' }) }}
      />
    );
  }
  render(<T />);
  fireEvent.click(screen.getByRole('button', { name: 'Edit proposed ledger' }));
  expect(screen.getByRole('combobox', { name: 'Ledger' }).textContent).toBe('Courier & Freight');
  expect(screen.getByText('NEW')).toBeTruthy();
  expect(proposedOptionId({ ...ledger, key: 3 })).not.toBe(proposedOptionId({ ...ledger, key: 4 }));
});
