// The payment and receipt draft form in Tally's single entry layout: the account the money moved
// through, the party with the amount, and under it what the payment settles ("Agst Ref") and
// what it holds on account ("Advance"). The split travels as one text the server rewrites.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { ipc } from '../../lib/commands';
import { date, foreign } from '../../lib/format';
import { Badge, Button } from '../../ui/controls';
import { InlineAlert } from '../../ui/feedback';
import { Select } from '../../ui/select';
import { inFullPaise, parseSplit, paymentApproveBlock, splitTotals, writeSplit, type Split } from '../voucherMath';
import { AmountCell } from './JournalForm';
import { DateField, Field, FormShell, SelectField, TextInput, text, type DraftFormProps } from './formKit';

const MODES = ['Bank Transfer', 'Cash', 'Cheque', 'UPI', 'Credit Card', 'Debit Card', 'Other'];
const ACCOUNT_HINT: Record<string, string> = { bank: 'Bank', cash: 'Cash', credit_card: 'Card', payment_clearing: 'Clearing' };

function useSearch(term: string) {
  const [debounced, setDebounced] = useState(term);
  useEffect(() => {
    const t = setTimeout(() => setDebounced(term), 250);
    return () => clearTimeout(t);
  }, [term]);
  return debounced;
}

export function PaymentForm(f: DraftFormProps) {
  const d = f.document;
  const out = d.direction === 'payment_made';
  const partyWord = out ? 'vendor' : 'client';
  const docsWord = out ? 'bills' : 'invoices';
  const currency = text(d.currency).toUpperCase() || 'INR';
  const cash = (paise: number) => foreign(paise / 100, currency);
  const split = parseSplit(d.allocations);
  const totals = splitTotals(d.amount, split);
  const partyId = Number(d.party_id);
  const block = paymentApproveBlock(d);
  const { setApproveBlock } = f;
  useEffect(() => setApproveBlock(block), [setApproveBlock, block]);
  useEffect(() => () => setApproveBlock(null), [setApproveBlock]);
  const id = useId();
  const [term, setTerm] = useState('');
  const search = useSearch(term);

  const settlement = useQuery({
    queryKey: ['draft-ref', f.companyId, 'accounts', 'settlement'],
    queryFn: () => ipc.agentRefAccounts(f.companyId, 'settlement'),
    staleTime: 120_000,
    retry: false,
  });
  const advanceRole = out ? 'advance_made' : 'advance_received';
  const advance = useQuery({
    queryKey: ['draft-ref', f.companyId, 'accounts', advanceRole],
    queryFn: () => ipc.agentRefAccounts(f.companyId, advanceRole),
    staleTime: 120_000,
    retry: false,
  });
  const parties = useQuery({
    queryKey: ['draft-ref', f.companyId, out ? 'vendors' : 'clients', search],
    queryFn: () => (out ? ipc.agentRefVendors(f.companyId, search) : ipc.agentRefClients(f.companyId, search)),
    staleTime: 60_000,
    retry: false,
  });
  const open = useQuery({
    queryKey: ['draft-ref', f.companyId, 'open-documents', partyWord, partyId],
    queryFn: () => ipc.agentRefOpenDocuments(f.companyId, partyWord, partyId),
    enabled: partyId > 0,
    staleTime: 0,
    retry: false,
  });

  const setSplit = (s: Split) => f.onChange({ allocations: writeSplit(s) });
  const partyName = text(d.party_name);
  const partyOptions = (parties.data?.data ?? [])
    .filter((p) => Number(p.id) > 0)
    .map((p) => ({
      value: Number(p.id),
      label: text(out ? p.name : p.client_name) || text(p.name),
      hint: text(p.gst_number ?? p.gstin) || undefined,
    }));
  if (partyId > 0 && !partyOptions.some((o) => o.value === partyId))
    partyOptions.unshift({ value: partyId, label: partyName || `#${partyId}`, hint: undefined });
  const docs = open.data?.data ?? [];
  const gone = [...split.keys()].filter((docId) => !docs.some((x) => Number(x.id) === docId));
  const dup = d.possible_duplicate as { voucher_number?: string; voucher_date?: string; amount?: number } | null | undefined;

  return (
    <FormShell>
      {dup && (
        <InlineAlert
          tone="warning"
          message={`This may already be in your books. ${out ? 'Payment' : 'Receipt'} ${text(dup.voucher_number)} of ${foreign(dup.amount ?? 0, currency)} ${out ? 'to' : 'from'} ${partyName || `this ${partyWord}`} is dated ${date(dup.voucher_date)}. Check it is not the same money before you create this one.`}
        />
      )}
      <div className="flex flex-wrap items-center gap-2 rounded-md bg-canvas-muted px-3 py-2">
        <span className="font-semibold text-qx-navy">{out ? 'Payment' : 'Receipt'} voucher · Draft</span>
        {totals.allocated > 0 && <Badge tone="success">{cash(totals.allocated)} settles invoices</Badge>}
        {totals.over > 0 ? (
          <Badge tone="error">Over by {cash(totals.over)}</Badge>
        ) : totals.onAccount > 0 ? (
          <Badge tone="warning">{cash(totals.onAccount)} on account</Badge>
        ) : null}
      </div>
      <div className="grid gap-3 [grid-template-columns:repeat(auto-fit,minmax(180px,1fr))]">
        <SelectField
          f={f}
          k="direction"
          label="Voucher type"
          options={[
            { value: 'payment_received', label: 'Receipt' },
            { value: 'payment_made', label: 'Payment' },
          ]}
          onPick={(v) =>
            v !== null &&
            v !== d.direction &&
            f.onChange({ direction: v, party_id: null, party_name: null, allocations: null, advance_account_id: null })
          }
        />
        <Field label="Voucher no." id={`${id}-n`}>
          <span id={`${id}-n`} className="text-body-sm text-ink-muted">
            Numbered on approval
          </span>
        </Field>
        <DateField f={f} k="voucher_date" label="Date" required />
        <SelectField f={f} k="payment_mode" label="Mode" options={MODES.map((m) => ({ value: m, label: m }))} />
        <TextInput f={f} k="reference_number" label="Reference" maxLength={64} placeholder="UTR or cheque number" />
      </div>
      <SelectField
        f={f}
        k="account_id"
        label={out ? 'Paid from' : 'Received into'}
        required
        searchable
        placeholder="Choose a bank, cash or card account"
        invalid={d.account_id == null || d.account_id === ''}
        loading={settlement.isPending}
        options={(settlement.data?.data ?? []).map((a) => ({
          value: Number(a.id),
          label: text(a.name),
          hint: ACCOUNT_HINT[text(a.account_type)],
        }))}
        onPick={(v) => f.onChange({ account_id: v === null ? null : Number(v) })}
      />
      <div className="grid grid-cols-[1fr_auto] items-end gap-3">
        <Field label="Particulars" id={`${id}-p`} required>
          <Select
            aria-label={out ? 'Vendor' : 'Client'}
            field
            searchable
            options={partyOptions}
            value={partyId > 0 ? partyId : null}
            placeholder={out ? 'Choose vendor' : 'Choose client'}
            invalid={!(partyId > 0)}
            onQueryChange={setTerm}
            disabled={f.disabled}
            onChange={(v) => {
              if (Number(v) === partyId) return;
              const o = partyOptions.find((x) => x.value === Number(v));
              f.onChange({ party_id: Number(v), party_name: o?.label ?? null, allocations: null });
            }}
          />
        </Field>
        <Field label="Amount" id={`${id}-a`}>
          <AmountCell label="Amount" value={d.amount} disabled={f.disabled} onValue={(v) => f.onChange({ amount: v })} />
        </Field>
      </div>
      <div className="flex flex-col gap-1 rounded-md border border-border p-2 text-body-sm">
        {!(partyId > 0) ? (
          <p className="text-ink-muted">
            Choose the {partyWord} to see what this {out ? 'payment' : 'receipt'} can settle.
          </p>
        ) : open.isPending ? (
          <p className="text-ink-muted">Reading open {docsWord}…</p>
        ) : open.isError ? (
          <p className="text-ink-muted">The open {docsWord} could not be read. Nothing is settled until they are.</p>
        ) : docs.length === 0 && split.size === 0 ? (
          <p className="text-ink-muted">
            {partyName || `This ${partyWord}`} has no open {docsWord}. The whole amount is held on account.
          </p>
        ) : (
          <>
            {String(d.allocations ?? '')
              .trim()
              .toLowerCase() === 'auto' && <p className="text-ink-muted">Settled oldest first when it is saved.</p>}
            {docs.map((x) => {
              const docId = Number(x.id);
              const due = Math.round(Number(x.due_amount ?? 0) * 100);
              const settled = split.get(docId) ?? 0;
              const full = inFullPaise(due, d.amount, split, docId);
              return (
                <div key={docId} className="flex flex-wrap items-center gap-2">
                  <span className="w-16 text-ink-muted">Agst Ref</span>
                  <span className="font-medium">{text(x.document_number) || `#${docId}`}</span>
                  <span className="text-ink-muted">{date(text(x.document_date))}</span>
                  <span className="text-ink-muted">due {cash(due)}</span>
                  <span className="flex-1" />
                  <AmountCell
                    label={`Settle ${text(x.document_number) || docId}`}
                    value={settled ? settled / 100 : null}
                    muted={!settled}
                    disabled={f.disabled}
                    onValue={(v) => {
                      const s = new Map(split);
                      if (!v) s.delete(docId);
                      else s.set(docId, Math.round(v * 100));
                      setSplit(s);
                    }}
                  />
                  <span className="w-6 text-ink-muted">{out ? 'Dr' : 'Cr'}</span>
                  {settled > 0 ? (
                    <Button
                      size="sm"
                      variant="ghost"
                      disabled={f.disabled}
                      onClick={() => setSplit(new Map([...split].filter(([k]) => k !== docId)))}
                    >
                      Clear
                    </Button>
                  ) : (
                    <Button
                      size="sm"
                      variant="ghost"
                      disabled={f.disabled || full <= 0}
                      onClick={() => setSplit(new Map(split).set(docId, full))}
                    >
                      In full
                    </Button>
                  )}
                </div>
              );
            })}
            {gone.map((docId) => (
              <div key={`gone-${docId}`} className="flex flex-wrap items-center gap-2">
                <span className="w-16 text-ink-muted">Agst Ref</span>
                <span>A document the draft settles is no longer open. Clear it to go on.</span>
                <span className="flex-1" />
                <span>{cash(split.get(docId) ?? 0)}</span>
                <Button
                  size="sm"
                  variant="ghost"
                  disabled={f.disabled}
                  onClick={() => setSplit(new Map([...split].filter(([k]) => k !== docId)))}
                >
                  Clear
                </Button>
              </div>
            ))}
          </>
        )}
        {totals.amount > 0 && totals.onAccount > 0 && (
          <div className="flex flex-wrap items-center gap-2">
            <span className="w-16 text-ink-muted">Advance</span>
            <div className="min-w-[220px] flex-1">
              <Select
                aria-label="Advance account"
                field
                options={(advance.data?.data ?? []).map((a) => ({ value: Number(a.id), label: text(a.name) }))}
                value={(d.advance_account_id as number | null) ?? (advance.data?.default_account_id as number | undefined) ?? null}
                placeholder="The usual advance account"
                disabled={f.disabled}
                onChange={(v) => f.onChange({ advance_account_id: v === '' ? null : Number(v) })}
              />
            </div>
            <span>{cash(totals.onAccount)}</span>
            <span className="w-6 text-ink-muted">{out ? 'Dr' : 'Cr'}</span>
          </div>
        )}
      </div>
      <div className="flex justify-between font-semibold">
        <span>Total ({currency})</span>
        <span>{cash(totals.amount)}</span>
      </div>
      <TextInput f={f} k="notes" label="Narration" />
    </FormShell>
  );
}
