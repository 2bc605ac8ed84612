// The resolve panel: the card under one open bank line where the user decides it without leaving
// the list. It keeps only what is being typed; every decision is one of the line actions, after
// which the list is read again and the panel redraws from the new line.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { bankingClient, bankingErrorMessage, isCancelled } from './bankingClient';
import type { BankDetailItem } from './bankingApi';
import { formatDay, formatInstant, last4, money } from './bankingFormat';
import { lineActions } from './lineActions';
import { lineActionImpact } from './actionImpact';
import { BankLineTallyAction } from './BankLineTallyViews';
import { PairStrip } from './ReturnedPair';
import { postedRecordRef } from './lineRecord';
import { lineOrigin } from './lineCells';
import { bankAccountDisplay } from './bankAccountDisplay';
import { LedgerPicker, type PickedParty } from './LedgerPicker';
import {
  IGNORE_REASONS,
  amountBasisNote,
  booksAction,
  candidateKey,
  candidateTitle,
  isLinkOnlyPosting,
  ledgerSummary,
  lineDirection,
  postedRecordLink,
  reasonText,
  unlinkWords,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from './reconciliationDisplay';
import {
  AWAITING_SENTENCE,
  PENDING_SENTENCE,
  candidateScore,
  canChangeMatch,
  changeMatchStrip,
  createHandOff,
  decidedCase,
  ignoredWords,
  otherCandidates,
  ruleNote,
  createKindOf,
  firstSplitRows,
  keptPick,
  lineRuleSentence,
  lineRulesKey,
  nextSplitAmount,
  panelBody,
  panelTabs,
  searchStartTerm,
  searchable,
  splitAllocation,
  splitBody,
  visibleCandidates,
  type CreateKind,
  type LineRule,
  type PanelRights,
  type PanelTab,
  type SplitRow,
} from './resolvePanel';

export interface ResolvePanelProps {
  line: BankReconciliationEntry;
  account: BankDetailItem | null;
  currency: string;
  busy: string | undefined;
  rights: PanelRights;
  onSaveAsRule: () => void;
  onCreate: (kind: CreateKind) => void;
  onStatement: (statementId: number, fileName: string | null) => void;
  /** Opens the page's create-ledger drawer with the name typed in the picker; absent without the right. */
  onCreateLedger?: (typed?: string) => void;
  onClose: () => void;
  /** The page's rows, for the other half of a returned pair. */
  rows?: BankReconciliationEntry[];
  onCheckPair?: () => void;
  /** Opens a candidate in the line record drawer, over this panel. */
  onViewCandidate?: (c: ReconciliationCandidate) => void;
  /** Opens what posting created in the line record drawer. */
  onViewRecord?: () => void;
}

const description = (l: BankReconciliationEntry) => l.bank_transaction?.description?.trim() || 'Bank line';
const amountOf = (l: BankReconciliationEntry) => Number(l.transaction_amount) || 0;

export function ResolvePanel(props: ResolvePanelProps) {
  const { line, rights } = props;
  const dir = lineDirection(line);
  const tabs = panelTabs(dir, rights);
  const [chosen, setChosen] = useState<PanelTab>('match');
  // A tab that stops being allowed falls back to Match.
  const tab = tabs.some((t) => t.id === chosen) ? chosen : 'match';
  // Re-matching a decided line lasts until the line's decision changes.
  const decision = `${line.reconciliation_status}:${line.candidate_type ?? ''}:${line.candidate_id ?? ''}`;
  const [changing, setChanging] = useState<string | null>(null);
  const body = panelBody(line, changing === decision);
  const keepRef = useRef<HTMLButtonElement>(null);
  const changeRef = useRef<HTMLButtonElement>(null);
  const wasChanging = useRef(false);
  useEffect(() => {
    if (body === 'change') keepRef.current?.focus();
    else if (body === 'decided' && wasChanging.current) changeRef.current?.focus();
    wasChanging.current = body === 'change';
  }, [body]);
  const choose = (id: PanelTab) => {
    setChosen(id);
    const kind = createKindOf(id, dir);
    if (kind) props.onCreate(kind);
  };
  return (
    <section
      aria-label={`Resolve ${description(line)}`}
      className="space-y-2"
      onKeyDown={(e) => {
        // In the change-match view Escape goes back to the match instead of folding the panel.
        if (e.key === 'Escape' && body === 'change') {
          e.stopPropagation();
          e.nativeEvent.stopImmediatePropagation();
          setChanging(null);
        }
      }}
    >
      <PanelHeader {...props} />
      {body === 'change' && <ChangeMatch {...props} keepRef={keepRef} onBack={() => setChanging(null)} />}
      {body === 'decided' && <DecidedLineView {...props} changeRef={changeRef} onChangeMatch={() => setChanging(decision)} />}
      {body === 'pending' && <p className="text-body-sm text-ink-muted">{PENDING_SENTENCE}</p>}
      {body === 'awaiting' && <p className="text-body-sm text-ink-muted">{AWAITING_SENTENCE}</p>}
      {body === 'tabs' && (
        <>
          <div className="overflow-x-auto">
            <Tabs label="Resolve" value={tab} onChange={(id) => choose(id as PanelTab)} items={tabs} />
          </div>
          <div key={tab} className="animate-[fadeIn_120ms_ease-out]">
            {tab === 'match' && <MatchTab {...props} />}
            {tab === 'rules' && <RulesTab {...props} />}
            {tab === 'ledger' && <AssignTab {...props} />}
            {(tab === 'voucher' || tab === 'party' || tab === 'invoice') && (
              <CreateTab kind={createKindOf(tab, dir) as CreateKind} line={line} onCreate={props.onCreate} />
            )}
            {tab === 'split' && <SplitTab {...props} />}
            {tab === 'ignore' && <IgnoreTab {...props} />}
          </div>
          {(tab === 'match' || tab === 'rules') && (
            <div className="flex border-t border-border pt-2">
              <Button size="sm" variant="secondary" onClick={props.onClose}>
                Cancel
              </Button>
            </div>
          )}
        </>
      )}
    </section>
  );
}

function PanelHeader({ line, account, currency, onStatement }: ResolvePanelProps) {
  const dir = lineDirection(line);
  const t = line.bank_transaction;
  const source = line.source_statement;
  const sub = [
    t?.reference ? `Ref ${t.reference}` : '',
    t?.transaction_date ? formatDay(t.transaction_date) : '',
    account?.account_number ? last4(account.account_number) : '',
  ].filter(Boolean);
  return (
    <header className="flex flex-wrap items-start gap-2">
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold" title={description(line)}>
          {description(line)}
        </div>
        <div className="flex flex-wrap items-center gap-2 text-body-xs text-ink-muted">
          {sub.length > 0 && <span>{sub.join(' · ')}</span>}
          {source?.id != null && (
            <button
              type="button"
              className="rounded border border-border px-1 hover:bg-[#EEF1F6]"
              title={`${lineOrigin(line, account ? bankAccountDisplay(account).label : null, currency)
                .map(([k, v]) => `${k}: ${v}`)
                .join('\n')}\n\nClick to list only this file's lines.`}
              onClick={() => onStatement(source.id as number, source.file_name ?? null)}
            >
              {(source.file_name || 'Statement') + (source.deleted ? ' (deleted)' : '')}
            </button>
          )}
        </div>
      </div>
      <div className={`shrink-0 font-semibold tabular-nums ${dir === 'Dr' ? 'text-red-700' : 'text-green-700'}`}>
        {money(currency, line.transaction_amount)} {dir}
      </div>
    </header>
  );
}

// ---- Match

function CandidateCard({
  c,
  currency,
  picked,
  onPick,
  best,
  onView,
}: {
  c: ReconciliationCandidate;
  currency: string;
  /** Absent on the decided view, where the card is not a choice and lists its voucher. */
  picked?: boolean;
  onPick?: () => void;
  best?: boolean;
  onView?: () => void;
}) {
  const selectable = onPick !== undefined;
  const voucher = selectable ? null : (c.voucher as { narration?: string | null; lines?: VoucherRow[] } | null | undefined);
  const score = candidateScore(c);
  const basis = amountBasisNote(c.amount_basis);
  const checks: Array<[string, boolean | undefined]> = [
    ['Amount', c.checks?.amount],
    ['Date', c.checks?.date],
    ['Reference', c.checks?.reference],
  ];
  return (
    <div
      {...(selectable
        ? {
            role: 'radio',
            'aria-checked': !!picked,
            tabIndex: 0,
            onClick: onPick,
            onKeyDown: (e: React.KeyboardEvent) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                onPick();
              }
            },
          }
        : { role: 'group' })}
      aria-label={candidateTitle(c)}
      className={`rounded border p-2 ${selectable ? 'cursor-pointer' : 'text-body-sm'} ${picked ? 'border-[#2b4c9b] bg-[#EEF4FF]' : 'border-border bg-white'}`}
    >
      <div className="flex items-center gap-2">
        <span className="font-medium">{candidateTitle(c)}</span>
        {c.llm_recommended && <span className="rounded bg-[#EFE9FB] px-1 text-body-xs text-[#5b3fb0]">Recommended</span>}
        {best && <span className="rounded bg-green-50 px-1 text-body-xs text-green-800">Best match</span>}
        <span className="ml-auto text-body-xs text-ink-muted" title={score.title}>
          {score.percent == null ? '' : `${score.percent}% fit`}
        </span>
        {onView && c.record_type !== 'PaymentVoucher' && (
          <Button
            size="sm"
            variant="ghost"
            aria-label={`View ${candidateTitle(c)}`}
            onClick={(e) => {
              e.stopPropagation();
              onView();
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            View
          </Button>
        )}
      </div>
      <div className="text-body-xs text-ink-muted">
        {[c.party_name, c.amount != null ? money(currency, c.amount) : '', c.document_date ? formatDay(c.document_date) : '']
          .filter(Boolean)
          .join(' · ')}
      </div>
      {c.checks && (
        <div className="mt-1 flex gap-1 text-body-xs">
          {checks.map(([label, ok]) => (
            <span key={label} className={`rounded px-1 ${ok ? 'bg-green-50 text-green-800' : 'bg-red-50 text-red-800'}`}>
              {ok ? '✓' : '✗'} {label}
            </span>
          ))}
        </div>
      )}
      {basis && <div className="text-body-xs text-ink-muted">{basis}</div>}
      {c.linked_entry && (
        <div className="text-body-xs text-amber-800">
          {c.linked_entry.transaction_date
            ? `Already matched to the ${formatDay(c.linked_entry.transaction_date)} bank line`
            : 'Already matched to another bank line'}
        </div>
      )}
      {voucher?.narration && <div className="text-body-xs">{voucher.narration}</div>}
      {(voucher?.lines ?? []).length > 0 && (
        <table className="mt-1 w-full text-body-xs" aria-label={`Ledgers of ${candidateTitle(c)}`}>
          <tbody>
            {(voucher?.lines ?? []).map((r, i) => (
              <tr key={i}>
                <td>{r.account_name?.trim() && !r.missing ? r.account_name : 'Ledger no longer in your books'}</td>
                <td className="text-right tabular-nums">{Number(r.debit) ? `${money(currency, r.debit)} Dr` : ''}</td>
                <td className="text-right tabular-nums">{Number(r.credit) ? `${money(currency, r.credit)} Cr` : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function MatchTab(props: ResolvePanelProps & { changeView?: { onBack: () => void } }) {
  const [searching, setSearching] = useState(false);
  if (searching) return <SearchBooks {...props} onBack={() => setSearching(false)} />;
  return <Suggestions {...props} onSearch={() => setSearching(true)} />;
}

function Suggestions({
  line,
  currency,
  busy,
  rights,
  onCreate,
  onSearch,
  onSaveAsRule,
  changeView,
  onViewCandidate,
}: ResolvePanelProps & { onSearch: () => void; changeView?: { onBack: () => void } }) {
  const cands = changeView ? otherCandidates(line) : (line.candidates ?? []);
  const [pick, setPick] = useState<string | null>(() => keptPick(line, null, cands));
  const [all, setAll] = useState(false);
  // A live refresh keeps the pick while its document is still offered.
  const current = keptPick(line, pick, cands);
  if (current !== pick) setPick(current);
  const { shown, more } = visibleCandidates(cands, current, all);
  const picked = cands.find((c) => candidateKey(c) === current) ?? null;
  const dir = lineDirection(line);
  const canCreateInvoice = rights.canUpdate && (dir === 'Dr' ? rights.createPurchaseInvoice : rights.createSalesInvoice);
  const why = reasonText(picked?.reason);
  return (
    <div className="space-y-2">
      {line.reconciliation_status === 'failed' && line.failure_reason && (
        <div role="alert" className="rounded border border-red-200 bg-red-50 p-2 text-body-sm text-red-800">
          {line.failure_reason}
        </div>
      )}
      {changeView && <div className="font-semibold">Match to another document</div>}
      {cands.length === 0 ? (
        <EmptyState
          title="No suggested match"
          help="No open invoice, bill or journal voucher fits this line."
          action={
            rights.canUpdate || canCreateInvoice ? (
              <div className="flex gap-2">
                {rights.canUpdate && (
                  <Button size="sm" variant="secondary" onClick={onSearch}>
                    Search books
                  </Button>
                )}
                {rights.canUpdate && changeView && (
                  <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
                    Save as rule
                  </Button>
                )}
                {canCreateInvoice && (
                  <Button size="sm" variant="secondary" onClick={() => onCreate(dir === 'Dr' ? 'purchase_invoice' : 'sales_invoice')}>
                    Create from this line
                  </Button>
                )}
              </div>
            ) : undefined
          }
        />
      ) : (
        <>
          {why && (
            <p className="text-body-sm">
              <span className="font-medium">Why this match: </span>
              {why}
            </p>
          )}
          <div role="radiogroup" aria-label="Suggested documents" className="space-y-1">
            {shown.map((c) => (
              <CandidateCard
                key={candidateKey(c)}
                c={c}
                currency={currency}
                picked={candidateKey(c) === current}
                onPick={() => setPick(candidateKey(c))}
                onView={onViewCandidate ? () => onViewCandidate(c) : undefined}
              />
            ))}
          </div>
          {(more > 0 || all) && cands.length > 3 && (
            <Button size="sm" variant="ghost" onClick={() => setAll((a) => !a)}>
              {all ? 'Show fewer' : `View ${more} more`}
            </Button>
          )}
          {rights.canUpdate && (
            <div className="flex items-center gap-2">
              {changeView && (
                <Button size="sm" variant="secondary" onClick={changeView.onBack}>
                  Cancel
                </Button>
              )}
              <Button size="sm" variant="ghost" onClick={onSearch}>
                Not here? Search books
              </Button>
              {changeView && (
                <Button size="sm" variant="ghost" onClick={onSaveAsRule}>
                  Save as rule
                </Button>
              )}
              <span className="ml-auto" />
              <Button
                size="sm"
                loading={busy === 'match'}
                disabled={busy !== undefined}
                onClick={() => picked && void lineActions.match(line, picked)}
              >
                Match transaction
              </Button>
            </div>
          )}
        </>
      )}
    </div>
  );
}

// ---- Search books

function SearchBooks({ line, currency, busy, onBack, onViewCandidate }: ResolvePanelProps & { onBack: () => void }) {
  const [typed, setTyped] = useState(() => searchStartTerm(line.bank_transaction?.description));
  const [term, setTerm] = useState<string | null>(null);
  const [results, setResults] = useState<ReconciliationCandidate[] | null>(null);
  const [searched, setSearched] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  const [pick, setPick] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  // A term is searched 300 ms after the last keystroke, when empty or 3 characters and more.
  useEffect(() => {
    const t = setTimeout(() => searchable(typed) && setTerm(typed.trim()), term === null ? 0 : 300);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [typed]);
  useEffect(() => {
    if (term === null) return;
    const ctl = new AbortController();
    setLoading(true);
    setError(null);
    bankingClient
      .get<{ data?: ReconciliationCandidate[] }>(`/bank_reconciliations/${line.id}/search_candidates`, {
        params: { term },
        signal: ctl.signal,
      })
      .then(({ data }) => {
        setResults(Array.isArray(data.data) ? data.data : []);
        setSearched(term);
        setLoading(false);
      })
      .catch((e) => {
        if (isCancelled(e)) return;
        setError(bankingErrorMessage(e, 'Search did not finish. Try again.'));
        setLoading(false);
      });
    return () => ctl.abort();
  }, [term, line.id, again]);
  const picked = (results ?? []).find((c) => candidateKey(c) === pick) ?? null;
  return (
    <div className="space-y-2 text-body-sm">
      <p>Search open invoices and journal vouchers in your books to link this bank line yourself.</p>
      <input
        aria-label="Search your books"
        className="w-full rounded border border-border px-2 py-1"
        placeholder="Invoice no., party or amount"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      {error ? (
        <div role="alert" className="space-y-1">
          <div className="font-semibold">Couldn&apos;t search your books</div>
          <p className="text-red-700">{error}</p>
          <Button size="sm" variant="secondary" onClick={() => setAgain((n) => n + 1)}>
            Retry searching your books
          </Button>
        </div>
      ) : results === null ? (
        <div className="space-y-1" aria-label="Searching your books">
          <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
          <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
        </div>
      ) : results.length === 0 ? (
        searched ? (
          <EmptyState
            title={`No open documents match "${searched}"`}
            help="Try a party name, document number or amount."
            action={
              <Button size="sm" variant="secondary" onClick={() => setTyped('')}>
                Clear the search
              </Button>
            }
          />
        ) : (
          <EmptyState
            title="No open documents in your books"
            help="Unpaid invoices, bills and open journal vouchers show up here to match."
          />
        )
      ) : (
        <div role="radiogroup" aria-label="Documents in your books" className={`space-y-1 ${loading ? 'opacity-60' : ''}`}>
          {results.map((c, i) => (
            <CandidateCard
              key={candidateKey(c)}
              c={c}
              best={i === 0}
              currency={currency}
              onView={onViewCandidate ? () => onViewCandidate(c) : undefined}
              picked={candidateKey(c) === pick}
              onPick={() => {
                setPick(candidateKey(c));
                setMissing(false);
              }}
            />
          ))}
        </div>
      )}
      {missing && <p className="text-red-700">Pick a document to match</p>}
      <div className="flex items-center">
        <Button size="sm" variant="ghost" onClick={onBack}>
          Back
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'match'}
          disabled={busy !== undefined}
          onClick={() => {
            if (!picked) setMissing(true);
            else void lineActions.match(line, picked);
          }}
        >
          Match to selection
        </Button>
      </div>
    </div>
  );
}

// ---- Matching rules

function RulesTab({ line, busy, rights, onSaveAsRule }: ResolvePanelProps) {
  const key = lineRulesKey(line);
  const [rules, setRules] = useState<LineRule[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [again, setAgain] = useState(0);
  const [pressed, setPressed] = useState<number | null>(null);
  const lineRef = useRef(line);
  lineRef.current = line;
  useEffect(() => {
    let live = true;
    setLoading(true);
    bankingClient
      .get<{ data?: LineRule[] }>(`/bank_reconciliations/${lineRef.current.id}/rules`)
      .then(({ data }) => {
        if (!live) return;
        setRules(Array.isArray(data.data) ? data.data : []);
        setError(null);
      })
      .catch((e) => live && setError(bankingErrorMessage(e, 'The matching rules for this line could not be loaded.')))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [key, again]);
  useEffect(() => {
    if (busy === undefined) setPressed(null);
  }, [busy]);

  const saveAsRule = rights.canUpdate ? (
    <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
      Save as rule
    </Button>
  ) : null;
  if (error && !loading)
    return (
      <div role="alert" className="space-y-2 text-body-sm">
        <p className="text-red-700">{error}</p>
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" onClick={() => setAgain((n) => n + 1)}>
            Try again
          </Button>
          {saveAsRule}
        </div>
      </div>
    );
  if (rules === null)
    return (
      <div aria-label="Loading matching rules" className="space-y-1">
        <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
        <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
      </div>
    );
  if (rules.length === 0)
    return (
      <EmptyState
        title="No matching rule fits this line"
        help={rights.canUpdate ? 'Save as rule makes one from this line, so lines like it are handled the same way.' : undefined}
        action={saveAsRule ?? undefined}
      />
    );
  return (
    <div className="space-y-2">
      <ul aria-label="Rules that fit this line" className={`space-y-1 ${loading ? 'opacity-60' : ''}`}>
        {rules.map((r) => (
          <li key={r.id} aria-label={r.name} className="flex flex-wrap items-center gap-2 rounded border border-border bg-white p-2">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-medium">{r.name}</span>
                <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{OUTCOME_BADGE[r.outcome] ?? r.outcome}</span>
                {r.ledger?.name && <span className="text-body-xs text-ink-muted">→ {r.ledger.name}</span>}
              </div>
              <div className="text-body-xs text-ink-muted">{lineRuleSentence(r)}</div>
            </div>
            {rights.canUpdate && r.ledger?.usable && (
              <Button
                size="sm"
                variant="secondary"
                loading={pressed === r.id && busy === 'assign'}
                disabled={busy !== undefined}
                onClick={() => {
                  setPressed(r.id);
                  void lineActions.assign(line, { id: r.ledger!.id, name: r.ledger!.name });
                }}
              >
                Book to {r.ledger.name}
              </Button>
            )}
          </li>
        ))}
      </ul>
      {saveAsRule}
    </div>
  );
}

const OUTCOME_BADGE: Record<string, string> = {
  auto_assign: 'Assign',
  auto_post: 'Assign and post',
  suggest: 'Suggest',
  confirm_ai: 'Confirm AI',
};

// ---- Assign ledger

function AssignTab({ line, account, currency, busy, onSaveAsRule, onCreateLedger, onClose }: ResolvePanelProps) {
  const suggested = line.suggested_ledger;
  const [ledgerId, setLedgerId] = useState<number | null>(suggested?.account_id ?? null);
  const [ledgerName, setLedgerName] = useState<string | null>(suggested?.name ?? null);
  const [party, setParty] = useState<PickedParty | null>(null);
  const [narration, setNarration] = useState(line.narration ?? '');
  const [missing, setMissing] = useState(false);
  const dir = lineDirection(line);
  return (
    <div className="space-y-2 text-body-sm">
      {suggested?.name && (
        <p className="flex flex-wrap items-center gap-2 rounded bg-[#F8F9FB] p-1">
          <span>
            Suggested: {suggested.name}
            {suggested.reason ? ` · ${suggested.reason}` : ''}
            {suggested.confidence != null ? ` · ${Math.round(suggested.confidence * 100)}% of similar lines went here` : ''}
          </span>
          <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{suggested.source === 'rule' ? 'Rule' : 'History'}</span>
        </p>
      )}
      <div className="grid grid-cols-[8rem_1fr] items-center gap-2">
        <span>Ledger</span>
        <div>
          <LedgerPicker
            ariaLabel="Ledger"
            value={party ? null : ledgerId}
            leaveOut={account?.account_id ?? null}
            fallbackLabel={ledgerName}
            onCreateRequest={onCreateLedger ? (typed) => onCreateLedger(typed) : undefined}
            allowCreate={!!onCreateLedger}
            onChange={(l) => {
              // A ledger clears a picked party, and the reverse.
              setLedgerId(l?.id ?? null);
              setLedgerName(l?.name ?? null);
              setParty(null);
              setMissing(false);
            }}
            party={{
              kinds: [dir === 'Cr' ? 'client' : 'vendor'],
              chosen: party,
              onPick: (p) => {
                setParty(p);
                setLedgerId(null);
                setMissing(false);
              },
            }}
          />
          {missing && <div className="text-body-xs text-red-700">Pick the ledger this line is booked to.</div>}
        </div>
        <span>Amount</span>
        <span className="tabular-nums">
          {money(currency, line.transaction_amount)} {dir}
        </span>
        {/* A party booking carries no narration of its own: the server words its voucher. */}
        {!party && (
          <>
            <label htmlFor={`narration-${line.id}`}>Narration</label>
            <input
              id={`narration-${line.id}`}
              className="rounded border border-border px-2 py-1"
              placeholder="What this payment was for"
              value={narration}
              onChange={(e) => setNarration(e.target.value)}
            />
          </>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
          Save as rule
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'assign'}
          disabled={busy !== undefined}
          onClick={() => {
            if (party) {
              void lineActions.assignParty(line, party);
              return;
            }
            if (ledgerId == null) {
              setMissing(true);
              return;
            }
            void lineActions.assign(line, { id: ledgerId, name: ledgerName }, narration.trim());
          }}
        >
          {party ? 'Book on account' : 'Assign ledger'}
        </Button>
      </div>
    </div>
  );
}

// ---- Create

function CreateTab({ kind, line, onCreate }: { kind: CreateKind; line: BankReconciliationEntry; onCreate: (k: CreateKind) => void }) {
  const words = createHandOff(kind, lineDirection(line));
  return (
    <div className="space-y-2 text-body-sm">
      <p>{words.text}</p>
      <Button size="sm" onClick={() => onCreate(kind)}>
        {words.button}
      </Button>
    </div>
  );
}

// ---- Split

function SplitTab({ line, account, currency, busy, onClose }: ResolvePanelProps) {
  const [rows, setRows] = useState<SplitRow[]>(() => firstSplitRows(line));
  const [problem, setProblem] = useState<string | null>(null);
  const total = amountOf(line);
  const allocation = splitAllocation(total, rows, (n) => money(currency, n));
  const change = (key: number, patch: Partial<SplitRow>) => {
    setProblem(null);
    setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  };
  const tone = { green: 'text-green-700', amber: 'text-amber-700', red: 'text-red-700' }[allocation.tone];
  return (
    <div className="space-y-2 text-body-sm">
      <table className="w-full" aria-label="Split lines">
        <thead className="text-left text-ink-muted">
          <tr>
            <th className="font-normal">Ledger</th>
            <th className="w-36 font-normal">Amount</th>
            <th className="font-normal">Narration</th>
            <th className="w-8">
              <span className="sr-only">Remove</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={r.key}>
              <td className="pr-2">
                <LedgerPicker
                  ariaLabel={`Ledger ${i + 1}`}
                  value={r.accountId}
                  leaveOut={account?.account_id ?? null}
                  fallbackLabel={line.splits?.find((x) => x.account_id != null && x.account_id === r.accountId)?.account_name ?? null}
                  allowCreate={false}
                  onChange={(l) => change(r.key, { accountId: l?.id ?? null })}
                />
              </td>
              <td className="pr-2">
                <input
                  aria-label={`Amount ${i + 1}`}
                  inputMode="decimal"
                  className="w-full rounded border border-border px-2 py-1 text-right tabular-nums"
                  value={r.amount}
                  onChange={(e) => change(r.key, { amount: e.target.value })}
                />
              </td>
              <td className="pr-2">
                <input
                  aria-label={`Narration ${i + 1}`}
                  placeholder="Optional"
                  className="w-full rounded border border-border px-2 py-1"
                  value={r.narration}
                  onChange={(e) => change(r.key, { narration: e.target.value })}
                />
              </td>
              <td>
                {rows.length > 2 && (
                  <button
                    type="button"
                    aria-label={`Remove line ${i + 1}`}
                    className="text-ink-muted"
                    onClick={() => setRows((rs) => rs.filter((x) => x.key !== r.key))}
                  >
                    ×
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          size="sm"
          variant="ghost"
          onClick={() =>
            setRows((rs) => [
              ...rs,
              { key: Math.max(...rs.map((x) => x.key)) + 1, accountId: null, amount: nextSplitAmount(total, rs), narration: '' },
            ])
          }
        >
          Add a line
        </Button>
        <span role="status" className={tone}>
          {allocation.text}
        </span>
      </div>
      {problem && (
        <p role="alert" className="text-red-700">
          {problem}
        </p>
      )}
      <div className="flex items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'split'}
          disabled={busy !== undefined}
          onClick={() => {
            const b = splitBody(rows);
            if (typeof b === 'string') setProblem(b);
            else void lineActions.split(line, b.lines);
          }}
        >
          Apply split
        </Button>
      </div>
    </div>
  );
}

// ---- Ignore

function IgnoreTab({ line, busy, onClose }: ResolvePanelProps) {
  const [reason, setReason] = useState('personal');
  const [note, setNote] = useState('');
  return (
    <div className="space-y-2 text-body-sm">
      <p>An ignored line is left out of every total, never sent to the matcher and never touched by a rule. Restore it any time.</p>
      <div role="radiogroup" aria-label="Reason" className="flex flex-wrap gap-2">
        {IGNORE_REASONS.map((r) => (
          <label
            key={r.code}
            title={r.hint}
            className={`cursor-pointer rounded-full border px-2 py-0.5 ${reason === r.code ? 'border-[#2b4c9b] bg-[#EEF4FF]' : 'border-border'}`}
          >
            <input
              type="radio"
              name={`ignore-${line.id}`}
              className="sr-only"
              checked={reason === r.code}
              onChange={() => setReason(r.code)}
            />
            {r.name}
          </label>
        ))}
      </div>
      <input
        aria-label="Note"
        className="w-full rounded border border-border px-2 py-1"
        placeholder={reason === 'other' ? 'Say why' : 'Optional'}
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <div className="flex items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'ignore'}
          disabled={busy !== undefined}
          onClick={() => void lineActions.ignore(line, reason, note)}
        >
          Ignore line
        </Button>
      </div>
    </div>
  );
}

// ---- A decided line

function ChangeMatch(props: ResolvePanelProps & { keepRef: React.RefObject<HTMLButtonElement | null>; onBack: () => void }) {
  const { line, keepRef, onBack } = props;
  return (
    <div className="space-y-2">
      <p role="note" className="flex flex-wrap items-center gap-2 rounded bg-[#F8F9FB] p-2 text-body-sm">
        <span>{changeMatchStrip(line)}</span>
        <Button ref={keepRef} size="sm" variant="secondary" onClick={onBack}>
          Keep this match
        </Button>
      </p>
      <MatchTab {...props} changeView={{ onBack }} />
    </div>
  );
}

interface VoucherRow {
  account_name?: string | null;
  debit?: number | string | null;
  credit?: number | string | null;
  missing?: boolean;
}

function RuleNoteView({ line }: { line: BankReconciliationEntry }) {
  const note = ruleNote(line);
  if (!note) return null;
  return (
    <div className="space-y-1 text-body-sm" aria-label="Rule">
      <div className="font-medium">{note.name}</div>
      {note.postError && (
        <div role="alert" className="rounded border border-amber-200 bg-amber-50 p-2">
          <div>The rule {note.name.replace(' (since deleted)', '')} could not post this line.</div>
          <div>{note.postError}</div>
          <div>Post it yourself, or fix the cause and use Run matching on the Matching Rules page to try again.</div>
        </div>
      )}
      <p className="text-ink-muted">{note.text}</p>
    </div>
  );
}

function DecidedLineView(props: ResolvePanelProps & { changeRef: React.RefObject<HTMLButtonElement | null>; onChangeMatch: () => void }) {
  const { line, currency, busy, rights, onClose, changeRef, onChangeMatch } = props;
  const kind = decidedCase(line);
  const canUpdate = rights.canUpdate;
  const linkOnly = isLinkOnlyPosting(line);
  const action = booksAction(line);
  const unlink = unlinkWords(line);
  const [note, setNote] = useState('');
  const record = postedRecordLink(line.posted_record, null);
  const spin = (k: string) => busy === k;
  const off = busy !== undefined;

  const unlinkButton = canUpdate ? (
    <Button size="sm" variant="secondary" loading={spin('unmatch')} disabled={off} onClick={() => lineActions.requestUnmatch(line)}>
      {unlink.label}
    </Button>
  ) : null;
  const changeButton =
    canUpdate && canChangeMatch(line, linkOnly) ? (
      <Button ref={changeRef} size="sm" variant="secondary" disabled={off} onClick={onChangeMatch}>
        Change match
      </Button>
    ) : null;
  const booksButton =
    canUpdate && action ? (
      <Button size="sm" title={action.hint} loading={spin('post')} disabled={off} onClick={() => lineActions.requestPost(line)}>
        {action.label}
      </Button>
    ) : null;

  let content: React.ReactNode = null;
  let buttons: React.ReactNode[] = [];
  switch (kind) {
    case 'pair':
      content = (
        <div className="space-y-2 text-body-sm">
          <PairStrip line={line} rows={props.rows ?? []} currency={currency} onCheck={() => props.onCheckPair?.()} />
          <p>
            A bounced payment matched to an invoice would mark it paid while the money never stayed. Set both lines aside, or say they are
            not a return to match them normally.
          </p>
          {canUpdate && (
            <input
              aria-label="Note for setting aside"
              className="w-full rounded border border-border px-2 py-1"
              placeholder="Note, e.g. cheque bounced"
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          )}
        </div>
      );
      if (canUpdate)
        buttons = [
          <Button
            key="not"
            size="sm"
            variant="secondary"
            loading={spin('dismiss_returned')}
            disabled={off}
            onClick={() => void lineActions.dismissReturned(line)}
          >
            Not a return
          </Button>,
          <Button
            key="aside"
            size="sm"
            loading={spin('set_aside')}
            disabled={off}
            onClick={() => void lineActions.setAsideReturned(line, note)}
          >
            Set both aside
          </Button>,
        ];
      break;
    case 'ignored':
      content = (
        <div className="space-y-1 text-body-sm">
          <p className="font-medium">{ignoredWords(line)}</p>
          {line.ignored_note && <p>{line.ignored_note}</p>}
          <p className="text-ink-muted">It is left out of every total and never matched.</p>
        </div>
      );
      if (canUpdate)
        buttons = [
          <Button key="restore" size="sm" loading={spin('restore')} disabled={off} onClick={() => void lineActions.restore(line)}>
            {line.ignored_reason === 'returned' ? 'Restore both lines' : 'Restore'}
          </Button>,
        ];
      break;
    case 'books': {
      const posted = line.reconciliation_status === 'posted';
      content = (
        <div className="space-y-2 text-body-sm">
          <p className="font-medium">{posted ? 'In your books.' : 'A draft entry is waiting to be posted.'}</p>
          {(record || line.posted_at) && (
            <p>
              {record && props.onViewRecord && postedRecordRef(line) ? (
                <button type="button" className="text-[#2b4c9b] underline" onClick={props.onViewRecord}>
                  {record.label}
                </button>
              ) : (
                record?.label
              )}
              {record && line.posted_at ? ' · ' : ''}
              {line.posted_at ? formatInstant(line.posted_at) : ''}
            </p>
          )}
          {posted && <BankLineTallyAction line={line} />}
          {!posted && (
            <p className="text-ink-muted">
              {linkOnly
                ? 'Matched to a draft journal voucher. It counts as open until that entry is posted in Accounting.'
                : 'It counts as open until the journal is posted, here or in Accounting.'}
            </p>
          )}
          {line.account_name && <p>Ledger: {line.account_name}</p>}
          <RuleNoteView line={line} />
        </div>
      );
      buttons = linkOnly
        ? [unlinkButton, changeButton, booksButton]
        : [
            canUpdate ? (
              <Button
                key="unpost"
                size="sm"
                variant="secondary"
                loading={spin('unpost')}
                disabled={off}
                onClick={() => lineActions.requestUnpost(line)}
              >
                Undo posting
              </Button>
            ) : null,
            booksButton,
          ];
      break;
    }
    case 'ledger':
      content = <LedgerDecided {...props} />;
      buttons = [unlinkButton, booksButton];
      break;
    case 'matched': {
      const why = reasonText(line.metadata?.reasoning);
      const first = line.candidates?.[0] ?? null;
      content = (
        <div className="space-y-2 text-body-sm">
          {why && (
            <p>
              <span className="font-medium">Why it matched: </span>
              {why}
            </p>
          )}
          {first ? (
            <CandidateCard
              c={first}
              currency={currency}
              onView={props.onViewCandidate ? () => props.onViewCandidate?.(first) : undefined}
            />
          ) : (
            <p className="text-ink-muted">The document this line was matched to is no longer in your books.</p>
          )}
          {line.part_payment?.left_open != null && (
            <p>A part payment: {money(currency, line.part_payment.left_open)} is still open on this document for the next payment.</p>
          )}
          <RuleNoteView line={line} />
        </div>
      );
      buttons = [unlinkButton, changeButton, booksButton];
      break;
    }
    default:
      content = null;
  }
  return (
    <div className="space-y-2">
      {content}
      <div className="flex flex-wrap items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Close
        </Button>
        <span className="ml-auto" />
        {buttons.filter(Boolean).map((b, i) => (
          <span key={i}>{b}</span>
        ))}
      </div>
    </div>
  );
}

/** A line with a ledger, a split or a party: what it holds, what posting will create, and other documents it may pay. */
function LedgerDecided({ line, account, currency, busy, rights, onViewCandidate }: ResolvePanelProps) {
  const impact = lineActionImpact('post', line, account, currency);
  const kindWords = impact.chip?.type.replace(/^New /, '') ?? null;
  const others = (line.candidates ?? []).slice(0, 3);
  const party = line.party?.name?.trim();
  const plainLedger = line.reconciliation_status === 'assigned' && !party;
  return (
    <div className="space-y-2 text-body-sm">
      {line.splits?.length ? (
        <table className="w-full" aria-label="Split lines">
          <tbody>
            {line.splits.map((r, i) => (
              <tr key={r.id ?? i}>
                <td>{r.account_name}</td>
                <td className="text-ink-muted">{r.narration}</td>
                <td className="text-right tabular-nums">{money(currency, r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <>
          {line.ledger_inactive && (
            <p role="alert" className="rounded bg-amber-50 p-1">
              {line.account_name || 'Its ledger'} is no longer active. Pick another ledger first.
            </p>
          )}
          {party ? (
            <p>
              {ledgerSummary(line)}. Held in {line.account_name?.trim() || 'a holding ledger'} until it is applied to their{' '}
              {line.party?.type === 'vendor' ? 'bills' : 'invoices'}.
            </p>
          ) : plainLedger && rights.canUpdate ? (
            <div className="flex items-center gap-2">
              <span>Ledger</span>
              <div className="min-w-[14rem] flex-1">
                <LedgerPicker
                  ariaLabel="Change ledger"
                  value={line.account_id ?? null}
                  leaveOut={account?.account_id ?? null}
                  fallbackLabel={line.account_name ?? null}
                  allowCreate={false}
                  disabled={busy !== undefined}
                  onChange={(l) => {
                    if (l && l.id !== line.account_id) void lineActions.assign(line, { id: l.id, name: l.name });
                  }}
                />
              </div>
              {busy === 'assign' && <span className="text-ink-muted">Saving…</span>}
            </div>
          ) : (
            <p>Ledger: {line.account_name}</p>
          )}
          {line.narration && <p>Narration: {line.narration}</p>}
        </>
      )}
      {kindWords && impact.ledgerLines.length > 0 && (
        <section aria-label="Will create" className="rounded bg-[#F8F9FB] p-2">
          <div className="font-medium">Will create: {kindWords}</div>
          <table className="w-full text-body-xs">
            <tbody>
              {impact.ledgerLines.map((r, i) => (
                <tr key={`${r.ledger}-${i}`}>
                  <td>
                    {r.debit ? 'Dr' : 'Cr'} · {r.ledger}
                  </td>
                  <td className="text-right tabular-nums">{money(currency, r.debit || r.credit)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
      <RuleNoteView line={line} />
      {others.length > 0 && (
        <div className="space-y-1">
          <p>These documents may be what this line pays. Match one instead if so.</p>
          {others.map((c) => (
            <div key={candidateKey(c)} className="flex items-center gap-2">
              <div className="flex-1">
                <CandidateCard c={c} currency={currency} onView={onViewCandidate ? () => onViewCandidate(c) : undefined} />
              </div>
              {rights.canUpdate && (
                <Button
                  size="sm"
                  variant="secondary"
                  loading={busy === 'match'}
                  disabled={busy !== undefined}
                  onClick={() => void lineActions.match(line, c)}
                >
                  Match instead
                </Button>
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
