// The bill and sales invoice draft form: one form for both kinds (they differ only in keys and
// words). Tax and totals are the server's: the form says "Updating totals" between an edit that
// moves them and the save that brings the new ones.
import { useEffect, useId } from 'react';
import { GST_STATES, foreign } from '../../../shared/lib/format';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';
import { checkCharacterFails, normalGstin } from '../draftChecks';
import { linesOf, lineIdOf, sameValue, type Doc } from '../draftModel';
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { PartyPicker } from './PartyPicker';
import { useSection, useTds } from './PartyForms';
import { Choice, FieldGrid, FormShell, SectionHeading, SelectField, TextInput, YesNo, text, type DraftFormProps } from './formKit';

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

export const truthy = (v: unknown) => v === true || v === 'true' || v === 1 || v === '1' || v === 't';
const pct = (v: unknown) => (v && typeof v === 'object' ? Number((v as { percentage?: unknown }).percentage ?? 0) || 0 : Number(v) || 0);

/** A line's GST rate: the components' sum when any is above 0, else the gst pair. */
export function lineRate(line: Doc): number {
  const parts = pct(line.cgst) + pct(line.sgst) + pct(line.igst);
  return parts > 0 ? parts : pct(line.gst);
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
  return (
    <input
      aria-label={label}
      inputMode="decimal"
      disabled={disabled}
      className="h-8 w-20 rounded-md border border-border px-1 text-right text-body-sm tabular-nums"
      defaultValue={value === null || value === undefined ? '' : String(Number(value))}
      onChange={(e) => {
        const n = readFigureText(e.target.value);
        if (n !== undefined) onValue(n);
      }}
    />
  );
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
          options={[...GST_STATES.map((s) => ({ value: s, label: s })), { value: 'international', label: 'International' }]}
        />
        <SelectField
          f={f}
          k="currency"
          label="Currency"
          options={['INR', 'USD', 'EUR', 'GBP', 'AED', 'SAR'].map((c) => ({ value: c.toLowerCase(), label: c }))}
          savedLabel={(c) => c.toUpperCase()}
        />
        <SelectField
          f={f}
          k="status"
          label="Status"
          options={[
            { value: 'draft', label: 'Draft' },
            { value: 'unpaid', label: 'Unpaid' },
          ]}
        />
      </FieldGrid>
      <SectionHeading title="Tax" />
      <YesNo f={f} k="rcm_applicable" label="Reverse charge" fallback={false} />
      {truthy(d.rcm_applicable) && String(d.place_of_supply ?? '').toLowerCase() === 'international' && (
        <InlineAlert tone="warning" compact message="Reverse charge cannot be used with an international place of supply." />
      )}
      <h3 className="text-body-sm font-semibold text-qx-navy">Line items ({lines.length})</h3>
      {lines.length === 0 ? (
        <p className="text-body-sm text-ink-muted">This draft has no line items yet. Add at least one to create it.</p>
      ) : (
        <div className="flex flex-col gap-2">
          {lines.map((l, i) => {
            const lid = lineIdOf(l) ?? String(i);
            return (
              <div key={`${lid}-${id}`} className="flex flex-wrap items-center gap-2">
                <input
                  aria-label={`Line ${i + 1} item name`}
                  placeholder="Item name"
                  aria-invalid={!text(l.item_name).trim() || undefined}
                  disabled={f.disabled}
                  className="h-8 min-w-[160px] flex-1 rounded-md border border-border px-2 text-body-sm"
                  value={text(l.item_name)}
                  onChange={(e) => f.lines.update(lid, { item_name: e.target.value || null })}
                />
                <Figure
                  label={`Line ${i + 1} quantity`}
                  value={l.quantity}
                  disabled={f.disabled}
                  onValue={(n) => n !== null && f.lines.update(lid, { quantity: n })}
                />
                <Figure
                  label={`Line ${i + 1} rate`}
                  value={l.unit_price}
                  disabled={f.disabled}
                  onValue={(n) => n !== null && f.lines.update(lid, { unit_price: n })}
                />
                <Figure
                  label={`Line ${i + 1} GST %`}
                  value={lineRate(l)}
                  disabled={f.disabled}
                  onValue={(n) =>
                    f.lines.update(lid, {
                      gst: { percentage: n ?? 0 },
                      cgst: { percentage: 0 },
                      sgst: { percentage: 0 },
                      igst: { percentage: 0 },
                    })
                  }
                />
                <Button
                  size="sm"
                  variant="ghost"
                  aria-label={`Remove line ${i + 1}`}
                  disabled={f.disabled}
                  onClick={() => f.lines.remove(lid)}
                >
                  ×
                </Button>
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
            <dt>{truthy(d.rcm_applicable) ? 'GST (reverse charge)' : 'GST'}</dt>
            <dd className="text-right tabular-nums">{summary.total_tax != null ? foreign(summary.total_tax as number, currency) : '—'}</dd>
            <dt className="font-semibold">Total</dt>
            <dd className="text-right font-semibold tabular-nums">
              {summary.total_amount != null ? foreign(summary.total_amount as number, currency) : '—'}
            </dd>
          </dl>
        )}
        {stale && lines.length > 0 && <p className="text-right text-caption text-ink-muted">Updating totals</p>}
      </div>
      <MoreDetails f={f} v={v} />
    </FormShell>
  );
}

const MORE_KEYS = ['reference_number', 'order_number', 'notes', 'terms_and_conditions', 'category_id', 'category_name', 'tds_applicable'];

/** "More details": the references, a bill's category, TDS when the company has it on, notes and
 *  terms. It starts open when the draft holds any of them. */
function MoreDetails({ f, v }: { f: DraftFormProps; v: Variant }) {
  const d = f.document;
  const [open, toggle] = useSection(MORE_KEYS.some((k) => d[k] !== null && d[k] !== undefined && d[k] !== '' && d[k] !== false));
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
