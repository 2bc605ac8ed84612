// What a match rests on, in one paragraph: the matcher's reasons read into clauses, who decided,
// and the facts as chips. Worked out from the line as listed, never from the document's own read.
import { formatDay, formatWhen, money } from '../core/bankingFormat';
import { basisDocument, documentLine, documentNoun, type BasisDocument, type BasisRelation } from './lineRecord';
import {
  heldPaymentWords,
  ledgerSummary,
  lineDirection,
  linkedCandidate,
  signedVariance,
  voucherNoun,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';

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
  /** A rounded percentage such as "90%", or none. */
  rate: string | null;
  /** Whose score the rate is. */
  rateNote: string | null;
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

/** What a rule does, in words that follow its name, for the record drawer and the line story. */
const OUTCOME_WORDS: Record<string, string> = {
  auto_assign: 'books matching lines to its ledger',
  auto_post: 'books matching lines to its ledger and posts them',
  suggest: 'suggests its ledger',
  confirm_ai: "accepts the AI's pick",
};

export const ruleOutcomeWords = (outcome: string | null | undefined): string => OUTCOME_WORDS[outcome ?? ''] ?? 'acted on it';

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

const text = (v: unknown): string | null => (v == null || String(v).trim() === '' ? null : String(v).trim());

/** A 0..1 score as a rounded percentage, or none when it cannot be read. */
function ratePercent(v: unknown): number | null {
  if (v == null || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? Math.round(n * 100) : null;
}
const rateWords = (p: number | null) => (p == null ? null : `${p}%`);

const factsOf = (clauses: BasisClause[]) => clauses.map((c) => ({ key: c.key, label: c.chip, state: c.state }));

/** What a part payment or a difference is measured against. */
const documentWord = (type: string | null) => (type === 'PurchaseInvoice' ? 'bill' : type === 'SalesInvoice' ? 'invoice' : 'document');

/** What the money says beyond the clauses: a part payment, a booked difference, or a gap matched anyway. */
export function moneyNotes(
  line: BankReconciliationEntry,
  docType: string | null,
  clauses: BasisClause[],
  currency: string | null,
): string[] {
  const word = documentWord(docType);
  const notes: string[] = [];
  const left = line.part_payment?.left_open;
  if (line.part_payment && left != null && Number.isFinite(Number(left)))
    notes.push(`A part payment: ${money(currency, left)} is still open on the ${word}.`);
  const v = signedVariance(line);
  if (v == null || Math.abs(v) < 0.005) return notes;
  const gap = money(currency, Math.abs(v));
  const treatment = line.difference_treatment;
  if (treatment === 'tds') notes.push(`The ${gap} difference is booked as TDS.`);
  else if (treatment === 'bank_charges') notes.push(`The ${gap} difference is booked as bank charges.`);
  else if (!treatment && !line.part_payment && !clauses.some((c) => c.state === 'differ'))
    notes.push(`The bank amount is ${gap} ${v < 0 ? 'less' : 'more'} than the ${word}; it was matched anyway.`);
  return notes;
}

function candidateBasis(line: BankReconciliationEntry, candidate: ReconciliationCandidate, currency: string | null): MatchBasis {
  const doc = basisDocument(line, 'candidate', candidate);
  const { clauses, aside } = clausesFor(candidate.reason, candidate.checks, numberWord(doc.type, line), currency);
  const offered = (line.candidates ?? []).some(
    (c) => c.record_type === candidate.record_type && Number(c.record_id) === Number(candidate.record_id),
  );
  const ai = !!candidate.llm_recommended;
  const rate = rateWords(ratePercent(ai ? (candidate.llm_confidence ?? candidate.confidence) : candidate.confidence));
  const notes = asideNote(aside, ai);
  if (candidate.linked_entry) {
    const day = text(candidate.linked_entry.transaction_date);
    notes.push(`Another bank line${day ? `, dated ${formatDay(day)},` : ''} is already matched to it.`);
  }
  return {
    tone: 'neutral',
    headline: `Suggested: ${documentLine(doc, currency)}`,
    because: becauseSentence(clauses),
    by: ai
      ? 'Suggested by the AI. Not matched yet.'
      : offered
        ? 'Suggested by the matcher. Not matched yet.'
        : 'Found by Search books. Not matched yet.',
    notes,
    facts: factsOf(clauses),
    rate,
    rateNote: rate == null ? null : ai ? 'The AI’s confidence' : offered ? 'The matcher’s score' : 'Search books’ score',
  };
}

/** The readout at the drawer's foot. */
export function matchBasis(
  line: BankReconciliationEntry,
  relation: BasisRelation,
  currency: string | null,
  candidate: ReconciliationCandidate | null = null,
): MatchBasis {
  if (relation === 'candidate' && candidate) return candidateBasis(line, candidate, currency);
  // A decided line is read against the document it is linked to; what posting wrote is named apart.
  const doc: BasisDocument = basisDocument(line, 'matched', null);
  const docLine = documentLine(doc, currency);
  const linked = linkedCandidate(line);
  const method = line.metadata?.matching_method;
  const { clauses, aside } = clausesFor(
    text(line.metadata?.reasoning) ?? linked?.reason,
    linked?.checks,
    numberWord(doc.type, line),
    currency,
  );
  const who = decidedBy(line);
  const rule = line.matched_by_rule?.name ? line.matched_by_rule : null;
  const ruleFact = rule ? [{ key: 'rule', label: `Rule: ${rule.name}`, state: 'fact' as const }] : [];
  const rate = rateWords(ratePercent(line.match_confidence));
  const rated = { rate, rateNote: rate == null ? null : method === 'ai' ? 'The AI’s confidence' : 'The matcher’s score' };
  const because = becauseSentence(clauses);
  const facts = [...factsOf(clauses), ...ruleFact];
  const notes = [...asideNote(aside, method === 'ai'), ...moneyNotes(line, doc.type, clauses, currency)];
  const posted = line.posted_record;
  if (relation === 'matched' || !posted) {
    if (line.settlement?.kind === 'move')
      notes.push(`Already paid into ${heldPaymentWords(line)}: posting moves that money into the bank.`);
    const refused = text(line.post_failure_reason);
    if (refused) notes.push(`The last posting was refused: ${refused}`);
    return { tone: 'green', headline: `Matched to ${docLine}`, because, by: who ? `Matched by ${who}.` : null, notes, facts, ...rated };
  }
  const draft = line.reconciliation_status === 'drafted' || !!posted.draft;
  const did = draft ? 'Drafted' : 'Posted';
  const tone = draft ? 'neutral' : 'green';
  const voucher = (noun: string) => (draft ? `draft ${noun.toLowerCase()}` : noun);
  const numbered = (words: string, n: unknown) => [words, text(n)].filter(Boolean).join(' ');
  // A ledger booking or a split: the journal posting wrote, and the ledgers it went to. A move to
  // the bank also writes a journal, but for a document, so it reads as a posting for that document.
  if (posted.type === 'JournalEntry' && !line.candidate_type) {
    const splits = line.splits ?? [];
    const ledger = splits.length
      ? `${splits.length} ledgers (${splits.map((r) => r.account_name?.trim() || 'a ledger').join(', ')})`
      : line.account_name?.trim() || 'its ledger';
    const amount = Number(line.transaction_amount);
    const worth = line.transaction_amount !== '' && Number.isFinite(amount) ? ` · ${money(currency, Math.abs(amount))}` : '';
    return {
      tone,
      headline: `${did} as ${numbered(voucher(voucherNoun(posted.voucher_type)), posted.number)}${worth} to ${ledger}`,
      because: rule ? `because the rule “${rule.name}” ${ruleOutcomeWords(rule.outcome)}` : who ? `booked to ${ledger} by ${who}` : null,
      by: rule && !rule.posted_by_rule ? 'Then posted from Reconciliation.' : null,
      notes: [],
      facts: ruleFact,
      rate: null,
      rateNote: null,
    };
  }
  const byParts = [who ? `Matched by ${who}` : null, rule?.posted_by_rule ? `posted by the rule “${rule.name}”` : null].filter(Boolean);
  const by = byParts.length ? `${byParts.join('; ')}.` : null;
  // Posting only linked a record someone else wrote.
  if (posted.created_by_reconciliation === false)
    return {
      tone,
      headline: `Confirmed against ${docLine}`,
      because,
      by,
      notes: ['It was already in your books, so posting only linked this line to it.', ...notes],
      facts,
      ...rated,
    };
  let how: string;
  if (posted.type === 'InvoicePayment')
    how = `${numbered((posted.document_type ?? doc.type) === 'PurchaseInvoice' ? 'payment' : 'receipt', posted.number)} on`;
  else if (posted.type === 'JournalEntry') how = `${numbered(voucher(voucherNoun(posted.voucher_type)), posted.number)} for`;
  else how = `${numbered(documentNoun('PaymentVoucher', null, line).toLowerCase(), posted.number)} for`;
  return { tone, headline: `${did} as ${how} ${docLine}`, because, by, notes, facts, ...rated };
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
  // An amount that cannot be read gives no figure, and no difference against the document.
  const raw = line.transaction_amount;
  const read = raw == null || raw === '' ? NaN : Number(raw);
  const amount = Number.isFinite(read) ? Math.abs(read) : null;
  const out: HeaderFigure[] = [];
  if (amount != null)
    out.push({
      key: 'line',
      label: dir === 'Dr' ? 'Money out' : 'Money in',
      value: money(currency, amount),
      unit: dir,
      tone: dir === 'Dr' ? 'danger' : 'green',
      hint: line.bank_transaction?.transaction_date ? formatDay(line.bank_transaction.transaction_date) : undefined,
    });
  const doc = basisDocument(line, relation, candidate);
  const posted = line.posted_record;
  const booking =
    relation === 'posted' &&
    !!posted &&
    ((posted.type === 'JournalEntry' && line.candidate_type !== 'JournalEntry') ||
      (posted.type === 'PaymentVoucher' && line.candidate_type !== 'PaymentVoucher'));
  if (booking) {
    out.push({
      key: 'booked',
      label: 'Booked to',
      value: ledgerSummary(line) ?? 'its ledger',
      tone: 'navy',
      words: true,
      hint: text(line.posted_at) ? `Posted ${formatWhen(line.posted_at)}` : undefined,
    });
  } else if (doc.amount != null) {
    const fig: HeaderFigure = { key: 'document', label: doc.noun, value: money(currency, Math.abs(doc.amount)), tone: 'navy' };
    const left = line.part_payment?.left_open;
    const gap =
      relation === 'candidate' ? (amount == null ? null : Math.round((amount - Math.abs(doc.amount)) * 100) / 100) : signedVariance(line);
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
  const basis = matchBasis(line, relation, currency, candidate);
  const pct = basis.rate == null ? null : Number.parseInt(basis.rate, 10);
  if (pct != null && Number.isFinite(pct)) {
    out.push({
      key: 'rate',
      label: 'Match rate',
      value: basis.rate as string,
      tone: pct >= 90 ? 'green' : 'navy',
      meter: Math.max(0, Math.min(100, pct)),
      hint: basis.rateNote ?? undefined,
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
