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
  onCancel,
  editing = false,
  ledgers = [],
  renderLedger,
  onRemovePassword,
  onSavingChange,
}: {
  initial?: Partial<Omit<BankAccountFormValues, 'account_type'>> & { account_type?: string | null };
  onSave: (v: BankAccountFormValues) => Promise<void>;
  onCancel?: () => void;
  /** An existing account: its ledger is picked here; a new one's is made by the save. */
  editing?: boolean;
  ledgers?: Array<{ value: string; name: string }>;
  /** The caller's own ledger field in place of the plain list (a searchable picker). */
  renderLedger?: (value: number | null, onChange: (id: number | null) => void) => ReactNode;
  /** Given only while a statement password is saved for the account; the caller tells the outcome
   *  (its toast) and rejects on failure, which keeps the notice. */
  onRemovePassword?: () => Promise<void>;
  onSavingChange?: (saving: boolean) => void;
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
  const [saving, setSaving] = useState(false);
  const [forgetting, setForgetting] = useState(false);
  const [passwordGone, setPasswordGone] = useState(false);
  const submit = handleSubmit(async (v) => {
    setServerError(null);
    setSaving(true);
    onSavingChange?.(true);
    try {
      await onSave(toSaved(v));
    } catch (e) {
      setServerError(describeError(e).message);
    } finally {
      setSaving(false);
      onSavingChange?.(false);
    }
  });
  const forget = async () => {
    if (!onRemovePassword) return;
    setForgetting(true);
    try {
      await onRemovePassword();
      setPasswordGone(true);
    } catch {
      // The caller said why; the notice stays.
    } finally {
      setForgetting(false);
    }
  };
  const ledgerField = renderLedger ? (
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
        disabled={saving}
      />
    )
  );
  return (
    <Box component="form" noValidate onSubmit={submit} sx={{ display: 'flex', flexDirection: 'column', gap: 2 }}>
      <Box component="fieldset" disabled={saving} sx={{ border: 0, p: 0, m: 0, display: 'flex', flexDirection: 'column', gap: 2 }}>
        <RHFQxTextField
          control={control}
          name="bank_name"
          label="Bank Name *"
          placeholder="e.g. HDFC Bank"
          rules={{ validate: validateBankName }}
          disabled={saving}
        />
        <RHFQxTextField
          control={control}
          name="account_number"
          label="Account Number *"
          placeholder="The full number"
          tooltip="The full number is kept so statements attach to the right account. It is shown masked (••1234)."
          rules={{ validate: validateAccountNumber }}
          disabled={saving}
        />
        <RHFQxTextField control={control} name="account_name" label="Nickname" placeholder="e.g. Operating current" disabled={saving} />
        <Box sx={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 2 }}>
          <RHFQxTextField
            control={control}
            name="ifsc"
            label="IFSC Code"
            placeholder="HDFC0001234"
            transform={(v) => v.toUpperCase()}
            rules={{ validate: validateIfsc }}
            disabled={saving}
          />
          <RHFSelectField
            control={control}
            name="account_type"
            label="Account Type"
            placeholder="Select"
            options={[
              { value: 'Current', name: 'Current' },
              { value: 'Savings', name: 'Savings' },
              { value: 'Overdraft', name: 'Overdraft' },
            ]}
            disabled={saving}
          />
        </Box>
        <RHFQxTextField control={control} name="branch" label="Branch Name" placeholder="e.g. Koramangala" disabled={saving} />
        {editing && ledgerField}
        <Controller
          control={control}
          name="is_primary"
          render={({ field }) => (
            <Box>
              <FormControlLabel
                control={<Checkbox checked={!!field.value} disabled={saving} onChange={(e) => field.onChange(e.target.checked)} />}
                label="Primary account"
              />
              <Box sx={{ fontSize: 12, color: '#6b7280', ml: 4 }}>
                Printed on invoices and quotes. Replaces the current primary account.
              </Box>
            </Box>
          )}
        />
        {!editing && (
          <Controller
            control={control}
            name="add_to_chart_of_accounts"
            render={({ field }) => (
              <FormControlLabel
                control={<Checkbox checked={!!field.value} disabled={saving} onChange={(e) => field.onChange(e.target.checked)} />}
                label="Add to Chart of Accounts"
              />
            )}
          />
        )}
        {editing && onRemovePassword && !passwordGone && (
          <Box role="status" sx={{ display: 'flex', alignItems: 'center', gap: 1, fontSize: 13 }}>
            <span>A password for this account&apos;s locked statements is saved.</span>
            <Button size="small" disabled={saving || forgetting} onClick={() => void forget()}>
              {forgetting ? 'Forgetting...' : 'Forget it'}
            </Button>
          </Box>
        )}
      </Box>
      {serverError && (
        <Box role="alert" sx={{ color: '#df2f4a', fontSize: 13 }}>
          {serverError}
        </Box>
      )}
      <Box sx={{ display: 'flex', justifyContent: 'flex-end', gap: 1 }}>
        {onCancel && (
          <Button variant="outlined" disabled={saving} onClick={onCancel}>
            Cancel
          </Button>
        )}
        <Button type="submit" variant="contained" color="secondary" disabled={saving}>
          {editing ? (saving ? 'Saving...' : 'Save changes') : saving ? 'Adding...' : 'Add Bank'}
        </Button>
      </Box>
    </Box>
  );
}

export function AddBankAccountModal({
  open,
  onClose,
  editing,
  ...form
}: Omit<Parameters<typeof BankAccountForm>[0], 'onCancel' | 'onSavingChange'> & { open: boolean; onClose: () => void; editing?: boolean }) {
  // Neither the sheet nor its close button closes while a save runs.
  const [saving, setSaving] = useState(false);
  const close = () => {
    if (!saving) onClose();
  };
  return (
    <Drawer anchor="right" open={open} onClose={close}>
      <Box sx={{ width: 440, p: 3 }} role="dialog" aria-label={editing ? 'Edit Bank Account' : 'Add Bank Account'}>
        <Box sx={{ display: 'flex', alignItems: 'center', justifyContent: 'space-between' }}>
          <Box component="h2" sx={{ mt: 0, fontSize: 18, color: '#19275F' }}>
            {editing ? 'Edit Bank Account' : 'Add Bank Account'}
          </Box>
          <Button size="small" aria-label="Close" disabled={saving} onClick={close}>
            ✕
          </Button>
        </Box>
        {!editing && (
          <Box component="p" sx={{ mt: 0, fontSize: 13, color: '#6b7280' }}>
            Balances and lines come in when you import and approve a statement.
          </Box>
        )}
        <BankAccountForm {...form} editing={editing} onCancel={close} onSavingChange={setSaving} />
      </Box>
    </Drawer>
  );
}
