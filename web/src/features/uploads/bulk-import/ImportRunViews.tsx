// The wizard after its steps: the run as it goes, the finished import with what it created, the
// send to Tally, and the rows that failed.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { Badge, Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, ProgressBar, SkeletonRows, useInlineAlert } from '../../../shared/ui/feedback';
import { SearchField, SegmentedControl } from '../../../shared/ui/navigation';
import { useActiveCompany } from '../../../shared/session/companies';
import { CREATED_KIND_LABELS, failedRows, runFigures, sheetTitle } from './importReport';
import {
  needsReopen,
  type CreatedInvoicesPage,
  type CreatedInvoiceRecord,
  type ImportBatch,
  type ImportSheet,
  message,
  idOf,
  CREATED_PER_PAGE,
  FAILED_ROWS_KEPT_MS,
} from './importRules';
import { chosenLedger, postsToTally, type UndoSelectedReport, TALLY_KINDS, undoReportWords } from './importLedgers';
import { PushToTallyPanel } from './PushToTallyPanel';
import { forgetGoneLinks, usePresence } from './doneChecks';
import { pushCreated, readAllCreated, removeFromTally, type PushRunResult } from './tallyRuns';
import { Figure, useTallyLedgerList, LedgerSelect } from './ImportCreateStep';

// The run and what it left -----------------------------------------------------------------------

export function RunView({ batch, onChanged }: { batch: ImportBatch; onChanged: () => void }) {
  const alert = useInlineAlert();
  const [busy, setBusy] = useState<string | null>(null);
  const f = runFigures(batch.totals);
  const batchId = String(batch.id);
  const act = async (what: string, call: () => Promise<unknown>) => {
    setBusy(what);
    alert.clear();
    try {
      await call();
      onChanged();
    } catch (e) {
      alert.show(e);
    } finally {
      setBusy(null);
    }
  };
  const waiting = Math.max(0, f.expected - f.done - f.failed - f.skipped);
  return (
    <div className="flex flex-col gap-4 rounded-panel border border-border bg-white p-4">
      <InlineAlert {...alert.props} />
      <p className="text-body font-semibold text-qx-navy" role="status">
        {batch.status === 'undoing' ? 'Undoing the import' : `Created ${f.done} of ${f.expected}`}
      </p>
      <ProgressBar
        label="Import progress"
        parts={[
          { id: 'done', label: 'Created', value: f.done, tone: 'success' },
          { id: 'failed', label: 'Failed', value: f.failed, tone: 'danger' },
          { id: 'skipped', label: 'Skipped', value: f.skipped, tone: 'neutral' },
          { id: 'waiting', label: 'Waiting', value: waiting, tone: 'info' },
        ]}
      />
      <div className="flex gap-2">
        {batch.status === 'processing' && (
          <Button variant="secondary" loading={busy === 'pause'} onClick={() => void act('pause', () => ipc.bulkImportPause(batchId))}>
            Stop
          </Button>
        )}
        {batch.status === 'paused' && (
          <Button variant="primary" loading={busy === 'resume'} onClick={() => void act('resume', () => ipc.bulkImportResume(batchId))}>
            Resume
          </Button>
        )}
        {(batch.status === 'processing' || batch.status === 'paused') && (
          <Button variant="danger" loading={busy === 'cancel'} onClick={() => void act('cancel', () => ipc.bulkImportCancel(batchId))}>
            Stop and undo
          </Button>
        )}
      </div>
    </div>
  );
}

export function FinishedView({ batch, onChanged, onUndo }: { batch: ImportBatch; onChanged: () => void; onUndo: () => void }) {
  const alert = useInlineAlert();
  const queryClient = useQueryClient();
  const [busy, setBusy] = useState<string | null>(null);
  const [removeTally, setRemoveTally] = useState(false);
  const [selected, setSelected] = useState<Map<number, CreatedInvoiceRecord>>(new Map());
  const [undone, setUndone] = useState<{ removed: string; kept: string[] } | null>(null);
  const batchId = String(batch.id);
  const f = runFigures(batch.totals);
  const reversed = needsReopen(batch.status);
  const created = () => {
    void queryClient.invalidateQueries({ queryKey: ['bulk-import-created'] });
    void queryClient.invalidateQueries({ queryKey: ['uploads-pushed'] });
    void queryClient.invalidateQueries({ queryKey: ['bulk-import-links'] });
    void queryClient.invalidateQueries({ queryKey: ['bulk-import-presence'] });
  };
  // The links of what this import no longer has (reversed, removed, the whole batch undone) are
  // dropped on this computer, once per visit.
  const forgot = useRef(false);
  useEffect(() => {
    if (forgot.current) return;
    forgot.current = true;
    void forgetGoneLinks(batchId, batch.status);
  }, [batchId, batch.status]);
  // Their vouchers leave Tally first: an undo that ran while they stayed would leave vouchers in
  // Tally with nothing behind them in the books.
  const removeSelected = async () => {
    const records = [...selected.values()];
    await removeFromTally(records);
    const reply = await ipc.bulkImportUndoSelected(
      batchId,
      records.map((r) => r.id),
    );
    setUndone(undoReportWords((reply as { data?: UndoSelectedReport } | null)?.data));
    setSelected(new Map());
    await ipc.uploadsForgetLinks(records.map((r) => String(r.id))).catch(() => 0);
  };
  const undoAll = async () => {
    if (removeTally) await removeFromTally(await readAllCreated(batchId));
    await ipc.bulkImportUndo(batchId, removeTally);
  };
  const act = async (what: string, call: () => Promise<unknown>, after: () => void) => {
    setBusy(what);
    alert.clear();
    try {
      await call();
      after();
    } catch (e) {
      alert.show(e);
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="flex flex-col gap-4">
      <InlineAlert {...alert.props} />
      <div className="grid grid-cols-3 gap-3">
        <Figure label="Created" value={f.done} tone="success" />
        <Figure label="Failed" value={f.failed} tone={f.failed > 0 ? 'danger' : undefined} />
        <Figure label="Skipped" value={f.skipped} />
      </div>
      {reversed ? (
        <div className="flex items-center gap-3">
          <p className="text-body-sm text-ink-muted">The file, its mapping and your edits are kept.</p>
          <Button variant="primary" loading={busy === 'reopen'} onClick={() => void act('reopen', () => rerun(batch), onChanged)}>
            Import again
          </Button>
        </div>
      ) : (
        <div className="flex items-center gap-3">
          <label className="flex items-center gap-1.5 text-body-sm">
            <input type="checkbox" checked={removeTally} onChange={(e) => setRemoveTally(e.target.checked)} />
            Also remove their copies in Tally
          </label>
          <Button
            variant="danger"
            loading={busy === 'undo'}
            onClick={() =>
              void act('undo', undoAll, () => {
                created();
                onUndo();
              })
            }
          >
            Undo this import
          </Button>
          <Button
            variant="secondary"
            loading={busy === 'remove'}
            disabled={selected.size === 0}
            onClick={() =>
              void act('remove', removeSelected, () => {
                created();
                onChanged();
              })
            }
          >
            {selected.size === 0 ? 'Remove selected' : `Remove the ${selected.size} selected`}
          </Button>
        </div>
      )}
      {undone && <InlineAlert tone="info" message={[undone.removed, ...undone.kept].join(' ')} onDismiss={() => setUndone(null)} />}
      {!reversed && f.done > 0 && (batch.status === 'completed' || batch.status === 'partially_completed') && (
        <TallySend batch={batch} onSent={created} />
      )}
      <CreatedList batchId={batchId} status={batch.status} selected={reversed ? null : selected} onSelected={setSelected} />
      {f.failed > 0 &&
        (batch.invoice_import_sheets ?? [])
          .filter((s) => !s.skipped)
          .map((s, i) => <FailedRowsPanel key={idOf(s)} sheet={s} position={i} />)}
    </div>
  );
}

/** A re-run starts from the reopened batch with no invoice skipped or marked as an update. */
async function rerun(batch: ImportBatch) {
  await ipc.bulkImportReopen(String(batch.id));
  for (const s of batch.invoice_import_sheets ?? []) await ipc.bulkImportUpdateSheet(idOf(s), { skipped_groups: [], update_groups: [] });
}

function CreatedList({
  batchId,
  status,
  selected,
  onSelected,
}: {
  batchId: string;
  status: string;
  /** The records ticked for removal, or null when none can be. */
  selected: Map<number, CreatedInvoiceRecord> | null;
  onSelected: (m: Map<number, CreatedInvoiceRecord>) => void;
}) {
  const companyId = useActiveCompany().data?.id ?? null;
  const pushed = useQuery({ queryKey: ['uploads-pushed', companyId], queryFn: () => ipc.uploadsPushed(), retry: false });
  const tick = (r: CreatedInvoiceRecord, on: boolean) => {
    const next = new Map(selected ?? []);
    if (on) next.set(r.id, r);
    else next.delete(r.id);
    onSelected(next);
  };
  const [kind, setKind] = useState('all');
  const [term, setTerm] = useState('');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const list = useQuery({
    queryKey: ['bulk-import-created', companyId, batchId, status, kind, search, page],
    queryFn: () =>
      ipc.bulkImportCreatedInvoices<CreatedInvoicesPage>(
        batchId,
        page,
        CREATED_PER_PAGE,
        kind === 'all' ? undefined : kind,
        search || undefined,
      ),
    retry: false,
  });
  const rows = list.data?.data ?? [];
  const presence = usePresence(
    batchId,
    rows.filter((r) => postsToTally(r) && pushed.data?.[String(r.id)] != null).map((r) => r.id),
  );
  const tallyCell = (r: CreatedInvoiceRecord) => {
    if (pushed.data?.[String(r.id)] == null) return '—';
    if (!presence.data) return <Badge tone="neutral">Pushed</Badge>;
    return presence.data.has(r.id) ? <Badge tone="success">In Tally</Badge> : <Badge tone="warning">Not in Tally</Badge>;
  };
  const total = list.data?.total_count ?? rows.length;
  const pages = Math.max(1, Math.ceil(total / CREATED_PER_PAGE));
  const kinds = Object.keys(list.data?.counts ?? {});
  return (
    <section aria-label="Created records" className="rounded-panel border border-border bg-white p-4">
      <div className="mb-3 flex flex-wrap items-center gap-3">
        <h2 className="text-title-sm font-semibold text-qx-navy">What the import created</h2>
        {kinds.length > 1 && (
          <SegmentedControl
            size="sm"
            label="Kind"
            options={[{ value: 'all', label: 'All' }, ...kinds.map((k) => ({ value: k, label: CREATED_KIND_LABELS[k] ?? k }))]}
            value={kind}
            onChange={(v) => {
              setKind(v);
              setPage(1);
            }}
          />
        )}
        <div className="ml-auto w-72">
          <SearchField
            aria-label="Search created records"
            placeholder="Search by party or number"
            value={term}
            onValueChange={setTerm}
            onSearch={(v) => {
              setSearch(v);
              setPage(1);
            }}
          />
        </div>
      </div>
      {list.isPending ? (
        <SkeletonRows rows={3} columns={4} />
      ) : list.isError ? (
        <InlineAlert message={message(list.error)} />
      ) : rows.length === 0 ? (
        <EmptyState title="Nothing was created" compact />
      ) : (
        <>
          <table className="w-full text-body-sm" aria-label="Created records">
            <thead>
              <tr className="border-b border-border text-left text-ink-muted">
                {selected && (
                  <th className="w-8 py-2 pr-2">
                    <span className="sr-only">Select</span>
                  </th>
                )}
                <th className="py-2 pr-3 font-semibold">Number</th>
                <th className="py-2 pr-3 font-semibold">Party</th>
                <th className="py-2 pr-3 font-semibold">Date</th>
                <th className="py-2 pr-3 text-right font-semibold">Amount</th>
                <th className="py-2 pr-3 font-semibold">Kind</th>
                <th className="py-2 font-semibold">Tally</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id} className="border-b border-border">
                  {selected && (
                    <td className="py-1.5 pr-2">
                      <input
                        type="checkbox"
                        aria-label={`Select ${r.document_number || `record ${r.id}`}`}
                        checked={selected.has(r.id)}
                        disabled={r.reversible === false}
                        title={r.reversible === false ? 'This record can no longer be taken back.' : undefined}
                        onChange={(e) => tick(r, e.target.checked)}
                      />
                    </td>
                  )}
                  <td className="py-1.5 pr-3 font-medium text-qx-navy">{r.document_number || '—'}</td>
                  <td className="py-1.5 pr-3">{r.party_name || '—'}</td>
                  <td className="py-1.5 pr-3">{r.issued_date || '—'}</td>
                  <td className="py-1.5 pr-3 text-right tabular-nums">{r.total_amount ?? '—'}</td>
                  <td className="py-1.5 pr-3">{CREATED_KIND_LABELS[r.invoice_type] ?? r.invoice_type}</td>
                  <td className="py-1.5">{tallyCell(r)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <nav aria-label="Pages of created records" className="mt-2 flex items-center gap-3 text-body-sm">
            <Button variant="secondary" size="sm" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
              Previous
            </Button>
            <span>
              Page {page} of {pages} · {total}
            </span>
            <Button variant="secondary" size="sm" disabled={page >= pages} onClick={() => setPage((p) => p + 1)}>
              Next
            </Button>
          </nav>
        </>
      )}
    </section>
  );
}

/** Sends what the import created to Tally, a voucher at a time, with the ledger chosen per kind. */
function TallySend({ batch, onSent }: { batch: ImportBatch; onSent: () => void }) {
  const companyId = useActiveCompany().data?.id ?? null;
  const batchId = String(batch.id);
  const tally = useTallyLedgerList();
  const counts = useQuery({
    queryKey: ['bulk-import-created', companyId, batchId, 'counts', batch.status],
    queryFn: () => ipc.bulkImportCreatedInvoices<CreatedInvoicesPage>(batchId, 1, 1),
    retry: false,
  });
  const kinds = Object.keys(counts.data?.counts ?? {}).filter((k) => k in TALLY_KINDS);
  const saved = (batch.invoice_import_sheets ?? []).map(chosenLedger).find(Boolean) ?? '';
  const own = useQuery({
    queryKey: ['bulk-import-created', companyId, batchId, 'tally-ids', batch.status],
    queryFn: () => readAllCreated(batchId).then((rs) => rs.filter(postsToTally).map((r) => String(r.id))),
    retry: false,
  });
  const [ledgers, setLedgers] = useState<Record<string, string>>({});
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<{ run: PushRunResult; current: CreatedInvoiceRecord | null } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const stop = useRef(false);
  if (kinds.length === 0) return null;
  const send = async () => {
    stop.current = false;
    setRunning(true);
    setError(null);
    setProgress(null);
    try {
      const chosen = Object.fromEntries(kinds.map((k) => [k, ledgers[k] ?? saved]));
      const run = await pushCreated(
        batchId,
        chosen,
        () => stop.current,
        (r, current) => setProgress({ run: { ...r, failed: [...r.failed] }, current }),
      );
      setProgress({ run, current: null });
    } catch (e) {
      setError(message(e));
    } finally {
      setRunning(false);
      onSent();
    }
  };
  const run = progress?.run;
  return (
    <section aria-label="Push to Tally" className="flex flex-col gap-2 rounded-panel border border-border bg-white p-4 text-body-sm">
      <h2 className="text-title-sm font-semibold text-qx-navy">Push to Tally</h2>
      {tally.isError && <p className="text-qx-ink-warning">Tally's ledgers could not be read: {message(tally.error)}</p>}
      {kinds.map((k) => (
        <label key={k} className="flex items-center gap-2">
          <span className="w-48">{TALLY_KINDS[k].label} post to</span>
          <LedgerSelect
            label={`Ledger for ${TALLY_KINDS[k].label.toLowerCase()}`}
            usual={`${TALLY_KINDS[k].ledger} (the usual one)`}
            value={ledgers[k] ?? saved}
            options={tally.data ?? []}
            onChange={(v) => setLedgers((all) => ({ ...all, [k]: v }))}
          />
        </label>
      ))}
      <div className="flex items-center gap-2">
        <Button variant="primary" loading={running} onClick={() => void send()}>
          Send to Tally
        </Button>
        {running && (
          <Button variant="secondary" onClick={() => (stop.current = true)}>
            Stop sending
          </Button>
        )}
      </div>
      {error && <InlineAlert message={error} />}
      {run && (
        <p role="status">
          {running && progress?.current ? `Sending ${progress.current.document_number || `record ${progress.current.id}`} · ` : ''}
          {run.sent} sent to Tally · {run.already} already there{run.failed.length > 0 ? ` · ${run.failed.length} refused` : ''}
          {run.ended ? ` · ${run.ended}` : ''}
        </p>
      )}
      {run && run.notices.length > 0 && (
        <ul aria-label="Registration waits" className="list-disc pl-5">
          {run.notices.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      )}
      {run && run.failed.length > 0 && (
        <ul aria-label="Refused by Tally" className="list-disc pl-5 text-qx-ink-error">
          {run.failed.map((x) => (
            <li key={x.record.id}>
              {x.record.document_number || `Record ${x.record.id}`}: {x.words}
            </li>
          ))}
        </ul>
      )}
      <PushToTallyPanel batchId={batchId} recordIds={own.data ?? []} />
    </section>
  );
}

function FailedRowsPanel({ sheet, position }: { sheet: ImportSheet; position: number }) {
  const companyId = useActiveCompany().data?.id ?? null;
  const [open, setOpen] = useState(false);
  const csv = useQuery({
    queryKey: ['bulk-import-failed-rows', companyId, idOf(sheet)],
    queryFn: () => ipc.bulkImportFailedRows(idOf(sheet)),
    enabled: open,
    staleTime: FAILED_ROWS_KEPT_MS,
    gcTime: FAILED_ROWS_KEPT_MS,
    retry: false,
  });
  const table = csv.data != null ? failedRows(csv.data) : null;
  return (
    <section aria-label={`Failed rows of ${sheetTitle(sheet, position)}`} className="rounded-panel border border-border bg-white p-4">
      <Button variant="secondary" size="sm" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {open ? 'Hide' : 'Show'} the rows of {sheetTitle(sheet, position)} that failed
      </Button>
      {open &&
        (csv.isPending ? (
          <SkeletonRows rows={2} columns={3} />
        ) : csv.isError ? (
          <InlineAlert message={message(csv.error)} />
        ) : table && table.rows.length > 0 ? (
          <table className="mt-3 w-full text-body-sm" aria-label="Failed rows">
            <thead>
              <tr className="border-b border-border text-left text-ink-muted">
                {table.header.map((h, i) => (
                  <th key={i} className="py-1.5 pr-3 font-semibold">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {table.rows.map((r, i) => (
                <tr key={i} className="border-b border-border">
                  {r.map((v, j) => (
                    <td key={j} className="py-1.5 pr-3">
                      {v}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        ) : (
          <EmptyState title="No failed rows" compact />
        ))}
      {table && table.more > 0 && <p className="mt-2 text-[12px] text-ink-muted">{table.more} more rows are not shown.</p>}
    </section>
  );
}
