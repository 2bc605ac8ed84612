// The bulk drawer: one action over many bank lines. It works on its own copy of the lines for
// one opening, says which it will take and why it leaves the rest, runs the action once per
// press and reports every line as done, refused or skipped with the server's own reason.
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { Button } from '../../shared/ui/controls';
import { Drawer } from '../../shared/ui/overlays';
import { bankingClient, bankingErrorMessage, isCancelled } from './bankingClient';
import type { BankDetailItem } from './bankingApi';
import { LedgerPicker, type PickedParty } from './LedgerPicker';
import { formatDayShort, money, plural } from './bankingFormat';
import { bulkActions, takeOutOfTally, type BulkOptions } from './lineActions';
import { useBulkTallyStep } from './BankLineTallyViews';
import { sendBatchAfterPost, type BankLine } from './bankLineTally';
import {
  BULK_ACTIONS,
  BULK_LIMIT,
  LINE_GROUPS,
  acceptTakers,
  groupOf,
  mayRun,
  takeCount,
  type LineGroup,
  bulkAction,
  moneyTotals,
  primaryLabel,
  readBulkAnswer,
  readPostAnswer,
  byRuleNote,
  postSummary,
  postTiles,
  skipOf,
  unpostSummary,
  unpostTiles,
  type BulkKind,
  type BulkOutcome,
} from './bulkWorkflow';
import {
  ACCEPT_EXPLANATION,
  ACCEPT_PAGE,
  acceptItems,
  acceptResultsNotice,
  confirmAiRulesSentence,
  defaultPicks,
  hiddenNote,
  pickAlso,
  pickHasView,
  togglePick,
  verdictCounts,
  verdictOf,
  verdictWords,
  type AcceptItem,
  type ConfirmRule,
} from './acceptAiReview';
import {
  IGNORE_REASONS,
  candidateTitle,
  reasonText,
  documentLabel,
  isLinkOnlyPosting,
  ledgerSummary,
  lineDirection,
  postedRecordLink,
  statusDisplay,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from './reconciliationDisplay';

/** Where the drawer's lines come from: the picked rows as last seen, or the list's filters. */
export type BulkSource =
  | { kind: 'ids'; lines: BankReconciliationEntry[] }
  | { kind: 'filters'; query: Record<string, unknown>; total: number; sort: string | null };

const PAGE = 100;

async function readMatching(source: Extract<BulkSource, { kind: 'filters' }>): Promise<BankReconciliationEntry[]> {
  const wanted = Math.min(source.total, BULK_LIMIT);
  const pages = Math.max(1, Math.ceil(wanted / PAGE));
  const sort = source.sort
    ? { sort_column: source.sort.replace(/^-/, ''), sort_direction: source.sort.startsWith('-') ? 'desc' : 'asc' }
    : {};
  const answers = await Promise.all(
    Array.from({ length: pages }, (_, i) =>
      bankingClient.get<{ data?: BankReconciliationEntry[] }>('/bank_reconciliations', {
        params: { ...source.query, ...sort, page: i + 1, per_page: PAGE },
      }),
    ),
  );
  return answers.flatMap((a) => a.data.data ?? []).slice(0, wanted);
}

type Mode = 'post' | 'draft';

export function BulkWorkflowDrawer({
  open,
  first,
  source,
  accounts,
  currency,
  threshold,
  rules,
  canUpdate,
  canDelete,
  onOpenLine,
  onViewDocument,
  onClose,
  onFinished,
}: {
  rules: ConfirmRule[];
  canUpdate: boolean;
  open: boolean;
  /** The view it opens on: one action, or null for the overview. */
  first: BulkKind | null;
  source: BulkSource | null;
  canDelete: boolean;
  /** Closes the drawer and opens the line on the page. */
  onOpenLine: (line: BankReconciliationEntry) => void;
  /** Opens a recommended document beside its line, read only, over the review. */
  onViewDocument: (line: BankReconciliationEntry, pick: ReconciliationCandidate) => void;
  accounts: BankDetailItem[];
  currency: string;
  threshold: number | null;
  onClose: () => void;
  /** After an answer or a time-out: the page drops its selection. */
  onFinished: () => void;
}) {
  const [view, setView] = useState<BulkKind | null>(first);
  const [scope, setScope] = useState<LineGroup | null>(null);
  const action: BulkKind = view ?? 'post';
  const [lines, setLines] = useState<BankReconciliationEntry[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [unticked, setUnticked] = useState<Set<number>>(new Set());
  const [running, setRunning] = useState(false);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [result, setResult] = useState<BulkOutcome | 'timeout' | null>(null);
  const [ledgerId, setLedgerId] = useState<number | null>(null);
  const [party, setParty] = useState<PickedParty | null>(null);
  const [narration, setNarration] = useState('');
  const [reason, setReason] = useState('personal');
  const [note, setNote] = useState('');
  const [mode, setMode] = useState<Mode>('post');
  const [ack, setAck] = useState(false);
  const [asking, setAsking] = useState(false);
  const [prompt, setPrompt] = useState<string | null>(null);
  // Accept AI's review: how many suggestions are shown, and the ticks once the user changes one.
  const [shownCount, setShownCount] = useState(ACCEPT_PAGE);
  const [ownTicks, setOwnTicks] = useState<Set<number> | null>(null);

  useEffect(() => {
    if (open) setView(first);
  }, [open, first]);
  // What the forms were given is kept across views, until the drawer opens again.
  useEffect(() => {
    if (!open) return;
    setLedgerId(null);
    setParty(null);
    setNarration('');
    setReason('personal');
    setNote('');
    setMode('post');
  }, [open]);
  // A new opening or another view starts its scope, ticks and result afresh.
  useEffect(() => {
    if (!open) return;
    setScope(null);
    setUnticked(new Set());
    setResult(null);
    setRefusal(null);
    setPrompt(null);
    setAck(false);
    setAsking(false);
    setShownCount(ACCEPT_PAGE);
    setOwnTicks(null);
  }, [open, view]);

  useEffect(() => {
    if (!open || !source) return;
    let live = true;
    setLoadError(null);
    if (source.kind === 'ids') {
      setLines(source.lines);
      return;
    }
    setLines(null);
    readMatching(source)
      .then((l) => live && setLines(l))
      .catch((e) => {
        if (live && !isCancelled(e)) setLoadError(bankingErrorMessage(e, 'Could not load the lines.'));
      });
    return () => {
      live = false;
    };
  }, [open, source, reload]);

  const every = lines ?? [];
  const all = scope ? every.filter((l) => groupOf(l) === scope) : every;
  const takers = useMemo(() => {
    if (action === 'accept_ai') return acceptTakers(all).takers;
    return all.filter((l) => skipOf(action, l, threshold) === null);
  }, [all, action, threshold]);
  const items = useMemo(() => acceptItems(all, threshold), [all, threshold]);
  const shownItems = items.slice(0, shownCount);
  const ticks = ownTicks ?? defaultPicks(shownItems);
  const skipped = all.filter((l) => !takers.includes(l));
  const included =
    action === 'accept_ai' ? shownItems.filter((i) => ticks.has(i.line.id)).map((i) => i.line) : takers.filter((l) => !unticked.has(l.id));
  const bankLedgerOf = useCallback(
    (l: BankLine) => accounts.find((a) => a.id === l.bank_detail_id)?.bank_ledger_name?.trim() || null,
    [accounts],
  );
  const tally = useBulkTallyStep(action === 'post' ? included : [], bankLedgerOf, action === 'post' && mode === 'post');
  const label = view ? bulkAction(view).label : 'Review lines in bulk';
  const byId = new Map(every.map((l) => [l.id, l]));
  const can = { canUpdate, canDelete };
  const views = lines
    ? BULK_ACTIONS.filter((a) => mayRun(a.kind, can) && (takeCount(a.kind, every, threshold) > 0 || a.kind === view))
    : [];
  const goTo = (v: BulkKind | null, group: LineGroup | null = null) => {
    setView(v);
    setTimeout(() => setScope(group), 0);
  };

  const run = async () => {
    setRefusal(null);
    setPrompt(null);
    if (included.length === 0) return;
    if (action === 'set_ledger' && ledgerId == null && !party) {
      setPrompt('Pick a ledger first.');
      return;
    }
    if (action === 'ignore' && reason === 'other' && !note.trim()) {
      setPrompt('Say why these lines are ignored.');
      return;
    }
    if (action === 'delete' && !ack) return;
    if (action === 'post' && mode === 'post' && tally.blocked) {
      setRefusal(tally.blocked);
      return;
    }
    if (action === 'unpost' && !asking) {
      setAsking(true);
      return;
    }
    setAsking(false);
    setRunning(true);
    // The page's bulk actions report to the drawer, which lists every line itself.
    let timedOut = false;
    let refused: string | null = null;
    const options: BulkOptions = {
      silent: true,
      onTimedOut: () => (timedOut = true),
      onFailed: (sentence) => (refused = sentence),
    };
    const answered = () => {
      if (timedOut) {
        setResult('timeout');
        onFinished();
      } else setRefusal(refused ?? 'That did not go through.');
    };
    try {
      if (action === 'post') {
        const data = await bulkActions.post({ ids: included.map((l) => l.id) }, mode, options);
        if (!data) return answered();
        const outcome = readPostAnswer(mode, data);
        setResult(outcome);
        if (mode === 'post') sendBatchAfterPost(tally.sendable(outcome.done.map((d) => d.id)), tally.ledgers);
      } else {
        let ids = included.map((l) => l.id);
        const tallyRefused: Array<{ id: number; reason: string }> = [];
        if (action === 'unpost') {
          // Tally takes one request at a time: the vouchers leave it one after another.
          for (const l of included) {
            try {
              await takeOutOfTally(l);
            } catch (e) {
              const why = e instanceof Error && e.message ? e.message : 'Tally could not be reached.';
              tallyRefused.push({ id: l.id, reason: `Not undone. Its voucher is still in Tally: ${why}` });
            }
          }
          ids = ids.filter((id) => !tallyRefused.some((r) => r.id === id));
        }
        const fields =
          action === 'set_ledger'
            ? {
                ...(party ? { party_type: party.kind, party_id: party.id } : { account_id: ledgerId }),
                ...(narration.trim() ? { narration: narration.trim() } : {}),
              }
            : action === 'ignore'
              ? { reason, ...(note.trim() ? { note: note.trim() } : {}) }
              : {};
        const data = ids.length ? await bulkActions.bulk(action, { ids }, fields, options) : { results: [], succeeded: 0 };
        if (!data) return answered();
        setResult(readBulkAnswer(action, data, tallyRefused));
      }
      onFinished();
    } finally {
      setRunning(false);
    }
  };

  const subtitle =
    source == null
      ? ''
      : lines === null
        ? 'Loading the lines'
        : source.kind === 'ids'
          ? `${plural(source.lines.length, 'line')} selected`
          : `${plural(source.total, 'line')} matching the filters`;

  const footer = result ? (
    <>
      <Button
        variant="secondary"
        onClick={() => {
          setReload((n) => n + 1);
          goTo(null);
        }}
      >
        Back to overview
      </Button>
      <Button onClick={onClose}>Done</Button>
    </>
  ) : view === null ? (
    <Button variant="secondary" onClick={onClose}>
      Close
    </Button>
  ) : (
    <>
      <Button variant="secondary" onClick={() => goTo(null)} disabled={running}>
        Back
      </Button>
      <Button
        variant={action === 'delete' ? 'danger' : 'primary'}
        loading={running}
        disabled={included.length === 0 || running || (action === 'delete' && !ack) || (action === 'accept_ai' && !canUpdate)}
        onClick={() => void run()}
      >
        {primaryLabel(action, included.length, mode)}
      </Button>
    </>
  );

  return (
    <Drawer
      open={open}
      onClose={() => !running && onClose()}
      busy={running}
      width={640}
      label={label}
      title={
        <div>
          <div>{label}</div>
          <div className="text-body-sm font-normal text-ink-muted">{subtitle}</div>
        </div>
      }
      footer={footer}
    >
      {lines && !result && (
        <div role="tablist" aria-label="Views" className="mb-2 flex flex-wrap gap-3 border-b border-border text-body-sm">
          {[{ kind: null as BulkKind | null, label: 'Overview' }, ...views].map((v) => (
            <button
              key={v.kind ?? 'overview'}
              type="button"
              role="tab"
              aria-selected={view === v.kind}
              disabled={running}
              className={`-mb-px border-b-2 pb-1 ${view === v.kind ? 'border-[#2b4c9b] font-semibold' : 'border-transparent text-ink-muted'}`}
              onClick={() => goTo(v.kind)}
            >
              {v.kind ? `${v.label} (${takeCount(v.kind, every, threshold)})` : v.label}
            </button>
          ))}
        </div>
      )}
      {scope && view && !result && (
        <p role="note" className="mb-2 flex items-center gap-2 rounded bg-[#EEF4FF] p-1 text-body-sm">
          Only &quot;{LINE_GROUPS.find((g) => g.key === scope)?.title}&quot; lines
          <Button size="sm" variant="ghost" onClick={() => setScope(null)}>
            Use every line
          </Button>
        </p>
      )}
      {running && <div role="progressbar" aria-label="Working" className="mb-2 h-1 animate-pulse rounded bg-[#2b4c9b]" />}
      {loadError ? (
        <div role="alert" className="space-y-2">
          <p className="text-red-700">{loadError}</p>
          <Button size="sm" variant="secondary" onClick={() => setReload((n) => n + 1)}>
            Retry
          </Button>
        </div>
      ) : lines === null ? (
        <div className="space-y-1" aria-label="Loading the lines">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="h-8 animate-pulse rounded bg-[#EEF1F6]" />
          ))}
        </div>
      ) : view === null ? (
        <Overview
          lines={every}
          source={source}
          currency={currency}
          threshold={threshold}
          can={can}
          onAction={(a, g) => goTo(a, g)}
          onOpenLine={onOpenLine}
        />
      ) : result === 'timeout' ? (
        <section role="status" className="rounded border border-amber-200 bg-amber-50 p-2 text-body-sm">
          <div className="font-semibold">These lines may still be finishing</div>
          <p>
            We stopped waiting for an answer, but the server may still be working through them. The list is read again shortly: check the
            lines there before running this again.
          </p>
        </section>
      ) : result && action === 'accept_ai' ? (
        <AcceptAiResults result={result} byId={byId} currency={currency} onView={onViewDocument} />
      ) : result ? (
        <Results result={result} byId={byId} currency={currency} />
      ) : action === 'accept_ai' ? (
        <AcceptAiStep
          lines={all}
          items={shownItems}
          hidden={items.length - shownItems.length}
          ticks={ticks}
          threshold={threshold}
          rules={rules}
          currency={currency}
          canUpdate={canUpdate}
          refusal={refusal}
          onMore={() => {
            const now = items.slice(0, shownCount + ACCEPT_PAGE);
            setOwnTicks(pickAlso(shownItems, now, ticks, ownTicks !== null));
            setShownCount((n) => n + ACCEPT_PAGE);
          }}
          onTicks={setOwnTicks}
          onView={onViewDocument}
          onOpenLine={onOpenLine}
        />
      ) : (
        <div className="space-y-3 text-body-sm">
          {source?.kind === 'filters' && source.total > BULK_LIMIT && (
            <p role="note" className="rounded bg-amber-50 p-2">
              The first 500 of {source.total} lines. A bulk action takes up to 500 lines. Narrow the filters to work on the rest.
            </p>
          )}
          {refusal && (
            <div role="alert" className="rounded border border-red-200 bg-red-50 p-2">
              <div className="font-semibold">That did not go through</div>
              <p>{refusal}</p>
            </div>
          )}
          <ActionForm
            action={action}
            count={included.length}
            ledgerId={ledgerId}
            setLedgerId={(id) => {
              // A ledger clears a picked party, and the reverse.
              setLedgerId(id);
              setParty(null);
              setPrompt(null);
            }}
            party={party}
            setParty={(pk) => {
              setParty(pk);
              setLedgerId(null);
              setPrompt(null);
            }}
            missingLedger={prompt === 'Pick a ledger first.'}
            narration={narration}
            setNarration={setNarration}
            reason={reason}
            setReason={setReason}
            note={note}
            setNote={setNote}
            mode={mode}
            setMode={setMode}
            ack={ack}
            setAck={setAck}
            accounts={accounts}
          />
          {action === 'post' && <PostEffect lines={included} accounts={accounts} currency={currency} />}
          {action === 'unpost' && <UnpostEffect lines={included} />}
          {action === 'post' && mode === 'post' && tally.node}
          {prompt && (
            <p role="alert" className="text-red-700">
              {prompt}
            </p>
          )}
          {asking && (
            <div
              role="alertdialog"
              aria-label={`Undo posting for ${plural(included.length, 'line')}?`}
              className="rounded border border-border p-2"
            >
              <div className="font-semibold">Undo posting for {plural(included.length, 'line')}?</div>
              <p>The journal vouchers or payments posting created are removed; records that already existed stay.</p>
              <div className="mt-1 flex gap-2">
                <Button size="sm" variant="secondary" onClick={() => setAsking(false)}>
                  Cancel
                </Button>
                <Button size="sm" onClick={() => void run()}>
                  Undo posting
                </Button>
              </div>
            </div>
          )}
          <Folding
            title={`Will be done (${included.length})`}
            open={takers.length <= 12}
            totals={moneyTotals(included)}
            currency={currency}
          >
            {takers.length === 0 ? (
              <p className="text-ink-muted">None of these lines can take this action.</p>
            ) : (
              takers.map((l) => (
                <LineItem key={l.id} line={l} currency={currency} note={doneNote(action, l)}>
                  <input
                    type="checkbox"
                    aria-label={`Include ${l.bank_transaction?.description || 'Bank line'}`}
                    checked={!unticked.has(l.id)}
                    onChange={(e) =>
                      setUnticked((u) => {
                        const n = new Set(u);
                        if (e.target.checked) n.delete(l.id);
                        else n.add(l.id);
                        return n;
                      })
                    }
                  />
                </LineItem>
              ))
            )}
          </Folding>
          {skipped.length > 0 && (
            <Folding title={`Skipped (${skipped.length}), with the reason`} open={false} currency={currency}>
              {skipped.map((l) => (
                <LineItem
                  key={l.id}
                  line={l}
                  currency={currency}
                  note={skipOf(action, l, threshold)?.reason ?? 'Another line takes the same document.'}
                />
              ))}
            </Folding>
          )}
          {unticked.size > 0 && <p>{plural(unticked.size, 'line')} unticked, left as they are.</p>}
        </div>
      )}
    </Drawer>
  );
}

function doneNote(action: BulkKind, l: BankReconciliationEntry): string | null {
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

function Folding({
  title,
  open,
  totals,
  currency,
  children,
}: {
  title: string;
  open: boolean;
  totals?: { moneyIn: number; moneyOut: number };
  currency: string;
  children: ReactNode;
}) {
  return (
    <details open={open} className="rounded border border-border">
      <summary className="cursor-pointer px-2 py-1 font-semibold">
        {title}
        {totals && <MoneyTotals totals={totals} currency={currency} />}
      </summary>
      <ul className="divide-y divide-[#EEEEEE] px-2">{children}</ul>
    </details>
  );
}

function MoneyTotals({ totals, currency }: { totals: { moneyIn: number; moneyOut: number }; currency: string }) {
  const parts = [
    totals.moneyIn > 0 ? (
      <span key="in" className="text-green-700">
        {money(currency, totals.moneyIn)} in
      </span>
    ) : null,
    totals.moneyOut > 0 ? (
      <span key="out" className="text-red-700">
        {money(currency, totals.moneyOut)} out
      </span>
    ) : null,
  ].filter(Boolean);
  if (!parts.length) return null;
  return (
    <span className="ml-2 font-normal">
      {parts.map((p, i) => (
        <span key={i}>
          {i > 0 ? ' · ' : ''}
          {p}
        </span>
      ))}
    </span>
  );
}

function LineItem({
  line,
  currency,
  note,
  noteTone,
  children,
  hideStatus,
}: {
  line: BankReconciliationEntry;
  currency: string;
  note: string | null;
  noteTone?: string;
  children?: ReactNode;
  hideStatus?: boolean;
}) {
  const name = line.bank_transaction?.description?.trim() || 'Bank line';
  return (
    <li aria-label={name} className="flex items-center gap-2 py-1">
      {children}
      <span className="w-20 shrink-0 text-ink-muted">{formatDayShort(line.bank_transaction?.transaction_date)}</span>
      <span className="min-w-0 flex-1">
        <span className="block truncate">{name}</span>
        {note && <span className={`block truncate text-body-xs ${noteTone ?? 'text-ink-muted'}`}>{note}</span>}
      </span>
      {!hideStatus && <span className="shrink-0 text-body-xs">{statusDisplay(line).label}</span>}
      <span className="w-32 shrink-0 text-right tabular-nums">
        {money(currency, line.transaction_amount)} {lineDirection(line)}
      </span>
    </li>
  );
}

function Results({ result, byId, currency }: { result: BulkOutcome; byId: Map<number, BankReconciliationEntry>; currency: string }) {
  const item = (id: number, text: string | null, tone?: string) => {
    const l = byId.get(id);
    if (!l)
      return (
        <li key={id} className="py-1">
          Line #{id}: {text}
        </li>
      );
    return <LineItem key={id} line={l} currency={currency} note={text} noteTone={tone} hideStatus />;
  };
  return (
    <div className="space-y-3 text-body-sm">
      <section role="status" className={`rounded p-2 ${result.refused.length ? 'bg-amber-50' : 'bg-green-50'}`}>
        <div className="font-semibold">{result.headline}</div>
        <p>
          {result.refused.length
            ? `${plural(result.refused.length, 'line')} refused: each is listed with the reason.`
            : 'Everything went through.'}
        </p>
      </section>
      {result.done.length > 0 && (
        <details open={result.done.length <= 12} className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Done ({result.done.length})</summary>
          <ul className="px-2">{result.done.map((d) => item(d.id, d.note))}</ul>
        </details>
      )}
      {result.refused.length > 0 && (
        <details open className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Refused ({result.refused.length})</summary>
          <ul className="px-2">{result.refused.map((r) => item(r.id, r.reason, 'text-red-700'))}</ul>
        </details>
      )}
      {result.skipped.length > 0 && (
        <details className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Skipped ({result.skipped.length})</summary>
          <ul className="px-2">{result.skipped.map((r) => item(r.id, r.reason))}</ul>
        </details>
      )}
    </div>
  );
}

function Tiles({ tiles }: { tiles: Array<{ label: string; count: number }> }) {
  return (
    <div className="flex flex-wrap gap-2">
      {tiles.map((t) => (
        <div key={t.label} className="min-w-[8rem] rounded border border-border bg-[#F8F9FB] px-2 py-1">
          <div className="text-body-lg font-semibold tabular-nums">{t.count}</div>
          <div className="text-body-xs text-ink-muted">{t.label}</div>
        </div>
      ))}
    </div>
  );
}

/** What posting the included lines creates, and every ledger it moves, added up. */
function PostEffect({ lines, accounts, currency }: { lines: BankReconciliationEntry[]; accounts: BankDetailItem[]; currency: string }) {
  const summary = useMemo(
    () => postSummary(lines, (l) => accounts.find((a) => a.id === l.bank_detail_id) ?? null, currency),
    [lines, accounts, currency],
  );
  const tiles = postTiles(summary);
  if (tiles.length === 0) return null;
  return (
    <section aria-label="What gets created" className="space-y-2">
      <div className="font-semibold">What gets created</div>
      <Tiles tiles={tiles} />
      {summary.ledgers.length > 0 && (
        <table className="w-full" aria-label="Every ledger it moves, added up">
          <caption className="text-left font-semibold">Every ledger it moves, added up</caption>
          <thead className="text-left text-ink-muted">
            <tr>
              <th className="font-normal">Ledger</th>
              <th className="text-right font-normal">Debit</th>
              <th className="text-right font-normal">Credit</th>
            </tr>
          </thead>
          <tbody>
            {summary.ledgers.map((r) => (
              <tr key={r.ledger}>
                <td>
                  {r.ledger}
                  {r.note && <div className="text-body-xs text-ink-muted">{r.note}</div>}
                </td>
                <td className="text-right tabular-nums">{r.debit ? money(currency, r.debit) : '-'}</td>
                <td className="text-right tabular-nums">{r.credit ? money(currency, r.credit) : '-'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function UnpostEffect({ lines }: { lines: BankReconciliationEntry[] }) {
  const summary = unpostSummary(lines);
  return (
    <section aria-label="What gets removed" className="space-y-2">
      <div className="font-semibold">What gets removed</div>
      <Tiles tiles={unpostTiles(summary)} />
      <p className="text-ink-muted">
        The lines go back to ready to post. Records that already existed stay in your books as they are.{byRuleNote(summary.byRule)}
      </p>
    </section>
  );
}

function ActionForm(p: {
  action: BulkKind;
  count: number;
  ledgerId: number | null;
  setLedgerId: (id: number | null) => void;
  party: PickedParty | null;
  setParty: (p: PickedParty) => void;
  missingLedger: boolean;
  narration: string;
  setNarration: (s: string) => void;
  reason: string;
  setReason: (s: string) => void;
  note: string;
  setNote: (s: string) => void;
  mode: Mode;
  setMode: (m: Mode) => void;
  ack: boolean;
  setAck: (b: boolean) => void;
  accounts: BankDetailItem[];
}) {
  const bankLedgers = new Set(p.accounts.map((a) => a.account_id).filter((x) => x != null));
  switch (p.action) {
    case 'set_ledger':
      return (
        <fieldset className="space-y-2">
          <legend className="font-semibold">Ledger for every line</legend>
          <LedgerPicker
            ariaLabel="Ledger"
            label="Ledger"
            hint="Or a customer or supplier, on account"
            value={p.party ? null : p.ledgerId}
            allowCreate={false}
            filter={(l) => !bankLedgers.has(l.id)}
            error={p.missingLedger ? 'Pick a ledger, or a customer or supplier.' : null}
            onChange={(l) => p.setLedgerId(l?.id ?? null)}
            party={{ kinds: ['client', 'vendor'], chosen: p.party, onPick: p.setParty }}
          />
          {p.party && (
            <p className="text-ink-muted">
              A customer is taken by the lines where money came in, a supplier by those where it went out. The other lines are left as they
              are.
            </p>
          )}
          <input
            aria-label="Narration"
            className="w-full rounded border border-border px-2 py-1"
            placeholder="e.g. Bank charges for June"
            value={p.narration}
            onChange={(e) => p.setNarration(e.target.value)}
          />
          <p className="text-ink-muted">
            The lines are given this ledger and become ready to post. Nothing reaches your books until they are posted.
          </p>
        </fieldset>
      );
    case 'ignore':
      return (
        <fieldset className="space-y-2">
          <legend className="font-semibold">Why they are left out</legend>
          <div role="radiogroup" aria-label="Reason" className="space-y-1">
            {IGNORE_REASONS.map((r) => (
              <label key={r.code} className="flex items-baseline gap-2">
                <input type="radio" name="bulk-ignore" checked={p.reason === r.code} onChange={() => p.setReason(r.code)} />
                <span>
                  {r.name} <span className="text-body-xs text-ink-muted">{r.hint}</span>
                </span>
              </label>
            ))}
          </div>
          <input
            aria-label="Note"
            className="w-full rounded border border-border px-2 py-1"
            placeholder={p.reason === 'other' ? 'Say why' : 'Optional'}
            value={p.note}
            onChange={(e) => p.setNote(e.target.value)}
          />
        </fieldset>
      );
    case 'post':
      return (
        <fieldset className="space-y-1">
          <legend className="font-semibold">How to post</legend>
          <label className="flex gap-2">
            <input type="radio" name="bulk-mode" checked={p.mode === 'post'} onChange={() => p.setMode('post')} />
            Post entries
          </label>
          <label className="flex gap-2">
            <input type="radio" name="bulk-mode" checked={p.mode === 'draft'} onChange={() => p.setMode('draft')} />
            Create drafts
          </label>
          <p className="text-ink-muted">
            {p.mode === 'post'
              ? 'Every line goes into your books now. Undo posting on a line reverses what it created.'
              : 'Drafts are journal vouchers you post later, here or in Accounting. Payments on invoices cannot be drafts: those lines are skipped.'}
          </p>
        </fieldset>
      );
    case 'unpost':
      return null;
    case 'delete':
      return (
        <div role="note" className="space-y-1 rounded border border-red-200 bg-red-50 p-2">
          <div className="font-semibold">{plural(p.count, 'bank line')} will be deleted</div>
          <p>
            They leave reconciliation and every total, and cannot be brought back from here. Nothing in your books changes: posted lines are
            skipped.
          </p>
          <label className="flex gap-2">
            <input type="checkbox" checked={p.ack} onChange={(e) => p.setAck(e.target.checked)} />I understand these lines are removed
          </label>
        </div>
      );
    case 'restore':
      return <p className="text-ink-muted">The lines go back to Needs review, with the suggestion they had.</p>;
    default:
      return null;
  }
}

const TONE_CLASS = { green: 'text-green-700', amber: 'text-amber-700', muted: 'text-ink-muted' } as const;

function AcceptAiStep({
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
          <div className="flex flex-wrap items-center gap-2" aria-label="Suggestions by verdict">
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
                verdict={verdictWords(verdictOf(i, items, ticks), threshold)}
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
  verdict: { words: string; tone: 'green' | 'amber' | 'muted' };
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
          <span className={`text-body-xs ${TONE_CLASS[verdict.tone]}`}>{verdict.words}</span>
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

function AcceptAiResults({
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
          Line #{id}: {text}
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

const GROUP_TONE: Record<string, string> = { issues: 'text-amber-700', ready: 'text-green-700', in_books: 'text-green-700' };
const SHOWN_PER_GROUP = 120;

function groupNote(group: LineGroup, l: BankReconciliationEntry): string | null {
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

function Overview({
  lines,
  source,
  currency,
  threshold,
  can,
  onAction,
  onOpenLine,
}: {
  lines: BankReconciliationEntry[];
  source: BulkSource | null;
  currency: string;
  threshold: number | null;
  can: { canUpdate: boolean; canDelete: boolean };
  onAction: (a: BulkKind, g: LineGroup) => void;
  onOpenLine: (l: BankReconciliationEntry) => void;
}) {
  return (
    <div className="space-y-3 text-body-sm">
      {source?.kind === 'filters' && source.total > BULK_LIMIT && (
        <p role="note" className="rounded bg-amber-50 p-2">
          The first 500 of {source.total} lines. A bulk action takes up to 500 lines. Narrow the filters to work on the rest.
        </p>
      )}
      {LINE_GROUPS.map((g) => {
        const members = lines.filter((l) => groupOf(l) === g.key);
        if (!members.length) return null;
        const takes = g.action ? takeCount(g.action, members, threshold) : 0;
        const actions = [
          ...(g.action && mayRun(g.action, can) && takes > 0 ? [{ kind: g.action, label: `${g.button} (${takes})` }] : []),
          ...(g.key === 'unmatched' && mayRun('ignore', can) ? [{ kind: 'ignore' as BulkKind, label: 'Ignore them' }] : []),
        ];
        return (
          <details key={g.key} open aria-label={g.title} className="rounded border border-border">
            <summary className="cursor-pointer px-2 py-1 font-semibold">
              {g.title} <span className={GROUP_TONE[g.key] ?? 'text-[#2b4c9b]'}>({members.length})</span>
              <MoneyTotals totals={moneyTotals(members)} currency={currency} />
            </summary>
            <ul className="divide-y divide-[#EEEEEE] px-2">
              {members.slice(0, SHOWN_PER_GROUP).map((l) => (
                <LineItem key={l.id} line={l} currency={currency} note={groupNote(g.key, l)}>
                  {g.key === 'issues' && (
                    <Button size="sm" variant="ghost" onClick={() => onOpenLine(l)}>
                      Open
                    </Button>
                  )}
                </LineItem>
              ))}
              {members.length > SHOWN_PER_GROUP && <li className="py-1 text-ink-muted">and {members.length - SHOWN_PER_GROUP} more</li>}
            </ul>
            <div className="flex flex-wrap items-center gap-2 px-2 pb-2">
              <span className="text-ink-muted">{g.description}</span>
              <span className="ml-auto" />
              {actions.map((a) => (
                <Button key={a.kind} size="sm" variant="secondary" onClick={() => onAction(a.kind, g.key)}>
                  {a.label}
                </Button>
              ))}
            </div>
          </details>
        );
      })}
      <p className="text-ink-muted">Each line is decided on its own: one refused line never stops the rest.</p>
    </div>
  );
}
