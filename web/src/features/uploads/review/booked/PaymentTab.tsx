// The review's Payment tab: a payment (a receipt, on a sale) recorded against the booked bill or
// invoice, through one of the company's bank and cash accounts. It offers what is still due (the
// total less the payments recorded and the notes applied) and takes no more than that.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import { Button } from '../../../../shared/ui/controls';
import { EmptyState, InlineAlert } from '../../../../shared/ui/feedback';
import { Field, INPUT, invalidProps } from '../../../../shared/ui/forms/accountFields';
import { Select } from '../../../../shared/ui/select';
import { formatMoney } from '../../../../shared/lib/money';
import { obj, text } from '../reviewDocument';
import type { DocKind } from '../../../../shared/tally/postingPipeline';
import type { PaymentPushInput } from '../../../../shared/lib/uploadsRecords';
import { noteReviewPayment, postReviewPayments, reviewPaymentsWaitingOn, useReviewPaymentQueue } from '../paymentQueue';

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

const paise = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v.replace(/,/g, '')) : NaN;
  return Number.isFinite(n) ? Math.round(n * 100) : null;
};
const rupees = (p: number) => (p / 100).toFixed(2);

/** What the booked document still has due, in paise: its total less every payment recorded on
 *  it (the tax withheld among them) and the credit or debit notes applied to it; none when its
 *  total is not known. */
export function balanceDue(reply: unknown): number | null {
  const inv = obj(obj(reply).data ?? reply);
  const total = paise(inv.total_amount) ?? paise(inv.invoice_amount);
  if (total == null) return null;
  const taken = (list: unknown) => (Array.isArray(list) ? list : []).reduce<number>((sum, p) => sum + (paise(obj(p).amount) ?? 0), 0);
  return Math.max(0, total - taken(inv.invoice_payments) - taken(inv.applied_credits) - taken(inv.applied_debits));
}

/** The party's name as the booked document carries it: the client of a sale, else the vendor. */
const partyOf = (inv: Record<string, unknown>, sale: boolean) => {
  const p = obj(sale ? inv.client : inv.vendor);
  return text(sale ? inv.client_name : inv.vendor_name) || text(p.name) || text(p.client_name);
};

/** The mode a payment through the account goes by unless the user says otherwise. */
const modeOf = (account: SettlementAccount | undefined) => (account?.type === 'cash' ? 'cash' : 'bank_transfer');

export function PaymentTab({
  companyId,
  kind,
  recordId,
  inTally,
}: {
  companyId: number;
  kind: DocKind;
  recordId: string;
  /** Whether the document's own voucher is in Tally: its payment then goes there too. */
  inTally: boolean;
}) {
  const qc = useQueryClient();
  const accounts = useQuery({
    queryKey: ['uploads', companyId, 'settlement-accounts'],
    queryFn: async () => settlementAccounts(await ipc.uploadsSettlementAccounts()),
    retry: false,
  });
  // The booked document as the review reads it, with the payments recorded on it.
  const invoice = useQuery({
    queryKey: ['uploads', companyId, 'review-record', kind, recordId],
    queryFn: () => ipc.uploadsInvoice(kind, recordId),
    retry: false,
  });
  const loaded = invoice.data !== undefined;
  const due = loaded ? balanceDue(invoice.data) : null;
  const [account, setAccount] = useState<number | null>(null);
  // What the user typed or chose; until then the amount is what is due and the mode the account's.
  const [typed, setTyped] = useState<string | null>(null);
  const [pickedMode, setPickedMode] = useState<string | null>(null);
  const [date, setDate] = useState(today());
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [recorded, setRecorded] = useState<string | null>(null);
  const sale = kind === 'sales';
  const amount = typed ?? (due != null && due > 0 ? rupees(due) : '');
  const n = Number(amount.replace(/,/g, ''));
  const dueWords = due == null ? '' : formatMoney(rupees(due));
  const amountProblem = !amount.trim()
    ? null
    : !(Number.isFinite(n) && n > 0)
      ? 'Enter an amount above nought.'
      : due != null && Math.round(n * 100) > due
        ? `That is more than the ${dueWords} still due.`
        : null;
  const dateProblem = !/^\d{4}-\d{2}-\d{2}$/.test(date.trim()) ? 'Enter the date as YYYY-MM-DD.' : null;
  const chosen = account ?? accounts.data?.[0]?.id ?? null;
  const mode = pickedMode ?? modeOf(accounts.data?.find((a) => a.id === chosen));
  const settled = due === 0;
  useReviewPaymentQueue((q) => q.version);
  const waiting = kind === 'purchase' || kind === 'sales' ? reviewPaymentsWaitingOn(companyId, kind, recordId) : [];
  const [sending, setSending] = useState(false);
  const [sendProblem, setSendProblem] = useState<string | null>(null);

  // Payments recorded here before the document reached Tally that have not followed it yet (Tally
  // refused them, or the document went there from elsewhere).
  const sendWaiting = async () => {
    if (kind !== 'purchase' && kind !== 'sales') return;
    setSending(true);
    setSendProblem(null);
    try {
      const r = await postReviewPayments(companyId, kind, recordId);
      if (r.refusal) setSendProblem(`Tally did not take it: ${r.refusal.message}`);
      else if (r.posted)
        toast.success(
          [r.posted === 1 ? 'The payment is posted to Tally.' : `${r.posted} payments are posted to Tally.`, ...r.notices].join(' '),
        );
    } finally {
      setSending(false);
    }
  };

  const record = async () => {
    // Nothing above what is due goes, however the form is sent.
    if (chosen == null || !loaded || settled || !amount.trim() || amountProblem || dateProblem) return;
    setBusy(true);
    setProblem(null);
    try {
      const reply = obj(
        await ipc.uploadsRecordPayment(kind, recordId, { account_id: chosen, amount: n, payment_date: date.trim(), payment_mode: mode }),
      );
      const made = obj(reply.data ?? reply);
      if (!Number.isFinite(Number(made.id)) || made.id == null) throw new Error('The cloud did not say which payment it recorded.');
      const number = text(made.payment_number);
      let words = `${sale ? 'Receipt' : 'Payment'} ${number || 'recorded'}${number ? ' recorded' : ''}.`;
      if (kind === 'purchase' || kind === 'sales') {
        const inv = obj(obj(invoice.data).data ?? invoice.data);
        // The payment voucher against the document: Tally takes it once it holds the document.
        const push: PaymentPushInput = {
          kind,
          paymentId: Number(made.id),
          date: date.trim(),
          amount: n,
          paymentNumber: number || null,
          partyLedger: partyOf(inv, sale),
          bankLedger: accounts.data?.find((a) => a.id === chosen)?.name ?? '',
          billRef: text(inv.bill_number) || text(inv.invoice_number),
          mode,
        };
        if (inTally) {
          try {
            await ipc.uploadsPushPayment(push);
            words = `${words.slice(0, -1)} and posted to Tally.`;
          } catch (e) {
            words = `${words} Tally did not take it: ${describeError(e).message}`;
          }
        } else {
          try {
            noteReviewPayment(companyId, recordId, push);
            words = `${words} It goes to Tally after the ${sale ? 'invoice' : 'bill'}.`;
          } catch (e) {
            words = `${words} It could not be kept on this computer to follow the ${sale ? 'invoice' : 'bill'} to Tally: ${
              describeError(e).message
            }`;
          }
        }
      }
      setRecorded(words);
      toast.success(words);
      // The next payment starts from what is then still due.
      setTyped(null);
      await qc.invalidateQueries({ queryKey: ['uploads', companyId] });
    } catch (e) {
      setProblem(e instanceof Error && !('code' in e) ? e.message : describeError(e).message);
    } finally {
      setBusy(false);
    }
  };

  if (accounts.isError)
    return <EmptyState title="The bank and cash accounts could not be read" help={describeError(accounts.error).message} compact />;
  if (invoice.isError && !loaded)
    return <EmptyState title="What is still due could not be read" help={describeError(invoice.error).message} compact />;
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
      <p className="text-body-sm text-ink-muted sm:col-span-2" data-testid="payment-due">
        {!loaded
          ? 'Reading what is still due…'
          : due == null
            ? ''
            : settled
              ? sale
                ? 'Received in full: nothing is due on this invoice.'
                : 'Paid in full: nothing is due on this bill.'
              : `Still due: ${dueWords}.`}
      </p>
      <Field id="payment-amount" label="Amount" error={amountProblem}>
        <input
          id="payment-amount"
          className={INPUT}
          inputMode="decimal"
          value={amount}
          onChange={(e) => setTyped(e.target.value)}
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
        <Select aria-label="Mode" options={PAYMENT_MODES} value={mode} onChange={(v) => setPickedMode(String(v))} />
      </div>
      <div className="flex items-center gap-3 sm:col-span-2">
        <Button
          type="submit"
          variant="primary"
          loading={busy}
          disabled={busy || chosen == null || !loaded || settled || !amount.trim() || !!amountProblem || !!dateProblem}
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
      {inTally && waiting.length > 0 && (
        <div className="flex flex-wrap items-center gap-3 sm:col-span-2" data-testid="payments-waiting">
          <span className="text-body-sm text-ink">
            {waiting.length === 1
              ? `${waiting[0].paymentNumber || 'A payment'} recorded here is not in Tally yet.`
              : `${waiting.length} payments recorded here are not in Tally yet.`}
          </span>
          <Button type="button" variant="secondary" loading={sending} disabled={sending} onClick={() => void sendWaiting()}>
            Send to Tally
          </Button>
          {sendProblem && <InlineAlert message={sendProblem} />}
        </div>
      )}
    </form>
  );
}
