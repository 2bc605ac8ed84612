// A created payment carried on to Tally: one Receipt or Payment voucher per settled document that
// Tally already holds, against that document's number, and one advance for what is held on
// account. Each voucher is posted by its own command, the active company checked before each.
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import type { PaymentPushInput } from '../../shared/lib/uploadsRecords';
import type { PaymentSendResult } from './voucherMath';

export const PAYMENT_COMPANY_MOVED = 'The active company changed, so nothing was posted to Tally.';
export const NO_PAYMENT = 'Quorvane did not return the payment it created.';
export const ON_ACCOUNT_LABEL = 'The amount on account';
const NOT_TAKEN = 'Tally did not take it.';
const NO_PAYMENT_LINE = 'Quorvane did not return its payment line.';

type Obj = Record<string, unknown>;
const num = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const idOf = (v: unknown): number | null => {
  const n = num(v);
  return Number.isInteger(n) && n > 0 ? n : null;
};

/** The Tally group a payment's bank ledger goes under, by its account's type. */
export function settlementGroup(accountType: string | null | undefined): string {
  switch (accountType) {
    case 'cash':
      return 'Cash-in-Hand';
    case 'credit_card':
      return 'Bank OD A/c';
    case 'other_current_liability':
      return 'Current Liabilities';
    case 'other_current_asset':
    case 'payment_clearing':
      return 'Current Assets';
    default:
      return 'Bank Accounts';
  }
}

/** The Tally group offered for a bank charge's ledger, by its account's class. */
export function chargeGroup(accountGroup: unknown, accountType: unknown): string {
  const type = text(accountType);
  if (type === 'bank') return 'Bank Accounts';
  if (type === 'cash') return 'Cash-in-Hand';
  switch (text(accountGroup)) {
    case 'income':
      return 'Indirect Incomes';
    case 'asset':
      return 'Current Assets';
    case 'liability':
      return 'Current Liabilities';
    default:
      return 'Indirect Expenses';
  }
}

interface Allocation {
  documentId: number;
  number: string;
  amount: number;
  paymentLineId: number | null;
  charges: Array<{ ledger: string; group: string; amount: number }>;
}

function allocationsOf(v: Obj): Allocation[] {
  const rows = Array.isArray(v.allocations) ? (v.allocations as Obj[]) : [];
  const out: Allocation[] = [];
  for (const a of rows) {
    const documentId = idOf(a?.document_id);
    const amount = num(a?.amount);
    if (documentId == null || !(amount > 0)) continue;
    const legs = Array.isArray(a.charges) ? (a.charges as Obj[]) : [];
    out.push({
      documentId,
      number: text(a.document_number) || `#${documentId}`,
      amount,
      paymentLineId: idOf(a.invoice_payment_id),
      charges: legs
        .filter((c) => num(c?.amount) > 0)
        .map((c) => ({
          ledger: text(c.tally_ledger_name) || text(c.account_name),
          group: chargeGroup(c.account_group, c.account_type),
          amount: num(c.amount),
        })),
    });
  }
  return out;
}

const sameCompany = async (companyId: number) => {
  if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(PAYMENT_COMPANY_MOVED);
};
const reasonOf = (e: unknown) => describeError(e).message || (e instanceof Error ? e.message : '') || NOT_TAKEN;

/** Sends a created payment voucher to Tally, document by document, then its advance. */
export async function sendApprovedPayment(companyId: number, voucherId: number): Promise<PaymentSendResult> {
  await sameCompany(companyId);
  const v = (await ipc.agentPaymentVoucher(companyId, voucherId)).data as Obj | null;
  if (!v) throw new Error(NO_PAYMENT);
  const out = v.direction === 'payment_made';
  const lines = allocationsOf(v);
  const held = (v.on_account && typeof v.on_account === 'object' ? v.on_account : {}) as Obj;
  const heldAmount = num(held.amount);
  const heldLine = idOf(held.invoice_payment_id);
  const heldOut = heldAmount > 0 && held.in_tally !== true;
  const result: PaymentSendResult = { posted: [], waiting: [], failed: [], onAccount: heldOut, out };
  const advanceDue = heldOut && heldLine != null;
  if (lines.length === 0 && !advanceDue) return result;

  const states = lines.length
    ? await ipc.agentTallyStates(
        companyId,
        lines.map((l) => ({ kind: out ? 'purchase_invoice' : 'sales_invoice', resourceId: l.documentId })),
      )
    : [];
  const inTally = new Set(states.filter((s) => s.state === 'in_tally').map((s) => s.resource_id));
  const accounts = ((await ipc.agentRefAccounts(companyId, 'settlement')).data ?? []) as Obj[];
  const account = accounts.find((a) => idOf(a.id) != null && idOf(a.id) === idOf(v.account_id));
  const bankLedger = text(v.account_tally_ledger_name) || text(v.account_name) || text(account?.name);
  const base: Omit<PaymentPushInput, 'paymentId' | 'amount'> = {
    kind: out ? 'purchase' : 'sales',
    date: text(v.date),
    paymentNumber: text(v.number) || null,
    partyLedger: text(v.party_name),
    bankLedger,
    bankGroup: settlementGroup(text(account?.account_type) || null),
    mode: text(v.payment_mode) || null,
  };
  const push = async (input: PaymentPushInput, label: string) => {
    await sameCompany(companyId);
    try {
      await ipc.uploadsPushPayment(input);
      result.posted.push(label);
    } catch (e) {
      const reason = reasonOf(e);
      if (reason === PAYMENT_COMPANY_MOVED) throw e;
      result.failed.push({ number: label, reason });
    }
  };
  for (const l of lines) {
    if (!inTally.has(l.documentId)) {
      result.waiting.push(l.number);
      continue;
    }
    if (l.paymentLineId == null) {
      result.failed.push({ number: l.number, reason: NO_PAYMENT_LINE });
      continue;
    }
    await push(
      { ...base, paymentId: l.paymentLineId, amount: l.amount, billRef: l.number, ...(l.charges.length ? { charges: l.charges } : {}) },
      l.number,
    );
  }
  if (advanceDue) {
    await push({ ...base, paymentId: heldLine, amount: heldAmount, billRef: '', advance: true }, ON_ACCOUNT_LABEL);
    // Said once: a failure names Tally's reason in failed.
    result.onAccount = false;
  }
  return result;
}

const UNDO_COMPANY_MOVED = 'The active company changed, so nothing was undone.';

/** Takes a payment's vouchers out of Tally: each settled document's that Tally holds, and the
 *  advance's; true when any was removed. The active company is checked before each removal. */
export async function removePayment(companyId: number, voucherId: number): Promise<boolean> {
  const v = (await ipc.agentPaymentVoucher(companyId, voucherId)).data as Obj | null;
  if (!v) return false;
  const kind = v.direction === 'payment_made' ? 'purchase' : 'sales';
  const date = text(v.date);
  const held = (v.on_account && typeof v.on_account === 'object' ? v.on_account : {}) as Obj;
  const lineIds = [
    ...(Array.isArray(v.allocations) ? (v.allocations as Obj[]) : [])
      .filter((a) => a?.in_tally === true)
      .map((a) => idOf(a.invoice_payment_id)),
    held.in_tally === true ? idOf(held.invoice_payment_id) : null,
  ].filter((id): id is number => id != null);
  let removed = false;
  for (const id of lineIds) {
    if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(UNDO_COMPANY_MOVED);
    if (await ipc.uploadsRemovePaymentFromTally(kind, id, date)) removed = true;
  }
  return removed;
}
