// The wizard's last step: the figures of what will be created, the ledger each sheet books to,
// and the posting choice; the ledger choice is shared with the views after the run.
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, useInlineAlert } from '../../../shared/ui/feedback';
import { SegmentedControl } from '../../../shared/ui/navigation';
import {
  countInvoices,
  needsReopen,
  type ImportBatch,
  type ImportSheet,
  type PreviewInvoice,
  message,
  idOf,
  type PostingMode,
} from './importRules';
import { chosenLedger, ledgerChoices, ledgerColumnMap } from './importLedgers';
import { sheetTitle } from './importReport';
import { mirrorLedgers } from './tallyRuns';
import type { TallyLedgerOption } from '../../../shared/lib/agentRecords';
import { useTallyLedgers } from '../../../shared/tally/tallyLedgers';

export function Figure({ label, value, tone }: { label: string; value: number; tone?: 'danger' | 'success' }) {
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

export function CreateStep({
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
export function useTallyLedgerList() {
  return useTallyLedgers();
}

export function LedgerSelect({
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
