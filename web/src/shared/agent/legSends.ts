// What the Tally leg sends and takes back: a created journal entry sent with the ledgers the
// confirmation showed, and the undo of a created journal entry (its voucher out of Tally first,
// then the record reversed in the cloud's books and its draft pending again).
import type { QueryClient } from '@tanstack/react-query';
import type { DraftRow, PushOutcome } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { describeError } from '../lib/ipc';
import { reviewErrorMessage } from '../tally/reviewErrors';
import { forgetSends, normaliseName, useTallySends } from '../tally/tallyLeg';
import { notePaymentWaiting } from '../tally/paymentQueue';
import { suggestedTallyGroup } from '../tally/tallyGroups';
import { runSend } from './legCore';
import { legKey } from './recordKinds';
import { picksForPlan, type PaymentSendResult, type TallyLinePick } from './voucherMath';

export const PICKS_DIFFER = 'The entry Quorvane made does not read as the draft you confirmed, so nothing was sent to Tally.';
export const NOT_POSTED = 'This entry is not posted, so it cannot go to Tally.';

/** Sends the created journal entry: ledgers Tally lacks are made first (once per name), then the
 *  voucher, each line to the ledger the user confirmed. */
export async function sendApprovedJournal(
  qc: QueryClient,
  companyId: number,
  uploadId: number | string,
  journalEntryId: number,
  picks: TallyLinePick[],
): Promise<{ outcome: PushOutcome; notice?: string }> {
  const plan = await ipc.agentJournalPlan(companyId, journalEntryId);
  if (!plan.postable) throw new Error(plan.refusal || NOT_POSTED);
  const matched = picksForPlan(plan.lines, picks);
  if (!matched) throw new Error(PICKS_DIFFER);
  return runSend(qc, companyId, uploadId, 'journal_entry', journalEntryId, async () => {
    // In the order the confirmation showed them, so a ledger spelt two ways is made as first shown.
    const made = new Set<string>();
    for (const p of picks) {
      if (!p.createUnder) continue;
      const key = normaliseName(p.ledger);
      if (made.has(key)) continue;
      made.add(key);
      await ipc.tallyCreateLedger(p.ledger.trim(), p.createUnder);
    }
    return ipc.agentPushJournal(companyId, {
      journalEntryId,
      lines: plan.lines.map((l, i) => ({ index: l.index, side: l.side, amountPaise: l.amount_paise, ledger: matched[i].ledger.trim() })),
    });
  });
}

// ---------------------------------------------------------------------------------------------
// Payments: the voucher the cloud made, read leniently. The cloud's payment voucher carries its
// direction, date, number, mode, party, the account the money moved through, the allocations
// (each a document it settles, with its invoice payment line and whether that line is in
// Tally), the part held on account, and the bank charges.

const obj = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '');
const amount = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number(v.replace(/,/g, '')) : NaN;
  return Number.isFinite(n) ? n : 0;
};
const idOf = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && /^\d+$/.test(v.trim()) ? Number(v) : NaN;
  return Number.isInteger(n) && n > 0 ? n : null;
};
const flag = (v: unknown) => v === true || v === 'true' || v === 1;

export interface PaymentLine {
  documentId: number | null;
  documentNumber: string;
  amount: number;
  paymentLineId: number | null;
  inTally: boolean;
}

export interface PaymentVoucher {
  out: boolean;
  date: string;
  number: string | null;
  mode: string | null;
  partyName: string;
  accountId: number | null;
  /** The name the payment's account was last sent to Tally under, when the voucher says. */
  accountTallyName: string;
  accountName: string;
  allocations: PaymentLine[];
  onAccount: { amount: number; paymentLineId: number | null; inTally: boolean } | null;
  charges: Array<{ amount: number; ledger: string; accountGroup: string; accountType: string }>;
}

function lineOf(v: unknown): PaymentLine | null {
  const o = obj(v);
  if (!o) return null;
  const doc = obj(o.document);
  return {
    documentId: idOf(o.document_id ?? doc?.id),
    documentNumber: str(o.document_number ?? doc?.document_number),
    amount: amount(o.amount),
    paymentLineId: idOf(o.invoice_payment_id ?? o.payment_line_id),
    inTally: flag(o.in_tally),
  };
}

export function readPaymentVoucher(data: unknown): PaymentVoucher | null {
  const d = obj(data);
  if (!d) return null;
  const party = obj(d.party);
  const account = obj(d.account);
  const held = obj(d.on_account);
  return {
    out: str(d.direction) === 'payment_made',
    date: str(d.voucher_date),
    number: str(d.voucher_number) || null,
    mode: str(d.payment_mode) || null,
    partyName: str(d.party_name ?? party?.name),
    accountId: idOf(d.account_id ?? account?.id),
    accountTallyName: str(d.account_tally_ledger_name ?? account?.tally_ledger_name),
    accountName: str(d.account_name ?? account?.name),
    allocations: (Array.isArray(d.allocations) ? d.allocations : []).map(lineOf).filter((l): l is PaymentLine => l !== null),
    onAccount:
      held && amount(held.amount) > 0
        ? {
            amount: amount(held.amount),
            paymentLineId: idOf(held.invoice_payment_id ?? held.payment_line_id),
            inTally: flag(held.in_tally),
          }
        : null,
    charges: (Array.isArray(d.charges) ? d.charges : []).flatMap((c) => {
      const o = obj(c);
      return o
        ? [
            {
              amount: amount(o.amount),
              ledger: str(o.tally_ledger_name) || str(o.account_name),
              accountGroup: str(o.account_group),
              accountType: str(o.account_type),
            },
          ]
        : [];
    }),
  };
}

export const ON_ACCOUNT = 'The amount on account';
export const PAYMENT_COMPANY_MOVED = 'The active company changed, so nothing was posted to Tally.';
export const PAYMENT_MISSING = 'Quorvane did not return the payment it created.';

/** The bank ledger's Tally group, by the settlement account's type. */
export function settlementGroup(accountType: string): string {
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

/** The Tally group a bank charge's ledger goes under: the group offered for its account's class,
 *  else Indirect Expenses. */
const chargeGroup = (accountGroup: string, accountType: string): string =>
  suggestedTallyGroup(accountGroup, accountType) ?? 'Indirect Expenses';

async function paymentCompanyHeld(companyId: number): Promise<void> {
  if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(PAYMENT_COMPANY_MOVED);
}

/** Posts a created payment to Tally, one voucher per settled document that Tally holds, then the
 *  part held on account; a document Tally lacks waits, one that Tally refuses does not stop the
 *  rest, and a company switched mid-way stops everything. */
export async function sendApprovedPayment(companyId: number, paymentVoucherId: number): Promise<PaymentSendResult> {
  await paymentCompanyHeld(companyId);
  const v = readPaymentVoucher((await ipc.agentPaymentVoucher(companyId, paymentVoucherId)).data);
  if (!v) throw new Error(PAYMENT_MISSING);
  const result: PaymentSendResult = {
    posted: [],
    waiting: [],
    failed: [],
    onAccount: !!v.onAccount && !v.onAccount.inTally,
    out: v.out,
    notices: [],
  };
  const noted = (reply: { notice?: string } | null | undefined) => {
    if (reply?.notice && !result.notices.includes(reply.notice)) result.notices.push(reply.notice);
  };
  const lines = v.allocations.filter((l) => l.documentId !== null && l.amount > 0);
  const advance = v.onAccount && v.onAccount.paymentLineId !== null && !v.onAccount.inTally ? v.onAccount : null;
  if (!lines.length && !advance) return result;

  const docKind = v.out ? 'purchase_invoice' : 'sales_invoice';
  const states = lines.length
    ? await ipc.agentTallyStates(
        companyId,
        lines.map((l) => ({ kind: docKind, resourceId: l.documentId! })),
      )
    : [];
  const inTally = new Set(states.filter((s) => s.state === 'in_tally').map((s) => s.resource_id));
  const accounts = (await ipc.agentRefAccounts(companyId, 'settlement')).data;
  const found = accounts.find((a) => idOf(a.id) === v.accountId) ?? null;
  const bankLedger = v.accountTallyName || str(found?.tally_ledger_name) || v.accountName || str(found?.name);
  const bankGroup = settlementGroup(str(found?.account_type));
  const base = {
    kind: v.out ? ('purchase' as const) : ('sales' as const),
    date: v.date,
    paymentNumber: v.number,
    partyLedger: v.partyName,
    bankLedger,
    bankGroup,
    mode: v.mode,
  };
  const why = (e: unknown) => reviewErrorMessage(e, 'Tally did not take it.');

  for (const l of lines) {
    const number = l.documentNumber || `#${l.documentId}`;
    if (!inTally.has(l.documentId!) || l.paymentLineId === null) {
      result.waiting.push(number);
      // Posted by whichever poster next takes the document into Tally.
      if (l.paymentLineId !== null) notePaymentWaiting(companyId, v.out ? 'purchase' : 'sales', l.documentId!, paymentVoucherId);
      continue;
    }
    const charges = v.charges
      .filter((c) => c.amount > 0)
      .map((c) => ({ ledger: c.ledger, group: chargeGroup(c.accountGroup, c.accountType), amount: c.amount }));
    await paymentCompanyHeld(companyId);
    try {
      const reply = await ipc.uploadsPushPayment({
        ...base,
        paymentId: l.paymentLineId,
        amount: l.amount,
        billRef: number,
        ...(charges.length ? { charges } : {}),
      });
      noted(reply);
      result.posted.push(number);
    } catch (e) {
      if (e instanceof Error && e.message === PAYMENT_COMPANY_MOVED) throw e;
      result.failed.push({ number, reason: why(e) });
    }
  }
  if (advance) {
    await paymentCompanyHeld(companyId);
    try {
      noted(
        await ipc.uploadsPushPayment({ ...base, paymentId: advance.paymentLineId!, amount: advance.amount, billRef: '', advance: true }),
      );
      result.posted.push(ON_ACCOUNT);
    } catch (e) {
      if (e instanceof Error && e.message === PAYMENT_COMPANY_MOVED) throw e;
      result.failed.push({ number: ON_ACCOUNT, reason: why(e) });
    }
    result.onAccount = false;
  }
  return result;
}

/** Takes a payment's vouchers out of Tally, line by line; false when Tally holds none of them. */
export async function removePayment(companyId: number, paymentVoucherId: number): Promise<boolean> {
  const v = readPaymentVoucher((await ipc.agentPaymentVoucher(companyId, paymentVoucherId)).data);
  if (!v) return false;
  const lines = v.allocations.filter((l) => l.inTally && l.paymentLineId !== null);
  if (v.onAccount?.inTally && v.onAccount.paymentLineId !== null) lines.push({ ...v.onAccount, documentId: null, documentNumber: '' });
  if (!lines.length) return false;
  const kind = v.out ? 'purchase' : 'sales';
  for (const l of lines) {
    await sameCompany(companyId);
    await ipc.uploadsRemovePaymentFromTally(kind, l.paymentLineId!, v.date);
  }
  return true;
}

export const UNDOABLE = new Set(['journal_entry', 'payment']);
export const canUndo = (row: DraftRow) => !!row.created && UNDOABLE.has(row.kind);

/** The voucher could not be taken out of Tally; the cloud's books were not touched. */
export class TallyStepError extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = 'TallyStepError';
  }
}

const COMPANY_MOVED = 'The active company changed, so nothing was undone.';

async function sameCompany(companyId: number): Promise<void> {
  if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(COMPANY_MOVED);
}

/** Takes a journal entry's voucher out of Tally; false when Tally does not hold it. A voucher
 *  sent from here counts as in Tally even before the cloud's state says so: its registration
 *  may still be on its way, and reversing the books alone would leave the voucher behind. */
export async function removeJournal(companyId: number, entryId: number, sentHere = false): Promise<boolean> {
  const [state] = await ipc.agentTallyStates(companyId, [{ kind: 'journal_entry', resourceId: entryId }]);
  if (state?.state !== 'in_tally' && !sentHere) return false;
  await sameCompany(companyId);
  await ipc.agentRemoveJournalFromTally(companyId, entryId);
  return true;
}

export async function undoCreatedRecord(
  companyId: number,
  uploadId: number | string,
  row: DraftRow,
  cloudOnly: boolean,
): Promise<{ removedFromTally: boolean }> {
  if (!canUndo(row) || !row.created) throw new Error('This record cannot be undone here.');
  const key = legKey(companyId, uploadId, row.kind, row.created.id);
  const forget = () => forgetSends((k) => k === key);
  if (cloudOnly) {
    await ipc.agentDraftUndo(companyId, row.draft_id, true);
    forget();
    return { removedFromTally: false };
  }
  let removed: boolean;
  try {
    removed =
      row.kind === 'payment'
        ? await removePayment(companyId, row.created.id)
        : await removeJournal(companyId, row.created.id, useTallySends.getState().sends[key] === 'sent');
  } catch (e) {
    const d = describeError(e);
    throw new TallyStepError(d.message || 'Tally could not be reached.');
  }
  if (removed) forget();
  await ipc.agentDraftUndo(companyId, row.draft_id, false);
  forget();
  return { removedFromTally: removed };
}

export const UNDO_WORDS = {
  undo: 'Undo',
  undoTitle: (noun: string, title: string) => `Undo ${noun.toLowerCase()} ${title}`.trimEnd() + '?',
  undoManyTitle: (n: number) => `Undo ${n} entries?`,
  undoAll: (n: number) => `Undo all ${n}`,
  undoBody:
    'It is reversed in Quorvane: the reversal is dated today and the number is not used again. If its voucher is in Tally, that is deleted from Tally first.',
  undoAfter: 'The draft comes back, so you can change it and approve it again.',
  undoYes: 'Yes, undo',
  undoKeep: 'Keep it',
  undone: (noun: string) => `${noun} undone. Its draft is open again.`,
  undoneBoth: (noun: string) => `${noun} undone, and its voucher removed from Tally. Its draft is open again.`,
  undoneMany: (n: number) => `${n} ${n === 1 ? 'entry' : 'entries'} undone. ${n === 1 ? 'Its draft is' : 'Their drafts are'} open again.`,
  undoStoppedAt: (done: number, total: number) => `${done} of ${total} undone before this.`,
  tallyStepFailed: 'Its voucher could not be removed from Tally.',
  undoHereOnly: 'Undo in Quorvane only',
  undoHereOnlyWarning:
    'You can undo in Quorvane only. The voucher stays in Tally: delete it there yourself later, when Tally is open on this company, or the two books will disagree.',
  undoneHereOnly: (n: number) =>
    `${n === 1 ? 'Undone' : `${n} undone`} in Quorvane only. Remove ${n === 1 ? 'its voucher' : 'the vouchers'} in Tally later.`,
  anotherRun: 'Another Tally run is in progress. Wait for it to finish, then try again.',
  tryAgain: 'Try again',
  fallback: 'It could not be undone. Try again.',
};
