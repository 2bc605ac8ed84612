// What the lines table's Account / Match cell says of a line: a heading, a second line under it
// and, for a suggestion, a percentage badge. Compact rows draw only the heading and the badge.
// Also the status pill's tooltip, with the line's origin.
import { formatDay, formatInstant, formatPeriod, matchingFinancialYear, moneySide } from '../core/bankingFormat';
import {
  candidateTitle,
  defaultCandidate,
  documentLabel,
  heldPaymentWords,
  IGNORE_REASON_LABEL,
  ledgerSummary,
  lineDirection,
  linkedCandidate,
  postedRecordLink,
  statusDisplay,
  voucherLedgers,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';

export type CellTone = 'danger' | 'amber' | 'muted';
export interface CellText {
  text: string;
  tone?: CellTone;
  title?: string;
}
export interface MatchCellView {
  heading: CellText;
  second: CellText | null;
  badge: { text: string; tone: 'green' | 'navy'; title: string } | null;
}

const text = (v: unknown): string | null => (v == null || String(v).trim() === '' ? null : String(v).trim());

/** "Rule: {name}", or the rule's failed posting in amber; none when no rule acted. */
export function ruleLine(line: BankReconciliationEntry): CellText | null {
  const name = text(line.matched_by_rule?.name);
  if (!name) return null;
  const error = text(line.rule_post_error);
  if (error) return { text: `Not posted: ${error}`, tone: 'amber', title: `The rule “${name}” could not post this line: ${error}` };
  return { text: `Rule: ${name}`, title: line.matched_by_rule?.deleted ? `${name} (deleted rule)` : name };
}

const linkedLabel = (line: BankReconciliationEntry) =>
  documentLabel(line.candidate_type, text(line.candidate_details?.record_number) ?? line.candidate_id);

function matchedCell(line: BankReconciliationEntry): MatchCellView {
  const linked = linkedCandidate(line);
  const heading = line.candidate_type === 'JournalEntry' && linked ? candidateTitle(linked) : linkedLabel(line);
  let second = ruleLine(line);
  if (!second && line.settlement) second = { text: `Paid into ${heldPaymentWords(line)}` };
  if (!second) {
    const party =
      text(line.candidate_details?.vendor_name) ?? text(line.candidate_details?.client_name) ?? (linked ? voucherLedgers(linked) : null);
    if (party) second = { text: party };
  }
  return { heading: { text: heading }, second, badge: null };
}

function bookedCell(line: BankReconciliationEntry): MatchCellView {
  const s = line.reconciliation_status;
  const record = postedRecordLink(line.posted_record, null);
  const heading = ledgerSummary(line) ?? record?.label ?? (line.candidate_type ? linkedLabel(line) : null) ?? '-';
  let second: CellText | null;
  if (s === 'assigned' || s === 'split_ledgers') {
    const said = text(line.narration);
    second = ruleLine(line) ?? (said ? { text: said } : null);
  } else if (!record) second = null;
  else {
    const rule = text(line.matched_by_rule?.name);
    second =
      rule && line.matched_by_rule?.posted_by_rule
        ? { text: `${record.label} · by rule ${rule}`, title: `${record.label}, posted by the rule “${rule}”` }
        : { text: record.label };
  }
  return { heading: { text: heading }, second, badge: null };
}

function suggestedCell(line: BankReconciliationEntry): MatchCellView {
  const pick = defaultCandidate(line);
  if (!pick) return { heading: { text: 'Suggestions to review' }, second: null, badge: null };
  const recommended = !!pick.llm_recommended;
  const party = text(pick.party_name);
  const count = line.candidates?.length ?? 0;
  const score = recommended ? (pick.llm_confidence ?? pick.confidence) : pick.confidence;
  const n = score == null || score === ('' as unknown) ? NaN : Number(score);
  const pct = Number.isFinite(n) ? Math.round(n * 100) : null;
  return {
    heading: { text: documentLabel(pick.record_type, pick.record_number) },
    second: { text: `${recommended ? 'AI recommended' : `${count} to choose from`}${party ? ` · ${party}` : ''}` },
    badge:
      pct == null
        ? null
        : {
            text: `${pct}%`,
            tone: pct >= 90 ? 'green' : 'navy',
            title: recommended ? "The AI's own confidence in this document." : 'How closely this document matches the bank line.',
          },
  };
}

/**
 * An unmatched line a user may book is given its ledger right in the cell; a returned pair's half
 * is decided as a pair first, and a user who may not edit reads the suggestion.
 */
export const picksLedgerInCell = (line: BankReconciliationEntry, canEdit: boolean) =>
  canEdit && line.reconciliation_status === 'unmatched' && !line.returned_pair;

/** The Account / Match cell of a line, as read (see `picksLedgerInCell` for the one it is not). */
export function matchCellView(line: BankReconciliationEntry): MatchCellView {
  const only = (t: CellText): MatchCellView => ({ heading: t, second: null, badge: null });
  switch (line.reconciliation_status) {
    case 'matched':
    case 'manual_match':
      return matchedCell(line);
    case 'assigned':
    case 'split_ledgers':
    case 'drafted':
    case 'posted':
      return bookedCell(line);
    case 'ambiguous':
      return suggestedCell(line);
    case 'ignored': {
      const reason = line.ignored_reason ? (IGNORE_REASON_LABEL[line.ignored_reason] ?? line.ignored_reason) : null;
      return only({ text: `Ignored${reason ? ` · ${reason}` : ''}`, title: text(line.ignored_note) ?? undefined });
    }
    case 'failed':
      return only({ text: text(line.failure_reason) ?? 'Matching did not finish', tone: 'danger' });
    case 'pending':
      return only({ text: 'Matching in progress', tone: 'muted' });
    case 'awaiting_matching':
      return only({ text: 'Waiting for matching', tone: 'muted' });
    default:
      if (line.returned_pair) return only({ text: 'Money came back: decide the pair' });
      return only({ text: text(line.suggested_ledger?.name) ?? '-' });
  }
}

// ---- Status tooltip and line origin

const METHOD_WORDS: Record<string, string> = {
  ai: 'by Quorvane.AI',
  rule: 'by a matching rule',
  manual: 'by hand',
  exact: 'on an exact amount and date',
  reference: 'on the bank reference',
  fuzzy: 'on a close amount and date',
};

/** Where a line came from and what it is matched to, as tooltip rows. */
export function lineOrigin(line: BankReconciliationEntry, accountLabel: string | null, currency: string | null): Array<[string, string]> {
  const t = line.bank_transaction;
  const rows: Array<[string, string]> = [
    [
      'Line',
      [
        t?.transaction_date ? formatDay(t.transaction_date) : '',
        t?.description?.trim() || 'Bank line',
        moneySide(currency, line.transaction_amount, lineDirection(line)),
      ]
        .filter(Boolean)
        .join(' · '),
    ],
  ];
  if (accountLabel) rows.push(['Account', accountLabel]);
  const file = line.source_statement;
  if (file) {
    rows.push(['Statement', `${file.file_name?.trim() || `Statement #${file.id ?? ''}`}${file.deleted ? ' (since deleted)' : ''}`]);
    if (file.period_start || file.period_end) rows.push(['Covers', formatPeriod(file.period_start, file.period_end)]);
    if (file.uploaded_at) rows.push(['Imported', formatInstant(file.uploaded_at)]);
    if (file.approved_at) rows.push(['In books', formatInstant(file.approved_at)]);
  } else rows.push(['Statement', 'Imported before statements were kept']);
  if (line.candidate_type) {
    const d = line.candidate_details;
    const method = METHOD_WORDS[line.metadata?.matching_method ?? ''] ?? '';
    const rule = line.matched_by_rule?.name?.trim();
    const words = [
      documentLabel(line.candidate_type, d?.record_number ?? line.candidate_id),
      d?.vendor_name?.trim() || d?.client_name?.trim() || '',
      method,
    ]
      .filter(Boolean)
      .join(' · ');
    rows.push(['Matched to', rule ? `${words} (${rule})` : words]);
  }
  return rows;
}

const ORIGIN_STATES = ['matched', 'manual_match', 'assigned', 'split_ledgers', 'drafted', 'posted'];

/** The status pill's tooltip: a decided line's origin closed by its state's own hint. */
export function statusTooltip(
  line: BankReconciliationEntry,
  accountLabel: string | null,
  currency: string | null,
  today: Date = new Date(),
): string | null {
  const hint = statusDisplay(line).tooltip ?? null;
  const day = line.bank_transaction?.transaction_date;
  const { start } = matchingFinancialYear(today);
  if (line.reconciliation_status === 'awaiting_matching' && day && day.slice(0, 10) < start)
    return `Dated before ${formatDay(start)}. Matching covers the current financial year only.`;
  if (!ORIGIN_STATES.includes(line.reconciliation_status)) return hint;
  const origin = lineOrigin(line, accountLabel, currency)
    .map(([k, v]) => `${k}: ${v}`)
    .join('\n');
  return hint ? `${origin}\n\n${hint}` : origin;
}
