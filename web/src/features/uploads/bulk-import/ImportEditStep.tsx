// The wizard's middle step: the invoices read from the sheets, to look over and mend before
// they are created.
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { toast } from '../../../shared/lib/toast';
import { Badge, Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows, useInlineAlert } from '../../../shared/ui/feedback';
import { SearchField, SegmentedControl } from '../../../shared/ui/navigation';
import { buildReport, gridColumns, reportFileName, reportRowCount, sheetTitle, type ReportScope } from './importReport';
import {
  canSplit,
  DATE_FORMATS,
  isAdded,
  unreadDates,
  withAdded,
  withDeleted,
  withIssuesSkipped,
  withRestored,
  withSplit,
  countInvoices,
  fieldLabel,
  FILTER_LABELS,
  filterInvoices,
  NO_EDITS,
  withOverride,
  withSkipped,
  type GridFilter,
  type ImportBatch,
  type ImportPreview,
  type ImportSheet,
  type PreviewInvoice,
  type SheetEdits,
  message,
  idOf,
  EDIT_SETTLE_MS,
  rowLabel,
} from './importRules';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';
import { PartyAliasesPanel } from './PartyAliasesPanel';

export function EditStep({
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
      const written = reportRowCount(rows);
      toast.success(`Saved to ${path} · ${written} ${written === 1 ? 'row' : 'rows'}`);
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
      <PartyAliasesPanel
        invoices={invoices}
        edits={edits}
        ready={!loading}
        onEdits={async (next) => {
          onEdits(next);
          try {
            await projectAll(next);
          } catch (e) {
            alert.show(e);
          }
        }}
      />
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
            <ScrollRegion key={idOf(s)} label={`Invoices from ${sheetTitle(s, i)}`} className="rounded-panel border border-border bg-white">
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
            </ScrollRegion>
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
