// The proofs of a matched run beside its differences: the ledger, stock and cost-centre tables,
// folded while voucher differences explain them, and the bulk answer to one cause.
import { useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { count } from '../../shared/lib/format';
import { Badge, Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { ScrollRegion } from '../../shared/ui/scrollRegion';
import {
  actionMeaning,
  answerEach,
  bulkActionsFor,
  bulkResultLines,
  readCauseItems,
  type ActionSpec,
  type BulkResult,
} from './reconActions';
import {
  balancesFromLine,
  causeSentence,
  centresReReadable,
  costCentreHeading,
  costCentreLine,
  drCr,
  foldedLine,
  ledgerState,
  leftOutLine,
  money,
  quantity,
  stockHeading,
  stockStateLabel,
  stockTotalsLine,
} from './reconWords';
import { DASH, readRunPage, type Cause, type RunPage } from './reconRead';

const cell = 'px-2 py-1 text-right whitespace-nowrap tabular-nums';
const head = 'px-2 py-1 text-right font-normal';

function LedgerTable({
  page,
  exceptionsOnly,
  onExceptionsOnly,
}: {
  page: RunPage;
  exceptionsOnly: boolean;
  onExceptionsOnly: (v: boolean) => void;
}) {
  // The cloud leaves the matching ledgers out of an exceptions-only page; what it lists is shown,
  // except the ledgers Tally works out itself.
  const rows = exceptionsOnly ? page.ledgers.filter((l) => l.status !== 'derived') : page.ledgers;
  const anyGrey = rows.some((l) => l.status === 'grey');
  return (
    <section aria-label="Ledgers" className="mb-4">
      <div className="mb-1 flex items-center gap-3">
        <h2 className="text-body font-semibold text-qx-navy">Ledgers</h2>
        <label className="flex items-center gap-1 text-body-sm">
          <input type="checkbox" checked={exceptionsOnly} onChange={(e) => onExceptionsOnly(e.target.checked)} />
          Exceptions only
        </label>
      </div>
      {anyGrey && (
        <p className="mb-1 text-body-sm text-ink-muted">
          Ledgers marked Not proven are listed because they could not be checked yet, not because they differ. A difference of 0.00 there
          means no balance was compared.
        </p>
      )}
      {rows.length === 0 ? (
        <p className="text-body-sm text-ink-muted">{exceptionsOnly ? 'Every ledger matches.' : 'No ledgers.'}</p>
      ) : (
        <ScrollRegion label="Ledger table">
          <table className="w-full text-body-sm">
            <thead>
              <tr className="text-ink-muted">
                <th className="sticky left-0 bg-white px-2 py-1 text-left font-normal">Ledger</th>
                <th className={head}>Tally opening</th>
                <th className={head}>Movement</th>
                <th className={head}>Tally closing</th>
                <th className={head}>Synced</th>
                <th className={head}>Difference</th>
                <th className={head}>Opening diff</th>
                <th className={head}>QX only</th>
                <th className={head}>QX balance</th>
                <th className="sticky right-0 bg-white px-2 py-1 text-left font-normal">Status</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((l, k) => {
                const st = ledgerState(l);
                const name = l.ledgerName ?? DASH;
                return (
                  <tr key={l.ledgerGuid ?? k} className="border-t border-border">
                    <td className="sticky left-0 max-w-[220px] truncate bg-white px-2 py-1" title={name}>
                      {name}
                    </td>
                    <td className={cell}>{drCr(l.tallyOpening)}</td>
                    <td className={cell}>{drCr(l.tallyMovement)}</td>
                    <td className={cell}>{drCr(l.tallyClosing)}</td>
                    <td className={cell}>{drCr(l.attributedClosing)}</td>
                    <td className={cell}>{money(l.difference)}</td>
                    <td className={cell}>{money(l.qxOpeningDelta)}</td>
                    <td className={cell}>{money(l.qxOnly)}</td>
                    <td className={cell}>{drCr(l.qxFullClosing)}</td>
                    <td className="sticky right-0 bg-white px-2 py-1">
                      <span title={st.hint ?? undefined}>
                        <Badge
                          tone={
                            l.status === 'red' ? 'danger' : l.status === 'green' ? 'success' : l.status === 'amber' ? 'warning' : 'neutral'
                          }
                        >
                          {st.label}
                        </Badge>
                      </span>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </ScrollRegion>
      )}
    </section>
  );
}

function StockTable({ page, exceptionsOnly }: { page: RunPage; exceptionsOnly: boolean }) {
  const stock = page.stock!;
  const rows = exceptionsOnly ? stock.items.filter((i) => i.status !== 'matches') : stock.items;
  return (
    <section aria-label="Stock" className="mb-4">
      <h2 className="text-body font-semibold text-qx-navy">{stockHeading(stock)}</h2>
      <p className="mb-1 text-body-sm text-ink-muted">{stockTotalsLine(stock)}</p>
      {rows.length === 0 ? (
        <p className="text-body-sm text-ink-muted">Every stock item matches.</p>
      ) : (
        <ScrollRegion label="Stock table">
          <table className="w-full text-body-sm">
            <thead>
              <tr className="text-ink-muted">
                <th className="px-2 py-1 text-left font-normal">Item</th>
                <th className={head}>Tally qty</th>
                <th className={head}>Tally value</th>
                <th className={head}>Quorvane qty</th>
                <th className={head}>Quorvane value</th>
                <th className={head}>Difference</th>
                <th className="sticky right-0 bg-white px-2 py-1 text-left font-normal">Status</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((i, k) => (
                <tr key={i.itemGuid ?? k} className="border-t border-border">
                  <td className="px-2 py-1">{i.name ?? DASH}</td>
                  <td className={cell}>{quantity(i.tallyQty, i.unit)}</td>
                  <td className={cell}>{money(i.tallyValue)}</td>
                  <td className={cell}>{quantity(i.qxQty, i.unit)}</td>
                  <td className={cell}>{money(i.qxValue)}</td>
                  <td className={cell}>{money(i.valueDifference)}</td>
                  <td className="px-2 py-1">
                    <Badge tone={i.status === 'matches' ? 'success' : 'warning'}>{stockStateLabel(i.status)}</Badge>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </ScrollRegion>
      )}
    </section>
  );
}

export function CostCentreTable({
  page,
  exceptionsOnly,
  canReRead,
  whyNot,
  onReRead,
}: {
  page: RunPage;
  exceptionsOnly: boolean;
  canReRead: boolean;
  whyNot: string | null;
  onReRead: () => void;
}) {
  const c = page.costCentres!;
  const rows = exceptionsOnly ? c.rows.filter((r) => r.status !== 'matches') : c.rows;
  const helps = centresReReadable(c);
  const leftOut = leftOutLine(c.leftOut);
  return (
    <section aria-label="Cost centres" className="mb-4">
      <div className="mb-1 flex flex-wrap items-center gap-3">
        <h2 className="text-body font-semibold text-qx-navy">{costCentreHeading(c)}</h2>
        <Button
          size="sm"
          variant="secondary"
          disabled={!helps || !canReRead}
          offHint={!helps ? 'Cost centres match Tally' : (whyNot ?? '')}
          onClick={onReRead}
        >
          Re-read cost centres from Tally
        </Button>
      </div>
      <p className="text-body-sm text-ink-muted">{costCentreLine(c)}</p>
      {leftOut && <p className="text-body-sm text-ink-muted">{leftOut}</p>}
      {rows.length === 0 ? (
        c.rows.length > 1 && <p className="text-body-sm text-ink-muted">Every cost centre matches Tally.</p>
      ) : (
        <table className="mt-1 w-full text-body-sm">
          <thead>
            <tr className="text-ink-muted">
              <th className="px-2 py-1 text-left font-normal">Cost centre</th>
              <th className={head}>Tally debit</th>
              <th className={head}>Tally credit</th>
              <th className={head}>Quorvane debit</th>
              <th className={head}>Quorvane credit</th>
              <th className="sticky right-0 bg-white px-2 py-1 text-left font-normal">Status</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, k) => (
              <tr key={`${r.name ?? ''}:${k}`} className="border-t border-border">
                <td className="px-2 py-1">{r.name ?? DASH}</td>
                <td className={cell}>{money(r.tallyDebit)}</td>
                <td className={cell}>{money(r.tallyCredit)}</td>
                <td className={cell}>{money(r.quorvaneDebit)}</td>
                <td className={cell}>{money(r.quorvaneCredit)}</td>
                <td className="px-2 py-1">
                  <Badge tone={r.status === 'matches' ? 'success' : 'warning'}>{r.status === 'matches' ? 'Matches' : 'Differs'}</Badge>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

/** The ledger and stock proofs, folded while an open voucher cause explains them. */
export function BalanceProofs({
  page,
  exceptionsOnly,
  onExceptionsOnly,
  unfolded,
  onUnfold,
}: {
  page: RunPage;
  exceptionsOnly: boolean;
  onExceptionsOnly: (v: boolean) => void;
  unfolded: boolean;
  onUnfold: () => void;
}) {
  const hasBalances = page.run.balancesIncluded || page.balancesFrom != null;
  if (!hasBalances && !page.stock) return null;
  const voucherCause = page.causes.some((c) => !c.bucket.startsWith('master_'));
  return (
    <>
      {page.balancesFrom && <p className="mb-2 text-body-sm text-ink-muted">{balancesFromLine(page.balancesFrom)}</p>}
      {voucherCause && !unfolded ? (
        <section
          aria-label="Ledgers and stock"
          className="mb-4 flex flex-wrap items-center gap-3 rounded-panel border border-dashed border-border p-3 text-body-sm"
        >
          <p>{foldedLine(page.ledgers)}</p>
          <Button size="sm" variant="secondary" onClick={onUnfold}>
            Show ledgers and stock
          </Button>
        </section>
      ) : (
        <>
          {hasBalances && <LedgerTable page={page} exceptionsOnly={exceptionsOnly} onExceptionsOnly={onExceptionsOnly} />}
          {page.stock && <StockTable page={page} exceptionsOnly={exceptionsOnly} />}
        </>
      )}
    </>
  );
}

type Phase =
  { step: 'ask' } | { step: 'running'; k: number; n: number } | { step: 'result'; lines: string[] } | { step: 'unread'; words: string };

function BulkDialog({ runId, cause, spec, onClose }: { runId: string; cause: Cause; spec: ActionSpec; onClose: () => void }) {
  const qc = useQueryClient();
  const [reason, setReason] = useState('');
  const [phase, setPhase] = useState<Phase>({ step: 'ask' });
  const [stopping, setStopping] = useState(false);
  const stop = useRef(false);
  const n = cause.count;
  const takesReason = spec.input === 'reason' || spec.input === 'optional_reason';
  const required = spec.input === 'reason';
  const go = async () => {
    let items;
    try {
      items = await readCauseItems(cause, async (filters) => readRunPage(await ipc.tallyReconRun(runId, filters)));
    } catch (e) {
      const words = (e as { message?: string } | null)?.message;
      setPhase({ step: 'unread', words: words || 'The differences could not be read. Try again.' });
      await refresh();
      return;
    }
    const trimmed = reason.trim();
    setPhase({ step: 'running', k: 0, n: items.length });
    const result: BulkResult = await answerEach(
      items,
      (i) => ipc.tallyReconItemAction(i.id, spec.action, trimmed === '' ? null : trimmed, null),
      () => stop.current,
      (k) => setPhase({ step: 'running', k, n: items.length }),
    );
    setPhase({ step: 'result', lines: bulkResultLines(result, stop.current) });
    await refresh();
  };
  const refresh = () =>
    Promise.all([qc.invalidateQueries({ queryKey: ['tally-recon-runs'] }), qc.invalidateQueries({ queryKey: ['tally-recon-run'] })]);
  const running = phase.step === 'running';
  return (
    <Dialog
      open
      onClose={onClose}
      busy={running}
      title={`${spec.label}: all ${count(n)}?`}
      footer={
        phase.step === 'ask' ? (
          <>
            <Button variant="secondary" onClick={onClose}>
              Leave them
            </Button>
            <Button
              variant="primary"
              disabled={required && reason.trim() === ''}
              onClick={() => void go()}
            >{`${spec.label} all ${count(n)}`}</Button>
          </>
        ) : running ? (
          <Button
            variant="secondary"
            disabled={stopping}
            onClick={() => {
              stop.current = true;
              setStopping(true);
            }}
          >
            {stopping ? 'Stopping after this one…' : 'Stop'}
          </Button>
        ) : (
          <Button variant="primary" onClick={onClose}>
            Close
          </Button>
        )
      }
    >
      <div className="flex flex-col gap-2 text-body-sm">
        <p>{causeSentence(cause)}.</p>
        <p>{actionMeaning(spec.action)}</p>
        {phase.step === 'ask' && takesReason && (
          <label className="flex flex-col gap-1">
            <span>{required ? 'Reason (required)' : 'Reason'}</span>
            <input className="rounded border border-border px-2 py-1" value={reason} onChange={(e) => setReason(e.target.value)} />
          </label>
        )}
        {phase.step === 'running' && (
          <p role="status">
            {count(phase.k)} of {count(phase.n)}
          </p>
        )}
        {phase.step === 'result' && (
          <div role="status">
            {phase.lines.map((l, k) => (
              <p key={k}>{l}</p>
            ))}
          </div>
        )}
        {phase.step === 'unread' && (
          <p role="alert" className="text-qx-ink-error">
            {phase.words}
          </p>
        )}
      </div>
    </Dialog>
  );
}

/** "What needs you": one row per cause, with an answer for all of a kind. */
export function CausesPanel({ page }: { page: RunPage }) {
  const [asking, setAsking] = useState<{ cause: Cause; spec: ActionSpec } | null>(null);
  // The dialog outlives its cause: once every difference is answered the cause is gone from
  // the page read again, and the result must stay until it is closed.
  const dialog = asking && <BulkDialog runId={page.run.id} cause={asking.cause} spec={asking.spec} onClose={() => setAsking(null)} />;
  return (
    <>
      {page.causes.length > 0 && <CauseRows page={page} onAsk={(cause, spec) => setAsking({ cause, spec })} />}
      {dialog}
    </>
  );
}

function CauseRows({ page, onAsk }: { page: RunPage; onAsk: (cause: Cause, spec: ActionSpec) => void }) {
  return (
    <section aria-label="What needs you" className="mb-4">
      <h2 className="mb-1 text-body font-semibold text-qx-navy">What needs you</h2>
      <ul className="flex flex-col gap-1 text-body-sm">
        {page.causes.map((c) => {
          const bulk = c.count >= 2 ? bulkActionsFor(c.bucket, c.reasonCode) : [];
          return (
            <li key={`${c.bucket}:${c.reasonCode ?? ''}`} className="flex flex-wrap items-center gap-2">
              <span>
                {causeSentence(c)}
                {money(c.amount) !== DASH && Number(c.amount) !== 0 ? ` · ${money(c.amount)} in all` : ''}
              </span>
              {bulk.map((spec, k) => (
                <Button key={spec.label} size="sm" variant={k === 0 ? 'primary' : 'secondary'} onClick={() => onAsk(c, spec)}>
                  {`${spec.label} all`}
                </Button>
              ))}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
