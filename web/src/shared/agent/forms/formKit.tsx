// The pieces every native draft form shares: the frame, the grid, section headings, a field with
// its marker and error, and the controls over the draft's document. A form only describes
// edits; the drawer's session saves them.
import { useId, useState, type ReactNode } from 'react';
import type { DraftDetail, DraftHints } from '../../lib/agentRecords';
import { PARTY_COUNTRIES, partyCountry, partyDialCode } from '../../lib/countries';
import { dropTrunkPrefix, splitPhone } from '../../lib/phone';
import { phoneDigits } from '../draftChecks';
import { Badge } from '../../ui/controls';
import { Select, type SelectOption } from '../../ui/select';
import type { Doc } from '../draftModel';
import type { DraftLineOps, DraftMarkers } from '../draftSession';

export interface DraftFormProps {
  companyId: number;
  draftId: number;
  kind: string;
  document: Doc;
  saved: Doc;
  detail: DraftDetail;
  hints: DraftHints | null;
  markers: DraftMarkers;
  disabled: boolean;
  onChange(patch: Doc, opts?: { hold?: string[] }): void;
  lines: DraftLineOps;
  setApproveBlock(reason: string | null): void;
}

export const text = (v: unknown) => (v === null || v === undefined ? '' : String(v));
/** A flag the server may send as true, "true", 1, "1" or "t". */
export const truthy = (v: unknown) => v === true || v === 'true' || v === 1 || v === '1' || v === 't';

export function FormShell({ children, wide }: { children: ReactNode; wide?: boolean }) {
  return <div className={wide ? 'flex flex-col gap-4' : 'flex max-w-[780px] flex-col gap-4'}>{children}</div>;
}

export function FieldGrid({ children }: { children: ReactNode }) {
  return <div className="grid gap-3 [grid-template-columns:repeat(auto-fit,minmax(260px,1fr))]">{children}</div>;
}

export function SectionHeading({ title, open, onToggle }: { title: string; open?: boolean; onToggle?: () => void }) {
  if (!onToggle)
    return <h3 className="border-b border-border pb-1 text-body-sm font-semibold uppercase tracking-wide text-ink-muted">{title}</h3>;
  return (
    <button
      type="button"
      aria-expanded={open}
      onClick={onToggle}
      className="flex w-full items-center gap-2 border-b border-border pb-1 text-left text-body-sm font-semibold uppercase tracking-wide text-ink-muted"
    >
      <span aria-hidden="true" className={open ? 'rotate-90 transition-transform' : 'transition-transform'}>
        ›
      </span>
      {title}
    </button>
  );
}

export function Marker({ markers, k }: { markers: DraftMarkers; k: string }) {
  if (markers.needsInput(k))
    return (
      <span title="Approval needs this from you">
        <Badge tone="warning" size="xs">
          Needs your input
        </Badge>
      </span>
    );
  if (markers.isDefaulted(k))
    return (
      <span title="Quorvane filled this in. Change it if it is wrong.">
        <Badge tone="info" size="xs">
          Filled by default
        </Badge>
      </span>
    );
  return null;
}

export function Field(p: {
  label: string;
  id: string;
  required?: boolean;
  marker?: ReactNode;
  note?: ReactNode;
  error?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <label htmlFor={p.id} className="text-body-sm font-medium text-qx-navy">
          {p.label}
          {p.required ? ' *' : ''}
        </label>
        {p.marker}
      </div>
      {p.children}
      {p.note ? <p className="text-caption text-ink-muted">{p.note}</p> : null}
      {p.error ? (
        <p role="alert" className="text-caption text-danger">
          {p.error}
        </p>
      ) : null}
    </div>
  );
}

const inputCls =
  'h-9 rounded-md border border-border bg-white px-2 text-body-sm disabled:bg-canvas-muted aria-[invalid=true]:border-danger';

interface InputProps {
  f: DraftFormProps;
  k: string;
  label: string;
  required?: boolean;
  maxLength?: number;
  placeholder?: string;
  note?: ReactNode;
  /** A format problem; shown once the field lost the focus (or at once when `eager`). */
  error?: string;
  eager?: boolean;
  upper?: boolean;
  multiline?: boolean;
  inputMode?: 'numeric' | 'text' | 'decimal' | 'email' | 'tel';
  /** Reports the typed text; by default the key is sent, null when emptied. */
  onValue?: (v: string) => void;
}

export function TextInput(p: InputProps) {
  const id = useId();
  const [left, setLeft] = useState(false);
  const value = text(p.f.document[p.k]);
  const shown = p.error && (left || p.eager) ? p.error : undefined;
  const report = (raw: string) => {
    const v = p.upper ? raw.toUpperCase() : raw;
    if (p.onValue) p.onValue(v);
    else p.f.onChange({ [p.k]: v === '' ? null : v });
  };
  const common = {
    id,
    value,
    disabled: p.f.disabled,
    maxLength: p.maxLength,
    placeholder: p.placeholder,
    'aria-invalid': shown ? true : undefined,
    onBlur: () => setLeft(true),
  };
  return (
    <Field label={p.label} id={id} required={p.required} marker={<Marker markers={p.f.markers} k={p.k} />} note={p.note} error={shown}>
      {p.multiline ? (
        <textarea {...common} rows={2} className={`${inputCls} h-auto py-1`} onChange={(e) => report(e.target.value)} />
      ) : (
        <input {...common} inputMode={p.inputMode} className={inputCls} onChange={(e) => report(e.target.value)} />
      )}
    </Field>
  );
}

export function YesNo({ f, k, label, fallback, note }: { f: DraftFormProps; k: string; label: string; fallback: boolean; note?: string }) {
  const raw = f.document[k];
  const on = raw === null || raw === undefined ? fallback : truthy(raw);
  return (
    <Choice
      f={f}
      k={k}
      label={label}
      note={note}
      value={on ? 'yes' : 'no'}
      options={[
        { value: 'yes', label: 'Yes' },
        { value: 'no', label: 'No' },
      ]}
      onPick={(v) => f.onChange({ [k]: v === 'yes' })}
    />
  );
}

export function Choice(p: {
  f: DraftFormProps;
  k: string;
  label: string;
  value: string;
  options: Array<{ value: string; label: string }>;
  onPick: (v: string) => void;
  note?: string;
  required?: boolean;
}) {
  const id = useId();
  return (
    <Field label={p.label} id={id} required={p.required} marker={<Marker markers={p.f.markers} k={p.k} />} note={p.note}>
      <div id={id} role="radiogroup" aria-label={p.label} className="inline-flex w-fit overflow-hidden rounded-md border border-border">
        {p.options.map((o) => (
          <button
            key={o.value}
            type="button"
            role="radio"
            aria-checked={p.value === o.value}
            disabled={p.f.disabled}
            onClick={() => p.value !== o.value && p.onPick(o.value)}
            className={
              p.value === o.value
                ? 'bg-qx-navy px-3 py-1.5 text-body-sm text-white'
                : 'bg-white px-3 py-1.5 text-body-sm text-qx-navy hover:bg-canvas-muted'
            }
          >
            {o.label}
          </button>
        ))}
      </div>
    </Field>
  );
}

/** A dropdown over text values; a stored value the list lacks is still shown, never swapped. */
export function SelectField(p: {
  f: DraftFormProps;
  k: string;
  label: string;
  options: SelectOption[];
  placeholder?: string;
  clearLabel?: string;
  loading?: boolean;
  required?: boolean;
  note?: ReactNode;
  error?: string;
  savedLabel?: (v: string) => string;
  /** The option a stored value stands for (a state stored as its code, say); none keeps it as is. */
  optionOf?: (v: string) => string | number | null;
  onPick?: (v: string | number | null) => void;
  searchable?: boolean;
  /** A value the field is fixed at: shown whatever the draft holds, and not to be changed. */
  fixed?: string;
  /** The option shown while the draft holds no value (not sent until picked). */
  fallback?: string;
  /** Marks the choice as wanting a value. */
  invalid?: boolean;
}) {
  const id = useId();
  const held = p.f.document[p.k];
  const value = p.fixed ?? (held === null || held === undefined || held === '' ? p.fallback : held);
  const stored = value === null || value === undefined || value === '' ? null : (value as string | number);
  const current = stored !== null && p.optionOf ? (p.optionOf(String(stored)) ?? stored) : stored;
  let options = p.options;
  if (current !== null && !options.some((o) => String(o.value) === String(current)))
    options = [{ value: current, label: p.savedLabel ? p.savedLabel(String(current)) : String(current) }, ...options];
  if (p.clearLabel) options = [{ value: '', label: p.clearLabel }, ...options];
  const match = options.find((o) => String(o.value) === String(current ?? ''));
  return (
    <Field label={p.label} id={id} required={p.required} marker={<Marker markers={p.f.markers} k={p.k} />} note={p.note} error={p.error}>
      <Select
        aria-label={p.label}
        field
        options={options}
        value={match ? match.value : (current ?? '')}
        placeholder={p.loading ? 'Loading…' : p.placeholder}
        searchable={p.searchable ?? options.length > 7}
        disabled={p.f.disabled || p.fixed !== undefined}
        invalid={p.invalid}
        onChange={(v) => {
          const next = v === '' ? null : v;
          if (p.onPick) p.onPick(next);
          else p.f.onChange({ [p.k]: next });
        }}
      />
    </Field>
  );
}

const countryOptions = PARTY_COUNTRIES.map((c) => ({ value: c.name, label: c.name }));

/** The country of an address, from the shipped list; searchable. */
export function CountryField(p: {
  f: DraftFormProps;
  k: string;
  label?: string;
  placeholder?: string;
  fixed?: string;
  onPick?: (v: string | number | null) => void;
}) {
  return (
    <SelectField
      f={p.f}
      k={p.k}
      label={p.label ?? 'Country'}
      options={countryOptions}
      placeholder={p.placeholder ?? 'Select country'}
      searchable
      fixed={p.fixed}
      onPick={p.onPick}
    />
  );
}

const dialOptions = PARTY_COUNTRIES.map((c) => ({ value: c.iso, label: `+${c.dialCode} ${c.name}` }));

/** A phone number with its calling code. The code starts as the country's and may be chosen;
 *  the number is reported as digits with the code in front ("919845010002") and without the
 *  trunk prefix it may be typed with ("098450 10002"). A number typed with a leading "+" is
 *  taken whole, code included. Three digits or fewer (a bare code) clear the key. Once the user
 *  has typed, the code shown stays as it was, even with the box emptied: what is typed next
 *  goes behind the code the user saw, not the country's. */
export function PhoneField(p: { f: DraftFormProps; k: string; label: string; country: unknown; error?: string }) {
  const id = useId();
  const [left, setLeft] = useState(false);
  const [pickedIso, setPickedIso] = useState<string | null>(null);
  // What was typed, kept while the draft still holds what it reported.
  const [typed, setTyped] = useState<{ text: string; digits: string } | null>(null);
  const digits = phoneDigits(p.f.document[p.k]);
  const picked = PARTY_COUNTRIES.find((c) => c.iso === pickedIso) ?? null;
  const home = partyCountry(p.country) ?? partyCountry('India');
  const countryDial = partyDialCode(p.country);
  const { dial, local } = splitPhone(digits, picked?.dialCode ?? countryDial);
  // The country shown beside the number: the one picked, else the party's, else the first with that code.
  const iso = [picked, home, PARTY_COUNTRIES.find((c) => c.dialCode === dial)].find((c) => c?.dialCode === dial)?.iso ?? '';
  const report = (full: string, text: string) => {
    if (full.length <= 3) {
      if (p.f.document[p.k] != null && p.f.document[p.k] !== '') p.f.onChange({ [p.k]: null });
      setTyped({ text, digits: '' });
    } else {
      if (full !== digits) p.f.onChange({ [p.k]: full });
      setTyped({ text, digits: full });
    }
  };
  const shown = typed && typed.digits === digits ? typed.text : local;
  const error = p.error && left ? p.error : undefined;
  return (
    <Field label={p.label} id={id} marker={<Marker markers={p.f.markers} k={p.k} />} error={error}>
      <div className="flex gap-2">
        <div className="w-32 shrink-0">
          <Select
            aria-label={`${p.label} calling code`}
            field
            searchable
            options={dialOptions}
            value={iso}
            disabled={p.f.disabled}
            onChange={(v) => {
              const next = PARTY_COUNTRIES.find((c) => c.iso === v);
              if (!next) return;
              setPickedIso(next.iso);
              const localDigits = phoneDigits(shown.trim().startsWith('+') ? '' : shown);
              if (localDigits) report(dropTrunkPrefix(next.dialCode + localDigits), localDigits);
            }}
          />
        </div>
        <input
          id={id}
          inputMode="tel"
          className={`${inputCls} min-w-0 flex-1`}
          disabled={p.f.disabled}
          value={shown}
          aria-invalid={error ? true : undefined}
          onBlur={() => setLeft(true)}
          onChange={(e) => {
            const raw = e.target.value;
            const d = phoneDigits(raw);
            if (iso) setPickedIso(iso);
            report(dropTrunkPrefix(raw.trim().startsWith('+') ? d : d ? dial + d : ''), raw);
          }}
        />
      </div>
    </Field>
  );
}

/** A date box over a "YYYY-MM-DD" key; emptied, it is sent as null. */
export function DateField({ f, k, label, required }: { f: DraftFormProps; k: string; label: string; required?: boolean }) {
  const id = useId();
  return (
    <Field label={label} id={id} required={required} marker={<Marker markers={f.markers} k={k} />}>
      <input
        id={id}
        type="date"
        disabled={f.disabled}
        className={inputCls}
        value={text(f.document[k]).slice(0, 10)}
        onChange={(e) => f.onChange({ [k]: e.target.value || null })}
      />
    </Field>
  );
}

/** The currencies a client is invoiced in; the journal form offers the same ones. */
export const CLIENT_CURRENCIES: SelectOption[] = [
  { value: 'inr', label: 'Indian Rupee (INR)' },
  { value: 'usd', label: 'US Dollar (USD)' },
  { value: 'gbp', label: 'British Pound (GBP)' },
  { value: 'aed', label: 'UAE Dirham (AED)' },
  { value: 'sar', label: 'Saudi Riyal (SAR)' },
];
