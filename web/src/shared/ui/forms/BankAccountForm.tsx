import { Controller, useForm } from 'react-hook-form';
import { Box, Button, Checkbox, Drawer, FormControlLabel } from '@mui/material';
import { RHFQxTextField, RHFSelectField } from './fields';
import { describeError } from '../../lib/ipc';
import { useState, type ReactNode } from 'react';

export interface BankAccountFormValues {
  bank_name: string;
  account_number: string;
  account_name: string;
  branch: string;
  ifsc: string;
  account_type: 'Current' | 'Savings' | 'Overdraft' | '';
  is_primary: boolean;
  account_id: number | null;
  add_to_chart_of_accounts: boolean;
}

export const BANK_MESSAGES = {
  bankName: 'Enter the bank name.',
  accountNumber: 'Enter the full account number.',
  masked: 'Enter the full account number, not a masked one.',
  ifsc: 'Enter a valid IFSC, e.g. HDFC0001234.',
  passwordRemoved: 'Saved statement password removed.',
  passwordRemoveFailed: 'Could not remove the saved password.',
} as const;

export const cleanAccountNumber = (v: string) => v.replace(/[\s-]/g, '');

export function validateBankName(v: unknown): string | true {
  return String(v ?? '').trim() === '' ? BANK_MESSAGES.bankName : true;
}
export function validateAccountNumber(v: unknown): string | true {
  const n = cleanAccountNumber(String(v ?? ''));
  if (n === '') return BANK_MESSAGES.accountNumber;
  if (/[xX*•]/.test(n)) return BANK_MESSAGES.masked;
  return true;
}
export function validateIfsc(v: unknown): string | true {
  const t = String(v ?? '')
    .trim()
    .toUpperCase();
  if (t === '') return true;
  return /^[A-Z]{4}0[A-Z0-9]{6}$/.test(t) ? true : BANK_MESSAGES.ifsc;
}

/** A stored account type read leniently. */
export function readAccountType(v?: string | null): BankAccountFormValues['account_type'] {
  const t = (v ?? '').trim().toLowerCase();
  if (t.startsWith('sav') || t === 'sb') return 'Savings';
  if (t.startsWith('cur') || t === 'ca') return 'Current';
  if (t.startsWith('over') || t === 'od') return 'Overdraft';
  return '';
}

export function toSaved(v: BankAccountFormValues): BankAccountFormValues {
  return {
    ...v,
    bank_name: v.bank_name.trim(),
    account_number: cleanAccountNumber(v.account_number),
    account_name: v.account_name.trim(),
    branch: v.branch.trim(),
    ifsc: v.ifsc.trim().toUpperCase(),
  };
}

export function BankAccountForm({
  initial,
  onSave,
  ledgers = [],
  renderLedger,
  onRemovePassword,
}: {
  initial?: Partial<Omit<BankAccountFormValues, 'account_type'>> & { account_type?: string | null };
  onSave: (v: BankAccountFormValues) => Promise<void>;
  ledgers?: Array<{ value: string; name: string }>;
  /** The caller's own ledger field in place of the plain list (a searchable picker). */
  renderLedger?: (value: number | null, onChange: (id: number | null) => void) => ReactNode;
  onRemovePassword?: () => Promise<void>;
}) {
  const { control, handleSubmit } = useForm<BankAccountFormValues>({
    mode: 'onTouched',
    defaultValues: {
      bank_name: '',
      account_number: '',
      account_name: '',
      branch: '',
      ifsc: '',
      is_primary: false,
      account_id: null,
      add_to_chart_of_accounts: true,
      ...initial,
      account_type: readAccountType(initial?.account_type),
    },
  });
  const [serverError, setServerError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const submit = handleSubmit(async (v) => {
    setServerError(null);
    try {
      await onSave(toSaved(v));
    } catch (e) {
      setServerError(describeError(e).message);
    }
  });
  return (
    <Box component="form" noValidate onSubmit={submit} sx={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
      <RHFQxTextField
        control={control}
        name="bank_name"
        label="Bank Name *"
        placeholder="e.g. HDFC Bank"
        rules={{ validate: validateBankName }}
      />
      <RHFQxTextField
        control={control}
        name="account_number"
        label="Account Number *"
        placeholder="The full number"
        tooltip="The full number is kept so statements attach to the right account. It is shown masked (••1234)."
        rules={{ validate: validateAccountNumber }}
      />
      <RHFQxTextField control={control} name="account_name" label="Nickname" placeholder="e.g. Operating current" />
      <RHFQxTextField control={control} name="branch" label="Branch Name" />
      <RHFQxTextField control={control} name="ifsc" label="IFSC Code" rules={{ validate: validateIfsc }} />
      <RHFSelectField
        control={control}
        name="account_type"
        label="Account Type"
        options={[
          { value: 'Current', name: 'Current' },
          { value: 'Savings', name: 'Savings' },
          { value: 'Overdraft', name: 'Overdraft' },
        ]}
      />
      {renderLedger ? (
        <Controller
          control={control}
          name="account_id"
          render={({ field }) => <>{renderLedger(field.value ?? null, (id) => field.onChange(id))}</>}
        />
      ) : (
        ledgers.length > 0 && (
          <RHFSelectField
            control={control}
            name="account_id"
            label="Bank ledger"
            options={ledgers}
            numeric
            placeholder="Linked when you first post a line"
          />
        )
      )}
      {serverError && (
        <Box role="alert" sx={{ color: '#df2f4a', fontSize: 13 }}>
          {serverError}
        </Box>
      )}
      {note && (
        <Box role="status" sx={{ fontSize: 13 }}>
          {note}
        </Box>
      )}
      {onRemovePassword && (
        <Button
          size="small"
          onClick={() =>
            onRemovePassword().then(
              () => setNote(BANK_MESSAGES.passwordRemoved),
              () => setNote(BANK_MESSAGES.passwordRemoveFailed),
            )
          }
        >
          Remove saved statement password
        </Button>
      )}
      {(['is_primary', 'add_to_chart_of_accounts'] as const).map((n) => (
        <Controller
          key={n}
          control={control}
          name={n}
          render={({ field }) => (
            <FormControlLabel
              control={<Checkbox checked={!!field.value} onChange={(e) => field.onChange(e.target.checked)} />}
              label={n === 'is_primary' ? 'Primary account' : 'Add to Chart of Accounts'}
            />
          )}
        />
      ))}
      <Button type="submit" variant="contained" color="secondary">
        Save
      </Button>
    </Box>
  );
}

export function AddBankAccountModal({
  open,
  onClose,
  editing,
  ...form
}: Parameters<typeof BankAccountForm>[0] & { open: boolean; onClose: () => void; editing?: boolean }) {
  return (
    <Drawer anchor="right" open={open} onClose={onClose}>
      <Box sx={{ width: 440, p: 3 }} role="dialog" aria-label={editing ? 'Edit Bank Account' : 'Add Bank Account'}>
        <Box component="h2" sx={{ mt: 0, fontSize: 18, color: '#19275F' }}>
          {editing ? 'Edit Bank Account' : 'Add Bank Account'}
        </Box>
        <BankAccountForm {...form} />
      </Box>
    </Drawer>
  );
}
