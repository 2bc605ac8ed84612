// The bulk-import wizard over the uploads list: a spreadsheet's import batch, read by the cloud,
// taken through three steps (map the columns, edit and validate the projected invoices, review
// and create), then followed while the cloud creates the records, with what was created, the rows
// that failed, and undo. The batch and everything in it live in the cloud; this screen only asks
// and shows, and reads the batch again while it is being read or worked on.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../../shared/ui/feedback';
import { useCollapsedSidebar } from '../../../shared/session/sidebarStore';
import { useActiveCompany } from '../../../shared/session/companies';
import {
  editsOf,
  mergePreview,
  NO_EDITS,
  pollInterval,
  viewOf,
  type ImportBatch,
  type ImportPreview,
  type PreviewInvoice,
  type SheetEdits,
  message,
  type Step,
  idOf,
  offeredType,
} from './importRules';
import { statusWords } from './importReport';
import { EditStep } from './ImportEditStep';
import { MapStep } from './ImportMapStep';
import { CreateStep } from './ImportCreateStep';
import { RunView, FinishedView } from './ImportRunViews';

export function BulkImportWizard({ batchId, fileUrl = null, onClose }: { batchId: string; fileUrl?: string | null; onClose: () => void }) {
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
        <ImportSteps batch={batch} fileUrl={fileUrl} onChanged={reload} />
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

function ImportSteps({ batch, fileUrl, onChanged }: { batch: ImportBatch; fileUrl: string | null; onChanged: () => void }) {
  const sheets = useMemo(() => batch.invoice_import_sheets ?? [], [batch.invoice_import_sheets]);
  const [step, setStep] = useState<Step>(1);
  // What the user has set, per sheet id; seeded from what the cloud has saved.
  const [mappings, setMappings] = useState<Record<string, Record<string, string>>>(() =>
    Object.fromEntries(sheets.map((s) => [idOf(s), s.column_mapping ?? {}])),
  );
  const [skipped, setSkipped] = useState<Record<string, boolean>>(() => Object.fromEntries(sheets.map((s) => [idOf(s), !!s.skipped])));
  const [types, setTypes] = useState<Record<string, string>>(() => Object.fromEntries(sheets.map((s) => [idOf(s), offeredType(s)])));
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
          fileUrl={fileUrl}
          sheets={sheets}
          mappings={mappings}
          skipped={skipped}
          types={types}
          onType={(id, t) => setTypes((all) => ({ ...all, [id]: t }))}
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
