// The wizard's first step: how each sheet's columns map onto an invoice's fields.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, InlineAlert, useInlineAlert } from '../../../shared/ui/feedback';
import {
  INVOICE_FIELDS,
  isInvoiceSheet,
  mappingFromMatch,
  setColumn,
  SHEET_TYPES,
  unmappedFields,
  type ImportSheet,
  idOf,
} from './importRules';
import { sheetTitle } from './importReport';
import { SheetModelCard, type SheetModelChoice } from './SheetModelCard';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';

/** A sheet's rows under its column picks: the uploaded file's own rows as the desktop reads them,
 *  and the cloud's five sample rows until that answer comes (or when it does not). */
function SheetRows({ fileUrl, sheet, width }: { fileUrl: string | null; sheet: ImportSheet; width: number }) {
  const name = sheet.sheet_name ?? null;
  const index = typeof sheet.sheet_index === 'number' ? sheet.sheet_index : null;
  const view = useQuery({
    queryKey: ['uploads-workbook', fileUrl, name, index],
    queryFn: () => ipc.uploadsWorkbook(fileUrl!, name, index),
    enabled: !!fileUrl,
    retry: false,
    staleTime: 60_000,
  });
  // The file's first used row is the sheet's headings, shown above as the column picks.
  const rows: unknown[][] = view.data ? view.data.rows.slice(1) : (sheet.sample_rows ?? []).slice(0, 5);
  return (
    <>
      {rows.map((row, r) => (
        <tr key={r} className="border-b border-border text-ink-muted">
          {Array.from({ length: width }, (_, c) => (
            <td key={c} className="py-1.5 pr-3">
              {String(row[c] ?? '')}
            </td>
          ))}
        </tr>
      ))}
    </>
  );
}

export function MapStep({
  fileUrl = null,
  sheets,
  mappings,
  skipped,
  types,
  onType,
  onMapping,
  onSkipped,
  onDone,
}: {
  /** The uploaded file's address, when the wizard was opened from its upload. */
  fileUrl?: string | null;
  sheets: ImportSheet[];
  mappings: Record<string, Record<string, string>>;
  skipped: Record<string, boolean>;
  /** Each sheet's type as the user confirms it, offered as the cloud read the sheet. */
  types: Record<string, string>;
  onType: (id: string, t: string) => void;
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
  const untyped = (s: ImportSheet) => !skipped[idOf(s)] && !types[idOf(s)];
  const blocked = missing.some((m) => m.fields.length > 0) || sheets.every((s) => skipped[idOf(s)]) || sheets.some(untyped);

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
                confirmed_type: types[idOf(s)],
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
                {isInvoiceSheet(s) && (
                  <div className="mb-3 flex flex-wrap items-center gap-2 text-body-sm">
                    <label className="flex items-center gap-2 font-semibold text-qx-navy">
                      This sheet holds
                      <select
                        className="h-8 rounded-control border border-border bg-white px-2 font-normal"
                        value={types[id] ?? ''}
                        onChange={(e) => onType(id, e.target.value)}
                      >
                        {!types[id] && <option value="">Choose…</option>}
                        {SHEET_TYPES.map((t) => (
                          <option key={t.value} value={t.value}>
                            {t.label}
                          </option>
                        ))}
                      </select>
                    </label>
                    {untyped(s) && (
                      <span className="text-qx-ink-warning">Choose whether this sheet holds sales invoices or purchase bills.</span>
                    )}
                  </div>
                )}
                <ScrollRegion label={`Column matches for ${sheetTitle(s, i)}`}>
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
                      <SheetRows fileUrl={fileUrl} sheet={s} width={headers.length} />
                    </tbody>
                  </table>
                </ScrollRegion>
                {isInvoiceSheet(s) && (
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
