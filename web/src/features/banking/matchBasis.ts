// What a match rests on, in one paragraph: the matcher's reasons read into clauses, who decided,
// and the facts as chips. Worked out from the line as listed, never from the document's own read.
import { formatDay, money } from './bankingFormat';
import { basisDocument, documentLine, type BasisDocument, type BasisRelation } from './lineRecord';
import {
  ledgerSummary,
  lineDirection,
  linkedCandidate,
  signedVariance,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from './reconciliationDisplay';

export type FactState = 'agree' | 'differ' | 'fact';
export interface BasisClause {
  key: string;
  order: number;
  state: FactState;
  clause: string;
  chip: string;
}
export interface MatchBasis {
  tone: 'green' | 'neutral';
  headline: string;
  because: string | null;
  by: string | null;
  notes: string[];
  facts: Array<{ key: string; label: string; state: FactState }>;
}

/** The word for a document's number. */
export function numberWord(type: string | null | undefined, line: BankReconciliationEntry): string {
  if (type === 'PurchaseInvoice') return 'bill number';
  if (type === 'JournalEntry') return 'voucher number';
  if (type === 'PaymentVoucher') return lineDirection(line) === 'Dr' ? 'voucher number' : 'receipt number';
  return 'invoice number';
}

const X = '(-?[\\d.,]+)';
const capital = (t: string) => t.charAt(0).toUpperCase() + t.slice(1);
const days = (n: string) => (Number(n) === 1 ? '1 day' : `${Number(n)} days`);

/** The reasons text read into clauses, and the parts that fit no pattern, kept as said. */
export function readReasons(
  text: string | null | undefined,
  word: string,
  currency: string | null,
): { clauses: BasisClause[]; aside: string[] } {
  const cash = (x: string) => money(currency, Math.abs(Number(x.replace(/,/g, ''))));
  const rows: Array<[RegExp, string, number, FactState, (m: RegExpMatchArray) => [string, string]]> = [
    [/^amount matches exactly$/i, 'amount', 0, 'agree', () => ['the amount is equal', 'Amount equal']],
    [
      /^amount matches the net amount after tds$/i,
      'amount',
      0,
      'agree',
      () => ['the amount equals the net amount after TDS', 'Amount equals the net after TDS'],
    ],
    [
      /^amount matches the balance due$/i,
      'amount',
      0,
      'agree',
      () => ['the amount equals the balance still due', 'Amount equals the balance due'],
    ],
    [
      new RegExp(`^amount within tolerance \\(diff: ${X}\\)$`, 'i'),
      'amount',
      0,
      'agree',
      (m) => [`the amount is within tolerance, ${cash(m[1])} apart`, `Amount within ${cash(m[1])}`],
    ],
    [
      new RegExp(`^short by ${X}, which matches tds at ([\\d.]+)% of the taxable value$`, 'i'),
      'amount',
      0,
      'agree',
      (m) => [`it is ${cash(m[1])} short, which is TDS at ${m[2]}% of the taxable value`, `Short by TDS at ${m[2]}%`],
    ],
    [
      new RegExp(`^short by ${X}, possibly a bank charge or fee$`, 'i'),
      'amount',
      0,
      'fact',
      (m) => [`it is ${cash(m[1])} short, possibly a bank charge or fee`, `Short by ${cash(m[1])}`],
    ],
    [
      new RegExp(`^amount mismatched \\(diff: ${X}\\)$`, 'i'),
      'amount',
      0,
      'differ',
      (m) => [`the amounts differ by ${cash(m[1])}`, `Amounts differ by ${cash(m[1])}`],
    ],
    [
      /^invoice number '(.+)' found in description$/i,
      'reference',
      1,
      'agree',
      (m) => [`the ${word} ${m[1]} is in the narration`, `${capital(word)} in the narration`],
    ],
    [
      /^(vendor|customer) name '(.+)' detected in description$/i,
      'party',
      2,
      'agree',
      (m) => [`the ${m[1].toLowerCase()} is named in the narration`, `${capital(m[1].toLowerCase())} named`],
    ],
    [
      /^description similarity: (\d+)%$/i,
      'similarity',
      3,
      'agree',
      (m) => [`the narration reads ${m[1]}% like the document`, `Narration ${m[1]}% alike`],
    ],
    [/^date matches exactly$/i, 'date', 4, 'agree', () => ['the dates are the same', 'Same date']],
    [
      /^date within tolerance \((\d+) days?\)$/i,
      'date',
      4,
      'agree',
      (m) => [`they are ${days(m[1])} apart, within tolerance`, `${days(m[1])} apart`],
    ],
    [/^date mismatched \((\d+) days? apart\)$/i, 'date', 4, 'fact', (m) => [`they are ${days(m[1])} apart`, `${days(m[1])} apart`]],
    [/^date could not be compared$/i, 'date', 4, 'fact', () => ['the dates could not be compared', 'Dates not compared']],
  ];
  const clauses: BasisClause[] = [];
  const aside: string[] = [];
  for (const part of (text ?? '')
    .split('|')
    .map((p) => p.trim())
    .filter(Boolean)) {
    const row = rows.find(([re]) => re.test(part));
    if (!row) {
      aside.push(part);
      continue;
    }
    const [re, key, order, state, words] = row;
    if (clauses.some((c) => c.key === key)) continue;
    const [clause, chip] = words(part.match(re) as RegExpMatchArray);
    clauses.push({ key, order, state, clause, chip });
  }
  // A stable sort keeps equal orders as they came.
  return {
    clauses: clauses
      .map((c, i) => ({ c, i }))
      .sort((a, b) => a.c.order - b.c.order || a.i - b.i)
      .map((x) => x.c),
    aside,
  };
}

/** Clauses from a candidate's three checks, when no reason fits. */
export function checkClauses(checks: ReconciliationCandidate['checks'], word: string): BasisClause[] {
  const out: BasisClause[] = [];
  if (checks?.amount === true) out.push({ key: 'amount', order: 0, state: 'agree', clause: 'the amount agrees', chip: 'Amount agrees' });
  if (checks?.amount === false)
    out.push({ key: 'amount', order: 0, state: 'differ', clause: 'the amounts differ', chip: 'Amounts differ' });
  if (checks?.reference === true)
    out.push({
      key: 'reference',
      order: 1,
      state: 'agree',
      clause: `its ${word} is in the narration`,
      chip: `${capital(word)} in the narration`,
    });
  if (checks?.date === true) out.push({ key: 'date', order: 4, state: 'agree', clause: 'the dates agree', chip: 'Dates agree' });
  if (checks?.date === false) out.push({ key: 'date', order: 4, state: 'fact', clause: 'the dates are apart', chip: 'Dates apart' });
  return out;
}

const list = (items: string[]) =>
  items.length <= 1
    ? (items[0] ?? '')
    : items.length === 2
      ? `${items[0]} and ${items[1]}`
      : `${items.slice(0, -1).join(', ')}, and ${items[items.length - 1]}`;

/** "because …", with ", but …" for what goes against, or "although …" when nothing supports it. */
export function becauseSentence(clauses: BasisClause[]): string | null {
  const referenced = clauses.some((c) => c.key === 'reference' && c.state !== 'differ');
  const lead = clauses
    .filter((c) => c.state !== 'differ')
    .map((c) => (c.key === 'party' && referenced ? c.clause.replace(/ in the narration$/, '') : c.clause));
  const against = clauses.filter((c) => c.state === 'differ').map((c) => c.clause);
  if (!lead.length && !against.length) return null;
  if (!lead.length) return `although ${list(against)}`;
  return `because ${list(lead)}${against.length ? `, but ${list(against)}` : ''}`;
}

const OUTCOME_WORDS: Record<string, string> = {
  auto_assign: 'books matching lines to its ledger',
  auto_post: 'books matching lines to its ledger and posts them',
  suggest: 'suggests its ledger',
  confirm_ai: 'accepts the AI’s pick',
};

/** Who decided the line, in words, or none. */
export function decidedBy(line: BankReconciliationEntry): string | null {
  const rule = line.matched_by_rule;
  if (rule?.name) return `the rule “${rule.name}”${rule.deleted ? ' (since deleted)' : ''}`;
  const method = line.metadata?.matching_method;
  const s = line.reconciliation_status;
  if (method === 'rule') return 'a matching rule';
  if (method === 'ai') return 'the AI';
  if (method === 'manual' || s === 'manual_match') return 'a person';
  if (['exact', 'reference', 'party', 'fuzzy'].includes(method ?? '') || s === 'matched') return 'the matcher';
  if (s === 'assigned' || s === 'split_ledgers') return 'a person';
  return null;
}

function clausesFor(text: string | null | undefined, checks: ReconciliationCandidate['checks'], word: string, currency: string | null) {
  const read = readReasons(text, word, currency);
  return { clauses: read.clauses.length ? read.clauses : checkClauses(checks, word), aside: read.aside };
}

const asideNote = (aside: string[], ai: boolean) => {
  if (!aside.length) return [];
  const said = aside.map((a) => a.replace(/[.\s]+$/, '')).join('. ');
  return [`${ai ? 'The AI’s reasoning: ' : ''}${said}.`];
};

/** The readout at the drawer's foot. */
export function matchBasis(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  currency: string | null,
  candidate: ReconciliationCandidate | null = null,
): MatchBasis {
  const doc: BasisDocument = basisDocument(line, relation, candidate);
  const word = numberWord(doc.type, line);
  const docLine = documentLine(doc, currency);
  if (relation === 'candidate' && candidate) {
    const { clauses, aside } = clausesFor(candidate.reason, candidate.checks, word, currency);
    const offered = (line.candidates ?? []).some(
      (c) => c.record_type === candidate.record_type && Number(c.record_id) === Number(candidate.record_id),
    );
    return {
      tone: 'neutral',
      headline: `Suggested: ${docLine}`,
      because: becauseSentence(clauses),
      by: candidate.llm_recommended
        ? 'Suggested by the AI. Not matched yet.'
        : offered
          ? 'Suggested by the matcher. Not matched yet.'
          : 'Found by Search books. Not matched yet.',
      notes: asideNote(aside, !!candidate.llm_recommended),
      facts: clauses.map((c) => ({ key: c.key, label: c.chip, state: c.state })),
    };
  }
  const linked = linkedCandidate(line);
  const { clauses, aside } = clausesFor(line.metadata?.reasoning ?? linked?.reason, linked?.checks, word, currency);
  const who = decidedBy(line);
  const facts = clauses.map((c) => ({ key: c.key, label: c.chip, state: c.state }));
  if (line.matched_by_rule?.name) facts.push({ key: 'rule', label: `Rule: ${line.matched_by_rule.name}`, state: 'fact' });
  const notes = asideNote(aside, line.metadata?.matching_method === 'ai');
  const posted = line.posted_record;
  if (relation === 'matched' || !posted)
    return {
      tone: 'green',
      headline: `Matched to ${docLine}`,
      because: becauseSentence(clauses),
      by: who ? `Matched by ${who}.` : null,
      notes: line.post_failure_reason ? [...notes, `The last posting was refused: ${line.post_failure_reason}`] : notes,
      facts,
    };
  const draft = line.reconciliation_status === 'drafted' || !!posted.draft;
  const did = draft ? 'Drafted' : 'Posted';
  // A ledger booking or a split: the journal posting wrote, and the ledgers it went to.
  if (posted.type === 'JournalEntry' && line.candidate_type !== 'JournalEntry') {
    const splits = line.splits ?? [];
    const ledger = splits.length
      ? `${splits.length} ledgers (${splits.map((r) => r.account_name?.trim() || 'a ledger').join(', ')})`
      : line.account_name?.trim() || 'its ledger';
    const amount = doc.amount == null ? null : money(currency, doc.amount);
    const rule = line.matched_by_rule;
    return {
      tone: draft ? 'neutral' : 'green',
      headline: `${did} as ${[doc.noun, doc.number].filter(Boolean).join(' ')}${amount ? ` · ${amount}` : ''} to ${ledger}`,
      because: rule?.name
        ? `because the rule “${rule.name}” ${OUTCOME_WORDS[rule.outcome ?? ''] ?? 'acted on it'}`
        : who
          ? `booked to ${ledger} by ${who}`
          : null,
      by: rule?.name && !rule.posted_by_rule ? 'Then posted from Reconciliation.' : null,
      notes: [],
      facts: rule?.name ? [{ key: 'rule', label: `Rule: ${rule.name}`, state: 'fact' }] : [],
    };
  }
  if (posted.created_by_reconciliation === false)
    return {
      tone: draft ? 'neutral' : 'green',
      headline: `Confirmed against ${docLine}`,
      because: becauseSentence(clauses),
      by: who ? `Matched by ${who}.` : null,
      notes: ['It was already in your books, so posting only linked this line to it.', ...notes],
      facts,
    };
  return {
    tone: draft ? 'neutral' : 'green',
    headline: `${did} as ${docLine}`,
    because: becauseSentence(clauses),
    by: who ? `Matched by ${who}.` : null,
    notes,
    facts,
  };
}

/** The readout as one plain paragraph, for copying or a tooltip. */
export const basisText = (b: MatchBasis) =>
  [`${b.headline}${b.because ? `, ${b.because}.` : '.'}`, b.by, ...b.notes].filter(Boolean).join(' ');

export interface HeaderFigure {
  key: 'line' | 'document' | 'booked' | 'rate' | 'decided';
  label: string;
  value: string;
  unit?: 'Dr' | 'Cr';
  tone: 'green' | 'danger' | 'navy' | 'amber' | 'muted';
  words?: boolean;
  hint?: string;
  hintTone?: 'green' | 'amber';
  meter?: number;
}

/** The figures beside the drawer's title: the line, what it went to, and the rate or who decided. */
export function headerFigures(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  currency: string | null,
  candidate: ReconciliationCandidate | null = null,
): HeaderFigure[] {
  const dir = lineDirection(line);
  const amount = Math.abs(Number(line.transaction_amount) || 0);
  const out: HeaderFigure[] = [
    {
      key: 'line',
      label: dir === 'Dr' ? 'Money out' : 'Money in',
      value: money(currency, amount),
      unit: dir,
      tone: dir === 'Dr' ? 'danger' : 'green',
      hint: line.bank_transaction?.transaction_date ? formatDay(line.bank_transaction.transaction_date) : undefined,
    },
  ];
  const doc = basisDocument(line, relation, candidate);
  const posted = line.posted_record;
  const booking =
    relation === 'posted' &&
    !!posted &&
    ((posted.type === 'JournalEntry' && line.candidate_type !== 'JournalEntry') ||
      (posted.type === 'PaymentVoucher' && line.candidate_type !== 'PaymentVoucher'));
  if (booking) {
    out.push({ key: 'booked', label: 'Booked to', value: ledgerSummary(line) ?? 'its ledger', tone: 'navy', words: true });
  } else if (doc.amount != null) {
    const fig: HeaderFigure = { key: 'document', label: doc.noun, value: money(currency, Math.abs(doc.amount)), tone: 'navy' };
    const left = line.part_payment?.left_open;
    const gap = relation === 'candidate' ? Math.round((amount - Math.abs(doc.amount)) * 100) / 100 : signedVariance(line);
    if (left != null && relation !== 'candidate')
      Object.assign(fig, { hint: `Part payment · ${money(currency, left)} left open`, hintTone: 'amber' });
    else if (gap != null)
      Object.assign(
        fig,
        Math.abs(gap) < 0.005
          ? { hint: 'Same as the bank', hintTone: 'green' }
          : { hint: `Bank ${money(currency, Math.abs(gap))} ${gap < 0 ? 'less' : 'more'}`, hintTone: 'amber' },
      );
    out.push(fig);
  }
  const score =
    relation === 'candidate'
      ? candidate?.llm_recommended
        ? (candidate.llm_confidence ?? candidate.confidence)
        : candidate?.confidence
      : booking
        ? null
        : line.match_confidence;
  if (score != null && Number.isFinite(Number(score))) {
    const pct = Math.round(Number(score) * 100);
    out.push({
      key: 'rate',
      label: 'Match rate',
      value: `${pct}%`,
      tone: pct >= 90 ? 'green' : 'navy',
      meter: Math.max(0, Math.min(100, pct)),
    });
  } else if (relation !== 'candidate') {
    const rule = line.matched_by_rule;
    const who = decidedBy(line);
    if (rule?.name || who)
      out.push({
        key: 'decided',
        label: booking ? 'Booked by' : 'Decided by',
        value: rule?.name ?? capital(who ?? ''),
        tone: 'muted',
        words: true,
        hint: rule?.name ? (rule.deleted ? 'Matching rule, since deleted' : 'Matching rule') : undefined,
      });
  }
  return out;
}
