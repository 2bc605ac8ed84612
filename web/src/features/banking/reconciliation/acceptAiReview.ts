// Accept AI's review: which suggested lines the one request takes, ticked line by line. The
// rules follow the server's own checks (a suggestion, not half of a returned pair, a score at or
// above the auto-accept threshold, a document no other line holds, this request included).
import { plural } from '../core/bankingFormat';
import { thresholdWords } from './bulkWorkflow';
import {
  candidateKey,
  recommendedCandidate,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';

export const ACCEPT_PAGE = 120;

export type AcceptStatus = 'ready' | 'below_threshold' | 'no_score' | 'doc_taken' | 'returned_pair' | 'no_pick';
export type AcceptVerdict = 'will_match' | 'shares_document' | 'left_out' | Exclude<AcceptStatus, 'ready'>;

export interface AcceptItem {
  line: BankReconciliationEntry;
  pick: ReconciliationCandidate | null;
  confidence: number | null;
  status: AcceptStatus;
}

function statusOf(line: BankReconciliationEntry, pick: ReconciliationCandidate | null, threshold: number | null): AcceptStatus {
  const score = pick?.llm_confidence ?? null;
  if (line.returned_pair != null) return 'returned_pair';
  if (!pick) return 'no_pick';
  if (line.confirmable === true) return 'ready';
  if (pick.linked_entry != null) return 'doc_taken';
  if (score == null) return 'no_score';
  if (line.confirmable === false) return 'below_threshold';
  // An older server sends no flag: the threshold decides when it is known.
  return threshold != null && score < threshold ? 'below_threshold' : 'ready';
}

export function acceptItems(lines: ReadonlyArray<BankReconciliationEntry>, threshold: number | null): AcceptItem[] {
  return lines
    .filter((l) => l.reconciliation_status === 'ambiguous')
    .map((line) => {
      const pick = recommendedCandidate(line);
      return { line, pick, confidence: pick?.llm_confidence ?? null, status: statusOf(line, pick, threshold) };
    });
}

const docOf = (i: AcceptItem) => (i.pick ? candidateKey(i.pick) : null);

/** Each ready item ticked, unless an item ticked before it holds the same document. */
export function defaultPicks(items: ReadonlyArray<AcceptItem>, taken: Set<string> = new Set()): Set<number> {
  const held = new Set(taken);
  const out = new Set<number>();
  for (const i of items) {
    const doc = docOf(i);
    if (i.status !== 'ready' || !doc || held.has(doc)) continue;
    held.add(doc);
    out.add(i.line.id);
  }
  return out;
}

/** Ticks once more items are shown: the user's own ticks are kept, the new items ticked as the defaults would. */
export function pickAlso(
  shownBefore: ReadonlyArray<AcceptItem>,
  shownNow: ReadonlyArray<AcceptItem>,
  ticks: Set<number>,
  changed: boolean,
): Set<number> {
  if (!changed) return defaultPicks(shownNow);
  const before = new Set(shownBefore.map((i) => i.line.id));
  const taken = new Set(
    shownNow
      .filter((i) => ticks.has(i.line.id))
      .map(docOf)
      .filter((d): d is string => d !== null),
  );
  const added = defaultPicks(
    shownNow.filter((i) => !before.has(i.line.id)),
    taken,
  );
  return new Set([...ticks, ...added]);
}

/** Unticking always works; ticking a ready item moves its document to it. */
export function togglePick(items: ReadonlyArray<AcceptItem>, ticks: Set<number>, id: number): Set<number> {
  const out = new Set(ticks);
  if (out.has(id)) {
    out.delete(id);
    return out;
  }
  const item = items.find((i) => i.line.id === id);
  if (!item || item.status !== 'ready' || !item.pick) return out;
  const doc = docOf(item);
  for (const other of items) if (other.line.id !== id && out.has(other.line.id) && docOf(other) === doc) out.delete(other.line.id);
  out.add(id);
  return out;
}

export function verdictOf(item: AcceptItem, items: ReadonlyArray<AcceptItem>, ticks: Set<number>): AcceptVerdict {
  if (item.status !== 'ready') return item.status;
  if (ticks.has(item.line.id)) return 'will_match';
  const doc = docOf(item);
  if (doc && items.some((o) => o.line.id !== item.line.id && ticks.has(o.line.id) && docOf(o) === doc)) return 'shares_document';
  return 'left_out';
}

export type VerdictTone = 'green' | 'amber' | 'muted';
export function verdictWords(v: AcceptVerdict, threshold: number | null): { words: string; tone: VerdictTone } {
  switch (v) {
    case 'will_match':
      return { words: 'Will be matched', tone: 'green' };
    case 'shares_document':
      return { words: 'Another line here takes this document', tone: 'amber' };
    case 'left_out':
      return { words: 'Left out', tone: 'muted' };
    case 'below_threshold':
      return { words: `Below ${thresholdWords(threshold)} — review by hand`, tone: 'amber' };
    case 'no_score':
      return { words: 'No AI score — review by hand', tone: 'amber' };
    case 'doc_taken':
      return { words: 'Document already matched to another line', tone: 'amber' };
    case 'returned_pair':
      return { words: 'Money went back (returned pair)', tone: 'muted' };
    case 'no_pick':
      return { words: 'No AI pick — review by hand', tone: 'muted' };
  }
}

/** The count line: each verdict present, in first-seen order, with its words in lower case first. */
export function verdictCounts(
  items: ReadonlyArray<AcceptItem>,
  ticks: Set<number>,
  threshold: number | null,
): Array<{ verdict: AcceptVerdict; count: number; words: string; tone: VerdictTone }> {
  const out = new Map<AcceptVerdict, number>();
  for (const i of items) {
    const v = verdictOf(i, items, ticks);
    out.set(v, (out.get(v) ?? 0) + 1);
  }
  return [...out.entries()].map(([verdict, count]) => {
    const w = verdictWords(verdict, threshold);
    return { verdict, count, words: w.words[0].toLowerCase() + w.words.slice(1), tone: w.tone };
  });
}

export const ACCEPT_EXPLANATION =
  "Accept AI matches each line to the invoice, bill or payment the AI recommended. Matching rules book lines to a ledger; this settles documents. A 'Confirm AI suggestion' rule does this automatically above its own percentage.";

export interface ConfirmRule {
  id: number;
  name: string;
  enabled?: boolean;
  outcome?: string;
  min_ai_confidence?: number | null;
}

/** The company's enabled confirm-AI rules, named with the percentage each accepts at. */
export function confirmAiRulesSentence(rules: ReadonlyArray<ConfirmRule>, threshold: number | null): string | null {
  const mine = rules.filter((r) => r.enabled && r.outcome === 'confirm_ai');
  if (!mine.length) return null;
  const percent = (r: ConfirmRule) => {
    const f = r.min_ai_confidence ?? threshold;
    return f == null ? null : Math.round(f * 100);
  };
  if (mine.length === 1) {
    const p = percent(mine[0]);
    return `Your rule "${mine[0].name}" does this automatically${p == null ? '' : ` at ${p}% and above`}.`;
  }
  const names = mine.map((r) => {
    const p = percent(r);
    return `"${r.name}"${p == null ? '' : ` (${p}%)`}`;
  });
  return `Your rules ${names.slice(0, -1).join(', ')} and ${names[names.length - 1]} do this automatically, each at its own percentage and above.`;
}

/** The notice over the results, with the next step for invoices that are now matched. */
export function acceptResultsNotice(matched: ReadonlyArray<BankReconciliationEntry | undefined>, refused: number, skipped: number): string {
  let text = '';
  if (refused) text += `${plural(refused, 'line')} not matched: each is listed with the reason. `;
  if (skipped) text += `${plural(skipped, 'line')} skipped: each is listed with the reason. `;
  if (matched.length) {
    const invoices = matched.filter((l) => {
      const t = l ? recommendedCandidate(l)?.record_type : null;
      return t === 'SalesInvoice' || t === 'PurchaseInvoice';
    }).length;
    text +=
      invoices === 0
        ? 'Each line is now matched to its document.'
        : invoices === 1
          ? '1 invoice still needs its receipt or payment recorded: use Post to books.'
          : `${invoices} invoices still need their receipts or payments recorded: use Post to books.`;
  }
  return text.trim();
}

export const hiddenNote = (n: number) =>
  n === 1 ? '1 more suggestion is not shown, and is not accepted.' : `${n} more suggestions are not shown, and are not accepted.`;

/** A recommended document can be opened beside its line; a recorded payment has no view. */
export const pickHasView = (pick: Pick<ReconciliationCandidate, 'record_type'> | null | undefined) =>
  !!pick && ['SalesInvoice', 'PurchaseInvoice', 'JournalEntry'].includes(pick.record_type);
