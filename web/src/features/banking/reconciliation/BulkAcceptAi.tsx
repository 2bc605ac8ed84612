// The bulk drawer's AI step: the AI's pick for each line, to accept or leave, and what accepting
// them did.
import { Button } from '../../../shared/ui/controls';
import { formatDayShort, money } from '../core/bankingFormat';
import { moneyTotals, skipOf, type BulkOutcome } from './bulkWorkflow';
import {
  ACCEPT_EXPLANATION,
  ACCEPT_PAGE,
  acceptResultsNotice,
  confirmAiRulesSentence,
  defaultPicks,
  hiddenNote,
  pickHasView,
  togglePick,
  verdictCounts,
  verdictOf,
  verdictWords,
  type AcceptItem,
  type AcceptVerdict,
  type ConfirmRule,
} from './acceptAiReview';
import {
  candidateTitle,
  reasonText,
  lineDirection,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';
import { Folding, LineItem } from './BulkWorkflowParts';

const TONE_CLASS = { green: 'text-green-700', amber: 'text-amber-700', muted: 'text-ink-muted' } as const;
const VERDICT_ICON: Record<AcceptVerdict, string> = {
  will_match: '✓',
  shares_document: '⇄',
  left_out: '–',
  below_threshold: '⚠',
  no_score: '⚠',
  doc_taken: '⚠',
  returned_pair: '↩',
  no_pick: '?',
};

export function AcceptAiStep({
  lines,
  items,
  hidden,
  ticks,
  threshold,
  rules,
  currency,
  canUpdate,
  refusal,
  onMore,
  onTicks,
  onView,
  onOpenLine,
}: {
  lines: BankReconciliationEntry[];
  items: AcceptItem[];
  hidden: number;
  ticks: Set<number>;
  threshold: number | null;
  rules: ConfirmRule[];
  currency: string;
  canUpdate: boolean;
  refusal: string | null;
  onMore: () => void;
  onTicks: (t: Set<number>) => void;
  onView: (line: BankReconciliationEntry, pick: ReconciliationCandidate) => void;
  onOpenLine: (line: BankReconciliationEntry) => void;
}) {
  const defaults = defaultPicks(items);
  const same = defaults.size === ticks.size && [...defaults].every((id) => ticks.has(id));
  const others = lines.filter((l) => l.reconciliation_status !== 'ambiguous');
  const sentence = confirmAiRulesSentence(rules, threshold);
  return (
    <div className="space-y-3 text-body-sm">
      <p>{ACCEPT_EXPLANATION}</p>
      {sentence && <p className="text-ink-muted">{sentence}</p>}
      {refusal && (
        <div role="alert" className="rounded border border-red-200 bg-red-50 p-2">
          <div className="font-semibold">That did not go through</div>
          <p>{refusal}</p>
        </div>
      )}
      {items.length === 0 ? (
        <div>
          <div className="font-semibold">No AI suggestions among these lines</div>
          <p className="text-ink-muted">Accept AI works on suggested lines. Run matching to get suggestions, or match lines by hand.</p>
        </div>
      ) : (
        <>
          <div role="group" className="flex flex-wrap items-center gap-2" aria-label="Suggestions by verdict">
            {verdictCounts(items, ticks, threshold).map((v) => (
              <span key={v.verdict} className={TONE_CLASS[v.tone]}>
                <span className="mr-1 rounded bg-[#EEF1F6] px-1 font-semibold">{v.count}</span>
                {v.words}
              </span>
            ))}
            {defaults.size > 1 && canUpdate && (
              <Button size="sm" variant="ghost" onClick={() => onTicks(same ? new Set() : defaults)}>
                {same ? 'Untick all' : 'Tick all that can be matched'}
              </Button>
            )}
          </div>
          <ul aria-label="Suggestions to accept" className="divide-y divide-[#EEEEEE] rounded border border-border px-2">
            {items.map((i) => (
              <AcceptRow
                key={i.line.id}
                item={i}
                verdict={verdictOf(i, items, ticks)}
                ticked={ticks.has(i.line.id)}
                threshold={threshold}
                currency={currency}
                canUpdate={canUpdate}
                onToggle={() => onTicks(togglePick(items, ticks, i.line.id))}
                onView={onView}
                onOpenLine={onOpenLine}
              />
            ))}
          </ul>
          {hidden > 0 && (
            <div className="flex items-center gap-2">
              <span className="text-ink-muted">{hiddenNote(hidden)}</span>
              <Button size="sm" variant="ghost" onClick={onMore}>
                Show {Math.min(ACCEPT_PAGE, hidden)} more
              </Button>
            </div>
          )}
        </>
      )}
      {others.length > 0 && (
        <Folding title={`Not suggestions, skipped (${others.length})`} open={false} totals={moneyTotals(others)} currency={currency}>
          {others.map((l) => (
            <LineItem key={l.id} line={l} currency={currency} note={skipOf('accept_ai', l, threshold)?.reason ?? null} />
          ))}
        </Folding>
      )}
    </div>
  );
}

function AcceptRow({
  item,
  verdict,
  ticked,
  threshold,
  currency,
  canUpdate,
  onToggle,
  onView,
  onOpenLine,
}: {
  item: AcceptItem;
  verdict: AcceptVerdict;
  ticked: boolean;
  threshold: number | null;
  currency: string;
  canUpdate: boolean;
  onToggle: () => void;
  onView: (line: BankReconciliationEntry, pick: ReconciliationCandidate) => void;
  onOpenLine: (line: BankReconciliationEntry) => void;
}) {
  const { line, pick } = item;
  const name = line.bank_transaction?.description?.trim() || 'Bank line';
  const percent = item.confidence == null ? null : Math.round(item.confidence * 100);
  const needs = threshold == null ? null : Math.round(threshold * 100);
  const ok = needs == null || (percent ?? 0) >= needs;
  const why = reasonText(pick?.reason) ?? reasonText(line.metadata?.reasoning);
  const said = verdictWords(verdict, threshold);
  return (
    <li aria-label={name} className="flex gap-2 py-2">
      <input
        type="checkbox"
        className="mt-1"
        aria-label={pick ? `Match ${name} to ${candidateTitle(pick)}` : `Match ${name}`}
        disabled={item.status !== 'ready' || !canUpdate}
        checked={ticked}
        onChange={onToggle}
      />
      <div className="min-w-0 flex-1 space-y-0.5">
        <div className="flex gap-2">
          <span className="w-20 shrink-0 text-ink-muted">{formatDayShort(line.bank_transaction?.transaction_date)}</span>
          <span className="min-w-0 flex-1 truncate">{name}</span>
          <span className="shrink-0 tabular-nums">
            {money(currency, line.transaction_amount)} {lineDirection(line)}
          </span>
        </div>
        {pick ? (
          <>
            <div className="flex items-center gap-2 font-medium">
              <span className="min-w-0 truncate">
                {candidateTitle(pick)}
                {pick.party_name ? ` · ${pick.party_name}` : ''}
              </span>
              {pickHasView(pick) && (
                <Button size="sm" variant="ghost" aria-label={`View ${candidateTitle(pick)}`} onClick={() => onView(line, pick)}>
                  View
                </Button>
              )}
            </div>
            <div className="text-body-xs text-ink-muted">
              {money(currency, pick.amount)}
              {pick.amount_basis === 'balance_due' ? ' open' : ''}
              {pick.document_date ? ` · ${formatDayShort(pick.document_date)}` : ''}
            </div>
            {percent == null ? (
              <div className="text-body-xs text-ink-muted">The AI gave this pick no score.</div>
            ) : (
              <div className="flex items-center gap-2 text-body-xs">
                <span>AI confidence</span>
                <span className="relative h-1.5 w-24 rounded bg-[#EEF1F6]" aria-hidden>
                  <span
                    className={`absolute inset-y-0 left-0 rounded ${ok ? 'bg-green-600' : 'bg-amber-500'}`}
                    style={{ width: `${percent}%` }}
                  />
                  {needs != null && <span className="absolute inset-y-[-2px] w-px bg-ink" style={{ left: `${needs}%` }} />}
                </span>
                <span className={ok ? 'text-green-700' : 'text-amber-700'}>{percent}%</span>
                {needs != null && <span className="text-ink-muted">needs {needs}%</span>}
              </div>
            )}
          </>
        ) : (
          <div className="text-body-xs text-ink-muted">The AI recommended no document.</div>
        )}
        {why && <div className="text-body-xs">Why: {why}</div>}
        <div className="flex items-center gap-2">
          <span className={`text-body-xs ${TONE_CLASS[said.tone]}`}>
            <span aria-hidden="true" className="mr-1">
              {VERDICT_ICON[verdict]}
            </span>
            {said.words}
          </span>
          {item.status !== 'ready' && (
            <Button size="sm" variant="ghost" onClick={() => onOpenLine(line)}>
              Review by hand
            </Button>
          )}
        </div>
      </div>
    </li>
  );
}

export function AcceptAiResults({
  result,
  byId,
  currency,
  onView,
}: {
  result: BulkOutcome;
  byId: Map<number, BankReconciliationEntry>;
  currency: string;
  onView: (line: BankReconciliationEntry, pick: ReconciliationCandidate) => void;
}) {
  const warn = result.refused.length > 0 || result.skipped.length > 0;
  const item = (id: number, text: string | null, tone?: string) => {
    const l = byId.get(id);
    if (!l)
      return (
        <li key={id} className="py-1">
          Line #{id}: <span className={tone ?? 'text-ink-muted'}>{text}</span>
        </li>
      );
    return <LineItem key={id} line={l} currency={currency} note={text} noteTone={tone} hideStatus />;
  };
  const pickOf = (id: number) => (byId.get(id)?.candidates ?? []).find((c) => c.llm_recommended) ?? null;
  const matchedNote = (id: number) => {
    const p = pickOf(id);
    return p ? `→ ${candidateTitle(p)}${p.party_name ? ` · ${p.party_name}` : ''}` : null;
  };
  const matchedItem = (id: number) => {
    const l = byId.get(id);
    const p = pickOf(id);
    if (!l || !p || !pickHasView(p)) return item(id, matchedNote(id));
    return (
      <LineItem key={id} line={l} currency={currency} note={matchedNote(id)} hideStatus>
        <Button size="sm" variant="ghost" aria-label={`View ${candidateTitle(p)}`} onClick={() => onView(l, p)}>
          View
        </Button>
      </LineItem>
    );
  };
  return (
    <div className="space-y-3 text-body-sm">
      <section role="status" className={`rounded p-2 ${warn ? 'bg-amber-50' : 'bg-green-50'}`}>
        <div className="font-semibold">{result.headline}</div>
        <p>
          {acceptResultsNotice(
            result.done.map((d) => byId.get(d.id)),
            result.refused.length,
            result.skipped.length,
          )}
        </p>
      </section>
      {result.done.length > 0 && (
        <details open className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Matched ({result.done.length})</summary>
          <ul className="px-2">{result.done.map((d) => matchedItem(d.id))}</ul>
        </details>
      )}
      {result.refused.length > 0 && (
        <details open className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Not matched ({result.refused.length})</summary>
          <ul className="px-2">{result.refused.map((r) => item(r.id, r.reason, 'text-red-700'))}</ul>
        </details>
      )}
      {result.skipped.length > 0 && (
        <details open className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Skipped ({result.skipped.length})</summary>
          <ul className="px-2">{result.skipped.map((r) => item(r.id, r.reason))}</ul>
        </details>
      )}
    </div>
  );
}
