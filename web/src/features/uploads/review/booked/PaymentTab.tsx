// The review's Payment tab: a payment (a receipt, on a sale) recorded against the booked bill or
// invoice, through one of the company's bank and cash accounts.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { EmptyState, InlineAlert } from '../../../../shared/ui/feedback';
import { Field, INPUT, invalidProps } from '../../../../shared/ui/forms/accountFields';
import { Select } from '../../../../shared/ui/select';
import { obj, text } from '../reviewDocument';
import type { DocKind } from '../../../../shared/tally/postingPipeline';

export interface SettlementAccount {
  id: number;
  name: string;
  type: string;
}

export function settlementAccounts(reply: unknown): SettlementAccount[] {
  const list = obj(reply).data;
  return (Array.isArray(list) ? list : [])
    .map((a) => ({ id: Number(obj(a).id), name: text(obj(a).name), type: text(obj(a).account_type) }))
    .filter((a) => Number.isInteger(a.id) && a.name !== '');
}

export const PAYMENT_MODES = [
  { value: 'bank_transfer', label: 'Bank transfer' },
  { value: 'upi', label: 'UPI' },
  { value: 'cheque', label: 'Cheque' },
  { value: 'cash', label: 'Cash' },
];

const today = () => new Date().toISOString().slice(0, 10);

export function PaymentTab({
  companyId,
  kind,
  recordId,
  total,
}: {
  companyId: number;
  kind: DocKind;
  recordId: string;
  /** The document's total, offered as the amount. */
  total: string;
}) {
  const qc = useQueryClient();
  const accounts = useQuery({
    queryKey: ['uploads', companyId, 'settlement-accounts'],
    queryFn: async () => settlementAccounts(await ipc.uploadsSettlementAccounts()),
    retry: false,
  });
  const [account, setAccount] = useState<number | null>(null);
  const [amount, setAmount] = useState(total);
  const [date, setDate] = useState(today());
  const [mode, setMode] = useState('bank_transfer');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [recorded, setRecorded] = useState<string | null>(null);
  const sale = kind === 'sales';
  const n = Number(amount.replace(/,/g, ''));
  const amountProblem = amount.trim() && !(Number.isFinite(n) && n > 0) ? 'Enter an amount above nought.' : null;
  const dateProblem = !/^\d{4}-\d{2}-\d{2}$/.test(date.trim()) ? 'Enter the date as YYYY-MM-DD.' : null;
  const chosen = account ?? accounts.data?.[0]?.id ?? null;

  const record = async () => {
    if (chosen == null) return;
    setBusy(true);
    setProblem(null);
    try {
      const reply = obj(
        await ipc.uploadsRecordPayment(kind, recordId, { account_id: chosen, amount: n, payment_date: date.trim(), payment_mode: mode }),
      );
      const made = obj(reply.data ?? reply);
      if (!Number.isFinite(Number(made.id)) || made.id == null) throw new Error('The cloud did not say which payment it recorded.');
      const number = text(made.payment_number);
      const words = `${sale ? 'Receipt' : 'Payment'} ${number || 'recorded'}${number ? ' recorded' : ''}.`;
      setRecorded(words);
      toast.success(words);
      void qc.invalidateQueries({ queryKey: ['uploads', companyId] });
    } catch (e) {
      setProblem(e instanceof Error && !('code' in e) ? e.message : describeError(e).message);
    } finally {
      setBusy(false);
    }
  };

  if (accounts.isError)
    return <EmptyState title="The bank and cash accounts could not be read" help={describeError(accounts.error).message} compact />;
  return (
    <form
      aria-label={sale ? 'Record a receipt' : 'Record a payment'}
      className="grid max-w-2xl grid-cols-1 gap-3 sm:grid-cols-2"
      onSubmit={(e) => {
        e.preventDefault();
        void record();
      }}
    >
      <div className="flex flex-col gap-1">
        <span className="text-body-sm font-semibold text-ink">{sale ? 'Received into' : 'Paid from'}</span>
        <Select
          aria-label={sale ? 'Received into' : 'Paid from'}
          options={(accounts.data ?? []).map((a) => ({ value: a.id, label: a.name, hint: a.type || undefined }))}
          value={chosen}
          placeholder={accounts.isPending ? 'Loading…' : 'No bank or cash account'}
          onChange={(v) => setAccount(Number(v))}
        />
      </div>
      <Field id="payment-amount" label="Amount" error={amountProblem}>
        <input
          id="payment-amount"
          className={INPUT}
          inputMode="decimal"
          value={amount}
          onChange={(e) => setAmount(e.target.value)}
          {...invalidProps('payment-amount', amountProblem)}
        />
      </Field>
      <Field id="payment-date" label="Date" error={dateProblem}>
        <input
          id="payment-date"
          className={INPUT}
          value={date}
          onChange={(e) => setDate(e.target.value)}
          {...invalidProps('payment-date', dateProblem)}
        />
      </Field>
      <div className="flex flex-col gap-1">
        <span className="text-body-sm font-semibold text-ink">Mode</span>
        <Select aria-label="Mode" options={PAYMENT_MODES} value={mode} onChange={(v) => setMode(String(v))} />
      </div>
      <div className="flex items-center gap-3 sm:col-span-2">
        <Button
          type="submit"
          variant="primary"
          loading={busy}
          disabled={busy || chosen == null || !amount.trim() || !!amountProblem || !!dateProblem}
        >
          {sale ? 'Record receipt' : 'Record payment'}
        </Button>
        {recorded && (
          <span role="status" className="text-body-sm text-ink-muted">
            {recorded}
          </span>
        )}
      </div>
      {problem && (
        <div className="sm:col-span-2">
          <InlineAlert message={problem} />
        </div>
      )}
    </form>
  );
}
