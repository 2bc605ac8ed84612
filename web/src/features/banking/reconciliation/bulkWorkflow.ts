// Bulk work over many bank lines: before anything is sent, which lines an action takes, why it
// leaves the rest alone and what the bar offers. The server still decides each line; these rules
// only say what to expect. Pure, so one table tests them.
import type { BankDetailItem } from '../core/bankingApi';
import { lineActionImpact, type LedgerEffect } from './actionImpact';
import { plural } from '../core/bankingFormat';
import {
  booksAction,
  candidateKey,
  confirmableCandidate,
  isUnconfirmableRecommendation,
  lineDirection,
  recommendedCandidate,
  type BankReconciliationEntry,
  documentLabel,
  isLinkOnlyPosting,
  ledgerSummary,
  postedRecordLink,
  statusDisplay,
} from '../core/reconciliationDisplay';
import type { BulkKind } from '../lines';

export const BULK_LIMIT = 500;

export const BULK_ACTIONS: ReadonlyArray<{ kind: BulkKind; label: string; verb: string; hint: string }> = [
  {
    kind: 'accept_ai',
    label: 'Accept AI matches',
    verb: 'Accept',
    hint: 'Match each line to the invoice, bill or payment the AI recommended.',
  },
  {
    kind: 'post',
    label: 'Post to books',
    verb: 'Post',
    hint: 'Record each line in your books: a receipt, a payment or a journal voucher.',
  },
  {
    kind: 'unpost',
    label: 'Undo posting',
    verb: 'Undo posting for',
    hint: 'Remove what posting created. The lines go back to ready to post.',
  },
  { kind: 'set_ledger', label: 'Set ledger', verb: 'Set ledger on', hint: 'Give the open lines one ledger.' },
  { kind: 'ignore', label: 'Ignore', verb: 'Ignore', hint: 'Leave the open lines out of reconciliation.' },
  { kind: 'restore', label: 'Restore', verb: 'Restore', hint: 'Bring the ignored lines back to Needs review.' },
  { kind: 'delete', label: 'Delete', verb: 'Delete', hint: 'Remove the bank lines. Posted lines are never deleted.' },
];
export const bulkAction = (kind: BulkKind) => BULK_ACTIONS.find((a) => a.kind === kind)!;

export type LineGroup = 'new' | 'suggested' | 'ready' | 'unmatched' | 'issues' | 'in_books' | 'ignored' | 'processing';

export const LINE_GROUPS: ReadonlyArray<{ key: LineGroup; title: string; description: string; action: BulkKind | null; button: string }> = [
  {
    key: 'new',
    title: 'Not matched yet',
    description: 'From approved statements. Run matching to find their documents.',
    action: null,
    button: '',
  },
  {
    key: 'suggested',
    title: 'AI suggestions to confirm',
    description: 'Quorvane.AI picked a document for each. Accept them; an invoice then needs its receipt or payment.',
    action: 'accept_ai',
    button: 'Accept AI matches',
  },
  {
    key: 'ready',
    title: 'Ready for your books',
    description: 'Each needs one step: a receipt or payment recorded, a journal voucher created, a draft posted, or a match confirmed.',
    action: 'post',
    button: 'Review and post',
  },
  {
    key: 'unmatched',
    title: 'Not matched yet',
    description: 'No document found. Give them one ledger together, or ignore them.',
    action: 'set_ledger',
    button: 'Set a ledger',
  },
  {
    key: 'issues',
    title: 'Needs a look',
    description: 'Money that came back, amounts that differ, refused posts, failed matching. Open each one.',
    action: null,
    button: '',
  },
  {
    key: 'in_books',
    title: 'In your books',
    description: 'Already posted. Undo posting removes what it created and puts them back to ready to post.',
    action: 'unpost',
    button: 'Undo posting',
  },
  { key: 'ignored', title: 'Ignored', description: 'Left out of reconciliation and every total.', action: 'restore', button: 'Restore' },
  { key: 'processing', title: 'Being matched', description: 'Matching is still running for these.', action: null, button: '' },
];

const returned = (l: BankReconciliationEntry) => l.returned_pair != null;
const OPEN = ['unmatched', 'ambiguous', 'failed'];

export function groupOf(line: BankReconciliationEntry): LineGroup {
  const s = line.reconciliation_status;
  if (s === 'pending') return 'processing';
  if (s === 'awaiting_matching') return 'new';
  if (s === 'ignored') return 'ignored';
  if (s === 'posted') return 'in_books';
  if (returned(line) || line.post_failure_reason || line.ledger_inactive || s === 'failed' || s === 'manual_match') return 'issues';
  if (confirmableCandidate(line)) return 'suggested';
  if (booksAction(line)) return 'ready';
  return 'unmatched';
}

// ---- Why an action leaves a line alone

const KIND_OF_LINE: Record<string, [string, string]> = {
  pending: ['line still being matched', 'lines still being matched'],
  awaiting_matching: ['new line', 'new lines'],
  ambiguous: ['suggested line', 'suggested lines'],
  unmatched: ['unmatched line', 'unmatched lines'],
  matched: ['matched line', 'matched lines'],
  manual_match: ['matched line', 'matched lines'],
  assigned: ['line with a ledger', 'lines with a ledger'],
  split_ledgers: ['split line', 'split lines'],
  drafted: ['draft line', 'draft lines'],
  posted: ['posted line', 'posted lines'],
  ignored: ['ignored line', 'ignored lines'],
  failed: ['failed line', 'failed lines'],
};
const RETURNED_KIND: [string, string] = ['line in a returned pair', 'lines in a returned pair'];

export interface Skip {
  reason: string;
  /** The kind of line, singular and plural, for the skip summaries. */
  kind: [string, string];
}

const PAIR_FIRST = 'Half of a returned pair: decide the pair first.';

/** "the 90% threshold", or the plain words while the setting is not known. */
export const thresholdWords = (threshold: number | null) =>
  threshold == null ? 'the auto-accept threshold' : `the ${Math.round(threshold * 100)}% threshold`;

/** Another line already holds the AI pick's document. */
const pickHeldElsewhere = (line: BankReconciliationEntry) => recommendedCandidate(line)?.linked_entry != null;

export function skipOf(action: BulkKind, line: BankReconciliationEntry, threshold: number | null = null): Skip | null {
  const s = line.reconciliation_status;
  const own = KIND_OF_LINE[s] ?? [`${s} line`, `${s} lines`];
  const skip = (reason: string, kind: [string, string] = own): Skip => ({ reason, kind });
  if (s === 'pending') return skip('Matching is still running for it.');
  if (s === 'awaiting_matching') return skip('Not matched yet. Run matching first.');
  const open = OPEN.includes(s);
  const inBooks = s === 'posted' || s === 'drafted';
  switch (action) {
    case 'accept_ai':
      if (confirmableCandidate(line)) return null;
      if (returned(line)) return skip(PAIR_FIRST, RETURNED_KIND);
      if (isUnconfirmableRecommendation(line))
        return pickHeldElsewhere(line)
          ? skip('Its document is already matched to another line. Review it by hand.', [
              'suggestion whose document is on another line',
              'suggestions whose document is on another line',
            ])
          : skip('The AI pick is below your auto-accept threshold. Review it by hand.', [
              `suggestion below ${thresholdWords(threshold)}`,
              `suggestions below ${thresholdWords(threshold)}`,
            ]);
      if (s === 'ambiguous') return skip('No document the AI recommends.', ['suggestion with no AI pick', 'suggestions with no AI pick']);
      return skip('Not a suggestion to confirm.');
    case 'post':
      if (booksAction(line)) return null;
      if (s === 'posted') return skip('Already posted.');
      if (s === 'drafted') return skip('Its journal voucher is a draft. Post it in Accounting.');
      if (returned(line)) return skip(PAIR_FIRST, RETURNED_KIND);
      if (s === 'ignored') return skip('Ignored.');
      return skip('Not matched, given a ledger or split yet.');
    case 'unpost':
      return inBooks ? null : skip('Not posted.');
    case 'set_ledger':
      if (returned(line)) return skip(PAIR_FIRST, RETURNED_KIND);
      if (open) return null;
      if (inBooks) return skip('Already in your books.');
      if (s === 'ignored') return skip('Ignored.');
      return skip('Already matched or given a ledger.');
    case 'ignore':
      if (returned(line)) return skip('Half of a returned pair: set both aside from the pair instead.', RETURNED_KIND);
      if (open) return null;
      if (s === 'ignored') return skip('Already ignored.');
      if (inBooks) return skip('In your books: undo the posting first.');
      return skip('Already reconciled: mark it as a false match first.');
    case 'restore':
      return s === 'ignored' ? null : skip('Not ignored.');
    case 'delete':
      return inBooks ? skip('In your books: undo the posting first.') : null;
  }
}

/** "1 posted line skipped", "2 ignored lines skipped": per kind of line, in first-seen order. */
export function skipSummaries(skips: ReadonlyArray<Skip>): string[] {
  const counts = new Map<string, { n: number; kind: [string, string] }>();
  for (const s of skips) {
    const c = counts.get(s.kind[0]) ?? { n: 0, kind: s.kind };
    c.n += 1;
    counts.set(s.kind[0], c);
  }
  return [...counts.values()].map(({ n, kind }) => `${n} ${n === 1 ? kind[0] : kind[1]} skipped`);
}

/** Accept AI takes one line per document: a later line with the same pick shares it. */
export function acceptTakers(lines: ReadonlyArray<BankReconciliationEntry>): {
  takers: BankReconciliationEntry[];
  sharing: BankReconciliationEntry[];
} {
  const seen = new Set<string>();
  const takers: BankReconciliationEntry[] = [];
  const sharing: BankReconciliationEntry[] = [];
  for (const l of lines) {
    const pick = confirmableCandidate(l);
    if (!pick) continue;
    const key = candidateKey(pick);
    if (seen.has(key)) sharing.push(l);
    else {
      seen.add(key);
      takers.push(l);
    }
  }
  return { takers, sharing };
}

export function takeCount(action: BulkKind, lines: ReadonlyArray<BankReconciliationEntry>, threshold: number | null = null): number {
  if (action === 'accept_ai') return acceptTakers(lines).takers.length;
  return lines.filter((l) => skipOf(action, l, threshold) === null).length;
}

export function mayRun(action: BulkKind, can: { canUpdate: boolean; canDelete: boolean }): boolean {
  return can.canUpdate && (action !== 'delete' || can.canDelete);
}

// ---- The bar over a selection

const GROUP_ACTIONS: Record<string, BulkKind[]> = {
  needs_review: ['accept_ai', 'set_ledger', 'ignore', 'delete'],
  failed: ['set_ledger', 'ignore', 'delete'],
  reconciled: ['post', 'delete'],
  drafted: ['post', 'unpost'],
  posted: ['unpost'],
  ignored: ['restore', 'delete'],
  processing: [],
  new: [],
};

export interface BarAction {
  kind: BulkKind;
  label: string;
  count: number | null;
  summaries: string[];
}

export type BarSource =
  | { allMatching: false; lines: ReadonlyArray<BankReconciliationEntry> }
  | { allMatching: true; groups: readonly string[] | null; acceptableCount: number | null };

export function bulkBarActions(
  source: BarSource,
  can: { canUpdate: boolean; canDelete: boolean },
  threshold: number | null = null,
): BarAction[] {
  const out: BarAction[] = [];
  for (const a of BULK_ACTIONS) {
    if (!mayRun(a.kind, can)) continue;
    if (source.allMatching) {
      const groups = source.groups;
      const listed = !groups || groups.length === 0 || groups.some((g) => GROUP_ACTIONS[g]?.includes(a.kind));
      if (!listed) continue;
      if (a.kind === 'accept_ai' && source.acceptableCount != null && source.acceptableCount <= 0) continue;
      out.push({ kind: a.kind, label: a.label, count: null, summaries: [] });
      continue;
    }
    const count = takeCount(a.kind, source.lines, threshold);
    if (count === 0) continue;
    const skips = source.lines.map((l) => skipOf(a.kind, l, threshold)).filter((s): s is Skip => s !== null);
    const summaries = skipSummaries(skips);
    if (a.kind === 'accept_ai') {
      const n = acceptTakers(source.lines).sharing.length;
      if (n > 0) summaries.push(`${n} ${n === 1 ? 'line' : 'lines'} with the same document as another skipped`);
    }
    out.push({ kind: a.kind, label: a.label, count, summaries });
  }
  return out;
}

export function nothingAppliesReason(source: BarSource, can: { canUpdate: boolean }): string {
  if (!can.canUpdate) return 'Deleting lines in bulk also needs permission to edit them. Use Delete line in each line’s menu.';
  if (source.allMatching) return 'No bulk action fits the lines matching these filters.';
  const all = (s: string) => source.lines.length > 0 && source.lines.every((l) => l.reconciliation_status === s);
  if (all('pending')) return 'Matching is still running for these lines. Try again when it finishes.';
  if (all('awaiting_matching')) return 'These lines are not matched yet. Run matching first.';
  return 'No bulk action fits these lines. Open each one to decide it.';
}

/** Money in and out of some lines; unreadable amounts count 0. */
export function moneyTotals(lines: ReadonlyArray<BankReconciliationEntry>): { moneyIn: number; moneyOut: number } {
  let moneyIn = 0;
  let moneyOut = 0;
  for (const l of lines) {
    const n = Number(l.transaction_amount);
    const amount = Number.isFinite(n) ? n : 0;
    if (lineDirection(l) === 'Dr') moneyOut += amount;
    else moneyIn += amount;
  }
  return { moneyIn: Math.round(moneyIn * 100) / 100, moneyOut: Math.round(moneyOut * 100) / 100 };
}

// ---- Answers

export interface BulkOutcome {
  done: Array<{ id: number; note: string | null }>;
  refused: Array<{ id: number; reason: string }>;
  skipped: Array<{ id: number; reason: string }>;
  headline: string;
}

interface BulkResult {
  id?: number;
  entry_id?: number;
  ok?: boolean;
  error?: string | null;
  skipped?: boolean;
  note?: string | null;
}

const DONE_NOTE: Partial<Record<BulkKind, string>> = {
  unpost: 'Posting undone: back to ready to post',
  ignore: 'Ignored',
  restore: 'Back in Needs review',
  delete: 'Deleted',
};

/** A bulk answer, line by line; `tallyRefused` are the lines an undo kept back for Tally. */
export function readBulkAnswer(
  action: BulkKind,
  answer: { results?: BulkResult[]; succeeded?: number; not_found_ids?: number[] } | null | undefined,
  tallyRefused: Array<{ id: number; reason: string }> = [],
): BulkOutcome {
  const out: BulkOutcome = { done: [], refused: [...tallyRefused], skipped: [], headline: '' };
  for (const r of answer?.results ?? []) {
    const id = Number(r.id ?? r.entry_id);
    const skipped = r.skipped === true || (action === 'unpost' && !r.ok && /not posted/i.test(r.error ?? ''));
    if (skipped) out.skipped.push({ id, reason: r.error || 'Skipped.' });
    else if (r.ok) out.done.push({ id, note: DONE_NOTE[action] ?? null });
    else out.refused.push({ id, reason: r.error || 'Refused.' });
  }
  for (const id of answer?.not_found_ids ?? []) out.skipped.push({ id, reason: 'No longer exists.' });
  const succeeded = answer?.succeeded ?? out.done.length;
  out.headline =
    action === 'accept_ai'
      ? `${plural(out.done.length, 'line')} matched.`
      : action === 'unpost'
        ? `Posting undone on ${plural(out.done.length, 'line')}.`
        : `${bulkAction(action).label}: ${plural(succeeded, 'line')} done.`;
  return out;
}

/** A post answer, line by line, with its headline. */
export function readPostAnswer(
  mode: 'post' | 'draft',
  answer: { results?: BulkResult[]; posted?: number; drafted?: number } | null | undefined,
): BulkOutcome {
  const out: BulkOutcome = { done: [], refused: [], skipped: [], headline: '' };
  for (const r of answer?.results ?? []) {
    const id = Number(r.entry_id ?? r.id);
    if (r.skipped) out.skipped.push({ id, reason: r.error || 'Skipped.' });
    else if (r.ok) out.done.push({ id, note: r.note ?? null });
    else out.refused.push({ id, reason: r.error || 'Refused.' });
  }
  const posted = answer?.posted ?? 0;
  const drafted = answer?.drafted ?? 0;
  out.headline =
    mode === 'draft'
      ? `${plural(drafted, 'draft journal voucher')} created${posted > 0 ? `, ${posted} posted` : ''}.`
      : `${plural(posted, 'line')} posted to your books${drafted > 0 ? `, ${plural(drafted, 'draft')}` : ''}.`;
  return out;
}

/** The primary button of an action's view. */
export function primaryLabel(action: BulkKind, n: number, mode: 'post' | 'draft' = 'post'): string {
  if (action === 'post') return mode === 'draft' ? `Create ${plural(n, 'draft')}` : `Post ${plural(n, 'line')}`;
  if (action === 'accept_ai') return `Accept ${plural(n, 'match', 'matches')}`;
  return `${bulkAction(action).verb} ${plural(n, 'line')}`;
}

// ---- What posting or undoing a set of lines does, added up

export interface PostSummary {
  receipts: number;
  payments: number;
  journals: number;
  drafts: number;
  moved: number;
  confirmed: number;
  ledgers: LedgerEffect[];
}

const cents = (n: number) => Math.round(n * 100) / 100;

/** Each line counted once by what its posting creates, and every ledger it moves added up. */
export function postSummary(
  lines: ReadonlyArray<BankReconciliationEntry>,
  accountOf: (line: BankReconciliationEntry) => BankDetailItem | null,
  currency: string | null = null,
): PostSummary {
  const out: PostSummary = { receipts: 0, payments: 0, journals: 0, drafts: 0, moved: 0, confirmed: 0, ledgers: [] };
  const byName = new Map<string, LedgerEffect>();
  for (const l of lines) {
    const s = l.reconciliation_status;
    if (s === 'drafted') out.drafts += 1;
    else if (s === 'assigned' || s === 'split_ledgers') out.journals += 1;
    else if (l.settlement?.kind === 'move') out.moved += 1;
    else if (l.candidate_type === 'SalesInvoice') out.receipts += 1;
    else if (l.candidate_type === 'PurchaseInvoice') out.payments += 1;
    else out.confirmed += 1;
    for (const row of lineActionImpact('post', l, accountOf(l), currency).ledgerLines) {
      const held = byName.get(row.ledger);
      if (held) {
        held.debit += row.debit;
        held.credit += row.credit;
      } else {
        const fresh: LedgerEffect = { ledger: row.ledger, debit: row.debit, credit: row.credit };
        if (row.note) fresh.note = row.note;
        byName.set(row.ledger, fresh);
        out.ledgers.push(fresh);
      }
    }
  }
  for (const r of out.ledgers) {
    r.debit = cents(r.debit);
    r.credit = cents(r.credit);
  }
  return out;
}

export interface UnpostSummary {
  links: number;
  payments: number;
  drafts: number;
  journals: number;
  byRule: number;
}

/** What undoing the postings removes, and how many of the lines a rule posted. */
export function unpostSummary(lines: ReadonlyArray<BankReconciliationEntry>): UnpostSummary {
  const out: UnpostSummary = { links: 0, payments: 0, drafts: 0, journals: 0, byRule: 0 };
  for (const l of lines) {
    const record = l.posted_record;
    const made = record?.created_by_reconciliation ?? l.metadata?.posted_by_reconciliation ?? false;
    if (!made) out.links += 1;
    else if (record?.type === 'InvoicePayment' || record?.type === 'PaymentVoucher') out.payments += 1;
    else if (l.reconciliation_status === 'drafted' || record?.draft) out.drafts += 1;
    else out.journals += 1;
    const rule = l.matched_by_rule;
    if (rule && (rule.posted_by_rule ?? rule.outcome === 'auto_post')) out.byRule += 1;
  }
  return out;
}

/** The tiles of a post summary, non-zero counts only, in the drawer's order. */
export function postTiles(s: PostSummary): Array<{ label: string; count: number }> {
  return [
    { label: 'Receipts on sales invoices', count: s.receipts },
    { label: 'Payments on purchase invoices', count: s.payments },
    { label: 'Journal vouchers', count: s.journals },
    { label: 'Drafts posted', count: s.drafts },
    { label: 'Held payments moved to the bank', count: s.moved },
    { label: 'Matches confirmed, nothing new', count: s.confirmed },
  ].filter((t) => t.count > 0);
}

export function unpostTiles(s: UnpostSummary): Array<{ label: string; count: number }> {
  return [
    { label: 'Journal vouchers deleted', count: s.journals },
    { label: 'Draft journal vouchers deleted', count: s.drafts },
    { label: 'Invoice payments reversed', count: s.payments },
    { label: 'Links to existing records undone', count: s.links },
  ].filter((t) => t.count > 0);
}

/** The note under the undo tiles on the lines a rule posted. */
export function byRuleNote(n: number): string {
  if (n <= 0) return '';
  return ` ${n} ${n === 1 ? 'line was' : 'lines were'} posted by a rule: rules never post them again, so they stay with you.`;
}

export function doneNote(action: BulkKind, l: BankReconciliationEntry): string | null {
  if (action === 'unpost') {
    const label = postedRecordLink(l.posted_record, null)?.label ?? 'Its posting';
    if (isLinkOnlyPosting(l)) return `${label} · stays, only the link goes`;
    return `${label} · ${l.posted_record?.type === 'InvoicePayment' ? 'reversed' : 'deleted'}`;
  }
  if (action === 'post')
    return ledgerSummary(l) ?? (l.candidate_type ? `→ ${documentLabel(l.candidate_type, l.candidate_details?.record_number)}` : null);
  if (action === 'accept_ai') {
    const pick = (l.candidates ?? []).find((c) => c.llm_recommended);
    return pick ? `AI picks ${documentLabel(pick.record_type, pick.record_number)}${pick.party_name ? ` · ${pick.party_name}` : ''}` : null;
  }
  return null;
}

export function groupNote(group: LineGroup, l: BankReconciliationEntry): string | null {
  if (group === 'suggested') {
    const pick = (l.candidates ?? []).find((c) => c.llm_recommended);
    return pick ? `AI picks ${documentLabel(pick.record_type, pick.record_number)}${pick.party_name ? ` · ${pick.party_name}` : ''}` : null;
  }
  if (group === 'issues') {
    if (l.returned_pair) return 'Money came back: decide the pair';
    if (l.post_failure_reason) return l.post_failure_reason;
    if (l.ledger_inactive) return 'Its ledger is no longer active';
    return statusDisplay(l).tooltip ?? null;
  }
  return ledgerSummary(l);
}

/** Where the drawer's lines come from: the picked rows as last seen, or the list's filters. */
export type BulkSource =
  | { kind: 'ids'; lines: BankReconciliationEntry[] }
  | { kind: 'filters'; query: Record<string, unknown>; total: number; sort: string | null };

export type Mode = 'post' | 'draft';
