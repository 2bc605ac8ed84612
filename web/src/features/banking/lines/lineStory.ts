// A bank line explained to an accountant: what happened to it and who decided it, what it writes
// (or would write) in the books, why, what is left to do, and its recorded changes. Worked out
// from the line alone; the history is read separately.
import { ruleOutcomeWords } from './matchBasis';
import { formatDay, formatInstant, isBeforeMatchingYear, money, moneySigned } from '../core/bankingFormat';
import {
  BEFORE_MATCHING_YEAR_REASON,
  IGNORE_REASON_LABEL,
  booksAction,
  documentLabel,
  lineDirection,
  postedRecordLink,
  reasonText,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';

export type StoryTone = 'green' | 'navy' | 'amber' | 'danger' | 'muted';
export interface StoryStep {
  key: string;
  kind: 'imported' | 'matched' | 'booked' | 'posted' | 'ignored' | 'alert' | 'next';
  title: string;
  detail: string | null;
  when: string | null;
  state: 'done' | 'next' | 'alert';
}
export interface LineStory {
  headline: string;
  tone: StoryTone;
  decidedBy: string | null;
  steps: StoryStep[];
  why: string[];
  books: Array<{ side: 'Debit' | 'Credit'; account: string; amount: string }>;
  booksPosted: boolean;
}

const DECIDED = ['matched', 'manual_match', 'assigned', 'split_ledgers', 'drafted', 'posted'];
const METHOD_WORDS: Record<string, string> = {
  ai: 'the AI matcher',
  exact: 'the matcher (amount and date agree)',
  reference: 'the matcher (its reference is in the narration)',
  party: 'the matcher (the party is named in the narration)',
  fuzzy: 'the matcher (a close amount and the party)',
  manual: 'a person',
  rule: 'a matching rule',
};
const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const instant = (v: string | null | undefined) => (v ? formatInstant(v) : null);

export function decidedByWords(line: BankReconciliationEntry): string | null {
  const rule = line.matched_by_rule;
  if (rule?.name) return `the rule “${rule.name}”${rule.deleted ? ' (since deleted)' : ''}`;
  const s = line.reconciliation_status;
  if (s === 'manual_match') return 'a person, by hand';
  const method = line.metadata?.matching_method;
  if (method && METHOD_WORDS[method]) return METHOD_WORDS[method];
  if (s === 'matched') return 'the matcher';
  if (s === 'assigned' || s === 'split_ledgers' || s === 'ignored') return 'a person';
  return null;
}

function importStep(line: BankReconciliationEntry): StoryStep {
  const st = line.source_statement;
  let detail: string | null = null;
  if (st?.period_start && st.period_end)
    detail = `Statement for ${formatDay(st.period_start)} to ${formatDay(st.period_end)}${st.deleted ? ' (statement since deleted)' : ''}`;
  else if (st?.deleted) detail = 'The statement has since been deleted';
  return {
    key: 'imported',
    kind: 'imported',
    title: st?.file_name ? `Imported from ${st.file_name}` : 'Imported from a bank statement',
    detail,
    when: instant(st?.approved_at ?? line.created_at),
    state: 'done',
  };
}

const next = (title: string, detail: string | null = null): StoryStep => ({
  key: 'next',
  kind: 'next',
  title,
  detail,
  when: null,
  state: 'next',
});

export function lineStory(line: BankReconciliationEntry, accountLabel: string | null, currency: string | null): LineStory {
  const s = line.reconciliation_status;
  const when = instant(line.reconciled_at);
  const steps: StoryStep[] = [importStep(line)];
  const why: string[] = [];
  const story = (headline: string, tone: StoryTone): LineStory => ({
    headline,
    tone,
    decidedBy: decidedByWords(line),
    steps,
    why: why.filter(Boolean),
    books: [],
    booksPosted: false,
  });
  // Dated before the matching year: as the server marks it, else as the line's own date reads.
  const early =
    line.metadata?.reason === BEFORE_MATCHING_YEAR_REASON ||
    (line.bank_transaction?.transaction_date
      ? isBeforeMatchingYear({ last_transaction_date: line.bank_transaction.transaction_date })
      : false);

  if (line.returned_pair) {
    why.push('Matching holds both lines back: a bounced payment matched to an invoice would mark it paid while the money never stayed.');
    steps.push(next('Set both lines aside, or say they are not a return'));
    return story('Money that went out and came back: this line is half of a returned pair.', 'amber');
  }
  if (s === 'awaiting_matching' || early) {
    if (early) why.push('Matching covers the current financial year only. Match, book or ignore it by hand.');
    steps.push(next(early ? 'Match it to a document or book it to a ledger by hand' : 'Run matching on it'));
    return story(
      early ? 'Dated before this financial year, which matching does not cover.' : 'New: no matching run has taken this line yet.',
      'muted',
    );
  }
  if (s === 'pending') {
    steps.push({ key: 'matching', kind: 'matched', title: 'Matching is running', detail: null, when: null, state: 'next' });
    return story('Being matched now: its result shows here as soon as the run finishes.', 'navy');
  }
  if (s === 'failed') {
    why.push(line.failure_reason ?? '');
    steps.push({ key: 'failed', kind: 'alert', title: 'Matching failed', detail: line.failure_reason ?? null, when, state: 'alert' });
    steps.push(next('Run matching on it again, or resolve it by hand'));
    return story('Matching could not finish for this line.', 'danger');
  }
  if (s === 'unmatched') {
    why.push(reasonText(line.metadata?.unmatched_reason) ?? '', reasonText(line.metadata?.reasoning) ?? '');
    const sl = line.suggested_ledger;
    if (sl?.name) why.push(`Suggested ledger: ${sl.name}${sl.reason ? ` (${sl.reason})` : ''}.`);
    steps.push({ key: 'matched', kind: 'matched', title: 'Matched: nothing fit', detail: null, when, state: 'done' });
    steps.push(next('Match it to a document, book it to a ledger, or split it'));
    return story('Matching found no document it is sure this line pays.', 'amber');
  }
  if (s === 'ambiguous') {
    const cands = line.candidates ?? [];
    const n = cands.length;
    const first = cands[0];
    if (first) {
      why.push(reasonText(first.reason) ?? '');
      const score = first.llm_recommended ? (first.llm_confidence ?? first.confidence) : first.confidence;
      if (score != null)
        why.push(`The best fit, ${documentLabel(first.record_type, first.record_number)}, scores ${Math.round(score * 100)}%.`);
    }
    steps.push({
      key: 'matched',
      kind: 'matched',
      title: `Matched: ${n} suggestion${n === 1 ? '' : 's'}`,
      detail: null,
      when,
      state: 'done',
    });
    steps.push(next('Pick the right document (Resolve)'));
    return story(
      n === 1
        ? 'Matching found one document that may be what this line pays, and left the choice to you.'
        : `Matching found ${n} documents that may be what this line pays, and left the choice to you.`,
      'amber',
    );
  }
  if (s === 'ignored') {
    const label = line.ignored_reason ? (IGNORE_REASON_LABEL[line.ignored_reason] ?? line.ignored_reason) : null;
    why.push(line.ignored_note ?? '');
    steps.push({ key: 'ignored', kind: 'ignored', title: 'Ignored', detail: label, when, state: 'done' });
    return story(`Ignored${label ? `: ${label}` : ''}. It is left out of every total and never matched.`, 'muted');
  }

  // Decided.
  const party = line.candidate_details?.client_name || line.candidate_details?.vendor_name || null;
  const target = line.splits?.length
    ? `split across ${line.splits.length} ledgers`
    : line.account_name
      ? `booked to ${line.account_name}`
      : line.candidate_type
        ? `matched to ${documentLabel(line.candidate_type, line.candidate_details?.record_number)}${party ? ` (${party})` : ''}`
        : 'decided';
  const who = decidedByWords(line);
  const by = who ? ` by ${who}` : '';
  const record = postedRecordLink(line.posted_record, null)?.label ?? null;
  let headline: string;
  let tone: StoryTone;
  if (s === 'posted') {
    headline = `In your books${record ? ` as ${record}` : ''}: ${target}${by}.`;
    tone = 'green';
  } else if (s === 'drafted') {
    headline = `${cap(target)}${by}. A draft entry${record ? `, ${record},` : ''} is waiting to be posted.`;
    tone = 'amber';
  } else {
    headline = `${cap(target)}${by}. Not in your books yet.`;
    tone = 'green';
  }
  if (s === 'manual_match' && line.amount_variation)
    why.push(`The amounts differ by ${moneySigned(currency, line.amount_variation)}; it was matched anyway.`);
  why.push(reasonText(line.metadata?.reasoning) ?? '');
  if (line.match_confidence != null && s !== 'assigned' && s !== 'split_ledgers')
    why.push(`Match rate ${Math.round(line.match_confidence * 100)}%.`);
  if (line.matched_by_rule?.name) why.push(`The rule “${line.matched_by_rule.name}” ${ruleOutcomeWords(line.matched_by_rule.outcome)}.`);
  if (line.part_payment) why.push(`A part payment: ${money(currency, line.part_payment.left_open)} is still open on the document.`);
  const booked = !!(line.splits?.length || line.account_name);
  steps.push({
    key: 'decided',
    kind: booked ? 'booked' : 'matched',
    title: cap(target),
    detail: who ? `By ${who}` : null,
    when,
    state: 'done',
  });
  if (line.rule_post_error)
    steps.push({
      key: 'alert',
      kind: 'alert',
      title: 'The rule could not post it',
      detail: line.rule_post_error,
      when: null,
      state: 'alert',
    });
  else if (s !== 'posted' && line.post_failure_reason)
    steps.push({
      key: 'alert',
      kind: 'alert',
      title: 'The last posting was refused',
      detail: line.post_failure_reason,
      when: null,
      state: 'alert',
    });
  if (s === 'posted' || s === 'drafted')
    steps.push({
      key: 'posted',
      kind: 'posted',
      title: `${s === 'posted' ? 'Posted' : 'Drafted'}${record ? ` as ${record}` : ''}`,
      detail: line.matched_by_rule?.posted_by_rule && line.matched_by_rule.name ? `By the rule “${line.matched_by_rule.name}”` : null,
      when: instant(line.posted_at),
      state: 'done',
    });
  const action = booksAction(line);
  if (action) steps.push(next(action.label, action.hint));
  return { ...story(headline, tone), books: booksRows(line, accountLabel, currency), booksPosted: s === 'posted' };
}

function booksRows(line: BankReconciliationEntry, accountLabel: string | null, currency: string | null): LineStory['books'] {
  if (!DECIDED.includes(line.reconciliation_status) || line.returned_pair) return [];
  const party = line.candidate_details?.client_name || line.candidate_details?.vendor_name;
  const amount = money(currency, line.transaction_amount);
  let counter: Array<{ account: string; amount: string }> = [];
  if (line.splits?.length)
    counter = line.splits.map((sp) => ({ account: sp.account_name?.trim() || 'A ledger', amount: money(currency, sp.amount) }));
  else if (line.account_name) counter = [{ account: line.account_name, amount }];
  else if (line.candidate_type === 'SalesInvoice') counter = [{ account: `Accounts receivable${party ? ` (${party})` : ''}`, amount }];
  else if (line.candidate_type === 'PurchaseInvoice') counter = [{ account: `Accounts payable${party ? ` (${party})` : ''}`, amount }];
  if (!counter.length) return [];
  const bank = accountLabel ?? 'The bank account';
  return lineDirection(line) === 'Dr'
    ? [...counter.map((c) => ({ side: 'Debit' as const, ...c })), { side: 'Credit', account: bank, amount }]
    : [{ side: 'Debit', account: bank, amount }, ...counter.map((c) => ({ side: 'Credit' as const, ...c }))];
}

// ---- History

export interface RecordedChange {
  id?: number | string;
  at?: string | null;
  action?: string | null;
  field?: string | null;
  from?: unknown;
  to?: unknown;
  by?: string | null;
  actor?: string | null;
}

const STATUS_WORDS: Record<string, string> = {
  awaiting_matching: 'New',
  pending: 'Being matched',
  unmatched: 'Unmatched',
  ambiguous: 'Suggested',
  failed: 'Failed',
  matched: 'Matched',
  manual_match: 'Matched by hand',
  assigned: 'Booked to a ledger',
  split_ledgers: 'Split',
  drafted: 'Draft entry',
  posted: 'Posted',
  ignored: 'Ignored',
};
const FIELD_LABELS: Record<string, string> = {
  reconciliation_status: 'Status',
  account: 'Ledger',
  candidate: 'Matched document',
  candidate_type: 'Document type',
  narration: 'Narration',
  posted_at: 'Posted',
  ignored_reason: 'Ignore reason',
  ignored_note: 'Ignore note',
  match_confidence: 'Match rate',
  bank_matching_rule: 'Matching rule',
  difference_treatment: 'Difference',
};

function valueWords(field: string | null | undefined, v: unknown): string | null {
  if (v === null || v === undefined || v === '' || typeof v === 'object') return null;
  if (field === 'reconciliation_status') return STATUS_WORDS[String(v)] ?? String(v);
  if (field === 'match_confidence' && Number.isFinite(Number(v))) return `${Math.round(Number(v) * 100)}%`;
  if (field === 'posted_at') return formatInstant(String(v));
  if (field === 'ignored_reason') return IGNORE_REASON_LABEL[String(v)] ?? String(v);
  return String(v);
}

export function historyLines(
  changes: RecordedChange[],
): Array<{ key: string; what: string; change: string | null; who: string; when: string | null }> {
  return changes.map((c, i) => {
    const label = c.field ? (FIELD_LABELS[c.field] ?? cap(c.field.replace(/_/g, ' '))) : null;
    const what = c.action === 'Create' ? 'Line added' : c.action === 'Delete' ? 'Line deleted' : (label ?? c.action ?? '');
    const from = valueWords(c.field, c.from);
    const to = valueWords(c.field, c.to);
    const change = from && to ? `${from} → ${to}` : to ? to : from ? `${from} → cleared` : null;
    const who = !c.by || c.actor === 'system' ? 'Quorvane (matching or a rule)' : c.by || 'Someone';
    return { key: String(c.id ?? i), what, change, who, when: instant(c.at) };
  });
}
