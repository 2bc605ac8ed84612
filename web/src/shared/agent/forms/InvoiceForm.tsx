// The bill and sales invoice draft form: one form for both kinds (they differ only in keys and
// words). Tax and totals are the server's: the form says "Updating totals" between an edit that
// moves them and the save that brings the new ones.
import { useEffect, useId, useState } from 'react';
import { foreign } from '../../lib/format';
import { GST_STATES } from '../../lib/gst';
import { Button } from '../../ui/controls';
import { InlineAlert } from '../../ui/feedback';
import { checkCharacterFails, normalGstin } from '../draftChecks';
import { linesOf, lineIdOf, sameValue, type Doc } from '../draftModel';
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../lib/commands';
import { PartyPicker } from './PartyPicker';
import { placeOfSupplyOption, useSection, useTds } from './PartyForms';
import { Select } from '../../ui/select';
import type { DraftDetail } from '../../lib/agentRecords';
import {
  Choice,
  CountryField,
  FieldGrid,
  FormShell,
  SectionHeading,
  SelectField,
  TextInput,
  YesNo,
  text,
  truthy,
  type DraftFormProps,
} from './formKit';

export interface Variant {
  number: string;
  due: string;
  partyId: string;
  partyName: string;
  partyGst: string;
  noun: 'bill' | 'invoice';
  party: 'vendor' | 'client';
}

export const BILL: Variant = {
  number: 'bill_number',
  due: 'payment_date',
  partyId: 'vendor_id',
  partyName: 'vendor_name',
  partyGst: 'vendor_gst',
  noun: 'bill',
  party: 'vendor',
};
export const INVOICE: Variant = {
  number: 'invoice_number',
  due: 'valid_till',
  partyId: 'client_id',
  partyName: 'client_name',
  partyGst: 'buyer_gst',
  noun: 'invoice',
  party: 'client',
};

const PARTY_GSTIN = /^\d{2}[A-Z]{5}\d{4}[A-Z][A-Z0-9]Z[A-Z0-9]$/;
const TAX_KEYS = [
  'place_of_supply',
  'currency',
  'exchange_rate',
  'rcm_applicable',
  'gst_treatment',
  'tax_payment_mode',
  'extra_discount',
  'discount_type',
  'discount_before_tax',
];
const LINE_TAX_KEYS = ['quantity', 'unit_price', 'discount', 'gst', 'cgst', 'sgst', 'igst', 'cess', 'other_tax', 'international_tax'];

/** The sales GST treatments, in the order the form offers them. */
export const SALES_TREATMENTS: Array<{ value: string; label: string }> = [
  { value: 'registered_regular', label: 'Registered business: regular' },
  { value: 'registered_composition', label: 'Registered business: composition' },
  { value: 'unregistered', label: 'Unregistered business' },
  { value: 'consumer', label: 'Consumer' },
  { value: 'overseas', label: 'Overseas' },
  { value: 'overseas_registered', label: 'Overseas: registered (OIDAR)' },
  { value: 'sez', label: 'SEZ unit' },
  { value: 'sez_developer', label: 'SEZ developer' },
  { value: 'deemed_export', label: 'Deemed export' },
  { value: 'tax_deductor', label: 'Tax deductor' },
  { value: 'input_service_distributor', label: 'Input service distributor' },
];
const ZERO_RATED = ['overseas', 'overseas_registered', 'sez', 'sez_developer'];
const RCM_TREATMENTS = ['registered_regular', 'registered_composition'];
const NEW_LEDGER_KEYS = ['new_account_name', 'new_account_type', 'new_account_parent_id', 'new_account_code', 'new_account_description'];
// Places of supply are sent as the state's name or "international"; a state stored as its GST code
// or a slug ("29", "tamil-nadu") reads as its name, and International in any case as the one entry.
const SUPPLY_OPTIONS = [
  ...GST_STATES.filter((s) => s.toLowerCase() !== 'international').map((s) => ({ value: s, label: s })),
  { value: 'international', label: 'International' },
];
const supplyOptionOf = (stored: string) => {
  const o = placeOfSupplyOption(stored);
  return o === 'International' ? 'international' : o;
};
// Currencies are sent in lower case; one stored in capitals is the same entry.
const CURRENCY_OPTIONS = ['INR', 'USD', 'EUR', 'GBP', 'AED', 'SAR'].map((c) => ({ value: c.toLowerCase(), label: c }));
const currencyOptionOf = (stored: string) => CURRENCY_OPTIONS.find((o) => o.value === stored.trim().toLowerCase())?.value ?? null;

/** Voucher types of the item voucher sheet, by draft kind. */
export const VOUCHER_TYPES: Record<string, string> = {
  sales_invoice: 'Sales',
  purchase_invoice: 'Purchase',
  credit_note: 'Credit Note',
  debit_note: 'Debit Note',
  sales_order: 'Sales Order',
  purchase_order: 'Purchase Order',
  quote: 'Quotation',
};

export const isZeroRated = (doc: Doc) => ZERO_RATED.includes(text(doc.gst_treatment));
export const underLut = (doc: Doc) => isZeroRated(doc) && doc.tax_payment_mode !== 'with_igst';
const isInternational = (doc: Doc) => String(doc.place_of_supply ?? '').toLowerCase() === 'international';

export { truthy };
const pct = (v: unknown) => (v && typeof v === 'object' ? Number((v as { percentage?: unknown }).percentage ?? 0) || 0 : Number(v) || 0);

/** A line's GST rate: the components' sum when any is above 0, else the gst pair. */
export function lineRate(line: Doc): number {
  const parts = pct(line.cgst) + pct(line.sgst) + pct(line.igst);
  return parts > 0 ? parts : pct(line.gst);
}

/** How a line states its discount: an amount only when its percentage is 0 and its amount above 0. */
export function lineDiscount(line: Doc): { mode: 'percentage' | 'amount' | null; value: number | null } {
  const d = line.discount;
  if (d && typeof d === 'object') {
    const p = Number((d as { percentage?: unknown }).percentage ?? 0) || 0;
    const a = Number((d as { amount?: unknown }).amount ?? 0) || 0;
    if (p > 0) return { mode: 'percentage', value: p };
    if (a > 0) return { mode: 'amount', value: a };
    return { mode: null, value: null };
  }
  const n = Number(d);
  return d !== null && d !== undefined && d !== '' && Number.isFinite(n) && n > 0
    ? { mode: 'percentage', value: n }
    : { mode: null, value: null };
}

/** The discount pair sent for an edit: 0 or cleared is {percentage: 0}. */
export function discountPair(mode: 'percentage' | 'amount', v: number | null): Record<string, number> {
  if (!v) return { percentage: 0 };
  return mode === 'amount' ? { percentage: 0, amount: v } : { percentage: v };
}

/** The whole-document discount as shown: the percentage or amount, then before or after tax. */
export function wholeDiscountText(doc: Doc, currency: string): string | null {
  const v = Number(doc.extra_discount);
  if (doc.extra_discount === null || doc.extra_discount === undefined || doc.extra_discount === '' || !Number.isFinite(v) || v <= 0)
    return null;
  const figure = doc.discount_type === 'percentage' || doc.discount_type === 'percent' ? `${v}%` : foreign(v, currency);
  return `${figure}${truthy(doc.discount_before_tax) ? ', before tax' : ', after tax'}`;
}

/** Typed figure text: grouping commas, the rupee sign and spaces dropped; null when emptied;
 *  undefined when it is not a non-negative decimal (the box keeps what it had). */
export function readFigureText(t: string): number | null | undefined {
  const s = t.replace(/[,₹\s]/g, '');
  if (s === '') return null;
  if (!/^\d*\.?\d*$/.test(s) || s === '.') return undefined;
  return Number(s);
}

/** Whether the server's totals are behind what the form shows. */
export function totalsStale(doc: Doc, saved: Doc): boolean {
  if (TAX_KEYS.some((k) => !sameValue(doc[k], saved[k]))) return true;
  const now = linesOf(doc);
  const before = linesOf(saved);
  if (now.length !== before.length) return true;
  return now.some((l) => {
    const old = before.find((b) => lineIdOf(b) === lineIdOf(l));
    return !old || LINE_TAX_KEYS.some((k) => !sameValue(l[k], old[k]));
  });
}

export function invoiceApproveBlock(doc: Doc, v: Variant): string | null {
  if (!text(doc[v.partyName]).trim() && doc[v.partyId] == null) return `Choose or add a ${v.party}`;
  if (!doc.issued_date) return `Set the ${v.noun} date`;
  const lines = linesOf(doc);
  if (lines.length === 0) return 'Add at least one line item';
  if (lines.some((l) => !text(l.item_name).trim())) return 'Give every line an item name';
  if (truthy(doc.rcm_applicable) && String(doc.place_of_supply ?? '').toLowerCase() === 'international')
    return 'Reverse charge cannot be used with an international place of supply';
  const g = normalGstin(doc[v.partyGst]);
  if (g.length === 15 && !PARTY_GSTIN.test(g)) return 'Enter a valid 15-character GSTIN.';
  if (g.length === 15 && checkCharacterFails(g)) return 'This GSTIN does not pass its check digit.';
  if (g && g.length !== 15) return 'Finish the GSTIN or clear it';
  return null;
}

/** A figure box: keeps what is typed while it has the focus, shows the document's value otherwise. */
function Figure({
  label,
  value,
  onValue,
  disabled,
}: {
  label: string;
  value: unknown;
  onValue: (v: number | null) => void;
  disabled: boolean;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const shown = value === null || value === undefined || value === '' ? '' : String(Number(value));
  return (
    <input
      aria-label={label}
      inputMode="decimal"
      disabled={disabled}
      className="h-8 w-20 rounded-md border border-border px-1 text-right text-body-sm tabular-nums"
      value={typed ?? shown}
      onFocus={() => setTyped(shown)}
      onBlur={() => setTyped(null)}
      onChange={(e) => {
        const n = readFigureText(e.target.value);
        if (n === undefined) return;
        setTyped(e.target.value);
        onValue(n);
      }}
    />
  );
}

/** The ledger of one line: "Default: " first, the line's proposed new ledger, then every ledger. */
function LineLedger({ f, line, lid, n, ledgers }: { f: DraftFormProps; line: Doc; lid: string; n: number; ledgers: LedgerList }) {
  const proposed = text(line.new_account_name).trim();
  const current = line.account_id === null || line.account_id === undefined || line.account_id === '' ? null : Number(line.account_id);
  const options = [
    { value: 'default', label: `Default: ${ledgers.defaultName || 'Default ledger'}` },
    ...(proposed ? [{ value: 'proposed', label: `${proposed} (new ledger)` }] : []),
    ...ledgers.rows.map((a) => ({ value: `a:${a.id}`, label: a.name, hint: a.code || undefined })),
  ];
  if (current !== null && !ledgers.rows.some((a) => a.id === current)) options.push({ value: `a:${current}`, label: `Ledger ${current}` });
  const value = current !== null ? `a:${current}` : proposed ? 'proposed' : 'default';
  const clearNew = Object.fromEntries(NEW_LEDGER_KEYS.map((k) => [k, null]));
  return (
    <Select
      aria-label={`Line ${n} ledger`}
      options={options}
      value={value}
      searchable={options.length > 7}
      disabled={f.disabled}
      placeholder={ledgers.loading ? 'Loading…' : 'Choose a ledger'}
      onChange={(v) => {
        const s = String(v);
        if (s === 'proposed' || s === value) return;
        if (s === 'default') f.lines.update(lid, { account_id: null, ...clearNew });
        else if (s.startsWith('a:')) f.lines.update(lid, { account_id: Number(s.slice(2)), ...clearNew });
      }}
    />
  );
}

interface LedgerList {
  rows: Array<{ id: number; name: string; code: string }>;
  defaultName: string;
  loading: boolean;
}

/** The ledgers of the line role ("bill_line" or "sales_line"), with the default the list's meta names. */
function useLineLedgers(companyId: number, role: 'bill_line' | 'sales_line'): LedgerList {
  const q = useQuery({
    queryKey: ['draft-ref', companyId, 'accounts', role],
    queryFn: () => ipc.agentRefAccounts(companyId, role),
    staleTime: 120_000,
    retry: false,
  });
  const meta = (q.data?.meta ?? {}) as Record<string, unknown>;
  return {
    rows: (q.data?.data ?? [])
      .map((a) => ({ id: Number(a.id), name: text(a.name) || text(a.account_name), code: text(a.code) }))
      .filter((a) => Number.isFinite(a.id) && a.id > 0),
    defaultName: text(meta.default_account_name),
    loading: q.isPending,
  };
}

/** The company's Letters of Undertaking, read only while an invoice is under LUT. */
function useLuts(companyId: number, enabled: boolean) {
  return useQuery({
    queryKey: ['draft-ref', companyId, 'luts'],
    queryFn: () => ipc.agentRefLuts(companyId),
    enabled,
    staleTime: 300_000,
    retry: false,
  });
}

function InvoiceFormView({ f, v }: { f: DraftFormProps; v: Variant }) {
  const d = f.document;
  const id = useId();
  const block = invoiceApproveBlock(d, v);
  const { setApproveBlock } = f;
  useEffect(() => setApproveBlock(block), [setApproveBlock, block]);
  useEffect(() => () => setApproveBlock(null), [setApproveBlock]);
  const lines = linesOf(d);
  const summary = (f.detail.summary ?? {}) as Record<string, unknown>;
  const currency = (text(summary.currency) || text(f.detail.row.currency) || text(d.currency) || 'INR').toUpperCase();
  const stale = totalsStale(d, f.saved);
  const Party = v.party === 'vendor' ? 'Vendor' : 'Client';
  const rcm = truthy(d.rcm_applicable);
  const zeroRated = v.noun === 'invoice' && isZeroRated(d);
  const lut = v.noun === 'invoice' && underLut(d);
  const luts = useLuts(f.companyId, lut);
  const ledgers = useLineLedgers(f.companyId, v.noun === 'bill' ? 'bill_line' : 'sales_line');
  const [discountMode, setDiscountMode] = useState<'percentage' | 'amount'>(() =>
    lines.some((l) => lineDiscount(l).mode === 'amount') ? 'amount' : 'percentage',
  );
  const totalTax = summary.total_tax ?? f.detail.row.total_tax ?? null;
  const totalAmount = summary.total_amount ?? f.detail.row.total_amount ?? null;
  const wholeDiscount = wholeDiscountText(d, currency);
  const foreignCurrency = text(d.currency) !== '' && text(d.currency).toUpperCase() !== 'INR';
  const gstinChange = (raw: string) => {
    const g = raw.replace(/\s/g, '').toUpperCase().slice(0, 15);
    if (!g) f.onChange({ [v.partyGst]: null });
    else if (g.length === 15 && PARTY_GSTIN.test(g) && !checkCharacterFails(g)) f.onChange({ [v.partyGst]: g });
    else f.onChange({ [v.partyGst]: g }, { hold: [v.partyGst] });
  };
  const g = normalGstin(d[v.partyGst]);
  const gError =
    g.length === 15
      ? !PARTY_GSTIN.test(g)
        ? 'Enter a valid 15-character GSTIN.'
        : checkCharacterFails(g)
          ? 'This GSTIN does not pass its check digit.'
          : ''
      : '';
  return (
    <FormShell>
      <SectionHeading title={Party} />
      <FieldGrid>
        <PartyPicker f={f} k={v} />
        <TextInput f={f} k={v.partyGst} label="GSTIN" placeholder="15 characters" error={gError} eager onValue={gstinChange} />
        {v.noun === 'bill' ? (
          <CountryField f={f} k="supplier_country" />
        ) : (
          <>
            <TextInput f={f} k="buyer_email" label="Email" inputMode="email" />
            <TextInput f={f} k="buyer_number" label="Phone" inputMode="tel" />
          </>
        )}
      </FieldGrid>
      <SectionHeading title={v.noun === 'bill' ? 'Bill details' : 'Invoice details'} />
      <FieldGrid>
        <TextInput
          f={f}
          k={v.number}
          label={v.noun === 'bill' ? 'Bill number' : 'Invoice number'}
          maxLength={32}
          placeholder={v.noun === 'bill' ? 'As printed on the bill' : 'Assigned on create'}
        />
        <TextInput f={f} k="issued_date" label={v.noun === 'bill' ? 'Bill date' : 'Invoice date'} required placeholder="YYYY-MM-DD" />
        <TextInput f={f} k={v.due} label="Due date" placeholder="YYYY-MM-DD" />
        <SelectField
          f={f}
          k="place_of_supply"
          label="Place of supply"
          placeholder="Select state"
          searchable
          options={SUPPLY_OPTIONS}
          optionOf={supplyOptionOf}
        />
        <SelectField
          f={f}
          k="currency"
          label="Currency"
          options={CURRENCY_OPTIONS}
          optionOf={currencyOptionOf}
          savedLabel={(c) => c.toUpperCase()}
        />
        {foreignCurrency && (
          <TextInput
            f={f}
            k="exchange_rate"
            label="Exchange rate"
            inputMode="decimal"
            note="Units of your company currency per 1 unit of this currency."
            onValue={(t) => {
              const x = readFigureText(t);
              if (x !== undefined) f.onChange({ exchange_rate: x });
            }}
          />
        )}
        <SelectField
          f={f}
          k="status"
          label="Status"
          fallback="draft"
          options={[
            { value: 'draft', label: 'Draft' },
            { value: 'unpaid', label: 'Unpaid' },
          ]}
        />
      </FieldGrid>
      <SectionHeading title="Tax" />
      <FieldGrid>
        {v.noun === 'invoice' && (
          <SelectField f={f} k="gst_treatment" label="GST treatment" placeholder="Select treatment" options={SALES_TREATMENTS} />
        )}
        {v.noun === 'invoice' && zeroRated && (
          <Choice
            f={f}
            k="tax_payment_mode"
            label="Supply is made"
            value={lut ? 'lut' : 'with_igst'}
            note={lut ? 'No GST is charged. The invoice cites your LUT.' : 'IGST is paid by you and kept out of the total.'}
            options={[
              { value: 'lut', label: 'Under LUT' },
              { value: 'with_igst', label: 'With IGST' },
            ]}
            onPick={(x) => f.onChange({ tax_payment_mode: x })}
          />
        )}
        {v.noun === 'invoice' && lut && (
          <SelectField
            f={f}
            k="lut_id"
            label="Letter of Undertaking"
            placeholder={luts.isPending ? 'Loading…' : 'Choose an LUT'}
            options={(luts.data?.data ?? []).map((l) => ({
              value: Number(l.id),
              label: text(l.lut_number),
              hint: text(l.financial_year) || undefined,
            }))}
            onPick={(x) => f.onChange({ lut_id: x === null ? null : Number(x) })}
          />
        )}
        {(v.noun === 'bill' || RCM_TREATMENTS.includes(text(d.gst_treatment)) || rcm) && (
          <YesNo f={f} k="rcm_applicable" label="Reverse charge" fallback={false} />
        )}
        {v.noun === 'bill' && !rcm && (
          <Choice
            f={f}
            k="gst_credit"
            label="GST credit"
            value={d.gst_credit === 'as_expense' ? 'as_expense' : 'claim_itc'}
            options={[
              { value: 'claim_itc', label: 'Claim as input credit' },
              { value: 'as_expense', label: 'Book as expense' },
            ]}
            onPick={(x) => f.onChange({ gst_credit: x })}
          />
        )}
      </FieldGrid>
      {rcm && isInternational(d) && (
        <InlineAlert tone="warning" compact message="Reverse charge cannot be used with an international place of supply." />
      )}
      <div className="flex flex-wrap items-center gap-3">
        <h3 className="text-body-sm font-semibold text-qx-navy">Line items ({lines.length})</h3>
        <span className="flex-1" />
        <span className="text-caption text-ink-muted">Discount in</span>
        <div role="radiogroup" aria-label="Discount in" className="inline-flex overflow-hidden rounded-md border border-border">
          {(['percentage', 'amount'] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="radio"
              aria-checked={discountMode === m}
              disabled={f.disabled}
              onClick={() => setDiscountMode(m)}
              className={
                discountMode === m ? 'bg-qx-navy px-2 py-1 text-caption text-white' : 'bg-white px-2 py-1 text-caption text-qx-navy'
              }
            >
              {m === 'percentage' ? '%' : 'Amount'}
            </button>
          ))}
        </div>
      </div>
      {lines.length === 0 ? (
        <p
          className={
            f.markers.needsInput('line_items')
              ? 'rounded-md border border-amber-300 p-2 text-body-sm text-ink-muted'
              : 'text-body-sm text-ink-muted'
          }
        >
          This draft has no line items yet. Add at least one to create it.
        </p>
      ) : (
        <div className="flex flex-col gap-3">
          {lines.map((l, i) => {
            const lid = lineIdOf(l) ?? String(i);
            const n = i + 1;
            const disc = lineDiscount(l);
            const mode = disc.mode ?? discountMode;
            const textKey = (k: string, label: string, placeholder: string, cls: string) => (
              <input
                aria-label={`Line ${n} ${label}`}
                placeholder={placeholder}
                disabled={f.disabled}
                className={`h-8 rounded-md border border-border px-2 text-body-sm ${cls}`}
                value={text(l[k])}
                onChange={(e) => f.lines.update(lid, { [k]: e.target.value || null })}
              />
            );
            return (
              <div key={`${lid}-${id}`} className="flex flex-col gap-1 border-b border-border pb-2">
                <div className="flex flex-wrap items-center gap-2">
                  <input
                    aria-label={`Line ${n} item name`}
                    placeholder="Item name"
                    aria-invalid={!text(l.item_name).trim() || undefined}
                    disabled={f.disabled}
                    className="h-8 min-w-[160px] flex-1 rounded-md border border-border px-2 text-body-sm"
                    value={text(l.item_name)}
                    onChange={(e) => f.lines.update(lid, { item_name: e.target.value || null })}
                  />
                  {textKey('hsn', 'HSN/SAC', 'HSN/SAC', 'w-24')}
                  <Figure
                    label={`Line ${n} quantity`}
                    value={l.quantity}
                    disabled={f.disabled}
                    onValue={(x) => x !== null && f.lines.update(lid, { quantity: x })}
                  />
                  {textKey('unit_measure', 'unit', 'Unit', 'w-16')}
                  <Figure
                    label={`Line ${n} rate`}
                    value={l.unit_price}
                    disabled={f.disabled}
                    onValue={(x) => x !== null && f.lines.update(lid, { unit_price: x })}
                  />
                  <span className="inline-flex items-center gap-0.5">
                    <Figure
                      label={`Line ${n} discount`}
                      value={disc.value}
                      disabled={f.disabled}
                      onValue={(x) => f.lines.update(lid, { discount: discountPair(mode, x) })}
                    />
                    {mode === 'percentage' && <span className="text-caption text-ink-muted">%</span>}
                  </span>
                  <Figure
                    label={`Line ${n} GST %`}
                    value={lineRate(l)}
                    disabled={f.disabled}
                    onValue={(x) =>
                      f.lines.update(lid, {
                        gst: { percentage: x ?? 0 },
                        cgst: { percentage: 0 },
                        sgst: { percentage: 0 },
                        igst: { percentage: 0 },
                      })
                    }
                  />
                  <Button
                    size="sm"
                    variant="ghost"
                    aria-label={`Remove line ${n}`}
                    disabled={f.disabled}
                    onClick={() => f.lines.remove(lid)}
                  >
                    ×
                  </Button>
                </div>
                <div className="flex flex-wrap items-center gap-2">
                  {textKey('item_description', 'details', 'Details (optional)', 'min-w-[160px] flex-1')}
                  <div className="min-w-[200px]">
                    <LineLedger f={f} line={l} lid={lid} n={n} ledgers={ledgers} />
                  </div>
                </div>
              </div>
            );
          })}
        </div>
      )}
      <Button
        size="sm"
        variant="secondary"
        disabled={f.disabled}
        onClick={() => f.lines.add({ item_name: null, quantity: 1, unit_price: 0 })}
      >
        Add line item
      </Button>
      <div className={stale ? 'opacity-60' : ''}>
        {lines.length === 0 ? (
          <p className="text-body-sm text-ink-muted">Totals appear once there is a line item.</p>
        ) : (
          <dl className="grid grid-cols-[auto_auto] justify-end gap-x-6 text-body-sm">
            {wholeDiscount && (
              <>
                <dt>{v.noun === 'bill' ? 'Whole-bill discount' : 'Whole-invoice discount'}</dt>
                <dd className="text-right tabular-nums">{wholeDiscount}</dd>
              </>
            )}
            <dt>{rcm ? 'GST (reverse charge)' : 'GST'}</dt>
            <dd className="text-right tabular-nums">{totalTax != null ? foreign(totalTax as number, currency) : '—'}</dd>
            <dt className="font-semibold">Total</dt>
            <dd className="text-right font-semibold tabular-nums">
              {totalAmount != null ? foreign(totalAmount as number, currency) : '—'}
            </dd>
          </dl>
        )}
        {stale && lines.length > 0 && <p className="text-right text-caption text-ink-muted">Updating totals</p>}
        {rcm ? (
          <p className="text-caption text-ink-muted">
            {v.noun === 'bill'
              ? 'Reverse charge: you pay the GST to the government, so it is not part of what the vendor is paid.'
              : 'Reverse charge: the customer pays the GST to the government, so it is not in the total.'}
          </p>
        ) : v.noun === 'invoice' && lut ? (
          <p className="text-caption text-ink-muted">Under LUT: no GST is charged on this invoice.</p>
        ) : null}
      </div>
      <MoreDetails f={f} v={v} />
    </FormShell>
  );
}

const MORE_KEYS = ['reference_number', 'order_number', 'notes', 'terms_and_conditions', 'category_id', 'category_name'];

/** "More details": the references, a bill's category, TDS when the company has it on, notes and
 *  terms. It starts open when the draft holds any of them. */
function MoreDetails({ f, v }: { f: DraftFormProps; v: Variant }) {
  const d = f.document;
  const [open, toggle] = useSection(MORE_KEYS.some((k) => d[k] !== null && d[k] !== undefined && d[k] !== '') || truthy(d.tds_applicable));
  const tds = useTds(f.companyId);
  const categories = useQuery({
    queryKey: ['draft-ref', f.companyId, 'categories'],
    queryFn: () => ipc.agentRefCategories(f.companyId, ''),
    enabled: open && v.noun === 'bill',
    staleTime: 300_000,
    retry: false,
  });
  const tdsOn = truthy(d.tds_applicable);
  return (
    <>
      <SectionHeading title="More details" open={open} onToggle={toggle} />
      {open && (
        <FieldGrid>
          <TextInput f={f} k="reference_number" label="Reference" />
          <TextInput f={f} k="order_number" label={v.noun === 'bill' ? 'Purchase order number' : 'Customer PO number'} />
          {v.noun === 'bill' && (
            <SelectField
              f={f}
              k="category_id"
              label="Category"
              placeholder={text(d.category_name) || 'Choose a category'}
              loading={categories.isPending}
              savedLabel={(id) => text(d.category_name) || id}
              options={(categories.data?.data ?? []).map((c) => ({ value: Number(c.id), label: text(c.name) }))}
              onPick={(id) => {
                const picked = (categories.data?.data ?? []).find((c) => Number(c.id) === Number(id));
                f.onChange({ category_id: id === null ? null : Number(id), category_name: picked ? text(picked.name) : null });
              }}
            />
          )}
          {tds.on && (
            <Choice
              f={f}
              k="tds_applicable"
              label="TDS"
              value={tdsOn ? 'yes' : 'no'}
              options={[
                { value: 'yes', label: 'Yes' },
                { value: 'no', label: 'No' },
              ]}
              onPick={(x) =>
                f.onChange(
                  x === 'yes'
                    ? { tds_applicable: true, ...(d.tds_calculation_type ? {} : { tds_calculation_type: 'entity_level' }) }
                    : { tds_applicable: false },
                )
              }
            />
          )}
          {tds.on &&
            tdsOn &&
            (d.tds_calculation_type === 'item_level' ? (
              <p className="text-body-sm text-ink-muted">TDS is worked out per line on this draft. Edit it in the web.</p>
            ) : (
              <SelectField
                f={f}
                k="tds_section_id"
                label="TDS section"
                placeholder="Choose a section"
                loading={tds.loading}
                options={tds.sections.map((s) => ({ value: Number(s.id), label: text(s.section_code), hint: text(s.name) }))}
                onPick={(id) => f.onChange({ tds_section_id: id === null ? null : Number(id) })}
              />
            ))}
          <TextInput f={f} k="notes" label="Notes" multiline />
          <TextInput f={f} k="terms_and_conditions" label="Terms and conditions" multiline />
        </FieldGrid>
      )}
    </>
  );
}

/** The bill or sales invoice form, by the draft's kind. */
export function InvoiceFormDraft(f: DraftFormProps) {
  return <InvoiceFormView f={f} v={f.kind === 'sales_invoice' ? INVOICE : BILL} />;
}

interface VoucherLine {
  name?: unknown;
  description?: unknown;
  hsn?: unknown;
  quantity?: unknown;
  unit?: unknown;
  rate?: unknown;
  discount?: { percentage?: unknown; amount?: unknown } | null;
  amount?: unknown;
}

interface VoucherView {
  lines?: VoucherLine[];
  sub_total?: unknown;
  taxes?: Array<{ name?: unknown; amount?: unknown }>;
  tax_outside_total?: unknown;
  extra_discount?: unknown;
  total_tax?: unknown;
  total_amount?: unknown;
}

/** A quantity as entered: 10, 2.5, never 10.00. */
const quantityText = (v: unknown) => (v === null || v === undefined || v === '' ? '' : String(Number(v)));

/** The voucher an item draft becomes, read only: every figure is the server's. Drawn by the
 *  review drawer above the form when the draft's summary carries a voucher view. */
export function ItemVoucherSheet({ detail, saving }: { detail: DraftDetail; saving: boolean }) {
  const summary = (detail.summary ?? {}) as Record<string, unknown>;
  const voucher = summary.voucher as VoucherView | undefined;
  if (!voucher || typeof voucher !== 'object') return null;
  const kind = detail.row.kind;
  const currency = (text(summary.currency) || text(detail.row.currency) || 'INR').toUpperCase();
  const money = (v: unknown) => (v === null || v === undefined || v === '' ? '—' : foreign(v as number, currency));
  const items = Array.isArray(voucher.lines) ? voucher.lines : [];
  const taxes = Array.isArray(voucher.taxes) ? voucher.taxes : [];
  const discount = Number(voucher.extra_discount) || 0;
  const number = text(summary.document_number);
  const date = text(summary.document_date);
  const showSub = taxes.length > 0 || discount > 0 || items.length > 1;
  return (
    <section aria-label="Voucher" className="flex flex-col gap-2 rounded-md border border-border p-3 text-body-sm">
      <p className="font-semibold text-qx-navy">{VOUCHER_TYPES[kind] ?? 'Voucher'} voucher · Draft</p>
      <p className="text-ink-muted">
        {number ? `No. ${number}` : 'numbered on approval'} · {date || 'No date'}
      </p>
      <p>
        <span className="text-ink-muted">Party A/c name </span>
        {text(summary.party_name) || 'Not chosen yet'}
      </p>
      {items.length === 0 ? (
        <p className="text-ink-muted">No items yet.</p>
      ) : (
        <table className="w-full">
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-1 font-semibold">Name of item</th>
              <th className="py-1 text-right font-semibold">Quantity</th>
              <th className="py-1 text-right font-semibold">Rate</th>
              <th className="py-1 font-semibold">per</th>
              <th className="py-1 text-right font-semibold">Disc</th>
              <th className="py-1 text-right font-semibold">Amount</th>
            </tr>
          </thead>
          <tbody>
            {items.map((l, i) => {
              const p = Number(l.discount?.percentage) || 0;
              const a = Number(l.discount?.amount) || 0;
              return (
                <tr key={i} className="border-b border-border align-top">
                  <td className="py-1">
                    {text(l.name) || 'Unnamed item'}
                    {text(l.description) && <div className="text-caption text-ink-muted">{text(l.description)}</div>}
                  </td>
                  <td className="py-1 text-right tabular-nums">
                    {quantityText(l.quantity)} {text(l.unit)}
                  </td>
                  <td className="py-1 text-right tabular-nums">{money(l.rate)}</td>
                  <td className="py-1">{text(l.unit)}</td>
                  <td className="py-1 text-right tabular-nums">{p > 0 ? `${p}%` : a > 0 ? money(a) : ''}</td>
                  <td className="py-1 text-right tabular-nums">{money(l.amount)}</td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <dl className={`grid grid-cols-[auto_auto] justify-end gap-x-6 ${saving ? 'opacity-60' : ''}`}>
        {showSub && (
          <>
            <dt>Sub-total</dt>
            <dd className="text-right tabular-nums">{money(voucher.sub_total)}</dd>
          </>
        )}
        {taxes.map((t, i) => (
          <div key={i} className="contents">
            <dt>{text(t.name)}</dt>
            <dd className="text-right tabular-nums">{money(t.amount)}</dd>
          </div>
        ))}
        {discount > 0 && (
          <>
            <dt>Discount</dt>
            <dd className="text-right tabular-nums">-{money(discount)}</dd>
          </>
        )}
        {truthy(voucher.tax_outside_total) && (
          <dd className="col-span-2 text-caption text-ink-muted">
            Tax on this document is not part of the total: it is paid under reverse charge.
          </dd>
        )}
        <dt className="font-semibold">Total ({currency})</dt>
        <dd className="text-right font-semibold tabular-nums">{money(voucher.total_amount)}</dd>
      </dl>
      {saving && <p className="text-right text-caption text-ink-muted">Updating totals</p>}
    </section>
  );
}
