import { expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useForm } from 'react-hook-form';
import {
  BANK_MESSAGES,
  AddBankAccountModal,
  BankAccountForm,
  readAccountType,
  toSaved,
  validateAccountNumber,
  validateIfsc,
  type BankAccountFormValues,
} from './BankAccountForm';
import {
  addEmail,
  EMAIL_DUPLICATE,
  EMAIL_INVALID,
  GST_FETCH_FAILED,
  onDateFieldChange,
  QxaiSwitch,
  QxTextField,
  RHFQxGstField,
  RHFSelectField,
} from './fields';
import { revealOffset } from './tabs';
import { appError } from '../../../testing/fakeHost';
import { IpcError } from '../../lib/ipc';

test.each([
  [validateIfsc, 'hdfc0001234', true],
  [validateIfsc, 'HDFC1001234', BANK_MESSAGES.ifsc],
  [validateIfsc, '', true],
  [validateIfsc, 'HDF0001234', BANK_MESSAGES.ifsc],
  [validateAccountNumber, '1234 5678-90', true],
  [validateAccountNumber, 'XXXX1234', BANK_MESSAGES.masked],
  [validateAccountNumber, '••••1234', BANK_MESSAGES.masked],
  [validateAccountNumber, ' - ', BANK_MESSAGES.accountNumber],
])('%o(%s) = %s', (fn, v, out) => expect((fn as (v: unknown) => unknown)(v)).toBe(out));

test.each([
  ['SB', 'Savings'],
  ['savings account', 'Savings'],
  ['CA', 'Current'],
  ['current', 'Current'],
  ['OD', 'Overdraft'],
  ['overdraft', 'Overdraft'],
  ['NRE', ''],
  [null, ''],
])('a stored account type %s reads as %s', (v, out) => expect(readAccountType(v)).toBe(out));

test('bank form: messages on leaving a field and on saving, in order; saves cleaned values; shows the refusal as given', async () => {
  const onSave = vi
    .fn<(v: BankAccountFormValues) => Promise<void>>()
    .mockRejectedValueOnce(new IpcError(appError('invalid_input', 'QX-BANK-DUP', 'A bank account with this number already exists.')))
    .mockResolvedValue();
  render(<BankAccountForm onSave={onSave} initial={{ account_type: 'SB' }} />);
  const ifsc = screen.getByLabelText('IFSC Code');
  fireEvent.change(ifsc, { target: { value: 'hdfc1001234' } });
  fireEvent.blur(ifsc);
  expect(await screen.findByText(BANK_MESSAGES.ifsc)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Add Bank' }));
  await screen.findByText(BANK_MESSAGES.bankName);
  const messages = [...document.querySelectorAll('.Mui-error.MuiFormHelperText-root')].map((e) => e.textContent);
  expect(messages).toEqual([BANK_MESSAGES.bankName, BANK_MESSAGES.accountNumber, BANK_MESSAGES.ifsc]);
  expect(onSave).not.toHaveBeenCalled();

  fireEvent.change(screen.getByLabelText('Bank Name *'), { target: { value: '  HDFC Bank ' } });
  fireEvent.change(screen.getByLabelText(/Account Number/), { target: { value: '1234 5678-90' } });
  fireEvent.change(ifsc, { target: { value: ' hdfc0001234 ' } });
  fireEvent.click(screen.getByRole('button', { name: 'Add Bank' }));
  expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'A bank account with this number already exists.');
  fireEvent.click(screen.getByRole('button', { name: 'Add Bank' }));
  await waitFor(() => expect(onSave).toHaveBeenCalledTimes(2));
  expect(onSave.mock.calls[1][0]).toMatchObject({
    bank_name: 'HDFC Bank',
    account_number: '1234567890',
    ifsc: 'HDFC0001234',
    account_type: 'Savings',
    add_to_chart_of_accounts: true,
  });
  expect(toSaved({ ...onSave.mock.calls[1][0], branch: ' X ' }).branch).toBe('X');
});

test.each([
  [[], 'a@b.co', ['a@b.co'], null],
  [['A@B.co'], 'a@b.CO', ['A@B.co'], EMAIL_DUPLICATE],
  [[], 'not-an-email', [], EMAIL_INVALID],
  [[], 'x@y.in,', ['x@y.in'], null],
  [['a@b.co'], '   ', ['a@b.co'], null],
])('addEmail(%o, %s)', (list, typed, out, error) => {
  const r = addEmail(list, typed);
  expect(r.list).toEqual(out);
  expect(r.error).toBe(error);
});

function GstForm({ lookup }: { lookup: (g: string) => Promise<unknown> }) {
  const { control } = useForm<{ gstin: string }>({ defaultValues: { gstin: '' } });
  return <RHFQxGstField control={control} name="gstin" lookup={lookup} />;
}

test('GSTIN field: upper-cases, caps at 15, Fetch only for the GSTIN shape, failed lookup message', async () => {
  const lookup = vi.fn().mockRejectedValue(new Error('portal down'));
  render(<GstForm lookup={lookup} />);
  const box = screen.getByLabelText('GSTIN') as HTMLInputElement;
  fireEvent.change(box, { target: { value: '27aapfu0939f1z' } });
  expect(box.value).toBe('27AAPFU0939F1Z');
  expect(screen.queryByRole('button', { name: 'Fetch' })).toBeNull();
  fireEvent.change(box, { target: { value: '27aapfu0939f1zvxx' } });
  expect(box.value).toBe('27AAPFU0939F1ZV');
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Fetch' })));
  expect(lookup).toHaveBeenCalledWith('27AAPFU0939F1ZV');
  expect(await screen.findByText(GST_FETCH_FAILED)).toBeTruthy();
});

test('GSTIN field: while a lookup runs, its spinner is a progress bar named for what it waits on', async () => {
  let answer: (v: unknown) => void = () => {};
  render(<GstForm lookup={() => new Promise((r) => (answer = r))} />);
  fireEvent.change(screen.getByLabelText('GSTIN'), { target: { value: '27AAPFU0939F1ZV' } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Fetch' })));
  expect(screen.getByRole('progressbar', { name: 'Fetching the GSTIN details' })).toBeTruthy();
  await act(async () => answer({}));
  expect(screen.queryByRole('progressbar')).toBeNull();
});

test('date field stores ISO or empty and skips half-typed dates; switch is a named switch', () => {
  const set = vi.fn();
  onDateFieldChange('2026-04-01', set);
  onDateFieldChange('', set);
  onDateFieldChange('20x6-04-01', set);
  expect(set.mock.calls).toEqual([[new Date('2026-04-01T00:00:00').toISOString()], ['']]);
  const change = vi.fn();
  render(<QxaiSwitch checked={false} onChange={change} label="Auto post" />);
  fireEvent.click(screen.getByRole('switch', { name: 'Auto post' }));
  expect(change).toHaveBeenCalledWith(true);
});

test.each([
  [{ left: 380, right: 460 }, { left: 0, right: 400 }, 72],
  [{ left: -30, right: 40 }, { left: 0, right: 400 }, -42],
  [{ left: 10, right: 900 }, { left: 0, right: 400 }, 10],
  [{ left: 20, right: 90 }, { left: 0, right: 400 }, 0],
])('revealOffset %#', (tab, strip, out) => expect(revealOffset(tab, strip)).toBe(out));

test('the e-mail field commits what is still typed when the form asks before submitting', async () => {
  const { RHFQxEmailChipsField } = await import('./fields');
  const got: string[][] = [];
  function F() {
    const { control, handleSubmit } = useForm<{ to: string[] }>({ defaultValues: { to: ['a@b.co'] } });
    const commit = { current: null as (() => boolean) | null };
    return (
      <form
        onSubmit={(e) => {
          if (commit.current && !commit.current()) {
            e.preventDefault();
            return;
          }
          void handleSubmit((v) => got.push(v.to))(e);
        }}
      >
        <RHFQxEmailChipsField control={control} name="to" label="To" commitRef={commit} />
        <button type="submit">Send</button>
      </form>
    );
  }
  render(<F />);
  const box = screen.getByLabelText('To');
  fireEvent.change(box, { target: { value: 'A@B.CO' } });
  fireEvent.click(screen.getByRole('button', { name: 'Send' }));
  expect(await screen.findByText(EMAIL_DUPLICATE)).toBeTruthy();
  fireEvent.change(box, { target: { value: 'c@d.in' } });
  fireEvent.click(screen.getByRole('button', { name: 'Send' }));
  await waitFor(() => expect(got).toEqual([['a@b.co', 'c@d.in']]));
});

test.each([
  [12, 'HDFC Current'],
  [null, 'Linked when you first post a line'],
])('bank ledger of an account linked to %s reads %s; a pick is saved as the ledger id', async (linked, shown) => {
  const onSave = vi.fn<(v: BankAccountFormValues) => Promise<void>>().mockResolvedValue();
  render(
    <BankAccountForm
      editing
      onSave={onSave}
      initial={{ bank_name: 'HDFC Bank', account_number: '50100123', account_id: linked }}
      ledgers={[
        { value: '12', name: 'HDFC Current' },
        { value: '15', name: 'HDFC OD' },
      ]}
    />,
  );
  const box = screen.getByRole('combobox', { name: 'Bank ledger' });
  expect(box.textContent).toBe(shown);
  fireEvent.mouseDown(box);
  fireEvent.click(screen.getByRole('option', { name: 'HDFC OD' }));
  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  await waitFor(() => expect(onSave).toHaveBeenCalled());
  expect(onSave.mock.calls[0][0].account_id).toBe(15);
});

test('the older text field adapter renders the same labelled field with its message', () => {
  const onChange = vi.fn();
  render(<QxTextField label="Branch Name" value="" onChange={onChange} error="Required" tooltip="Where the account is held" />);
  const input = screen.getByLabelText('Branch Name'); // named by the label alone, not its tooltip
  expect(input.getAttribute('placeholder')).toBe('Enter text');
  fireEvent.change(input, { target: { value: 'Fort' } });
  expect(onChange).toHaveBeenCalledWith('Fort');
  expect(screen.getByText('Required')).toBeTruthy();
  expect(screen.getByLabelText('Where the account is held')).toBeTruthy();
});

test('an option’s note shows on its menu row only, not in the chosen value', () => {
  function F() {
    const { control } = useForm({ defaultValues: { col: 'g' } });
    return (
      <RHFSelectField
        control={control}
        name="col"
        label="Column"
        options={[
          { value: 'g', name: 'GSTIN', note: 'mapped to Column B' },
          { value: 'n', name: 'Name' },
        ]}
      />
    );
  }
  render(<F />);
  const box = screen.getByRole('combobox', { name: 'Column' });
  expect(box.textContent).toBe('GSTIN');
  fireEvent.mouseDown(box);
  expect(screen.getAllByRole('option')[0].textContent).toBe('GSTINmapped to Column B');
});

test('while a save runs every field and button waits and the sheet stays open; a saved password is forgotten once', async () => {
  let finish = () => {};
  const onSave = vi.fn(() => new Promise<void>((ok) => (finish = ok)));
  const onClose = vi.fn();
  const onRemovePassword = vi.fn().mockRejectedValueOnce(new Error('no')).mockResolvedValue(undefined);
  render(
    <AddBankAccountModal
      open
      editing
      onClose={onClose}
      onSave={onSave}
      onRemovePassword={onRemovePassword}
      initial={{ bank_name: 'HDFC Bank', account_number: '50100123' }}
    />,
  );
  expect(screen.queryByText('Balances and lines come in when you import and approve a statement.')).toBeNull();
  expect(screen.queryByText('Add to Chart of Accounts')).toBeNull();
  // A refused forget keeps the notice; the next one takes it away.
  fireEvent.click(screen.getByRole('button', { name: 'Forget it' }));
  await waitFor(() => expect(onRemovePassword).toHaveBeenCalledTimes(1));
  expect(await screen.findByRole('button', { name: 'Forget it' })).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: 'Forget it' }));
  await waitFor(() => expect(screen.queryByText("A password for this account's locked statements is saved.")).toBeNull());

  fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
  const busy = await screen.findByRole('button', { name: 'Saving...' });
  expect(busy).toHaveProperty('disabled', true);
  expect(screen.getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
  expect(screen.getByLabelText('Bank Name *')).toHaveProperty('disabled', true);
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(onClose).not.toHaveBeenCalled();
  finish();
  expect(await screen.findByRole('button', { name: 'Save changes' })).toHaveProperty('disabled', false);
  fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
  expect(onClose).toHaveBeenCalledTimes(1);
});

test('the bank ledger is not asked for while adding: no list and no picker of the caller', () => {
  render(<BankAccountForm onSave={vi.fn()} />);
  expect(screen.queryByText('Bank ledger')).toBeNull();
});
