// The bulk-import wizard over the uploads list: a spreadsheet's import batch, read by the cloud,
// taken through three steps (map the columns, edit and validate the projected invoices, review
// and create), then followed while the cloud creates the records, with what was created, the rows
// that failed, and undo. The batch and everything in it live in the cloud; this screen only asks
// and shows, and reads the batch again while it is being read or worked on.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { Badge, Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, ProgressBar, SkeletonRows, useInlineAlert } from '../../../shared/ui/feedback';
import { SearchField, SegmentedControl } from '../../../shared/ui/navigation';
import { useCollapsedSidebar } from '../../../shared/session/sidebarStore';
import { useActiveCompany } from '../../../shared/session/companies';
import {
  buildReport,
  canSplit,
  CREATED_KIND_LABELS,
  DATE_FORMATS,
  isAdded,
  unreadDates,
  withAdded,
  withDeleted,
  withIssuesSkipped,
  withRestored,
  withSplit,
  countInvoices,
  editsOf,
  failedRows,
  fieldLabel,
  FILTER_LABELS,
  filterInvoices,
  gridColumns,
  INVOICE_FIELDS,
  mappingFromMatch,
  mergePreview,
  needsReopen,
  chosenLedger,
  ledgerChoices,
  ledgerColumnMap,
  NO_EDITS,
  pollInterval,
  reportFileName,
  runFigures,
  setColumn,
  sheetTitle,
  statusWords,
  unmappedFields,
  viewOf,
  withOverride,
  withSkipped,
  type CreatedInvoicesPage,
  type CreatedInvoiceRecord,
  type UndoSelectedReport,
  TALLY_KINDS,
  undoReportWords,
  type GridFilter,
  type ImportBatch,
  type ImportPreview,
  type ImportSheet,
  type PreviewInvoice,
  type ReportScope,
  type SheetEdits,
} from './importRules';
import { SheetModelCard, type SheetModelChoice } from './SheetModelCard';
import { mirrorLedgers, pushCreated, readAllCreated, removeFromTally, type PushRunResult } from './tallyRuns';
import type { TallyLedgerOption } from '../../../shared/lib/agentRecords';

const EDIT_SETTLE_MS = 400;
const CREATED_PER_PAGE = 5;
const FAILED_ROWS_KEPT_MS = 5 * 60 * 1000;

type Step = 1 | 2 | 3;
type PostingMode = 'review_queue' | 'book_immediately';

// A host's own refusal (the save dialog it cannot open) arrives as its sentence.
const message = (e: unknown) => (typeof e === 'string' ? e : describeError(e).message);
const idOf = (s: ImportSheet) => String(s.id);

export function BulkImportWizard({ batchId, onClose }: { batchId: string; onClose: () => void }) {
  useCollapsedSidebar();
  const companyId = useActiveCompany().data?.id ?? null;
  const queryClient = useQueryClient();
  const [undoAsked, setUndoAsked] = useState(false);
  const key = useMemo(() => ['bulk-import', companyId, batchId] as const, [companyId, batchId]);
  const batchQuery = useQuery({
    queryKey: key,
    queryFn: () => ipc.bulkImportGet<{ data: ImportBatch }>(batchId),
    retry: false,
    refetchInterval: (q) => pollInterval(q.state.data?.data?.status, undoAsked),
  });
  const batch = batchQuery.data?.data;
  const status = batch?.status ?? '';
  useEffect(() => {
    // The undo has moved the status on: the quick reads for it end.
    if (undoAsked && status && status !== 'completed' && status !== 'partially_completed' && status !== 'failed') setUndoAsked(false);
  }, [status, undoAsked]);
  const reload = () => queryClient.invalidateQueries({ queryKey: key });

  const fileName = batch?.file_name || 'Workbook';
  return (
    <section aria-label="Bulk import" data-view="bulk-import" className="flex min-w-0 flex-1 flex-col gap-4">
      <div className="flex items-center justify-between gap-3">
        <div className="min-w-0">
          <h1 className="truncate text-title-lg font-bold text-qx-navy">Bulk import · {fileName}</h1>
          {batch && <p className="text-body-sm text-ink-muted">{statusWords(status)}</p>}
        </div>
        <Button variant="secondary" onClick={onClose}>
          Back to uploads
        </Button>
      </div>
      {batchQuery.isPending ? (
        <LoadingRegion label="Loading the import">
          <SkeletonRows rows={4} columns={4} />
        </LoadingRegion>
      ) : batchQuery.isError || !batch ? (
        <EmptyState title="The import could not be read" help={message(batchQuery.error)} dashed />
      ) : viewOf(status) === 'reading' ? (
        <LoadingRegion label="Reading the workbook">
          <EmptyState
            title="Reading the workbook"
            help={`${batch.invoice_import_sheets?.length ?? 0} of ${batch.total_sheets ?? '?'} sheets read so far.`}
            dashed
          />
        </LoadingRegion>
      ) : viewOf(status) === 'steps' ? (
        <ImportSteps batch={batch} onChanged={reload} />
      ) : viewOf(status) === 'running' ? (
        <RunView batch={batch} onChanged={reload} />
      ) : (
        <FinishedView
          batch={batch}
          onChanged={reload}
          onUndo={() => {
            setUndoAsked(true);
            void reload();
          }}
        />
      )}
    </section>
  );
}

// The three steps --------------------------------------------------------------------------------

const STEPS: Array<{ step: Step; label: string }> = [
  { step: 1, label: 'Map the columns' },
  { step: 2, label: 'Edit and validate' },
  { step: 3, label: 'Review and create' },
];

function StepBar({ step }: { step: Step }) {
  return (
    <ol aria-label="Steps" className="flex items-center gap-2 text-body-sm">
      {STEPS.map((s) => (
        <li
          key={s.step}
          aria-current={s.step === step ? 'step' : undefined}
          className={
            s.step === step
              ? 'rounded-full bg-qx-navy px-3 py-1 font-semibold text-white'
              : 'rounded-full border border-border px-3 py-1 text-ink-muted'
          }
        >
          Step {s.step}: {s.label}
        </li>
      ))}
    </ol>
  );
}

function ImportSteps({ batch, onChanged }: { batch: ImportBatch; onChanged: () => void }) {
  const sheets = useMemo(() => batch.invoice_import_sheets ?? [], [batch.invoice_import_sheets]);
  const [step, setStep] = useState<Step>(1);
  // What the user has set, per sheet id; seeded from what the cloud has saved.
  const [mappings, setMappings] = useState<Record<string, Record<string, string>>>(() =>
    Object.fromEntries(sheets.map((s) => [idOf(s), s.column_mapping ?? {}])),
  );
  const [skipped, setSkipped] = useState<Record<string, boolean>>(() => Object.fromEntries(sheets.map((s) => [idOf(s), !!s.skipped])));
  const [edits, setEdits] = useState<Record<string, SheetEdits>>(() => Object.fromEntries(sheets.map((s) => [idOf(s), editsOf(s)])));
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [invoices, setInvoices] = useState<PreviewInvoice[]>([]);
  const active = sheets.filter((s) => !skipped[idOf(s)]);
  const mapped = active.map((s) => ({ ...s, column_mapping: mappings[idOf(s)] ?? {} }));

  const previewBody = (onlyGroups: string[] | null, nextEdits = edits) => ({
    posting_mode: 'review_queue',
    sheet_mappings: Object.fromEntries(mapped.map((s) => [idOf(s), s.column_mapping])),
    sheet_edits: Object.fromEntries(mapped.map((s) => [idOf(s), nextEdits[idOf(s)] ?? NO_EDITS])),
    only_groups: onlyGroups,
    page: 1,
    per: 1000,
    search: null,
    sheet_id: null,
  });

  return (
    <div className="flex flex-col gap-4">
      <StepBar step={step} />
      {step === 1 && (
        <MapStep
          sheets={sheets}
          mappings={mappings}
          skipped={skipped}
          onMapping={(id, m) => setMappings((all) => ({ ...all, [id]: m }))}
          onSkipped={(id, v) => setSkipped((all) => ({ ...all, [id]: v }))}
          onDone={() => {
            onChanged();
            setStep(2);
          }}
        />
      )}
      {step === 2 && (
        <EditStep
          batch={batch}
          sheets={mapped}
          edits={edits}
          invoices={invoices}
          preview={preview}
          previewBody={previewBody}
          onEdits={setEdits}
          onPreview={(p, partial, nextEdits) => {
            if (!partial) setPreview(p);
            setInvoices((shown) => mergePreview(shown, p, partial, nextEdits));
          }}
          onRemove={(sheetId, group) =>
            setInvoices((shown) => shown.filter((i) => !(String(i.sheet_id) === sheetId && i.group_key === group)))
          }
          onBack={() => setStep(1)}
          onDone={() => setStep(3)}
        />
      )}
      {step === 3 && <CreateStep batch={batch} invoices={invoices} onBack={() => setStep(2)} onStarted={onChanged} />}
    </div>
  );
}

function MapStep({
  sheets,
  mappings,
  skipped,
  onMapping,
  onSkipped,
  onDone,
}: {
  sheets: ImportSheet[];
  mappings: Record<string, Record<string, string>>;
  skipped: Record<string, boolean>;
  onMapping: (id: string, m: Record<string, string>) => void;
  onSkipped: (id: string, v: boolean) => void;
  onDone: () => void;
}) {
  const alert = useInlineAlert();
  const [saving, setSaving] = useState(false);
  const [matching, setMatching] = useState<string | null>(null);
  const [models, setModels] = useState<Record<string, SheetModelChoice>>({});
  const missing = sheets
    .filter((s) => !skipped[idOf(s)])
    .map((s) => ({ s, fields: unmappedFields(s.headers ?? [], mappings[idOf(s)] ?? {}) }));
  const blocked = missing.some((m) => m.fields.length > 0) || sheets.every((s) => skipped[idOf(s)]);

  const matchAgain = async (s: ImportSheet) => {
    setMatching(idOf(s));
    try {
      const reply = await ipc.bulkImportAiMatch<{ data: unknown }>(idOf(s));
      onMapping(idOf(s), mappingFromMatch(s.headers ?? [], reply?.data));
    } catch (e) {
      alert.show(e);
    } finally {
      setMatching(null);
    }
  };
  const save = async () => {
    setSaving(true);
    alert.clear();
    try {
      for (const s of sheets)
        await ipc.bulkImportUpdateSheet(
          idOf(s),
          skipped[idOf(s)]
            ? { skipped: true }
            : {
                column_mapping: mappings[idOf(s)] ?? {},
                confirmed_type: s.sheet_kind ?? 'invoice',
                skipped: false,
                ...(models[idOf(s)] ?? {}),
              },
        );
      onDone();
    } catch (e) {
      alert.show(e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <InlineAlert {...alert.props} />
      {sheets.length === 0 && <EmptyState title="The workbook has no sheets to import" dashed />}
      {sheets.map((s, i) => {
        const id = idOf(s);
        const mapping = mappings[id] ?? {};
        const headers = s.headers ?? [];
        const lacking = missing.find((m) => idOf(m.s) === id)?.fields ?? [];
        return (
          <section key={id} aria-label={`Sheet ${sheetTitle(s, i)}`} className="rounded-panel border border-border bg-white p-4">
            <div className="mb-3 flex flex-wrap items-center justify-between gap-2">
              <h2 className="text-title-sm font-semibold text-qx-navy">
                {sheetTitle(s, i)} <span className="font-normal text-ink-muted">· {s.row_count ?? s.sample_rows?.length ?? 0} rows</span>
              </h2>
              <div className="flex items-center gap-3">
                <label className="flex items-center gap-1.5 text-body-sm">
                  <input type="checkbox" checked={!!skipped[id]} onChange={(e) => onSkipped(id, e.target.checked)} />
                  Skip this sheet
                </label>
                <Button variant="secondary" size="sm" loading={matching === id} disabled={!!skipped[id]} onClick={() => void matchAgain(s)}>
                  Match the columns again
                </Button>
              </div>
            </div>
            {!skipped[id] && (
              <>
                <div className="overflow-x-auto">
                  <table className="w-full text-body-sm" aria-label={`Columns of ${sheetTitle(s, i)}`}>
                    <thead>
                      <tr className="border-b border-border text-left">
                        {headers.map((h) => (
                          <th key={h} className="min-w-[150px] py-2 pr-3 align-top font-semibold text-qx-navy">
                            <div>{h}</div>
                            <select
                              aria-label={`Field for ${h}`}
                              className="mt-1 h-8 w-full rounded-control border border-border bg-white px-2 font-normal"
                              value={mapping[h] ?? ''}
                              // A match in flight would overwrite a choice made meanwhile.
                              disabled={matching === id}
                              onChange={(e) => onMapping(id, setColumn(mapping, h, e.target.value))}
                            >
                              <option value="">(not imported)</option>
                              {INVOICE_FIELDS.map((f) => (
                                <option key={f.key} value={f.key}>
                                  {f.label}
                                </option>
                              ))}
                            </select>
                          </th>
                        ))}
                      </tr>
                    </thead>
                    <tbody>
                      {(s.sample_rows ?? []).slice(0, 3).map((row, r) => (
                        <tr key={r} className="border-b border-border text-ink-muted">
                          {headers.map((h, c) => (
                            <td key={h} className="py-1.5 pr-3">
                              {String(row[c] ?? '')}
                            </td>
                          ))}
                        </tr>
                      ))}
                    </tbody>
                  </table>
                </div>
                {(s.sheet_kind ?? 'invoice') === 'invoice' && (
                  <SheetModelCard
                    sheet={s}
                    onUse={(m, choice) => {
                      onMapping(id, m);
                      setModels((all) => ({ ...all, [id]: choice }));
                    }}
                  />
                )}
                {lacking.length > 0 && (
                  <p className="mt-2 text-body-sm text-qx-ink-warning">Choose a column for: {lacking.map((f) => f.label).join(', ')}.</p>
                )}
              </>
            )}
          </section>
        );
      })}
      <div className="flex justify-end">
        <Button variant="primary" loading={saving} disabled={blocked} onClick={() => void save()}>
          Continue
        </Button>
      </div>
    </div>
  );
}

function EditStep({
  batch,
  sheets,
  edits,
  invoices,
  preview,
  previewBody,
  onEdits,
  onPreview,
  onRemove,
  onBack,
  onDone,
}: {
  batch: ImportBatch;
  sheets: ImportSheet[];
  edits: Record<string, SheetEdits>;
  invoices: PreviewInvoice[];
  preview: ImportPreview | null;
  previewBody: (onlyGroups: string[] | null, nextEdits?: Record<string, SheetEdits>) => unknown;
  onEdits: (e: Record<string, SheetEdits>) => void;
  onPreview: (p: ImportPreview, partial: boolean, edits: Record<string, SheetEdits>) => void;
  onRemove: (sheetId: string, group: string) => void;
  onBack: () => void;
  onDone: () => void;
}) {
  const batchId = String(batch.id);
  const alert = useInlineAlert();
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [filter, setFilter] = useState<GridFilter>('all');
  const [term, setTerm] = useState('');
  const [search, setSearch] = useState('');
  const pending = useRef<{ groups: Set<string>; timer: ReturnType<typeof setTimeout> | null }>({ groups: new Set(), timer: null });
  const latest = useRef(previewBody);
  latest.current = previewBody;
  const latestEdits = useRef(edits);
  latestEdits.current = edits;
  const [fixing, setFixing] = useState<string | null>(null);
  const [dateFormats, setDateFormats] = useState<Record<string, string>>({});
  const started = useRef(false);

  useEffect(() => {
    // The whole projection, once on entry.
    if (started.current) return;
    started.current = true;
    ipc
      .bulkImportPreview<{ data: ImportPreview }>(batchId, latest.current(null))
      .then((r) => onPreview(r.data, false, latestEdits.current))
      .catch((e: unknown) => alert.show(e))
      .finally(() => setLoading(false));
  }, [batchId, onPreview, alert]);
  useEffect(() => () => void (pending.current.timer && clearTimeout(pending.current.timer)), []);

  // An edit re-projects the edited invoices alone, once the typing settles.
  const reproject = (group: string, nextEdits: Record<string, SheetEdits>) => {
    const p = pending.current;
    p.groups.add(group);
    if (p.timer) clearTimeout(p.timer);
    p.timer = setTimeout(() => {
      const groups = [...p.groups];
      p.groups.clear();
      p.timer = null;
      ipc
        .bulkImportPreview<{ data: ImportPreview }>(batchId, latest.current(groups, nextEdits))
        // Judged by the edits as they are when the answer comes: an invoice deleted meanwhile
        // stays out.
        .then((r) => onPreview(r.data, true, latestEdits.current))
        .catch((e: unknown) => alert.show(e));
    }, EDIT_SETTLE_MS);
  };
  const change = (inv: PreviewInvoice, next: SheetEdits) => {
    const all = { ...edits, [String(inv.sheet_id)]: next };
    onEdits(all);
    reproject(inv.group_key, all);
  };
  // A change that makes or unmakes invoices (a split, a restore, a sheet's date format) is
  // projected whole.
  const projectAll = async (nextEdits: Record<string, SheetEdits>) => {
    const r = await ipc.bulkImportPreview<{ data: ImportPreview }>(batchId, latest.current(null, nextEdits));
    onPreview(r.data, false, nextEdits);
  };
  const changeSheet = async (sheetId: string, next: SheetEdits, what: string) => {
    const all = { ...edits, [sheetId]: next };
    onEdits(all);
    setFixing(what);
    alert.clear();
    try {
      await projectAll(all);
    } catch (e) {
      alert.show(e);
    } finally {
      setFixing(null);
    }
  };
  const add = (s: ImportSheet) => {
    const { edits: next, group } = withAdded(edits[idOf(s)] ?? NO_EDITS);
    const all = { ...edits, [idOf(s)]: next };
    onEdits(all);
    setFilter('all');
    reproject(group, all);
  };
  const remove = (inv: PreviewInvoice) => {
    const sheetId = String(inv.sheet_id);
    onEdits({ ...edits, [sheetId]: withDeleted(edits[sheetId] ?? NO_EDITS, inv.group_key) });
    onRemove(sheetId, inv.group_key);
  };
  // The sheet's dates are read in the chosen format by the cloud from now on, then the sheet is
  // projected again.
  const readDatesAs = async (s: ImportSheet) => {
    const format = dateFormats[idOf(s)] ?? DATE_FORMATS[0].value;
    setFixing(`dates-${idOf(s)}`);
    alert.clear();
    try {
      await ipc.bulkImportUpdateSheet(idOf(s), { date_format: format });
      await projectAll(edits);
    } catch (e) {
      alert.show(e);
    } finally {
      setFixing(null);
    }
  };

  const shown = filterInvoices(invoices, filter, search);
  const counts = countInvoices(invoices);
  const filtered = filter !== 'all' || search.trim() !== '';

  const download = async (scope: ReportScope) => {
    const now = new Date();
    const stamp = now.toISOString().slice(0, 10);
    const path = await ipc
      .pickSavePath('Save the validation report', reportFileName(batch.file_name ?? '', scope, stamp), [
        { name: 'Excel workbook', extensions: ['xlsx'] },
      ])
      .catch((e: unknown) => {
        toast.error(message(e) || 'Could not save the report.');
        return null;
      });
    if (!path) return;
    const narrowed = scope === 'view' && filtered;
    const rows = narrowed ? shown : invoices;
    const filterLabel = [filter !== 'all' ? FILTER_LABELS[filter] : '', search.trim() ? `"${search.trim()}"` : '']
      .filter(Boolean)
      .join(', ');
    const report = buildReport({
      fileName: batch.file_name ?? 'Workbook',
      reportTime: now.toLocaleString('en-IN'),
      scope,
      filter: narrowed ? { label: filterLabel } : null,
      sheets,
      all: invoices,
      rows,
      statedTotal: preview?.totals?.stated_total ?? null,
      sheetFigures: preview?.sheets,
    });
    try {
      await ipc.bulkImportExportXlsx(path, report);
      toast.success(`Saved to ${path} · ${rows.length} ${rows.length === 1 ? 'row' : 'rows'}`);
    } catch (e) {
      toast.error(message(e) || 'Could not save the report.');
    }
  };

  // Continue saves the overlays of every sheet; a failed save keeps the user here.
  const save = async () => {
    setSaving(true);
    alert.clear();
    try {
      for (const s of sheets) await ipc.bulkImportUpdateSheet(idOf(s), edits[idOf(s)] ?? NO_EDITS);
      onDone();
    } catch (e) {
      alert.show(e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <InlineAlert {...alert.props} />
      <div className="flex flex-wrap items-center gap-3">
        <SegmentedControl
          label="Show"
          options={(Object.keys(FILTER_LABELS) as GridFilter[]).map((f) => ({
            value: f,
            label: `${FILTER_LABELS[f]} (${f === 'all' ? counts.invoices : f === 'issue' ? counts.issues : f === 'ready' ? counts.ready : counts.skipped})`,
          }))}
          value={filter}
          onChange={(v) => setFilter(v as GridFilter)}
        />
        <div className="w-64">
          <SearchField
            aria-label="Search invoices"
            placeholder="Search invoices"
            value={term}
            onValueChange={setTerm}
            onSearch={setSearch}
          />
        </div>
        <div className="ml-auto flex gap-2">
          <Button variant="secondary" size="sm" disabled={loading} onClick={() => void download('all')}>
            Download report
          </Button>
          {filtered && (
            <Button variant="secondary" size="sm" disabled={loading} onClick={() => void download('view')}>
              Download this view
            </Button>
          )}
        </div>
      </div>
      {loading ? (
        <LoadingRegion label="Projecting the invoices">
          <SkeletonRows rows={5} columns={6} />
        </LoadingRegion>
      ) : shown.length === 0 ? (
        <EmptyState title={invoices.length === 0 ? 'The sheets make no invoices' : 'No invoices match'} dashed />
      ) : (
        sheets.map((s, i) => {
          const own = shown.filter((inv) => String(inv.sheet_id) === idOf(s));
          if (own.length === 0) return null;
          const cols = gridColumns(s);
          const sheetEdits = edits[idOf(s)] ?? NO_EDITS;
          const everyOwn = invoices.filter((inv) => String(inv.sheet_id) === idOf(s));
          const withIssues = everyOwn.filter((inv) => inv.status === 'issue').length;
          const datesUnread = unreadDates(everyOwn);
          return (
            <div key={idOf(s)} className="overflow-x-auto rounded-panel border border-border bg-white">
              <div
                role="toolbar"
                aria-label={`Fixes for ${sheetTitle(s, i)}`}
                className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2 text-body-sm"
              >
                <span className="font-semibold text-qx-navy">{sheetTitle(s, i)}</span>
                <Button variant="secondary" size="sm" onClick={() => add(s)}>
                  Add an invoice
                </Button>
                {withIssues > 0 && (
                  <Button
                    variant="secondary"
                    size="sm"
                    loading={fixing === `skip-${idOf(s)}`}
                    onClick={() => void changeSheet(idOf(s), withIssuesSkipped(sheetEdits, everyOwn), `skip-${idOf(s)}`)}
                  >
                    Skip the {withIssues} with issues
                  </Button>
                )}
                {datesUnread > 0 && (
                  <span className="flex items-center gap-1.5">
                    <label className="flex items-center gap-1.5">
                      Read the dates as
                      <select
                        className="h-8 rounded-control border border-border bg-white px-2"
                        value={dateFormats[idOf(s)] ?? DATE_FORMATS[0].value}
                        onChange={(e) => setDateFormats((all) => ({ ...all, [idOf(s)]: e.target.value }))}
                      >
                        {DATE_FORMATS.map((f) => (
                          <option key={f.value} value={f.value}>
                            {f.label}
                          </option>
                        ))}
                      </select>
                    </label>
                    <Button variant="secondary" size="sm" loading={fixing === `dates-${idOf(s)}`} onClick={() => void readDatesAs(s)}>
                      Apply to the sheet
                    </Button>
                  </span>
                )}
                {sheetEdits.split_groups.length > 0 && (
                  <Button
                    variant="ghost"
                    size="sm"
                    loading={fixing === `join-${idOf(s)}`}
                    onClick={() => void changeSheet(idOf(s), { ...sheetEdits, split_groups: [] }, `join-${idOf(s)}`)}
                  >
                    Join the split invoices again
                  </Button>
                )}
                {sheetEdits.deleted_groups.length > 0 && (
                  <Button
                    variant="ghost"
                    size="sm"
                    loading={fixing === `restore-${idOf(s)}`}
                    onClick={() => void changeSheet(idOf(s), withRestored(sheetEdits), `restore-${idOf(s)}`)}
                  >
                    Bring back the {sheetEdits.deleted_groups.length} deleted
                  </Button>
                )}
              </div>
              <table className="w-full text-body-sm" aria-label={`Invoices of ${sheetTitle(s, i)}`}>
                <thead>
                  <tr className="border-b border-border text-left text-ink-muted">
                    <th className="px-3 py-2 font-semibold">Row</th>
                    {cols.map((c) => (
                      <th key={c.header} className="px-2 py-2 font-semibold">
                        {c.header}
                        <span className="block text-[11px] font-normal">→ {fieldLabel(c.field)}</span>
                      </th>
                    ))}
                    <th className="px-2 py-2 font-semibold">Status</th>
                    <th className="px-2 py-2 font-semibold">What&apos;s wrong</th>
                    <th className="px-2 py-2">
                      <span className="sr-only">Actions</span>
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {own.map((inv) => {
                    const isSkipped = sheetEdits.skipped_groups.includes(inv.group_key);
                    const rowName = rowLabel(inv);
                    return (
                      <tr key={inv.group_key} className="border-b border-border align-top">
                        <td className="px-3 py-1.5 tabular-nums text-ink-muted">
                          {isAdded(inv.group_key) ? 'New' : (inv.row_numbers ?? []).join(', ')}
                        </td>
                        {cols.map((c) => {
                          const typed = sheetEdits.field_overrides[inv.group_key]?.[c.field];
                          const wrong = (inv.issues ?? []).some((x) => x.field === c.field);
                          return (
                            <td key={c.header} className="px-2 py-1">
                              <input
                                aria-label={`${fieldLabel(c.field)} of ${rowName}`}
                                className={`h-8 w-full min-w-[110px] rounded-control border px-2 ${wrong ? 'border-qx-error bg-rose-50' : 'border-border'}`}
                                value={typed ?? String(inv[c.field] ?? '')}
                                onChange={(e) => change(inv, withOverride(sheetEdits, inv.group_key, c.field, e.target.value))}
                              />
                            </td>
                          );
                        })}
                        <td className="px-2 py-1.5">
                          <Badge tone={inv.status === 'ready' ? 'success' : inv.status === 'issue' ? 'danger' : 'neutral'}>
                            {inv.status === 'ready' ? 'Ready' : inv.status === 'issue' ? 'Issue' : 'Skipped'}
                          </Badge>
                        </td>
                        <td className="px-2 py-1.5 text-qx-ink-error">{(inv.issues ?? []).map((x) => x.message).join(' · ')}</td>
                        <td className="flex gap-1 px-2 py-1">
                          <Button variant="ghost" size="sm" onClick={() => change(inv, withSkipped(sheetEdits, inv.group_key, !isSkipped))}>
                            {isSkipped ? 'Include' : 'Skip'}
                          </Button>
                          {canSplit(inv) && (
                            <Button
                              variant="ghost"
                              size="sm"
                              aria-label={`Split ${rowName} into one invoice per row`}
                              loading={fixing === `split-${inv.group_key}`}
                              onClick={() =>
                                void changeSheet(idOf(s), withSplit(sheetEdits, inv.group_key, true), `split-${inv.group_key}`)
                              }
                            >
                              Split
                            </Button>
                          )}
                          <Button variant="ghost" size="sm" aria-label={`Delete ${rowName}`} onClick={() => remove(inv)}>
                            Delete
                          </Button>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          );
        })
      )}
      <div className="flex justify-between">
        <Button variant="secondary" onClick={onBack}>
          Back
        </Button>
        <Button variant="primary" loading={saving} disabled={loading} onClick={() => void save()}>
          Continue
        </Button>
      </div>
    </div>
  );
}

/** How a grid row is named to a screen reader: its source rows, or the new invoice it is. */
function rowLabel(inv: PreviewInvoice): string {
  if (isAdded(inv.group_key)) return `new invoice ${inv.group_key.slice('added-'.length)}`;
  const rows = inv.row_numbers ?? [];
  return rows.length > 1 ? `rows ${rows.join(', ')}` : `row ${rows[0] ?? ''}`;
}

function Figure({ label, value, tone }: { label: string; value: number; tone?: 'danger' | 'success' }) {
  return (
    <div className="rounded-panel border border-border bg-white px-4 py-3">
      <p className="text-[12px] text-ink-muted">{label}</p>
      <p
        className={`text-title-lg font-bold tabular-nums ${tone === 'danger' ? 'text-qx-ink-error' : tone === 'success' ? 'text-qx-ink-success' : 'text-qx-navy'}`}
      >
        {value}
      </p>
    </div>
  );
}

function CreateStep({
  batch,
  invoices,
  onBack,
  onStarted,
}: {
  batch: ImportBatch;
  invoices: PreviewInvoice[];
  onBack: () => void;
  onStarted: () => void;
}) {
  const alert = useInlineAlert();
  const [mode, setMode] = useState<PostingMode>('review_queue');
  const [busy, setBusy] = useState(false);
  const counts = countInvoices(invoices);
  const batchId = String(batch.id);
  const sheets = (batch.invoice_import_sheets ?? []).filter((s) => !s.skipped);
  const [ledgers, setLedgers] = useState<Record<string, string>>(() => Object.fromEntries(sheets.map((s) => [idOf(s), chosenLedger(s)])));
  const tally = useTallyLedgerList();
  const create = async () => {
    setBusy(true);
    alert.clear();
    try {
      await saveLedgers(sheets, ledgers, tally.data ?? []);
      if (needsReopen(batch.status)) await ipc.bulkImportReopen(batchId);
      await ipc.bulkImportProcess(batchId, { posting_mode: mode, expected_count: counts.ready, journal_id: null });
      onStarted();
    } catch (e) {
      alert.show(e);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-4">
      <InlineAlert {...alert.props} />
      <div className="grid grid-cols-4 gap-3">
        <Figure label="Invoices" value={counts.invoices} />
        <Figure label="Ready to create" value={counts.ready} tone="success" />
        <Figure label="With issues, left out" value={counts.issues} tone={counts.issues > 0 ? 'danger' : undefined} />
        <Figure label="Skipped" value={counts.skipped} />
      </div>
      <div className="flex items-center gap-3 text-body-sm">
        <span className="font-semibold text-qx-navy">The created invoices</span>
        <SegmentedControl
          label="The created invoices"
          options={[
            { value: 'review_queue', label: 'Wait for review' },
            { value: 'book_immediately', label: 'Are booked at once' },
          ]}
          value={mode}
          onChange={(v) => setMode(v as PostingMode)}
        />
      </div>
      <section aria-label="Ledgers" className="flex flex-col gap-2 rounded-panel border border-border bg-white p-4 text-body-sm">
        <h2 className="text-title-sm font-semibold text-qx-navy">The ledgers they post to</h2>
        <p className="text-ink-muted">
          Each sheet's amounts go to one Tally ledger, kept in step with the chart of accounts. Left as it is, sales go to Sales and bills
          to Purchase.
        </p>
        {tally.isError && <p className="text-qx-ink-warning">Tally's ledgers could not be read: {message(tally.error)}</p>}
        {sheets.map((s, i) => (
          <label key={idOf(s)} className="flex items-center gap-2">
            <span className="w-48 truncate">{sheetTitle(s, i)}</span>
            <LedgerSelect
              label={`Ledger for ${sheetTitle(s, i)}`}
              value={ledgers[idOf(s)] ?? ''}
              options={tally.data ?? []}
              onChange={(v) => setLedgers((all) => ({ ...all, [idOf(s)]: v }))}
            />
          </label>
        ))}
      </section>
      <div className="flex justify-between">
        <Button variant="secondary" onClick={onBack}>
          Back
        </Button>
        <Button variant="primary" loading={busy} disabled={counts.ready === 0} onClick={() => void create()}>
          Create {counts.ready} {counts.ready === 1 ? 'invoice' : 'invoices'}
        </Button>
      </div>
    </div>
  );
}

/** Tally's ledgers for the ledger choices; none while Tally cannot be read. */
function useTallyLedgerList() {
  return useQuery({ queryKey: ['tally-ledgers'], queryFn: () => ipc.tallyLedgers(), staleTime: 60_000, retry: false });
}

function LedgerSelect({
  label,
  value,
  options,
  onChange,
  usual = 'The usual ledger',
}: {
  label: string;
  value: string;
  options: TallyLedgerOption[];
  onChange: (v: string) => void;
  usual?: string;
}) {
  const choices = ledgerChoices(options);
  return (
    <select
      aria-label={label}
      className="h-8 min-w-[220px] rounded-control border border-border bg-white px-2"
      value={value}
      onChange={(e) => onChange(e.target.value)}
    >
      <option value="">{usual}</option>
      {value && !choices.some((l) => l.name === value) && <option value={value}>{value}</option>}
      {choices.map((l) => (
        <option key={l.name} value={l.name}>
          {l.name} · {l.group}
        </option>
      ))}
    </select>
  );
}

/** The chosen ledgers, mirrored onto the chart, saved on their sheets; a sheet left at the usual
 *  ledger is saved with none, so an earlier choice does not linger. */
async function saveLedgers(sheets: ImportSheet[], chosen: Record<string, string>, tally: TallyLedgerOption[]) {
  const changed = sheets.filter((s) => (chosen[idOf(s)] ?? '') !== chosenLedger(s));
  if (changed.length === 0) return;
  const named = changed
    .map((s) => chosen[idOf(s)])
    .filter(Boolean)
    .map((name) => tally.find((l) => l.name === name) ?? { name, group: '' });
  const accounts = await mirrorLedgers(named);
  for (const s of changed) {
    const name = chosen[idOf(s)];
    const account = name ? accounts.get(name) : undefined;
    await ipc.bulkImportUpdateSheet(idOf(s), {
      ledger_column_map: name && account ? ledgerColumnMap(s, { tally_ledger: name, ...account }) : {},
    });
  }
}

// The run and what it left -----------------------------------------------------------------------

function RunView({ batch, onChanged }: { batch: ImportBatch; onChanged: () => void }) {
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

function FinishedView({ batch, onChanged, onUndo }: { batch: ImportBatch; onChanged: () => void; onUndo: () => void }) {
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
  };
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
                  <td className="py-1.5">{pushed.data?.[String(r.id)] != null ? <Badge tone="success">In Tally</Badge> : '—'}</td>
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
    <section aria-label="Send to Tally" className="flex flex-col gap-2 rounded-panel border border-border bg-white p-4 text-body-sm">
      <h2 className="text-title-sm font-semibold text-qx-navy">Send to Tally</h2>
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
      {run && run.failed.length > 0 && (
        <ul aria-label="Refused by Tally" className="list-disc pl-5 text-qx-ink-error">
          {run.failed.map((x) => (
            <li key={x.record.id}>
              {x.record.document_number || `Record ${x.record.id}`}: {x.words}
            </li>
          ))}
        </ul>
      )}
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
