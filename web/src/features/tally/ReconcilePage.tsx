// The Reconcile page of the Tally section: the proof of the latest sync as the cloud matched
// it: headline, tiles, what needs a person, the differences with their actions, the manifests
// this computer could not send, and "Check balances now".
import { useEffect, useState, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { IpcError, describeError } from '../../shared/lib/ipc';
import { count, dateTime, rupees } from '../../shared/lib/format';
import { toast } from '../../shared/lib/toast';
import { Badge, Button } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { Drawer } from '../../shared/ui/overlays';
import { HintTip } from '../../shared/ui/hints';
import { useActiveCompany } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import { usePush } from './pushData';
import { useQueuedPushRequests } from '../../shared/tally/pushRequests';
import { DASH, checkAsked, checkSettled, type CheckAsked, type Item, type Run, type RunPage } from './reconRead';
import {
  TILE_WORDS,
  balancesLine,
  checkProgress,
  WAITING_HINT,
  WORK_TILES,
  ageWords,
  bucketLabel,
  headerSentence,
  isMasterBucket,
  itemFigure,
  itemStateLabel,
  ledgerFigures,
  nextStepLine,
  openDifferences,
  pinHint,
  pinLabel,
  pinOf,
  reasonLabel,
  refusalLine,
  requestsWaiting,
  runProgress,
  runStateLabel,
  runToShow,
  sideLine,
  tabTotal,
  voucherDay,
} from './reconWords';
import { actionsFor, targetFor, type ActionSpec } from './reconActions';
import { useReconAction, useReconRun, useReconRuns, useReconUnsent } from './reconData';
import { BalanceProofs, CausesPanel, CostCentreTable } from './ReconProofs';
import { useElapsedSince } from './pushData';
import { PageHeader } from '../../shared/ui/pageHeader';
import { formatDuration, heldLine, skipsLine } from './syncWords';
import { useTallyState } from '../../shared/tally/tallyState';

export const CHECK_GIVE_UP_MS = 300_000;

const failureWords = (e: unknown, fallback: string) => {
  if (e instanceof IpcError) return e.detail ?? e.message ?? fallback;
  return describeError(e).message || fallback;
};

function runTone(r: Run): 'success' | 'info' | 'danger' | 'neutral' {
  if (r.status === 'matched') return 'success';
  if (r.status === 'failed') return 'danger';
  return r.status === 'receiving' || r.status === 'waiting_for_import' ? 'info' : 'neutral';
}

function progressPct(r: Run): number {
  if (r.status === 'waiting_for_import' && r.matching && r.matching.total > 0)
    return Math.min(100, (r.matching.done / r.matching.total) * 100);
  if (r.status === 'receiving' && (r.chunksExpected ?? 0) > 0)
    return Math.min(100, ((r.chunksReceived ?? 0) / (r.chunksExpected ?? 1)) * 100);
  return 0;
}

function RunHeader({ page, newerOnItsWay }: { page: RunPage; newerOnItsWay: boolean }) {
  const r = page.run;
  const open = openDifferences(page);
  const progress = r.status === 'matched' ? null : runProgress(r);
  const matching = r.status === 'waiting_for_import' && r.matching != null;
  const elapsed = useElapsedSince(matching ? r.matching?.startedAt : null, matching);
  const pin = pinOf(page);
  const skipped = r.status === 'matched' ? skipsLine(page.header.skipSummary) : null;
  const held = r.status === 'matched' ? heldLine(page.header.heldSummary) : null;
  return (
    <section aria-label="Reconciliation run" className="mb-4 rounded-panel border border-border bg-white p-4">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="text-title-md font-bold text-qx-navy" data-testid="recon-headline">
          {headerSentence(page)}
        </h2>
        {r.status === 'matched' && open > 0 ? (
          <Badge tone="warning">{open === 1 ? '1 difference to settle' : `${count(open)} differences to settle`}</Badge>
        ) : (
          <Badge tone={runTone(r)}>{runStateLabel(r)}</Badge>
        )}
        {r.status === 'matched' && (
          <PinChip hint={pinHint(pin, r)}>
            <Badge tone={pin === 'pinned' ? 'success' : pin === 'rewound' ? 'warning' : 'neutral'}>{pinLabel(pin)}</Badge>
          </PinChip>
        )}
      </div>
      {progress && (
        <div className="mt-2">
          <div className="h-1 rounded bg-canvas-muted" aria-hidden="true">
            <div className="h-1 rounded bg-sky-500" style={{ width: `${progressPct(r)}%` }} />
          </div>
          <p className="mt-1 text-body-sm text-ink-muted">
            {progress}
            {matching && elapsed != null ? ` · ${formatDuration(elapsed)}` : ''}
          </p>
        </div>
      )}
      {skipped && <p className="mt-1 text-body-sm text-ink-muted">{skipped}</p>}
      {held && <p className="mt-1 text-body-sm text-ink-muted">{held}</p>}
      {r.status !== 'matched' && <p className="mt-1 text-body-sm text-ink-muted">{nextStepLine(r)}</p>}
      {newerOnItsWay && <p className="mt-1 text-body-sm text-ink-muted">Checking the latest sync…</p>}
    </section>
  );
}

function Tiles({
  page,
  picked,
  onPick,
}: {
  page: RunPage;
  picked: string | null;
  onPick: (key: string | null, bucket: string | null) => void;
}) {
  return (
    <div className="mb-4 grid grid-cols-2 gap-2 md:grid-cols-4" role="group" aria-label="What the run found">
      {page.tiles.map((t) => {
        const [label, hint] = TILE_WORDS[t.key] ?? [bucketLabel(t.key), ''];
        const clickable = t.key !== 'in_both' && (t.count ?? 0) > 0;
        const work = WORK_TILES.has(t.key) && (t.count ?? 0) > 0;
        return (
          <TileHint key={t.key} hint={hint}>
            <button
              type="button"
              disabled={!clickable}
              // A disabled tile takes no focus and no pointer events: the browser's own tooltip says it.
              title={clickable ? undefined : hint}
              aria-description={hint || undefined}
              aria-pressed={picked === t.key}
              data-testid={`tile-${t.key}`}
              onClick={() => (picked === t.key ? onPick(null, null) : onPick(t.key, t.buckets[0] ?? t.key))}
              className={`w-full rounded-panel border p-3 text-left ${work ? 'border-amber-300' : 'border-border'} ${picked === t.key ? 'bg-sky-50' : 'bg-white'}`}
            >
              <span className="block text-body-sm text-ink-muted">{label}</span>
              <span
                className={`block text-title-md font-bold ${work ? 'text-qx-ink-warning' : (t.count ?? 0) === 0 ? 'text-ink-muted' : 'text-qx-navy'}`}
              >
                {t.count == null ? DASH : count(t.count)}
              </span>
              <span className="block text-body-sm">{rupees(t.amount)}</span>
            </button>
          </TileHint>
        );
      })}
    </div>
  );
}

/** A tile's hint in the kit's hint tooltip: on hover, and on keyboard focus. */
function TileHint({ hint, children }: { hint: string; children: ReactNode }) {
  return hint ? <HintTip hint={hint}>{children}</HintTip> : <>{children}</>;
}

/** The pin chip, reachable from the keyboard so its hint shows on focus as on hover. */
function PinChip({ hint, children }: { hint: string | null; children: ReactNode }) {
  if (!hint) return <span data-testid="recon-pin">{children}</span>;
  return (
    <HintTip hint={hint}>
      <span
        tabIndex={0}
        data-testid="recon-pin"
        aria-description={hint}
        className="rounded-full focus-visible:outline-2 focus-visible:outline-qx-navy"
      >
        {children}
      </span>
    </HintTip>
  );
}

function ItemDrawer({ item, onClose }: { item: Item | null; onClose: () => void }) {
  const act = useReconAction();
  const [chosen, setChosen] = useState<ActionSpec | null>(null);
  const [typed, setTyped] = useState('');
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    setChosen(null);
    setTyped('');
    setError(null);
  }, [item?.id]);
  if (!item) return null;
  const send = (spec: ActionSpec, words: string) => {
    const needsReason = spec.input === 'reason' || spec.input === 'optional_reason';
    act.mutate(
      { itemId: item.id, action: spec.action, reason: needsReason ? words : null, target: targetFor(spec, words) },
      {
        onSuccess: onClose,
        onError: (e) => {
          if (e instanceof IpcError && e.code === 'QX-RECON-RESOLVED-SINCE') {
            toast.info('Already resolved');
            onClose();
          } else setError(failureWords(e, 'Quorvane did not take this.'));
        },
      },
    );
  };
  const prompt: Record<string, string> = {
    reason: 'Reason (required)',
    optional_reason: 'Reason (needed above ₹1)',
    account: 'Quorvane account id',
    document: 'Document, e.g. PurchaseInvoice 91',
    group: 'Tally group',
    note: 'Note',
  };
  const master = isMasterBucket(item.bucket);
  return (
    <Drawer open onClose={onClose} title={`${reasonLabel(item.reasonCode)} · ${itemStateLabel(item)}`} width={560}>
      <div className="flex flex-col gap-3 text-body-sm">
        <div className="grid grid-cols-2 gap-2">
          {(
            [
              ['Tally', item.tally],
              ['Quorvane', item.qx],
            ] as const
          ).map(([title, side]) => (
            <div key={title} className="rounded-panel border border-border p-2">
              <p className="font-semibold">{title}</p>
              <p>{side?.number ?? sideLine(side)}</p>
              <p>{side?.date ? voucherDay(side.date) : DASH}</p>
              <p>{side ? rupees(side.total) : DASH}</p>
            </div>
          ))}
        </div>
        <p>
          {bucketLabel(item.bucket)} · {master ? 'Balance' : 'Difference'} {itemFigure(item)} · Age {ageWords(item.ageDays)}
          {item.externalId ? ` · ${item.externalId}` : ''}
        </p>
        {item.reason && <p>Reason: {item.reason}</p>}
        {item.note && <p>Note: {item.note}</p>}
        {item.waitingForDesktop && <p>Queued for desktop. {WAITING_HINT}</p>}
        <div className="flex flex-wrap gap-2">
          {actionsFor(item).map((spec) => (
            <Button
              key={spec.label}
              size="sm"
              variant="secondary"
              disabled={act.isPending}
              onClick={() => (spec.input === 'none' ? send(spec, '') : (setChosen(spec), setTyped('')))}
            >
              {spec.label}
            </Button>
          ))}
        </div>
        {chosen && (
          <form
            className="flex flex-col gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              send(chosen, typed);
            }}
          >
            <label className="flex flex-col gap-1">
              <span>{prompt[chosen.input]}</span>
              <input className="rounded border border-border px-2 py-1" value={typed} onChange={(e) => setTyped(e.target.value)} />
            </label>
            <Button
              type="submit"
              size="sm"
              variant="primary"
              disabled={act.isPending || (chosen.input === 'reason' && typed.trim() === '')}
            >
              {chosen.label}
            </Button>
          </form>
        )}
        {error && <InlineAlert message={error} />}
      </div>
    </Drawer>
  );
}

interface BucketPick {
  tileBuckets: string[];
  bucket: string | null;
  onBucket: (b: string) => void;
  onAll: () => void;
}

function Differences({
  page,
  tab,
  onTab,
  onOpen,
  pick,
}: {
  page: RunPage;
  tab: 'open' | 'excluded';
  onTab: (t: 'open' | 'excluded') => void;
  onOpen: (i: Item) => void;
  pick: BucketPick;
}) {
  const rows = tab === 'open' ? page.items.filter((i) => i.state !== 'excluded') : page.items;
  const total = tabTotal(page, tab);
  const excluded = page.stateCounts?.excluded;
  return (
    <section aria-label="Differences" className="mt-4">
      <Tabs
        label="Differences"
        value={tab}
        onChange={(t) => onTab(t as 'open' | 'excluded')}
        items={[
          { id: 'open', label: 'Differences' },
          { id: 'excluded', label: 'Excluded', count: excluded },
        ]}
      />
      {pick.tileBuckets.length > 1 && (
        <div className="mt-2 flex flex-wrap gap-2" role="group" aria-label="Buckets">
          {pick.tileBuckets.map((b) => (
            <Button
              key={b}
              size="sm"
              variant={pick.bucket === b ? 'primary' : 'secondary'}
              aria-pressed={pick.bucket === b}
              onClick={() => pick.onBucket(b)}
            >
              {bucketLabel(b)}
            </Button>
          ))}
          <Button size="sm" variant="ghost" onClick={pick.onAll}>
            All differences
          </Button>
        </div>
      )}
      {rows.length === 0 ? (
        <EmptyState compact title="No differences here." />
      ) : (
        <table className="mt-2 w-full text-body-sm">
          <thead>
            <tr className="text-left text-ink-muted">
              <th>Difference</th>
              <th>Tally</th>
              <th>Quorvane</th>
              <th>Amount</th>
              <th>Age</th>
              <th>State</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((i) => [
              <tr
                key={i.id}
                tabIndex={0}
                aria-label={`Open ${reasonLabel(i.reasonCode)}`}
                className="cursor-pointer border-t border-border"
                onClick={() => onOpen(i)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    onOpen(i);
                  }
                }}
              >
                <td>
                  <span className="block font-semibold">{reasonLabel(i.reasonCode)}</span>
                  <span className="text-ink-muted">{bucketLabel(i.bucket)}</span>
                </td>
                <td>{sideLine(i.tally)}</td>
                <td>{sideLine(i.qx)}</td>
                <td>{itemFigure(i)}</td>
                <td>{ageWords(i.ageDays)}</td>
                <td>
                  <span title={i.waitingForDesktop ? WAITING_HINT : undefined}>
                    <Badge tone={i.waitingForDesktop ? 'info' : i.state === 'open' ? 'warning' : 'neutral'}>{itemStateLabel(i)}</Badge>
                  </span>
                </td>
              </tr>,
              ...(i.ledgers ?? []).map((l, k) => (
                <tr key={`${i.id}:l${k}`} className="text-ink-muted">
                  <td className="pl-4" colSpan={6}>
                    {l.status === 'derived' ? (
                      <span title="Tally works this ledger out itself">
                        <Badge tone="neutral">Computed by Tally</Badge>
                      </span>
                    ) : (
                      <>
                        {l.name} · {ledgerFigures(l)}
                      </>
                    )}
                  </td>
                </tr>
              )),
            ])}
          </tbody>
        </table>
      )}
      {total != null && total > rows.length && (
        <p className="mt-1 text-body-sm text-ink-muted">
          Showing {count(rows.length)} of {count(total)}.
        </p>
      )}
    </section>
  );
}

export function ReconcilePage() {
  const qc = useQueryClient();
  const tally = useTallyState();
  const setView = useTallyUi((u) => u.setView);
  const companyId = useActiveCompany().data?.id ?? null;
  const push = usePush();
  const [asked, setAsked] = useState<CheckAsked | null>(null);
  const [askFailure, setAskFailure] = useState<string | null>(null);
  const [tile, setTile] = useState<string | null>(null);
  const [bucket, setBucket] = useState<string | null>(null);
  const [tab, setTab] = useState<'open' | 'excluded'>('open');
  const [openItem, setOpenItem] = useState<Item | null>(null);
  const [exceptionsOnly, setExceptionsOnly] = useState(true);
  const [unfolded, setUnfolded] = useState(false);
  const runs = useReconRuns(asked != null);
  const unsent = useReconUnsent();
  const queued = useQueuedPushRequests(companyId).data?.length ?? 0;
  const list = runs.data ?? [];
  const shown = runToShow(list);
  const filters: Record<string, string> = { exceptions_only: exceptionsOnly ? 'true' : 'false' };
  if (bucket) filters.bucket = bucket;
  if (tab === 'excluded') filters.state = 'excluded';
  const page = useReconRun(shown?.id ?? null, filters);

  useEffect(() => {
    if (asked == null) return;
    if (checkSettled(list, asked)) return setAsked(null);
    // Local clock against local clock: only how long the button is held.
    const t = setTimeout(() => setAsked(null), Math.max(0, asked.at + CHECK_GIVE_UP_MS - Date.now()));
    return () => clearTimeout(t);
  }, [asked, list]);

  // Both ask the next sync to read Tally again and start it; every sync re-reads cost centres,
  // so re-reading them needs no balance request.
  const checkNow = async (balances: boolean) => {
    setAskFailure(null);
    setAsked(checkAsked(list, Date.now()));
    try {
      if (balances) await ipc.tallyReconCheckBalances();
      await push.start();
    } catch (e) {
      setAsked(null);
      setAskFailure(failureWords(e, 'Could not start the sync.'));
    }
  };
  const refresh = () =>
    Promise.all([qc.invalidateQueries({ queryKey: ['tally-recon-runs'] }), qc.invalidateQueries({ queryKey: ['tally-recon-run'] })]);

  const checkDisabled = !tally.ready || push.starting || asked != null;
  let body;
  if (runs.isLoading)
    body = (
      <LoadingRegion label="Loading reconciliation">
        <SkeletonRows rows={4} columns={4} />
      </LoadingRegion>
    );
  else if (runs.isError) {
    const e = runs.error;
    body =
      e instanceof IpcError && e.code === 'QX-NOT-BOUND' && !tally.ready ? (
        <EmptyState
          title={tally.label}
          help={tally.sentence}
          dashed
          action={
            <Button variant="secondary" onClick={() => setView('overview')}>
              Go to Overview
            </Button>
          }
        />
      ) : (
        <InlineAlert message={failureWords(e, 'Could not read reconciliation runs.')} />
      );
  } else if (!shown) body = <EmptyState dashed title="No reconciliation yet. Each sync from Tally is proven here once it settles." />;
  else if (page.isLoading)
    body = (
      <LoadingRegion label="Loading the run">
        <SkeletonRows rows={4} columns={4} />
      </LoadingRegion>
    );
  else if (page.isError || !page.data) body = <InlineAlert message={failureWords(page.error, 'Could not read this run.')} />;
  else {
    const p = page.data;
    const matched = p.run.status === 'matched';
    body = (
      <>
        <RunHeader page={p} newerOnItsWay={list[0] != null && list[0].id !== p.run.id} />
        {matched && (
          <>
            <Tiles
              page={p}
              picked={tile}
              onPick={(k, b) => {
                setTile(k);
                setBucket(b);
              }}
            />
            <CausesPanel page={p} />
            <BalanceProofs
              page={p}
              exceptionsOnly={exceptionsOnly}
              onExceptionsOnly={setExceptionsOnly}
              unfolded={unfolded}
              onUnfold={() => setUnfolded(true)}
            />
            {p.costCentres && (
              <CostCentreTable
                page={p}
                exceptionsOnly={exceptionsOnly}
                canReRead={!checkDisabled}
                whyNot={!tally.ready ? tally.sentence : asked != null || push.starting ? 'A check is already running.' : null}
                onReRead={() => void checkNow(false)}
              />
            )}
            <Differences
              page={p}
              tab={tab}
              onTab={setTab}
              onOpen={setOpenItem}
              pick={{
                tileBuckets: p.tiles.find((t) => t.key === tile)?.buckets ?? [],
                bucket,
                onBucket: setBucket,
                onAll: () => {
                  setTile(null);
                  setBucket(null);
                },
              }}
            />
          </>
        )}
        <ItemDrawer item={openItem} onClose={() => setOpenItem(null)} />
      </>
    );
  }

  const snap = push.snapshot;
  const step =
    asked == null
      ? null
      : checkProgress({
          starting: push.starting,
          setupPhase: push.setupPhase,
          syncRunning: snap?.state === 'running',
          recordsAnswered: snap?.records_answered ?? null,
          recordsTotal: snap?.total ?? null,
          newest: list[0] ?? null,
          asked: true,
        });
  return (
    <>
      <PageHeader title="Reconcile">
        {shown?.createdAt && <span className="text-body-sm text-ink-muted">Checked {dateTime(shown.createdAt)} ·</span>}
        {askFailure ? (
          <InlineAlert compact message={askFailure} />
        ) : (
          <span className="text-body-sm text-ink-muted">{balancesLine(shown, list)}</span>
        )}
        <Button
          variant="secondary"
          disabled={checkDisabled}
          offHint={!tally.ready ? tally.sentence : asked != null || push.starting ? 'A check is already running.' : ''}
          onClick={() => void checkNow(true)}
        >
          <span className="relative">
            {step && (
              <span
                aria-hidden
                className={`absolute inset-y-0 left-0 rounded bg-sky-100 ${step.pct == null ? 'w-full animate-pulse' : ''}`}
                style={step.pct == null ? undefined : { width: `${step.pct}%` }}
              />
            )}
            <span className="relative">{step ? step.label : 'Check balances now'}</span>
          </span>
        </Button>
        <Button variant="ghost" aria-label="Refresh" loading={runs.isFetching || page.isFetching} onClick={() => void refresh()}>
          Refresh
        </Button>
      </PageHeader>
      {(unsent.data ?? []).map((r) => (
        <p key={r.run_key} className="text-body-sm text-qx-ink-error">
          {refusalLine(r.refused_at, r.reason)}
        </p>
      ))}
      {!tally.ready && <p className="text-body-sm text-ink-muted">Checking balances is off until Tally is ready. {tally.sentence}</p>}
      {!tally.ready && queued > 0 && (
        <p className="text-body-sm text-ink-muted" title={tally.sentence}>
          {requestsWaiting(queued)} · {tally.label}
        </p>
      )}
      {body}
    </>
  );
}
