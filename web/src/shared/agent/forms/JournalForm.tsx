// The journal entry draft form, drawn as the voucher it posts: a band with its balance, the
// voucher's facts, the lines as Dr and Cr (read first; "Edit lines" makes them inputs), the
// total and the narration. The only sum here is the display of debits and credits, in paise.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { describeError } from '../../lib/ipc';
import { Dialog } from '../../ui/overlays';
import { TALLY_GROUP_TO_ACCOUNT } from '../../tally/tallyGroups';
import { useTallyState } from '../../tally/tallyState';
import { ipc } from '../../lib/commands';
import { rupees } from '../../lib/format';
import { Badge, Button } from '../../ui/controls';
import { InlineAlert } from '../../ui/feedback';
import { Select } from '../../ui/select';
import { linesOf, lineIdOf, type Doc } from '../draftModel';
import { journalApproveBlock, journalTotals, paiseOf } from '../voucherMath';
import { CLIENT_CURRENCIES, Choice, DateField, Field, FormShell, SelectField, TextInput, text, type DraftFormProps } from './formKit';

export interface ChartLedger {
  id: number;
  name: string;
  account_type: string | null;
  account_group?: string | null;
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

/** A proposed ledger's name as the draft hints compare it: trimmed, inner spaces folded, lower case. */
export const foldName = (s: string) => s.trim().replace(/\s+/g, ' ').toLowerCase();

/** How a line reads against the chart: its ledger (or party, on a party line) and its detail. A
 *  proposed ledger whose name is in `held` is the company's existing ledger, not a new one. */
export function readLedger(
  line: Doc,
  chart: ChartLedger[],
  held: ReadonlySet<string> = new Set(),
): { name: string; detail: string; isNew: boolean; party: boolean } {
  const ledger = chart.find((a) => a.id === Number(line.account_id));
  const partyKind = line.vendor_id != null || line.vendor_name ? 'vendor' : line.client_id != null || line.client_name ? 'client' : null;
  const partyName = text(line.vendor_name || line.client_name);
  if (partyKind && ledger && ledger.account_type === CONTROL[partyKind])
    return { name: partyName, detail: `${partyKind === 'vendor' ? 'Vendor' : 'Client'} · ${ledger.name}`, isNew: false, party: true };
  if (text(line.new_account_name).trim())
    return {
      name: text(line.new_account_name),
      detail: typeWords(text(line.new_account_type) || text(line.new_account_group)),
      isNew: !held.has(foldName(text(line.new_account_name))),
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

/** The party a line names ("Vendor: " or "Client: " and its name, " (new)" when proposed), or none. */
export function partyTag(line: Doc): string | null {
  const vendor = text(line.vendor_name) || (line.vendor_id != null ? `Vendor ${text(line.vendor_id)}` : '');
  const client = text(line.client_name) || (line.client_id != null ? `Client ${text(line.client_id)}` : '');
  if (vendor) return `Vendor: ${vendor}`;
  if (client) return `Client: ${client}`;
  if (text(line.new_vendor_name).trim()) return `Vendor: ${text(line.new_vendor_name)} (new)`;
  if (text(line.new_client_name).trim()) return `Client: ${text(line.new_client_name)} (new)`;
  return null;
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
  muted,
  onValue,
}: {
  value: unknown;
  label: string;
  disabled?: boolean;
  /** Drawn muted (a cell that holds nothing yet, such as a document nothing is settled on). */
  muted?: boolean;
  onValue: (v: number | null) => void;
}) {
  // What is typed, with the amount the cell expects the draft to hold for it: an amount that
  // arrives from elsewhere (a rebase, a ledger swap) replaces the typed text.
  const [typed, setTyped] = useState<{ text: string; paise: number | null } | null>(null);
  const held = paiseOf(value);
  const shown = typed && typed.paise === held ? typed.text : held ? String(held / 100) : '';
  return (
    <input
      aria-label={label}
      inputMode="decimal"
      disabled={disabled}
      className={`h-8 w-28 rounded-md border border-border px-2 text-right text-body-sm tabular-nums${muted ? ' text-ink-muted' : ''}`}
      value={shown}
      onFocus={() => setTyped({ text: shown, paise: held })}
      onBlur={() => setTyped(null)}
      onChange={(e) => {
        const t = e.target.value;
        if (!/^[\d.,]*$/.test(t)) return;
        const p = paiseOf(t);
        if (t.trim() === '') {
          setTyped({ text: t, paise: null });
          if (held !== null) onValue(null);
        } else if (p !== null && p !== held) {
          setTyped({ text: t, paise: p });
          onValue(p / 100);
        } else setTyped({ text: t, paise: held });
      }}
    />
  );
}

/** Vendors or clients by what is typed, 250 ms after typing stops. */
function usePartySearch(companyId: number, term: string) {
  const [settled, setSettled] = useState(term);
  useEffect(() => {
    const t = setTimeout(() => setSettled(term), 250);
    return () => clearTimeout(t);
  }, [term]);
  const vendors = useQuery({
    queryKey: ['draft-ref', companyId, 'vendors', settled],
    queryFn: () => ipc.agentRefVendors(companyId, settled),
    staleTime: 60_000,
    retry: false,
  });
  const clients = useQuery({
    queryKey: ['draft-ref', companyId, 'clients', settled],
    queryFn: () => ipc.agentRefClients(companyId, settled),
    staleTime: 60_000,
    retry: false,
  });
  const rows = (list: Array<Record<string, unknown>> | undefined, key: 'name' | 'client_name') =>
    (list ?? [])
      .map((r) => ({ id: Number(r.id), name: text(r[key]) || text(r.name), gstin: text(r.gst_number) || text(r.gstin) }))
      .filter((r) => Number.isFinite(r.id) && r.id > 0 && r.name);
  return { vendors: rows(vendors.data?.data, 'name'), clients: rows(clients.data?.data, 'client_name') };
}

/** The control ledger a party's balance is kept in: the first of its type without a parent, else the first. */
export function controlLedgerOf(chart: ChartLedger[], party: 'vendor' | 'client'): ChartLedger | null {
  const of = chart.filter((a) => a.account_type === CONTROL[party]);
  return of.find((a) => a.parent_id == null) ?? of[0] ?? null;
}

/** Ledger types a journal may not create. */
const NOT_BY_JOURNAL = ['accounts_receivable', 'accounts_payable', 'bank', 'cash', 'credit_card', 'payment_clearing'];

/** Tally's ledgers a journal may create on approval: under a standard group whose type a journal
 *  may create, and missing from the chart. */
export function tallyOnlyLedgers(ledgers: Array<{ name: string; group: string }>, chart: ChartLedger[]) {
  const inChart = new Set(chart.map((a) => a.name.trim().toLowerCase()));
  return ledgers.flatMap((l) => {
    const cls = TALLY_GROUP_TO_ACCOUNT[l.group.trim().toLowerCase()];
    if (!cls || NOT_BY_JOURNAL.includes(cls.account_type) || inChart.has(l.name.trim().toLowerCase())) return [];
    return [{ name: l.name, group: l.group, account_type: cls.account_type }];
  });
}

/** Tally's ledgers, read once the list is used and only while Tally is ready for this company,
 *  which must be the active one before and after the read. */
function useTallyOnly(companyId: number, enabled: boolean) {
  const tally = useTallyState();
  return useQuery({
    queryKey: ['draft-ref', companyId, 'tally-ledgers'],
    enabled: enabled && tally.ready,
    staleTime: 60_000,
    retry: false,
    queryFn: async () => {
      const confirm = async () => {
        if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(COMPANY_MOVED);
      };
      await confirm();
      const ledgers = await ipc.tallyLedgers();
      await confirm();
      return ledgers;
    },
  });
}

const PARTY_KEYS = ['client_id', 'vendor_id', 'new_client_name', 'new_vendor_name', 'new_party_draft'];

function LedgerPicker({
  f,
  line,
  chart,
  held,
  onDone,
}: {
  f: DraftFormProps;
  line: Doc;
  chart: ChartLedger[];
  held: ReadonlySet<string>;
  onDone: () => void;
}) {
  const id = lineIdOf(line) ?? '';
  const proposed = text(line.new_account_name).trim();
  const parked = line.suggested_account as { name?: string } | null | undefined;
  const [term, setTerm] = useState('');
  const [warning, setWarning] = useState<string | null>(null);
  // A pick that cannot be made keeps the choice open with its warning, though the list closed.
  const warned = useRef(false);
  const parties = usePartySearch(f.companyId, term);
  const tallyOnly = tallyOnlyLedgers(useTallyOnly(f.companyId, true).data ?? [], chart);
  const own =
    line.vendor_id != null
      ? { kind: 'vendor' as const, id: Number(line.vendor_id), name: text(line.vendor_name) }
      : line.client_id != null
        ? { kind: 'client' as const, id: Number(line.client_id), name: text(line.client_name) }
        : null;
  const withOwn = (kind: 'vendor' | 'client', rows: Array<{ id: number; name: string; gstin: string }>) =>
    own && own.kind === kind && !rows.some((r) => r.id === own.id)
      ? [{ id: own.id, name: own.name || `${kind === 'vendor' ? 'Vendor' : 'Client'} ${own.id}`, gstin: '' }, ...rows]
      : rows;
  const partyLine = readLedger(line, chart).party;
  const dropParty = partyLine ? Object.fromEntries(['client_id', 'vendor_id', 'client_name', 'vendor_name'].map((k) => [k, null])) : {};
  const proposedHint = held.has(foldName(proposed)) ? 'On file' : typeWords(text(line.new_account_type)) || 'New ledger';
  // The line's ledger leads the chart when the chart lacks it (another page, or made since it was read).
  const current =
    line.account_id != null && !chart.some((a) => a.id === Number(line.account_id))
      ? [{ value: 'current', label: text(line.account_name) || `Ledger ${text(line.account_id)}`, hint: 'This line', group: 'Ledgers' }]
      : [];
  const options = [
    ...(proposed ? [{ value: 'proposed', label: proposed, hint: proposedHint, group: 'Proposed' }] : []),
    ...(parked?.name ? [{ value: 'parked', label: `Use proposed: ${parked.name}`, group: 'Proposed' }] : []),
    ...current,
    ...chart.map((a) => ({ value: `a:${a.id}`, label: a.name, hint: typeWords(a.account_type), group: 'Ledgers' })),
    ...tallyOnly.map((t, i) => ({ value: `t:${i}`, label: t.name, hint: t.group, group: 'In Tally only · created on approval' })),
    ...withOwn('vendor', parties.vendors).map((v) => ({ value: `v:${v.id}`, label: v.name, hint: v.gstin || 'Vendor', group: 'Vendors' })),
    ...withOwn('client', parties.clients).map((c) => ({ value: `c:${c.id}`, label: c.name, hint: c.gstin || 'Client', group: 'Clients' })),
  ];
  const chartPick = (a: ChartLedger, extra: Doc = {}) => {
    const clearNew = Object.fromEntries(NEW_LEDGER_KEYS.map((k) => [k, null]));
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
    f.lines.update(id, { account_id: a.id, account_name: a.name, ...clearNew, ...park, ...extra });
  };
  const pick = (v: string | number) => {
    warned.current = false;
    const s = String(v);
    if (s === 'proposed' || s === 'current') return onDone();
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
        ...dropParty,
      });
    } else if (s.startsWith('a:')) {
      const a = chart.find((x) => `a:${x.id}` === s);
      if (!a) return;
      chartPick(a, dropParty);
    } else if (s.startsWith('t:')) {
      const t = tallyOnly[Number(s.slice(2))];
      if (!t) return;
      f.lines.update(id, {
        account_id: null,
        ...Object.fromEntries(NEW_LEDGER_KEYS.map((k) => [k, null])),
        new_account_name: t.name,
        new_account_type: t.account_type,
        ...dropParty,
      });
    } else if (s.startsWith('v:') || s.startsWith('c:')) {
      const kind = s.startsWith('v:') ? 'vendor' : 'client';
      const partyId = Number(s.slice(2));
      const control = controlLedgerOf(chart, kind);
      if (!control) {
        const ledgerName = kind === 'vendor' ? 'Accounts Payable' : 'Accounts Receivable';
        warned.current = true;
        setWarning(
          `Your chart of accounts has no ${ledgerName} ledger, which a ${kind}'s balance is kept in. Add one, then choose this ${kind} again.`,
        );
        return;
      }
      const row = (kind === 'vendor' ? parties.vendors : parties.clients).find((r) => r.id === partyId);
      const proposedParty = text(line.new_vendor_name) || text(line.new_client_name);
      const parkParty = proposedParty
        ? {
            suggested_party: {
              party_type: line.new_vendor_name ? 'vendor' : 'client',
              name: proposedParty,
              draft: line.new_party_draft ?? null,
            },
          }
        : {};
      const cleared = Object.fromEntries(PARTY_KEYS.map((k) => [k, null]));
      chartPick(control, {
        ...cleared,
        ...(kind === 'vendor'
          ? { vendor_id: partyId, vendor_name: row?.name ?? null }
          : { client_id: partyId, client_name: row?.name ?? null }),
        ...parkParty,
      });
    }
    onDone();
  };
  return (
    <div className="flex flex-col gap-1">
      <Select
        aria-label="Ledger of this line"
        options={options}
        value={null}
        onChange={pick}
        searchable
        defaultOpen
        placeholder="Choose a ledger"
        onQueryChange={setTerm}
        onClose={() => {
          if (!warned.current) onDone();
        }}
      />
      {warning && <InlineAlert tone="warning" compact message={warning} onDismiss={onDone} />}
    </div>
  );
}

/** The ordinary liability ledgers credited on this entry: each could be a credit card. */
export function cardCandidates(lines: Doc[], chart: ChartLedger[]): Array<{ accountId: number | null; name: string }> {
  const out: Array<{ accountId: number | null; name: string }> = [];
  for (const l of lines) {
    if ((paiseOf(l.credit_amount) ?? 0) <= 0) continue;
    const proposed = text(l.new_account_name).trim();
    if (proposed) {
      if (LIABILITY.includes(text(l.new_account_type)) && !out.some((c) => c.accountId === null && c.name === proposed))
        out.push({ accountId: null, name: proposed });
      continue;
    }
    const a = chart.find((x) => x.id === Number(l.account_id));
    if (a && LIABILITY.includes(text(a.account_type)) && !out.some((c) => c.accountId === a.id))
      out.push({ accountId: a.id, name: a.name });
  }
  return out;
}

const LIABILITY = ['other_current_liability', 'other_liability'];

/** "Paid by card?": turns a credited liability ledger into a Credit Card account, so the entry can
 *  be a Payment voucher. */
function PaidByCard({ f, lines, chart }: { f: DraftFormProps; lines: Doc[]; chart: ChartLedger[] }) {
  const qc = useQueryClient();
  const candidates = cardCandidates(lines, chart);
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState(0);
  const [cardName, setCardName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (candidates.length === 0) return null;
  const target = candidates[Math.min(chosen, candidates.length - 1)];
  const start = () => {
    setChosen(0);
    setCardName(candidates[0].name.slice(0, 80));
    setError(null);
    setOpen(true);
  };
  const confirm = async () => {
    const name = cardName.trim();
    if (!name) return;
    setBusy(true);
    setError(null);
    try {
      const account = await ipc.agentCardLedger(f.companyId, target.accountId, target.accountId === null ? target.name : null, name);
      await qc.invalidateQueries({ queryKey: ['draft-ref', f.companyId, 'chart'] });
      for (const l of lines) {
        if ((paiseOf(l.credit_amount) ?? 0) <= 0) continue;
        const hit = target.accountId !== null ? Number(l.account_id) === target.accountId : text(l.new_account_name).trim() === target.name;
        if (!hit) continue;
        f.lines.update(lineIdOf(l) ?? '', {
          account_id: account.id,
          account_name: account.name,
          ...Object.fromEntries(NEW_LEDGER_KEYS.map((k) => [k, null])),
        });
      }
      f.onChange({ voucher_type: 'Payment' });
      setOpen(false);
    } catch (e) {
      setError(describeError(e).message || 'The ledger could not be made a card account.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <Button size="sm" variant="ghost" disabled={f.disabled} onClick={start}>
        Paid by card?
      </Button>
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        busy={busy}
        title="Which ledger is the credit card?"
        footer={
          <>
            <Button variant="secondary" disabled={busy} onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button variant="primary" loading={busy} disabled={!cardName.trim()} onClick={() => void confirm()}>
              Make it a card account
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-3 text-body-sm">
          <p>
            A Payment voucher needs a bank, cash or card account on the credit side. This entry credits an ordinary liability ledger, so it
            can only be a Journal.
          </p>
          {candidates.length > 1 ? (
            <label className="flex flex-col gap-1">
              <span className="font-semibold">Ledger that is the card</span>
              <Select
                aria-label="Ledger that is the card"
                options={candidates.map((c, i) => ({ value: i, label: c.name }))}
                value={chosen}
                onChange={(v) => {
                  setChosen(Number(v));
                  setCardName(candidates[Number(v)].name.slice(0, 80));
                }}
              />
            </label>
          ) : (
            <p>{target.name} becomes a Credit Card account in Quorvane, and this entry becomes a Payment voucher.</p>
          )}
          <label className="flex flex-col gap-1">
            <span className="font-semibold">Card name</span>
            <input
              aria-label="Card name"
              maxLength={80}
              className="h-9 rounded-md border border-border px-2"
              value={cardName}
              aria-invalid={!cardName.trim() || undefined}
              onChange={(e) => setCardName(e.target.value)}
            />
            {!cardName.trim() && <span className="text-caption text-danger">Enter the name of the card.</span>}
          </label>
          <p className="text-caption text-ink-muted">
            In Tally the card ledger has to sit under a bank group such as Bank OD A/c. A ledger Tally does not have yet is created there.
            If Tally already has it under another group, move it in Tally first, or Tally will refuse the Payment voucher.
          </p>
          {error && <InlineAlert message={error} />}
        </div>
      </Dialog>
    </>
  );
}

export function JournalForm(f: DraftFormProps) {
  const d = f.document;
  const lines = linesOf(d);
  const chart = useAllAccounts(f.companyId);
  const ledgers = chart.data ?? [];
  const [editing, setEditing] = useState(false);
  const [choosing, setChoosing] = useState<string | null>(null);
  const [editingNotes, setEditingNotes] = useState(false);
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
  const held = new Set((f.hints?.new_ledgers ?? []).filter((l) => l.possible_duplicate).map((l) => foldName(l.name)));
  const newNames = new Set(lines.map((l) => foldName(text(l.new_account_name))).filter((n) => n && !held.has(n)));
  const balanced = totals.difference === 0 && totals.debit > 0;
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
            <span className="flex items-center gap-2">
              <span
                id={`${dateId}-t`}
                title={type === 'Journal' ? 'No bank or cash ledger is on this entry, so it can only be a Journal' : undefined}
                className="text-body-sm"
              >
                {type}
              </span>
              {type === 'Journal' && <PaidByCard f={f} lines={lines} chart={ledgers} />}
            </span>
          </Field>
        )}
        <Field label="Voucher no." id={`${dateId}-n`}>
          <span id={`${dateId}-n`} className="text-body-sm text-ink-muted">
            Numbered on approval
          </span>
        </Field>
        <DateField f={f} k="journal_date" label="Date" required />
        <SelectField
          f={f}
          k="currency"
          label="Currency"
          placeholder="INR"
          options={CLIENT_CURRENCIES.map((c) => ({ value: c.value, label: String(c.value).toUpperCase() }))}
          optionOf={(v) => v.toLowerCase()}
          savedLabel={(v) => v.toUpperCase()}
        />
      </div>
      {editing ? (
        <EditLines f={f} lines={lines} chart={ledgers} held={held} choosing={choosing} setChoosing={setChoosing} setSide={setSide} />
      ) : (
        <JournalSheet f={f} lines={lines} chart={ledgers} held={held} type={type} choosing={choosing} setChoosing={setChoosing} />
      )}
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
      {editing || editingNotes ? (
        <TextInput f={f} k="notes" label="Narration" placeholder="Enter notes or bank transfer details (optional)" />
      ) : (
        <div className="flex items-center gap-2 text-body-sm">
          <span className="font-medium text-qx-navy">Narration</span>
          <span aria-hidden="true">·</span>
          <span className={text(d.notes).trim() ? '' : 'text-ink-muted'}>{text(d.notes).trim() || 'None'}</span>
          <Button size="sm" variant="ghost" disabled={f.disabled} aria-label="Edit the narration" onClick={() => setEditingNotes(true)}>
            Edit
          </Button>
        </div>
      )}
    </FormShell>
  );
}

interface LineViewProps {
  f: DraftFormProps;
  chart: ChartLedger[];
  held: ReadonlySet<string>;
  choosing: string | null;
  setChoosing: (id: string | null) => void;
}

const sideOf = (line: Doc): 'debit' | 'credit' | null =>
  (paiseOf(line.debit_amount) ?? 0) > 0 ? 'debit' : (paiseOf(line.credit_amount) ?? 0) > 0 ? 'credit' : null;
const amountOf = (line: Doc, side: 'debit' | 'credit') => (paiseOf(side === 'debit' ? line.debit_amount : line.credit_amount) ?? 0) / 100;

/** The particulars of one line: its ledger (a button that opens the choice for this line), the
 *  detail, the description, and the party it names when it is not a party line (in the edit view
 *  with a button that removes it). */
function Particulars({
  f,
  chart,
  held,
  choosing,
  setChoosing,
  line,
  index,
  editing,
}: LineViewProps & { line: Doc; index: number; editing: boolean }) {
  const id = lineIdOf(line) ?? String(index);
  const read = readLedger(line, chart, held);
  const tag = read.party ? null : partyTag(line);
  return (
    <>
      {choosing === id ? (
        <LedgerPicker f={f} line={line} chart={chart} held={held} onDone={() => setChoosing(null)} />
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
          {read.isNew ? `${read.detail ? ' · ' : ''}New ledger` : ''}
        </div>
      )}
      {editing ? (
        <input
          aria-label={`Line ${index + 1} description`}
          placeholder="Description (optional)"
          disabled={f.disabled}
          className="mt-1 h-8 w-full rounded-md border border-border px-2 text-body-sm"
          value={text(line.description)}
          onChange={(e) => f.lines.update(id, { description: e.target.value || null })}
        />
      ) : line.description ? (
        <div className="text-caption">{text(line.description)}</div>
      ) : null}
      {tag && (
        <div className="mt-0.5 flex items-center gap-2 text-caption text-ink-muted">
          <span>{tag}</span>
          {editing && (
            <Button
              size="sm"
              variant="ghost"
              aria-label={`Remove the party of line ${index + 1}`}
              disabled={f.disabled}
              onClick={() => f.lines.update(id, Object.fromEntries(PARTY_NAME_KEYS.map((k) => [k, null])))}
            >
              Remove
            </Button>
          )}
        </div>
      )}
    </>
  );
}

const PARTY_NAME_KEYS = [...PARTY_KEYS, 'client_name', 'vendor_name'];

/** The line the single entry view puts at the top, when the entry can be drawn so: a Payment
 *  (credit), Receipt or Contra (debit) of at least two lines, each with an amount on one side,
 *  exactly one of them on the account side. */
export function singleEntryAccount(type: string, lines: Doc[]): { line: Doc; side: 'debit' | 'credit' } | null {
  const side = type === 'Payment' ? 'credit' : type === 'Receipt' || type === 'Contra' ? 'debit' : null;
  if (!side || lines.length < 2) return null;
  const sides = lines.map(sideOf);
  if (sides.some((x) => x === null)) return null;
  if (lines.some((l) => (paiseOf(l.debit_amount) ?? 0) > 0 && (paiseOf(l.credit_amount) ?? 0) > 0)) return null;
  const on = lines.filter((_, i) => sides[i] === side);
  return on.length === 1 ? { line: on[0], side } : null;
}

/** The read view of the lines: Tally's single entry mode for a Payment, Receipt or Contra that can
 *  be drawn so, else Dr and Cr in the sections Debits, Credits and No amount yet. */
function JournalSheet(p: LineViewProps & { lines: Doc[]; type: string }) {
  const { lines } = p;
  const currency = text(p.f.document.currency).toUpperCase();
  const totalLabel = `Total${currency ? ` (${currency})` : ''}`;
  const single = singleEntryAccount(p.type, lines);
  if (single) {
    const others = lines.filter((l) => l !== single.line);
    const otherSide = single.side === 'debit' ? 'credit' : 'debit';
    const total = others.reduce((sum, l) => sum + (paiseOf(otherSide === 'debit' ? l.debit_amount : l.credit_amount) ?? 0), 0);
    return (
      <div className="flex flex-col gap-2">
        <div className="text-body-sm" role="group" aria-label="Account">
          <div className="text-caption font-semibold uppercase tracking-wide text-ink-muted">Account</div>
          <Particulars {...p} line={single.line} index={lines.indexOf(single.line)} editing={false} />
        </div>
        <table className="w-full text-body-sm" aria-label="Journal lines">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-1 pr-2 font-semibold">Particulars</th>
              <th className="py-1 pr-2 text-right font-semibold">Amount</th>
            </tr>
          </thead>
          <tbody>
            {others.map((line) => {
              const i = lines.indexOf(line);
              return (
                <tr key={lineIdOf(line) ?? i} className="border-b border-border align-top">
                  <td className="py-1.5 pr-2">
                    <Particulars {...p} line={line} index={i} editing={false} />
                  </td>
                  <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(amountOf(line, otherSide))}</td>
                </tr>
              );
            })}
          </tbody>
          <tfoot>
            <tr className="font-semibold">
              <td className="py-1.5 pr-2">{totalLabel}</td>
              <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(total / 100)}</td>
            </tr>
          </tfoot>
        </table>
      </div>
    );
  }
  const totals = journalTotals(lines);
  const sections: Array<{ title: string; rows: Doc[] }> = [
    { title: 'Debits', rows: lines.filter((l) => sideOf(l) === 'debit') },
    { title: 'Credits', rows: lines.filter((l) => sideOf(l) === 'credit') },
    { title: 'No amount yet', rows: lines.filter((l) => sideOf(l) === null) },
  ];
  return (
    <table className="w-full text-body-sm" aria-label="Journal lines">
      <thead>
        <tr className="border-b border-border text-left text-ink-muted">
          <th className="py-1 pr-2 font-semibold">Particulars</th>
          <th className="py-1 pr-2 text-right font-semibold">Debit</th>
          <th className="py-1 pr-2 text-right font-semibold">Credit</th>
        </tr>
      </thead>
      {sections
        .filter((x) => x.rows.length > 0)
        .map((section) => (
          <tbody key={section.title} aria-label={section.title}>
            <tr>
              <th
                colSpan={3}
                scope="rowgroup"
                className="pb-0.5 pt-2 text-left text-caption font-semibold uppercase tracking-wide text-ink-muted"
              >
                {section.title}
              </th>
            </tr>
            {section.rows.map((line) => {
              const i = lines.indexOf(line);
              const side = sideOf(line);
              return (
                <tr key={lineIdOf(line) ?? i} className="border-b border-border align-top">
                  <td className="py-1.5 pr-2">
                    <span className="mr-1 text-caption text-ink-muted">{side === 'debit' ? 'Dr' : side === 'credit' ? 'Cr' : '·'}</span>
                    {side === 'credit' ? <span className="mr-1">To</span> : null}
                    <Particulars {...p} line={line} index={i} editing={false} />
                  </td>
                  <td className="py-1.5 pr-2 text-right tabular-nums">{side === 'debit' ? rupees(amountOf(line, 'debit')) : ''}</td>
                  <td className="py-1.5 pr-2 text-right tabular-nums">{side === 'credit' ? rupees(amountOf(line, 'credit')) : ''}</td>
                </tr>
              );
            })}
          </tbody>
        ))}
      <tfoot>
        <tr className="font-semibold">
          <td className="py-1.5 pr-2">{totalLabel}</td>
          <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(totals.debit / 100)}</td>
          <td className="py-1.5 pr-2 text-right tabular-nums">{rupees(totals.credit / 100)}</td>
        </tr>
      </tfoot>
    </table>
  );
}

/** The edit view: every line in its place, with money cells and a remove button. */
function EditLines(
  p: LineViewProps & {
    lines: Doc[];
    setSide: (id: string, side: 'debit_amount' | 'credit_amount', v: number | null, line: Doc) => void;
  },
) {
  const { f, lines } = p;
  const totals = journalTotals(lines);
  const currency = text(f.document.currency).toUpperCase();
  return (
    <table className="w-full text-body-sm" aria-label="Journal lines">
      <thead>
        <tr className="border-b border-border text-left text-ink-muted">
          <th className="py-1 pr-2 font-semibold">Particulars</th>
          <th className="py-1 pr-2 text-right font-semibold">Debit</th>
          <th className="py-1 pr-2 text-right font-semibold">Credit</th>
          <th className="py-1" />
        </tr>
      </thead>
      <tbody>
        {lines.map((line, i) => {
          const id = lineIdOf(line) ?? String(i);
          const side = sideOf(line);
          return (
            <tr key={id} className="border-b border-border align-top">
              <td className="py-1.5 pr-2">
                <span className="mr-1 text-caption text-ink-muted">{side === 'debit' ? 'Dr' : side === 'credit' ? 'Cr' : '·'}</span>
                <Particulars {...p} line={line} index={i} editing />
              </td>
              <td className="py-1.5 pr-2 text-right tabular-nums">
                <AmountCell
                  label={`Line ${i + 1} debit`}
                  value={line.debit_amount}
                  disabled={f.disabled}
                  onValue={(v) => p.setSide(id, 'debit_amount', v, line)}
                />
              </td>
              <td className="py-1.5 pr-2 text-right tabular-nums">
                <AmountCell
                  label={`Line ${i + 1} credit`}
                  value={line.credit_amount}
                  disabled={f.disabled}
                  onValue={(v) => p.setSide(id, 'credit_amount', v, line)}
                />
              </td>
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
  );
}
