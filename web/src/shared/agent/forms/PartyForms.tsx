// The bank account, vendor and client draft forms. They check format only; a value that is not
// fit to send yet (a half-typed GSTIN) is shown but held back, so it never blocks other edits.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../lib/commands';
import { Badge, Button } from '../../ui/controls';
import { GST_STATES, gstStateCodeOf, resolvePlaceOfSupplyCode } from '../../lib/gst';
import {
  amountError,
  bankAccountErrors,
  clientGstinError,
  emailError,
  firstProblem,
  isIndia,
  MASKED_ACCOUNT,
  nameError,
  normalGstin,
  panError,
  phoneError,
  pinError,
  transporterIdError,
  vendorGstinError,
} from '../draftChecks';
import {
  CLIENT_CURRENCIES,
  Choice,
  CountryField,
  FieldGrid,
  FormShell,
  PhoneField,
  SectionHeading,
  SelectField,
  TextInput,
  YesNo,
  text,
  truthy,
  type DraftFormProps,
} from './formKit';
import {
  blankContact,
  cleanContacts,
  contactProblems,
  contactsBlock,
  deliveryEdit,
  deliveryIsBilling,
  deliverySameAsBilling,
  makePrimary,
  readContacts,
  readDelivery,
  removeContact,
  type ContactRow,
} from './clientParts';
import { autofillChanges, LOOKING_UP, lookupQualifies, useGstinAutofill } from './gstinAutofill';

const stateOptions = GST_STATES.map((s) => ({ value: s, label: s }));

/** The place-of-supply option a stored value stands for: "International", or the GST state of a
 *  name, a slug or a two-digit state code ("27", "tamil-nadu", "maharashtra"); none when unknown. */
export function placeOfSupplyOption(stored: string): string | null {
  if (resolvePlaceOfSupplyCode(stored) === 'international') return 'International';
  const code = gstStateCodeOf(stored);
  return (code && GST_STATES.find((s) => gstStateCodeOf(s) === code)) || null;
}

function useApproveBlock(f: DraftFormProps, reason: string | null) {
  const { setApproveBlock } = f;
  useEffect(() => setApproveBlock(reason), [setApproveBlock, reason]);
  useEffect(() => () => setApproveBlock(null), [setApproveBlock]);
}

/** A GSTIN box: trimmed, upper-cased, at most 15; anything not complete and valid is held back. */
function gstinChange(f: DraftFormProps, key: string, raw: string, error: (g: string) => string) {
  const g = normalGstin(raw).slice(0, 15);
  if (!g) f.onChange({ [key]: null });
  else if (g.length !== 15 || error(g)) f.onChange({ [key]: g }, { hold: [key] });
  else f.onChange({ [key]: g });
}

/** The GSTIN lookup of a party form: asked only while `qualifies`, it fills what the user has not
 *  typed in; the note under the GSTIN says it runs or why it could not. */
function useLookup(f: DraftFormProps, party: 'vendor' | 'client', qualifies: boolean) {
  const gstin = qualifies && lookupQualifies(f.document.gst_number) ? normalGstin(f.document.gst_number) : null;
  const latest = useRef(f);
  latest.current = f;
  const lookup = useGstinAutofill(gstin, (answer) => {
    const now = latest.current;
    const changes = autofillChanges(now.document, now.saved, answer, party);
    if (Object.keys(changes).length > 0) now.onChange(changes);
  });
  const note = lookup.looking ? LOOKING_UP : lookup.warning ? <span className="text-qx-ink-warning">{lookup.warning}</span> : null;
  return note;
}

export function useTds(companyId: number) {
  const profile = useQuery({
    queryKey: ['draft-ref', companyId, 'tax-profile'],
    queryFn: () => ipc.agentRefTaxProfile(companyId),
    staleTime: 300_000,
    retry: false,
  });
  const on = profile.data?.tds_enabled === true;
  const sections = useQuery({
    queryKey: ['draft-ref', companyId, 'tds-sections'],
    queryFn: () => ipc.agentRefTdsSections(companyId),
    staleTime: 300_000,
    retry: false,
    enabled: on,
  });
  return { on, sections: sections.data?.data ?? [], loading: sections.isPending && on };
}

function TdsFields({ f }: { f: DraftFormProps }) {
  const tds = useTds(f.companyId);
  if (!tds.on) return null;
  const sectionOptions = tds.sections.map((s) => ({ value: Number(s.id), label: `${text(s.section_code)} - ${text(s.name)}` }));
  return (
    <>
      <SectionHeading title="TDS Details" />
      <FieldGrid>
        <SelectField
          f={f}
          k="residential_status"
          label="Residential Status"
          fallback="resident"
          options={[
            { value: 'resident', label: 'Resident' },
            { value: 'non_resident', label: 'Non-resident' },
          ]}
        />
        <SelectField
          f={f}
          k="entity_type"
          label="Entity Type"
          placeholder="Select entity type"
          clearLabel="Not set"
          options={[
            { value: 'individual', label: 'Individual' },
            { value: 'huf', label: 'HUF' },
            { value: 'company', label: 'Company' },
            { value: 'firm', label: 'Firm' },
            { value: 'aop_boi', label: 'AOP / BOI' },
            { value: 'local_authority', label: 'Local authority' },
            { value: 'government', label: 'Government' },
            { value: 'artificial_juridical_person', label: 'Artificial juridical person' },
          ]}
        />
        <SelectField
          f={f}
          k="default_tds_section_id"
          label="Default TDS Section"
          placeholder="Select TDS section"
          clearLabel="No default section"
          loading={tds.loading}
          searchable
          options={sectionOptions}
          onPick={(v) => f.onChange({ default_tds_section_id: v === null ? null : Number(v) })}
        />
        <YesNo f={f} k="is_tds_exempt" label="TDS Exempt" fallback={false} />
      </FieldGrid>
    </>
  );
}

export function BankAccountForm(f: DraftFormProps) {
  const problems = bankAccountErrors(f.document);
  useApproveBlock(f, firstProblem(['bank_name', 'account_number', 'ifsc'], problems));
  return (
    <FormShell>
      <FieldGrid>
        <TextInput f={f} k="bank_name" label="Bank Name" required maxLength={120} placeholder="e.g. HDFC Bank" error={problems.bank_name} />
        <TextInput
          f={f}
          k="account_number"
          label="Account Number"
          required
          maxLength={34}
          note="The full number, as on the cheque book or passbook."
          error={problems.account_number}
          eager={problems.account_number === MASKED_ACCOUNT}
        />
        <TextInput f={f} k="account_name" label="Nickname" maxLength={120} />
        <TextInput f={f} k="ifsc" label="IFSC Code" upper maxLength={11} error={problems.ifsc} />
        <SelectField
          f={f}
          k="account_type"
          label="Account Type"
          clearLabel="Not set"
          options={['Current', 'Savings', 'Overdraft'].map((t) => ({ value: t, label: t }))}
        />
        <TextInput f={f} k="branch" label="Branch Name" maxLength={120} />
      </FieldGrid>
      <FieldGrid>
        <YesNo
          f={f}
          k="is_primary"
          label="Primary account"
          fallback={false}
          note="Printed on invoices and quotes. Replaces the current primary account."
        />
        <YesNo f={f} k="add_to_chart_of_accounts" label="Add to Chart of Accounts" fallback />
      </FieldGrid>
    </FormShell>
  );
}

const holdsMore = (doc: Record<string, unknown>, keys: string[]) =>
  keys.some((k) => doc[k] !== null && doc[k] !== undefined && doc[k] !== '');

export function useSection(open: boolean) {
  const [shown, setShown] = useState(open);
  const was = useRef(open);
  useEffect(() => {
    if (open && !was.current) setShown(true);
    was.current = open;
  }, [open]);
  return [shown, () => setShown((s) => !s)] as const;
}

function AddressFields({ f, india }: { f: DraftFormProps; india: boolean }) {
  const country = text(f.document.country);
  // The country shown: the one held, else India for an Indian vendor.
  const shownCountry = country.trim() || (india ? 'India' : '');
  return (
    <FieldGrid>
      <TextInput f={f} k="address_1" label="Address Line 1" />
      <TextInput f={f} k="address_2" label="Address Line 2" />
      <CountryField
        f={f}
        k="country"
        placeholder={india ? 'India' : 'Select country'}
        onPick={(v) => f.onChange({ country: v || null, ...(f.document.state ? { state: null } : {}) })}
      />
      {shownCountry !== '' && isIndia(shownCountry) ? (
        <SelectField f={f} k="state" label="State" options={stateOptions} placeholder="Select state" searchable />
      ) : (
        <TextInput f={f} k="state" label="State" placeholder={country ? 'State or province' : 'Select a country first'} />
      )}
      <TextInput f={f} k="city" label="City" />
      <TextInput f={f} k="postal_code" label="Postal Code" error={pinError(f.document.postal_code, country || (india ? 'India' : null))} />
    </FieldGrid>
  );
}

export function VendorForm(f: DraftFormProps) {
  const d = f.document;
  const international = String(d.vendor_type ?? '').toLowerCase() === 'international';
  const problems: Record<string, string> = {
    name: nameError(d.name, 'vendor'),
    gst_number: vendorGstinError(d.gst_number, international),
    pan: international ? '' : panError(d.pan),
    email: emailError(d.email),
    phone_number: phoneError(d.phone_number),
  };
  useApproveBlock(f, firstProblem(['name', 'gst_number', 'pan', 'email', 'phone_number'], problems));
  const [more, toggle] = useSection(
    holdsMore(d, ['address_1', 'address_2', 'state', 'city', 'postal_code']) || (holdsMore(d, ['is_active']) && !truthy(d.is_active)),
  );
  const gst = normalGstin(d.gst_number);
  const lookupNote = useLookup(f, 'vendor', !international);
  return (
    <FormShell>
      <FieldGrid>
        <Choice
          f={f}
          k="vendor_type"
          label="Type of vendor"
          required
          value={international ? 'International' : 'Indian'}
          options={[
            { value: 'Indian', label: 'Indian' },
            { value: 'International', label: 'International' },
          ]}
          onPick={(v) => f.onChange({ vendor_type: v })}
        />
        <TextInput
          f={f}
          k="gst_number"
          label="Vendor GSTIN"
          maxLength={15}
          upper
          error={gst.length === 15 ? problems.gst_number : undefined}
          eager
          note={
            international
              ? problems.gst_number && gst.length === 15
                ? undefined
                : 'Only for a supplier registered in India as a non-resident (OIDAR); GSTIN starts with 99'
              : (lookupNote ?? 'Optional for unregistered Indian vendors.')
          }
          onValue={(v) => gstinChange(f, 'gst_number', v, (g) => vendorGstinError(g, international))}
        />
        <TextInput f={f} k="name" label="Vendor Name" required error={problems.name} />
        {!international && <TextInput f={f} k="pan" label="Vendor PAN" upper maxLength={10} error={problems.pan} />}
        <PhoneField
          f={f}
          k="phone_number"
          label="Vendor Primary Phone"
          country={text(d.country) || (international ? null : 'India')}
          error={problems.phone_number}
        />
        <TextInput f={f} k="email" label="Vendor Email Address" inputMode="email" error={problems.email} />
      </FieldGrid>
      <SectionHeading title="More details" open={more} onToggle={toggle} />
      {more && (
        <>
          <YesNo f={f} k="is_active" label="Is Active?" fallback />
          <AddressFields f={f} india={!international} />
        </>
      )}
      <TdsFields f={f} />
    </FormShell>
  );
}

const TREATMENTS: Array<{ code: string; label: string; gstin: boolean; note: string }> = [
  { code: 'registered_regular', label: 'Registered Business - Regular', gstin: true, note: 'Business that is registered under GST.' },
  {
    code: 'registered_composition',
    label: 'Registered Business - Composition',
    gstin: true,
    note: 'Business that is registered under the Composition Scheme in GST.',
  },
  { code: 'unregistered', label: 'Unregistered Business', gstin: false, note: 'Business that has not been registered under GST.' },
  { code: 'consumer', label: 'Consumer', gstin: false, note: 'A customer who is a regular consumer.' },
  {
    code: 'sez',
    label: 'Special Economic Zone',
    gstin: true,
    note: 'Business (Unit) that is located in a Special Economic Zone (SEZ) of India.',
  },
  {
    code: 'deemed_export',
    label: 'Deemed Export',
    gstin: true,
    note: 'Supply of goods to an Export Oriented Unit or against Advanced Authorization/Export Promotion Capital Goods.',
  },
  {
    code: 'tax_deductor',
    label: 'Tax Deductor',
    gstin: true,
    note: 'Departments of the State/Central government, governmental agencies or local authorities.',
  },
  {
    code: 'sez_developer',
    label: 'SEZ Developer',
    gstin: true,
    note: 'A person/organisation who owns at least 26% of the equity in creating business units in a Special Economic Zone (SEZ).',
  },
  {
    code: 'input_service_distributor',
    label: 'Input Service Distributor',
    gstin: true,
    note: 'An office that receives tax invoices for services used by the company in different states under the same PAN.',
  },
];
const OVERSEAS = {
  code: 'overseas',
  label: 'Overseas',
  gstin: false,
  note: 'Persons with whom you do import or export of supplies outside India.',
};

/** The treatment the client form works with: the stored one when known, else by type and GSTIN. */
export function effectiveTreatment(doc: Record<string, unknown>): string {
  const stored = String(doc.gst_treatment ?? '');
  if (stored === 'overseas' || stored === 'overseas_registered' || TREATMENTS.some((t) => t.code === stored)) return stored;
  if (String(doc.client_type ?? '').toLowerCase() === 'international') return 'overseas';
  return doc.gst_number ? 'registered_regular' : 'unregistered';
}

export function ClientForm(f: DraftFormProps) {
  const d = f.document;
  const treatment = effectiveTreatment(d);
  const international = treatment === 'overseas' || treatment === 'overseas_registered';
  const t = international ? OVERSEAS : (TREATMENTS.find((x) => x.code === treatment) ?? TREATMENTS[0]);
  const asksPan = t.gstin || treatment === 'unregistered';
  const remembered = useRef<{ gst: unknown; pos: unknown }>({ gst: null, pos: null });
  const lookupNote = useLookup(f, 'client', !international && t.gstin);
  const problems: Record<string, string> = {
    client_name: nameError(d.client_name, 'client'),
    gst_number: t.gstin ? clientGstinError(d.gst_number, treatment) : '',
    pan: !international && asksPan ? panError(d.pan) : '',
    email: emailError(d.email),
    phone_number: phoneError(d.phone_number),
    postal_code: international ? '' : pinError(d.postal_code, 'India'),
  };
  const transporter = truthy(d.is_transporter) || text(d.transporter_id).trim() !== '';
  const delivery = readDelivery(d.shipping_address);
  const separateDelivery = !deliveryIsBilling(d);
  problems.shipping_postal_code = separateDelivery ? pinError(delivery.postal_code, delivery.country || 'India') : '';
  problems.credit_limit = amountError(d.credit_limit);
  problems.transporter_id = transporter ? transporterIdError(d.transporter_id) : '';
  // The contact rows are read once, when the form opens: a row just added may still be blank.
  const [contacts, setContacts] = useState<ContactRow[]>(() => readContacts(d.contacts));
  const changeContacts = (rows: ContactRow[]) => {
    setContacts(rows);
    const cleaned = cleanContacts(rows, d.client_name);
    f.onChange({ contacts: cleaned }, contactsBlock(rows) ? { hold: ['contacts'] } : undefined);
  };
  useApproveBlock(
    f,
    firstProblem(
      [
        'client_name',
        'gst_number',
        'pan',
        'email',
        'phone_number',
        'postal_code',
        'shipping_postal_code',
        'credit_limit',
        'transporter_id',
      ],
      problems,
    ) ?? contactsBlock(contacts),
  );
  const [more, toggle] = useSection(
    holdsMore(d, ['credit_limit', 'internal_notes', 'entity_type', 'default_tds_section_id', 'invoice_key']) || truthy(d.is_tds_exempt),
  );
  const switchType = (v: string) => {
    if (v === 'International' && !international) {
      remembered.current = { gst: d.gst_number ?? f.saved.gst_number ?? null, pos: d.place_of_supply ?? f.saved.place_of_supply ?? null };
      f.onChange({ gst_treatment: 'overseas', gst_number: null, place_of_supply: null, ...(isIndia(d.country) ? { country: null } : {}) });
    } else if (v === 'Indian' && international) {
      const r = remembered.current;
      // A GSTIN that was still being typed comes back held, as it was before the switch.
      const gst = r.gst ? normalGstin(r.gst) : '';
      const held = gst !== '' && (gst.length !== 15 || clientGstinError(gst, 'registered_regular') !== '');
      f.onChange(
        {
          gst_treatment: 'registered_regular',
          place_of_supply: r.pos ?? null,
          country: 'India',
          invoice_currency: null,
          ...(r.gst ? { gst_number: r.gst } : {}),
        },
        held ? { hold: ['gst_number'] } : undefined,
      );
    }
  };
  return (
    <FormShell>
      <SectionHeading title="Client details" />
      <FieldGrid>
        <Choice
          f={f}
          k="client_type"
          label="Type of client"
          value={international ? 'International' : 'Indian'}
          options={[
            { value: 'Indian', label: 'Indian' },
            { value: 'International', label: 'International' },
          ]}
          onPick={switchType}
        />
        <TextInput f={f} k="client_name" label="Client Name" required error={problems.client_name} />
        <TextInput f={f} k="email" label="Email" inputMode="email" error={problems.email} />
        <PhoneField
          f={f}
          k="phone_number"
          label="Phone"
          country={international ? text(d.country) || null : 'India'}
          error={problems.phone_number}
        />
        <YesNo f={f} k="is_active" label="Active" fallback />
      </FieldGrid>
      <SectionHeading title="GST treatment" />
      <SelectField
        f={f}
        k="gst_treatment"
        label="GST treatment"
        note={t.note}
        options={(international ? [OVERSEAS] : TREATMENTS).map((x) => ({ value: x.code, label: x.label }))}
        onPick={(v) => {
          if (v === null) return;
          const next = TREATMENTS.find((x) => x.code === v) ?? OVERSEAS;
          f.onChange({ gst_treatment: v, ...(next.gstin ? {} : { gst_number: null }) });
        }}
      />
      {(t.gstin || asksPan) && !international && (
        <>
          <SectionHeading title="Registration" />
          <FieldGrid>
            {t.gstin && (
              <TextInput
                f={f}
                k="gst_number"
                label="GSTIN"
                placeholder="22AAAAA0000A1Z5"
                upper
                maxLength={15}
                eager
                error={normalGstin(d.gst_number).length === 15 ? problems.gst_number : undefined}
                note={lookupNote}
                onValue={(v) => gstinChange(f, 'gst_number', v, (g) => clientGstinError(g, treatment))}
              />
            )}
            <TextInput f={f} k="pan" label="PAN" placeholder="ABCDE1234F" upper maxLength={10} error={problems.pan} />
            {t.gstin && <TextInput f={f} k="legal_name" label="Legal Name" />}
            {t.gstin && <TextInput f={f} k="trade_name" label="Trade Name" />}
          </FieldGrid>
        </>
      )}
      <SectionHeading title="Tax and place of supply" />
      <FieldGrid>
        <SelectField
          f={f}
          k="place_of_supply"
          label="Place of Supply"
          placeholder="Follows the GSTIN's state, else the billing address"
          options={[...stateOptions, { value: 'International', label: 'International' }]}
          optionOf={placeOfSupplyOption}
          searchable
          fixed={international ? 'International' : undefined}
        />
        <Choice
          f={f}
          k="supply_type"
          label="We bill this client for"
          value={text(d.supply_type) || 'services'}
          options={[
            { value: 'services', label: 'Services' },
            { value: 'goods', label: 'Goods' },
          ]}
          onPick={(v) => f.onChange({ supply_type: v })}
        />
        <SelectField
          f={f}
          k="tax_preference"
          label="Tax Preference"
          fallback="taxable"
          options={[
            { value: 'taxable', label: 'Taxable' },
            { value: 'exempt', label: 'Exempt' },
            { value: 'nil_rated', label: 'Nil-rated' },
            { value: 'non_gst', label: 'Non-GST supply' },
          ]}
        />
      </FieldGrid>
      <SectionHeading title="Other roles" />
      <FieldGrid>
        <YesNo f={f} k="is_ecommerce_operator" label="E-commerce operator" fallback={false} />
        <Choice
          f={f}
          k="is_transporter"
          label="Transporter"
          value={transporter ? 'yes' : 'no'}
          options={[
            { value: 'yes', label: 'Yes' },
            { value: 'no', label: 'No' },
          ]}
          onPick={(v) => f.onChange(v === 'yes' ? { is_transporter: true } : { is_transporter: false, transporter_id: null })}
        />
        {transporter && (
          <TextInput
            f={f}
            k="transporter_id"
            label="Transporter ID"
            upper
            maxLength={15}
            placeholder="GSTIN or TRANSIN"
            error={problems.transporter_id}
          />
        )}
      </FieldGrid>
      <SectionHeading title="Address" />
      <FieldGrid>
        <TextInput f={f} k="address_1" label="Address Line 1" />
        <TextInput f={f} k="address_2" label="Address Line 2" />
        {international ? (
          <CountryField f={f} k="country" onPick={(v) => f.onChange({ country: v || null, ...(d.state ? { state: null } : {}) })} />
        ) : (
          <CountryField f={f} k="country" fixed="India" />
        )}
        {international ? (
          <TextInput f={f} k="state" label="State" placeholder={text(d.country) ? 'State or province' : 'Select a country first'} />
        ) : (
          <SelectField f={f} k="state" label="State" options={stateOptions} placeholder="Select state" searchable />
        )}
        <TextInput f={f} k="city" label="City" />
        <TextInput
          f={f}
          k="postal_code"
          label="PIN Code"
          placeholder={international ? '' : '6-digit PIN code'}
          error={problems.postal_code}
        />
      </FieldGrid>
      <Choice
        f={f}
        k="delivery_same_as_billing"
        label="Delivery is the billing address"
        value={separateDelivery ? 'no' : 'yes'}
        options={[
          { value: 'yes', label: 'Yes' },
          { value: 'no', label: 'No' },
        ]}
        onPick={(v) => f.onChange(deliverySameAsBilling(v === 'yes'))}
      />
      {separateDelivery && <DeliveryFields f={f} />}
      <ClientContacts f={f} rows={contacts} onRows={changeContacts} />
      <SectionHeading title="More details" open={more} onToggle={toggle} />
      {more && (
        <FieldGrid>
          <SelectField f={f} k="invoice_currency" label="Invoice Currency" clearLabel="Not set" options={CLIENT_CURRENCIES} />
          <SelectField
            f={f}
            k="payment_terms_days"
            label="Payment Terms"
            clearLabel="Not set"
            savedLabel={(v) => `Net ${v}`}
            options={[0, 7, 15, 30, 45, 60, 90].map((n) => ({ value: n, label: n === 0 ? 'Due on receipt' : `Net ${n}` }))}
            onPick={(v) => f.onChange({ payment_terms_days: v === null ? null : Number(v) })}
          />
          <TextInput
            f={f}
            k="credit_limit"
            label="Credit Limit"
            inputMode="decimal"
            error={problems.credit_limit}
            onValue={(v) => f.onChange({ credit_limit: v.replace(/[\s,]/g, '') || null })}
          />
          <TextInput f={f} k="invoice_key" label="Client Code" upper maxLength={30} placeholder="CL-... - auto if blank" />
          <TextInput f={f} k="internal_notes" label="Internal Notes" multiline />
        </FieldGrid>
      )}
      <TdsFields f={f} />
    </FormShell>
  );
}

/** The delivery lines of a client, kept as the one `shipping_address` object. */
function DeliveryFields({ f }: { f: DraftFormProps }) {
  const a = readDelivery(f.document.shipping_address);
  const country = a.country || 'India';
  const india = isIndia(country);
  const [left, setLeft] = useState(false);
  const pin = pinError(a.postal_code, country);
  const line = (k: keyof typeof a, label: string, placeholder?: string) => (
    <label className="flex flex-col gap-1 text-body-sm font-medium text-qx-navy">
      {label}
      <input
        aria-label={label}
        className="h-9 rounded-md border border-border bg-white px-2 font-normal"
        disabled={f.disabled}
        placeholder={placeholder}
        value={a[k]}
        onBlur={() => k === 'postal_code' && setLeft(true)}
        onChange={(e) => f.onChange(deliveryEdit(f.document, k, e.target.value))}
      />
    </label>
  );
  return (
    <FieldGrid>
      {line('address_1', 'Delivery Address Line 1')}
      {line('address_2', 'Delivery Address Line 2')}
      {line('country', 'Delivery Country', 'India')}
      {india ? (
        <label className="flex flex-col gap-1 text-body-sm font-medium text-qx-navy">
          Delivery State
          <select
            aria-label="Delivery State"
            className="h-9 rounded-md border border-border bg-white px-2 font-normal"
            disabled={f.disabled}
            value={a.state}
            onChange={(e) => f.onChange(deliveryEdit(f.document, 'state', e.target.value))}
          >
            <option value="">Select state</option>
            {a.state && !(GST_STATES as readonly string[]).includes(a.state) && <option value={a.state}>{a.state}</option>}
            {GST_STATES.map((st) => (
              <option key={st} value={st}>
                {st}
              </option>
            ))}
          </select>
        </label>
      ) : (
        line('state', 'Delivery State', 'State or province')
      )}
      {line('city', 'Delivery City')}
      <div className="flex flex-col gap-1">
        {line('postal_code', 'Delivery PIN Code', india ? '6-digit PIN code' : '')}
        {left && pin && (
          <p role="alert" className="text-caption text-danger">
            {pin}
          </p>
        )}
      </div>
    </FieldGrid>
  );
}

/** The client's contacts: numbered rows with one primary, each checked for its e-mail and phone
 *  and for one already on an earlier row. */
function ClientContacts({ f, rows, onRows }: { f: DraftFormProps; rows: ContactRow[]; onRows: (rows: ContactRow[]) => void }) {
  const problems = contactProblems(rows);
  const edit = (key: string, patch: Partial<ContactRow>) => onRows(rows.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  const input = (r: ContactRow, n: number, k: 'name' | 'designation' | 'email' | 'phone', label: string, placeholder?: string) => (
    <label className="flex flex-col gap-1 text-body-sm font-medium text-qx-navy">
      {label}
      <input
        aria-label={`Contact ${n} ${label.toLowerCase()}`}
        className="h-9 rounded-md border border-border bg-white px-2 font-normal"
        disabled={f.disabled}
        placeholder={placeholder}
        inputMode={k === 'email' ? 'email' : k === 'phone' ? 'tel' : undefined}
        value={r[k]}
        onChange={(e) => edit(r.key, { [k]: e.target.value })}
      />
    </label>
  );
  return (
    <>
      <SectionHeading title="Contacts" />
      {rows.map((r, i) => {
        const n = i + 1;
        const p = problems[i];
        return (
          <div key={r.key} className="rounded-panel border border-border p-3">
            <div className="mb-2 flex items-center gap-2">
              <span className="text-body-sm font-semibold text-qx-navy">Contact {n}</span>
              {r.is_primary ? (
                <Badge tone="success" size="xs">
                  Primary
                </Badge>
              ) : (
                <Button variant="ghost" size="sm" disabled={f.disabled} onClick={() => onRows(makePrimary(rows, r.key))}>
                  Make primary
                </Button>
              )}
              <Button
                variant="ghost"
                size="sm"
                className="ml-auto"
                aria-label={`Remove contact ${n}`}
                disabled={f.disabled}
                onClick={() => onRows(removeContact(rows, r.key))}
              >
                ×
              </Button>
            </div>
            <FieldGrid>
              {input(r, n, 'name', 'Name', 'Contact name')}
              {input(r, n, 'designation', 'Designation', 'Accounts Manager')}
              <div className="flex flex-col gap-1">
                {input(r, n, 'email', 'Email')}
                {p.email && (
                  <p role="alert" className="text-caption text-danger">
                    {p.email}
                  </p>
                )}
              </div>
              <div className="flex flex-col gap-1">
                {input(r, n, 'phone', 'Phone')}
                {p.phone && (
                  <p role="alert" className="text-caption text-danger">
                    {p.phone}
                  </p>
                )}
              </div>
            </FieldGrid>
          </div>
        );
      })}
      <div>
        <Button variant="secondary" size="sm" disabled={f.disabled} onClick={() => onRows([...rows, blankContact(rows.length === 0)])}>
          Add contact
        </Button>
      </div>
    </>
  );
}
