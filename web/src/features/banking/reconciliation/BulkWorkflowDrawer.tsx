// The bulk drawer: one action over many bank lines. It works on its own copy of the lines for
// one opening, says which it will take and why it leaves the rest, runs the action once per
// press and reports every line as done, refused or skipped with the server's own reason.
import { useCallback, useEffect, useId, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { useRovingTablist } from '../../../shared/ui/forms/tabs';
import { Drawer } from '../../../shared/ui/overlays';
import { bankingCompanyId, bankingErrorMessage, isCancelled } from '../core/bankingClient';
import type { BankDetailItem } from '../core/bankingApi';
import type { PickedParty } from '../ledgers';
import { plural } from '../core/bankingFormat';
import {
  bulkActions,
  forgetLineSends,
  takeOutOfTally,
  type BulkOptions,
  useBulkTallyStep,
  sendBatchAfterPost,
  type BankLine,
  type BulkKind,
} from '../lines';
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
  skipOf,
  type BulkOutcome,
  doneNote,
  type BulkSource,
  type Mode,
} from './bulkWorkflow';
import { ACCEPT_PAGE, acceptItems, defaultPicks, pickAlso, type ConfirmRule } from './acceptAiReview';
import { type BankReconciliationEntry, type ReconciliationCandidate } from '../core/reconciliationDisplay';
import { Results, ActionForm, PostEffect, UnpostEffect, Folding, LineItem } from './BulkWorkflowParts';
import { AcceptAiResults, AcceptAiStep } from './BulkAcceptAi';
import { Overview } from './BulkOverview';
import { fetchEntriesPage } from '../core/linesApi';

const PAGE = 100;

async function readMatching(source: Extract<BulkSource, { kind: 'filters' }>): Promise<BankReconciliationEntry[]> {
  const wanted = Math.min(source.total, BULK_LIMIT);
  const pages = Math.max(1, Math.ceil(wanted / PAGE));
  const sort = source.sort
    ? { sort_column: source.sort.replace(/^-/, ''), sort_direction: source.sort.startsWith('-') ? 'desc' : 'asc' }
    : {};
  const answers = await Promise.all(
    Array.from({ length: pages }, (_, i) => fetchEntriesPage({ filters: source.query, sort, page: i + 1, perPage: PAGE })),
  );
  return answers.flatMap((a) => a.data).slice(0, wanted);
}

/** The picked lines read again by their ids, 100 a request, one request after another, in the
 *  order they were picked; a line the server no longer has is left out. */
async function readPicked(ids: readonly number[]): Promise<BankReconciliationEntry[]> {
  const byId = new Map<number, BankReconciliationEntry>();
  for (let i = 0; i < ids.length; i += PAGE) {
    const { data } = await fetchEntriesPage({ entryIds: ids.slice(i, i + PAGE), page: 1, perPage: PAGE });
    for (const l of data) byId.set(l.id, l);
  }
  return ids.flatMap((id) => byId.get(id) ?? []);
}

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

  // The reload count at this opening: the first load of an opening uses the picked rows on hand.
  const openedAt = useRef(0);
  useEffect(() => {
    if (open) setView(first);
  }, [open, first]);
  useEffect(() => {
    if (open) openedAt.current = reload;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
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
    if (source.kind === 'ids' && reload === openedAt.current) {
      setLines(source.lines);
      return;
    }
    setLines(null);
    (source.kind === 'ids' ? readPicked(source.lines.map((l) => l.id)) : readMatching(source))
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
  // The Tally step is live only while this opening shows a real post still to run.
  const realPost = open && view === 'post' && mode === 'post' && result === null;
  const tally = useBulkTallyStep(view === 'post' ? included : [], bankLedgerOf, realPost);
  const label = view ? bulkAction(view).label : 'Review lines in bulk';
  const workingId = useId();
  const byId = new Map(every.map((l) => [l.id, l]));
  const can = { canUpdate, canDelete };
  const views = lines
    ? BULK_ACTIONS.filter((a) => mayRun(a.kind, can) && (takeCount(a.kind, every, threshold) > 0 || a.kind === view))
    : [];
  const goTo = (v: BulkKind | null, group: LineGroup | null = null) => {
    setView(v);
    setTimeout(() => setScope(group), 0);
  };
  const tabViews = [{ kind: null as BulkKind | null, label: 'Overview' }, ...views];
  const viewTabs = useRovingTablist(
    tabViews.map((v) => v.kind ?? 'overview'),
    view ?? 'overview',
    (id) => goTo(id === 'overview' ? null : (id as BulkKind)),
    tabViews.map(() => running),
  );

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
        const outcome = readBulkAnswer(action, data, tallyRefused);
        // Undone: whatever was sent of those postings is gone with them.
        if (action === 'unpost') for (const d of outcome.done) forgetLineSends(bankingCompanyId(), d.id);
        setResult(outcome);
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
        <div
          ref={viewTabs.strip}
          role="tablist"
          aria-label="Views"
          className="mb-2 flex flex-wrap gap-3 border-b border-border text-body-sm"
        >
          {tabViews.map((v) => (
            <button
              key={v.kind ?? 'overview'}
              type="button"
              {...viewTabs.tabProps(v.kind ?? 'overview')}
              disabled={running}
              className={`-mb-px border-b-2 pb-1 ${view === v.kind ? 'border-[#2b4c9b] font-semibold' : 'border-transparent text-ink-muted'}`}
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
      {running && (
        <>
          <div
            role="progressbar"
            aria-label="Working"
            aria-describedby={workingId}
            className="mb-2 h-1 animate-pulse rounded bg-[#2b4c9b]"
          />
          <span id={workingId} className="sr-only">
            {`${label}: ${plural(included.length, 'line')} in progress`}
          </span>
        </>
      )}
      {loadError ? (
        <div role="alert" className="space-y-2">
          <p className="text-red-700">{loadError}</p>
          <Button size="sm" variant="secondary" onClick={() => setReload((n) => n + 1)}>
            Retry
          </Button>
        </div>
      ) : lines === null ? (
        <div role="status" className="space-y-1" aria-label="Loading the lines">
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
            // Ticks the user never changed stay the defaults, worked out again over what is shown.
            if (ownTicks !== null) setOwnTicks(pickAlso(shownItems, items.slice(0, shownCount + ACCEPT_PAGE), ownTicks, true));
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
          {realPost && tally.node}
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
