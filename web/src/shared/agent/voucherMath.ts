// Money of the journal and payment drafts in whole paise (0.1 + 0.2 is 0.3 here), the payment's
// split of invoices it settles, how a confirmed journal's picks meet the created entry's lines,
// and the sentence about what of a payment is not in Tally yet.
import type { JournalPlanLine } from '../lib/agentRecords';
import { normaliseName } from '../tally/tallyLeg';
import type { PaymentSendResult } from '../tally/paymentQueue';

/** A value (number or text, commas ignored) in whole paise; blank or not a number is null. */
export function paiseOf(v: unknown): number | null {
  if (v === null || v === undefined) return null;
  const t = String(v).replace(/,/g, '').trim();
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? Math.round(n * 100) : null;
}

type Line = Record<string, unknown>;

export function journalTotals(lines: Line[]): { debit: number; credit: number; difference: number } {
  let debit = 0;
  let credit = 0;
  for (const l of lines) {
    debit += paiseOf(l.debit_amount) ?? 0;
    credit += paiseOf(l.credit_amount) ?? 0;
  }
  return { debit, credit, difference: debit - credit };
}

export function journalApproveBlock(doc: Record<string, unknown>, lines: Line[]): string | null {
  if (!doc.journal_date) return 'Set the journal date';
  if (lines.length < 2) return 'A journal entry needs at least two lines';
  const t = journalTotals(lines);
  if (t.difference !== 0) return 'Debits and credits must match';
  if (t.debit === 0) return 'Enter an amount';
  if (lines.some((l) => l.account_id == null && !String(l.new_account_name ?? '').trim())) return 'Choose a ledger for every line';
  return null;
}

/** The noun of a journal entry by its voucher type. */
export function journalNoun(voucherType: string | null | undefined): string {
  const t = (voucherType ?? '').trim().toLowerCase();
  return t === 'payment' || t === 'receipt' || t === 'contra' ? `${t} voucher` : 'journal entry';
}

// The payment's split: "4512:30000.00,4513" (4513 takes what is left).
export type Split = Map<number, number | null>;

export function parseSplit(text: unknown): Split {
  const out: Split = new Map();
  const t = String(text ?? '').trim();
  if (!t || t.toLowerCase() === 'auto') return out;
  for (const part of t.split(',')) {
    const [rawId, rawAmount] = part.split(':').map((s) => s.trim());
    if (!/^\d+$/.test(rawId ?? '') || Number(rawId) <= 0) continue;
    out.set(Number(rawId), rawAmount === undefined || rawAmount === '' ? null : paiseOf(rawAmount));
  }
  return out;
}

export function writeSplit(split: Split): string | null {
  const parts: string[] = [];
  for (const [id, p] of split) {
    if (p === null) parts.push(String(id));
    else if (p > 0) parts.push(`${id}:${(p / 100).toFixed(2)}`);
  }
  return parts.length ? parts.join(',') : null;
}

export function splitTotals(amount: unknown, split: Split): { amount: number; allocated: number; onAccount: number; over: number } {
  const a = paiseOf(amount) ?? 0;
  let allocated = 0;
  for (const p of split.values()) allocated += p ?? 0;
  return { amount: a, allocated, onAccount: Math.max(0, a - allocated), over: Math.max(0, allocated - a) };
}

/** What "In full" settles on a document: its due, or what is left of the amount when less. */
export function inFullPaise(duePaise: number, amount: unknown, split: Split, docId: number): number {
  const t = splitTotals(amount, split);
  if (t.amount <= 0) return duePaise;
  const room = t.onAccount + (split.get(docId) ?? 0);
  return Math.min(duePaise, room);
}

export function paymentApproveBlock(doc: Record<string, unknown>): string | null {
  const out = doc.direction === 'payment_made';
  if (doc.party_id == null || doc.party_id === '') return out ? 'Choose the vendor.' : 'Choose the client.';
  if (doc.account_id == null || doc.account_id === '')
    return out ? 'Choose the account it was paid from.' : 'Choose the account it was received into.';
  if ((paiseOf(doc.amount) ?? 0) <= 0) return 'Enter the amount.';
  if (splitTotals(doc.amount, parseSplit(doc.allocations)).over > 0) return 'The invoices settled add up to more than the amount.';
  return null;
}

export type { PaymentSendResult };

/** One sentence on what of the payment is not in Tally yet, or null when all of it is. */
export function paymentSendGaps(r: PaymentSendResult): string | null {
  const word = r.out ? 'bill' : 'invoice';
  const parts: string[] = [];
  if (r.waiting.length) {
    const one = r.waiting.length === 1;
    parts.push(`${r.waiting.join(', ')} ${one ? 'is' : 'are'} not in Tally yet, so ${one ? 'its' : 'their'} payment waits for the ${word}`);
  }
  for (const f of r.failed) parts.push(`${f.number}: ${f.reason.replace(/\.$/, '')}`);
  if (r.onAccount) parts.push('the amount held on account is not in Tally yet');
  if (!parts.length) return null;
  const text = parts.join('; ');
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

/** The outcome words followed by each notice of a voucher that is in Tally while its
 *  registration waits on this computer. */
export const withNotices = (words: string, notices: readonly string[]): string => [words, ...notices].filter(Boolean).join(' ');

export interface TallyLinePick {
  side: 'debit' | 'credit';
  amountPaise: number;
  name: string;
  ledger: string;
  createUnder?: string;
}

/** The pick of each plan line, in plan order: by side, amount and name first, then by side and
 *  amount; null when any line is left without one (nothing goes to Tally on a guess). */
export function picksForPlan(lines: JournalPlanLine[], picks: TallyLinePick[]): TallyLinePick[] | null {
  if (lines.length !== picks.length) return null;
  const used = new Set<number>();
  const chosen: Array<TallyLinePick | null> = lines.map(() => null);
  const take = (i: number, match: (p: TallyLinePick) => boolean) => {
    const j = picks.findIndex((p, k) => !used.has(k) && match(p));
    if (j >= 0) {
      used.add(j);
      chosen[i] = picks[j];
    }
  };
  lines.forEach((l, i) => {
    const name = normaliseName(l.party?.name || l.account_name || '');
    take(i, (p) => p.side === l.side && p.amountPaise === l.amount_paise && normaliseName(p.name) === name);
  });
  lines.forEach((l, i) => {
    if (!chosen[i]) take(i, (p) => p.side === l.side && p.amountPaise === l.amount_paise);
  });
  return chosen.every((c) => c !== null) ? (chosen as TallyLinePick[]) : null;
}
