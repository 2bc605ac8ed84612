// The journal entry draft form, drawn as the voucher it posts: a band with its balance, the
// voucher's facts, the lines as Dr and Cr (read first; "Edit lines" makes them inputs), the
// total and the narration. The only sum here is the display of debits and credits, in paise.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { rupees } from '../../../shared/lib/format';
import { Badge, Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';
import { Select } from '../../../shared/ui/select';
import { linesOf, lineIdOf, type Doc } from '../draftModel';
import { journalApproveBlock, journalTotals, paiseOf } from '../voucherMath';
import { Choice, DateField, Field, FormShell, TextInput, text, type DraftFormProps } from './formKit';

interface ChartLedger {
  id: number;
  name: string;
  account_type: string | null;
  parent_id: number | null;
  is_active?: boolean;
  children?: ChartLedger[];
}

export const CHART_PAGE = 200;
const CHART_PAGES = 25;
const COMPANY_MOVED = 'The active company changed.';

/** The company's chart, flattened (a ledger's children follow it), active ledgers only; a
 *  company switch in the middle fails the read. */
export function useAllAccounts(companyId: number) {
  return useQuery({
    queryKey: ['draft-ref', companyId, 'chart'],
    staleTime: 120_000,
    retry: false,
    queryFn: async () => {
      const confirm = async () => {
        if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(COMPANY_MOVED);
      };
      await confirm();
      const out: ChartLedger[] = [];
      const walk = (xs: ChartLedger[]) => {
        for (const x of xs) {
          out.push(x);
          if (x.children?.length) walk(x.children);
        }
      };
      for (let page = 1; page <= CHART_PAGES; page++) {
        const r = await ipc.accountsList<{ data: ChartLedger[]; total_count?: number }>(page, CHART_PAGE);
        await confirm();
        walk(r.data ?? []);
        if (!r.data?.length || (r.total_count != null && out.length >= r.total_count)) break;
      }
      return out.filter((a) => a.is_active !== false);
    },
  });
}

export const typeWords = (t: string | null | undefined) =>
  (t ?? '')
    .replace(/_type$/, '')
    .split('_')
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');

const CONTROL: Record<string, string> = { vendor: 'accounts_payable', client: 'accounts_receivable' };

/** How a line reads against the chart: its ledger (or party, on a party line) and its detail. */
export function readLedger(line: Doc, chart: ChartLedger[]): { name: string; detail: string; isNew: boolean; party: boolean } {
  const ledger = chart.find((a) => a.id === Number(line.account_id));
  const partyKind = line.vendor_id != null || line.vendor_name ? 'vendor' : line.client_id != null || line.client_name ? 'client' : null;
  const partyName = text(line.vendor_name || line.client_name);
  if (partyKind && ledger && ledger.account_type === CONTROL[partyKind])
    return { name: partyName, detail: `${partyKind === 'vendor' ? 'Vendor' : 'Client'} · ${ledger.name}`, isNew: false, party: true };
  if (text(line.new_account_name).trim())
    return {
      name: text(line.new_account_name),
      detail: typeWords(text(line.new_account_type) || text(line.new_account_group)),
      isNew: true,
      party: false,
    };
  if (line.account_id != null)
    return {
      name: text(line.account_name) || ledger?.name || `Ledger ${text(line.account_id)}`,
      detail: typeWords(ledger?.account_type),
      isNew: false,
      party: false,
    };
  return { name: '', detail: '', isNew: false, party: false };
}

const NEW_LEDGER_KEYS = [
  'new_account_name',
  'new_account_type',
  'new_account_group',
  'new_account_parent_id',
  'new_account_code',
  'new_account_description',
];

/** A money cell: keeps what is typed ("12."), reports the amount only when it changed. */
export function AmountCell({
  value,
  label,
  disabled,
  onValue,
}: {
  value: unknown;
  label: string;
  disabled?: boolean;
  onValue: (v: number | null) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const shown = typed ?? (paiseOf(value) ? String((paiseOf(value) ?? 0) / 100) : '');
  return (
    <input
      aria-label={label}
      inputMode="decimal"
      disabled={disabled}
      className="h-8 w-28 rounded-md border border-border px-2 text-right text-body-sm tabular-nums"
      value={shown}
      onFocus={() => setTyped(shown)}
      onBlur={() => setTyped(null)}
      onChange={(e) => {
        const t = e.target.value;
        if (!/^[\d.,]*$/.test(t)) return;
        setTyped(t);
        const p = paiseOf(t);
        if (t.trim() === '') {
          if (paiseOf(value) !== null) onValue(null);
        } else if (p !== null && p !== paiseOf(value)) onValue(p / 100);
      }}
    />
  );
}

function LedgerPicker({ f, line, chart, onDone }: { f: DraftFormProps; line: Doc; chart: ChartLedger[]; onDone: () => void }) {
  const id = lineIdOf(line) ?? '';
  const proposed = text(line.new_account_name).trim();
  const parked = line.suggested_account as { name?: string } | null | undefined;
  const options = [
    ...(proposed ? [{ value: 'proposed', label: proposed, hint: 'New ledger', group: 'Proposed' }] : []),
    ...(parked?.name ? [{ value: 'parked', label: `Use proposed: ${parked.name}`, group: 'Proposed' }] : []),
    ...chart.map((a) => ({ value: `a:${a.id}`, label: a.name, hint: typeWords(a.account_type), group: 'Ledgers' })),
  ];
  const pick = (v: string | number) => {
    const s = String(v);
    if (s === 'proposed') return onDone();
    const clearNew = Object.fromEntries(NEW_LEDGER_KEYS.map((k) => [k, null]));
    if (s === 'parked' && parked) {
      const p = parked as Record<string, unknown>;
      f.lines.update(id, {
        account_id: null,
        new_account_name: p.name ?? null,
        new_account_type: p.account_type ?? null,
        new_account_parent_id: p.parent_id ?? null,
        new_account_code: p.code ?? null,
        new_account_description: p.description ?? null,
        suggested_account: null,
      });
    } else if (s.startsWith('a:')) {
      const a = chart.find((x) => `a:${x.id}` === s);
      if (!a) return;
      const park = proposed
        ? {
            suggested_account: Object.fromEntries(
              Object.entries({
                name: proposed,
                account_type: line.new_account_type,
                parent_id: line.new_account_parent_id,
                code: line.new_account_code,
                description: line.new_account_description,
              }).filter(([, v]) => v !== null && v !== undefined && v !== ''),
            ),
          }
        : {};
      f.lines.update(id, { account_id: a.id, account_name: a.name, ...clearNew, ...park });
    }
    onDone();
  };
  return (
    <Select
      aria-label="Ledger of this line"
      options={options}
      value={null}
      onChange={pick}
      searchable
      defaultOpen
      placeholder="Choose a ledger"
      onClose={onDone}
    />
  );
}

export function JournalForm(f: DraftFormProps) {
  const d = f.document;
  const lines = linesOf(d);
  const chart = useAllAccounts(f.companyId);
  const ledgers = chart.data ?? [];
  const [editing, setEditing] = useState(false);
  const [choosing, setChoosing] = useState<string | null>(null);
  const dateId = useId();
  const totals = journalTotals(lines);
  const block = journalApproveBlock(d, lines);
  const { setApproveBlock, onChange, disabled } = f;
  useEffect(() => setApproveBlock(block), [setApproveBlock, block]);
  useEffect(() => () => setApproveBlock(null), [setApproveBlock]);
  // Approving makes a posted entry; a draft the agent wrote says "draft".
  useEffect(() => {
    if (!disabled && d.status !== 'posted') onChange({ status: 'posted' });
  }, [disabled, d.status, onChange]);

  const type = text(d.voucher_type) || 'Journal';
  const allowed = Array.isArray(d.voucher_types_allowed) ? (d.voucher_types_allowed as string[]) : [];
  const held = new Set(
    (f.hints?.new_ledgers ?? []).filter((l) => l.possible_duplicate).map((l) => l.name.trim().replace(/\s+/g, ' ').toLowerCase()),
  );
  const fold = (s: string) => s.trim().replace(/\s+/g, ' ').toLowerCase();
  const newNames = new Set(lines.map((l) => fold(text(l.new_account_name))).filter((n) => n && !held.has(n)));
  const balanced = totals.difference === 0 && totals.debit > 0;
  const currency = text(d.currency).toUpperCase();
  const setSide = (id: string, side: 'debit_amount' | 'credit_amount', v: number | null, line: Doc) => {
    const other = side === 'debit_amount' ? 'credit_amount' : 'debit_amount';
    f.lines.update(id, { [side]: v, ...(v && paiseOf(line[other]) ? { [other]: null } : {}) });
  };

  return (
    <FormShell>
      <div className="flex flex-wrap items-center gap-2 rounded-md bg-canvas-muted px-3 py-2">
        <span className="font-semibold text-qx-navy">{type} voucher · Draft</span>
        {balanced ? (
          <Badge tone="success">Balanced</Badge>
        ) : (
          <Badge tone="warning">Out by {rupees(Math.abs(totals.difference) / 100)}</Badge>
        )}
        {newNames.size > 0 && (
          <Badge tone="info">
            {newNames.size} new ledger{newNames.size === 1 ? '' : 's'}
          </Badge>
        )}
        <span className="flex-1" />
        {editing ? (
          <Button size="sm" variant="secondary" title="Back to the voucher" onClick={() => setEditing(false)}>
            Done
          </Button>
        ) : (
          <Button
            size="sm"
            variant="secondary"
            title="Change amounts, descriptions and parties, or add and remove lines"
            disabled={f.disabled}
            onClick={() => setEditing(true)}
          >
            Edit lines
          </Button>
        )}
      </div>
      <div className="grid gap-3 [grid-template-columns:repeat(auto-fit,minmax(180px,1fr))]">
        {allowed.length > 1 ? (
          <Choice
            f={f}
            k="voucher_type"
            label="Voucher type"
            value={type}
            options={allowed.map((t) => ({ value: t, label: t }))}
            onPick={(v) => f.onChange({ voucher_type: v })}
          />
        ) : (
          <Field label="Voucher type" id={`${dateId}-t`}>
            <span id={`${dateId}-t`} title="No bank or cash ledger is on this entry, so it can only be a Journal" className="text-body-sm">
              {type}
            </span>
          </Field>
        )}
        <Field label="Voucher no." id={`${dateId}-n`}>
          <span id={`${dateId}-n`} className="text-body-sm text-ink-muted">
            Numbered on approval
          </span>
        </Field>
        <DateField f={f} k="journal_date" label="Date" required />
        <Field label="Currency" id={`${dateId}-c`}>
          <span id={`${dateId}-c`} className="text-body-sm">
            {currency || 'INR'}
          </span>
        </Field>
      </div>
      <table className="w-full text-body-sm" aria-label="Journal lines">
        <thead>
          <tr className="border-b border-border text-left text-ink-muted">
            <th className="py-1 pr-2 font-semibold">Particulars</th>
            <th className="py-1 pr-2 text-right font-semibold">Debit</th>
            <th className="py-1 pr-2 text-right font-semibold">Credit</th>
            {editing && <th className="py-1" />}
          </tr>
        </thead>
        <tbody>
          {lines.map((line, i) => {
            const id = lineIdOf(line) ?? String(i);
            const read = readLedger(line, ledgers);
            const credit = (paiseOf(line.credit_amount) ?? 0) > 0;
            const debit = (paiseOf(line.debit_amount) ?? 0) > 0;
            return (
              <tr key={id} className="border-b border-border align-top">
                <td className="py-1.5 pr-2">
                  <span className="mr-1 text-caption text-ink-muted">{debit ? 'Dr' : credit ? 'Cr' : '·'}</span>
                  {credit && !editing ? <span className="mr-1">To</span> : null}
                  {choosing === id ? (
                    <LedgerPicker f={f} line={line} chart={ledgers} onDone={() => setChoosing(null)} />
                  ) : (
                    <button
                      type="button"
                      title="Change the ledger of this line"
                      disabled={f.disabled}
                      className={read.name ? 'font-medium text-qx-navy underline-offset-2 hover:underline' : 'font-medium text-danger'}
                      onClick={() => setChoosing(id)}
                    >
                      {read.name || 'Choose a ledger'}
                    </button>
                  )}
                  {(read.detail || read.isNew) && (
                    <div className="text-caption text-ink-muted">
                      {read.detail}
                      {read.isNew ? ' · New ledger' : ''}
                    </div>
                  )}
                  {editing ? (
                    <input
                      aria-label={`Line ${i + 1} description`}
                      placeholder="Description (optional)"
                      disabled={f.disabled}
                      className="mt-1 h-8 w-full rounded-md border border-border px-2 text-body-sm"
                      value={text(line.description)}
                      onChange={(e) => f.lines.update(id, { description: e.target.value || null })}
                    />
                  ) : line.description ? (
                    <div className="text-caption">{text(line.description)}</div>
                  ) : null}
                </td>
                <td className="py-1.5 pr-2 text-right tabular-nums">
                  {editing ? (
                    <AmountCell
                      label={`Line ${i + 1} debit`}
                      value={line.debit_amount}
                      disabled={f.disabled}
                      onValue={(v) => setSide(id, 'debit_amount', v, line)}
                    />
                  ) : debit ? (
                    rupees((paiseOf(line.debit_amount) ?? 0) / 100)
                  ) : (
                    ''
                  )}
                </td>
                <td className="py-1.5 pr-2 text-right tabular-nums">
                  {editing ? (
                    <AmountCell
                      label={`Line ${i + 1} credit`}
                      value={line.credit_amount}
                      disabled={f.disabled}
                      onValue={(v) => setSide(id, 'credit_amount', v, line)}
                    />
                  ) : credit ? (
                    rupees((paiseOf(line.credit_amount) ?? 0) / 100)
                  ) : (
                    ''
                  )}
                </td>
                {editing && (
                  <td className="py-1.5">
                    <Button
                      size="sm"
                      variant="ghost"
                      aria-label={`Remove line ${i + 1}`}
                      title={lines.length <= 2 ? 'An entry needs at least two lines' : 'Remove this line'}
                      disabled={f.disabled || lines.length <= 2}
                      onClick={() => f.lines.remove(id)}
                    >
                      ×
                    </Button>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
        <tfoot>
          <tr className="font-semibold">
            <td className="py-1.5 pr-2">Total{currency ? ` (${currency})` : ''}</td>
            <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(totals.debit / 100)}</td>
            <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(totals.credit / 100)}</td>
          </tr>
        </tfoot>
      </table>
      {balanced ? (
        <p className="text-caption text-success">Debits and credits agree</p>
      ) : totals.difference !== 0 ? (
        <InlineAlert
          tone="warning"
          compact
          message={`Debits and credits must match. ${totals.difference > 0 ? 'Debits' : 'Credits'} are ${rupees(Math.abs(totals.difference) / 100)} more.`}
        />
      ) : null}
      {editing && (
        <Button
          size="sm"
          variant="secondary"
          disabled={f.disabled}
          onClick={() => f.lines.add({ debit_amount: null, credit_amount: null })}
        >
          Add line
        </Button>
      )}
      <TextInput f={f} k="notes" label="Narration" placeholder="Enter notes or bank transfer details (optional)" />
    </FormShell>
  );
}
