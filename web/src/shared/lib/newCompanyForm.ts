// The new company form's rules, apart from the drawer: the blank form, filling it from the
// company open in Tally, where each value came from, the checks, and the request it sends.
import type { NewCompanyInput } from './commands';
import { containsHtmlTags, noHtmlTagsMessage } from './textChecks';

/** A company of the user's, as far as the checks need one. */
export interface KnownCompany {
  id: number;
  name?: string | null;
  gst?: string | null;
}
import {
  GSTIN_FORMAT_ERROR,
  GST_STATE_NAME_BY_CODE,
  ONLY_INDIAN_STATES,
  gstStateCodeOf,
  gstinCheckCharacter,
  gstinStateCode,
  hasGstinCheckDigitMismatch,
  isValidGstinFormat,
  normalizeGstin,
  resolvePlaceOfSupplyCode,
} from './gst';

export type ValueSource = 'tally' | 'worked_out' | 'typed';

export const TEXT_FIELDS = [
  'name',
  'legal_name',
  'pan',
  'constitution',
  'address_1',
  'address_2',
  'city',
  'state',
  'postal_code',
  'country',
  'email',
  'phone_number',
  'website',
] as const;
export type TextField = (typeof TEXT_FIELDS)[number];
export type Fields = Record<TextField, string>;

/** One GST registration of the open company, as the program reads it from Tally. */
export interface TallyGstRegistration {
  name?: string;
  gstin: string;
  state?: string | null;
  registration_type?: string | null;
  gstr1_periodicity?: string | null;
  from_date?: string | null;
  inactive?: boolean;
}

/** The company open in Tally (the answer of "tally_open_company_profile"). */
export interface CompanyProfile {
  name: string;
  guid?: string | null;
  legal_name?: string | null;
  gstin?: string | null;
  address?: string | null;
  address_lines?: string[];
  city?: string | null;
  state?: string | null;
  pincode?: string | null;
  country?: string | null;
  email?: string | null;
  phone?: string | null;
  mobile?: string | null;
  website?: string | null;
  pan?: string | null;
  financial_year_from?: string | null;
  books_from?: string | null;
  gst_registrations?: TallyGstRegistration[];
}

export interface GstRow {
  key: string;
  gstin: string;
  state: string;
  registrationType: string;
  periodicity: string;
  since: string;
  inactive: boolean;
  fromTally: boolean;
  include: boolean;
}

export interface CompanyForm {
  fields: Fields;
  rows: GstRow[];
  primary: string | null;
}

export interface Seed {
  form: CompanyForm;
  sources: Partial<Record<TextField, ValueSource>>;
  file: { name: string; guid: string | null } | null;
  books: { financialYearFrom: string | null; booksFrom: string | null };
}

let typedRows = 0;

/** A row the user adds: keyed "new-{n}", counting up for the program's run. */
export function typedRow(): GstRow {
  typedRows += 1;
  return {
    key: `new-${typedRows}`,
    gstin: '',
    state: '',
    registrationType: '',
    periodicity: '',
    since: '',
    inactive: false,
    fromTally: false,
    include: true,
  };
}

const blank = (v: string | null | undefined) => (v ?? '').trim() === '';

export function emptyForm(name = ''): CompanyForm {
  const fields = Object.fromEntries(TEXT_FIELDS.map((f) => [f, ''])) as Fields;
  fields.name = name;
  fields.country = 'India';
  const row = typedRow();
  return { fields, rows: [row], primary: row.key };
}

export function blankSeed(name = ''): Seed {
  return { form: emptyForm(name), sources: {}, file: null, books: { financialYearFrom: null, booksFrom: null } };
}

const PAN_SHAPE = /^[A-Z]{3}[ABCFGHLJPT][A-Z]\d{4}[A-Z]$/;

export function isPanShape(pan: string): boolean {
  return PAN_SHAPE.test(pan.trim().toUpperCase());
}

/** The PAN inside a GSTIN (its characters 3 to 12), when they have the PAN shape. */
export function panOfGstin(gstin: string | null | undefined): string {
  const p = normalizeGstin(gstin).slice(2, 12);
  return PAN_SHAPE.test(p) ? p : '';
}

/** The constitution a PAN's fourth letter tells; C, F and J (more than one fits) tell none. */
export function constitutionOfPan(pan: string): string {
  const letter = pan.trim().toUpperCase()[3];
  switch (letter) {
    case 'P':
      return 'Proprietorship';
    case 'H':
      return 'Hindu Undivided Family';
    case 'T':
    case 'A':
    case 'B':
      return 'Society/Club/Trust/AOP';
    case 'G':
      return 'Government Department';
    case 'L':
      return 'Local Authority';
    default:
      return '';
  }
}

const STATE_CODES = new Set(ONLY_INDIAN_STATES.map((s) => s.code));

/** The Indian state's option code for a name, a slug or a GST state code; '' for any other. */
export function stateOption(value: string | null | undefined): string {
  if (blank(value)) return '';
  const code = resolvePlaceOfSupplyCode(value);
  return STATE_CODES.has(code) ? code : '';
}

export const stateName = (code: string) => ONLY_INDIAN_STATES.find((s) => s.code === code)?.name ?? '';

/** The form filled from the company open in Tally; a later source never overwrites an earlier. */
export function seedFromProfile(p: CompanyProfile): Seed {
  const fields = emptyForm().fields;
  fields.country = '';
  const sources: Seed['sources'] = {};
  const put = (f: TextField, v: string | null | undefined, src: ValueSource) => {
    if (blank(v) || fields[f] !== '') return;
    fields[f] = v!.trim();
    sources[f] = src;
  };

  let rows: GstRow[] = (p.gst_registrations ?? []).map((r) => ({
    key: normalizeGstin(r.gstin),
    gstin: normalizeGstin(r.gstin),
    state: r.state ?? '',
    registrationType: r.registration_type ?? '',
    periodicity: r.gstr1_periodicity ?? '',
    since: r.from_date ?? '',
    inactive: !!r.inactive,
    fromTally: true,
    include: !r.inactive,
  }));
  // Tally.ERP 9 keeps one GSTIN on the company itself, with no registration record.
  if (rows.length === 0 && !blank(p.gstin)) {
    const g = normalizeGstin(p.gstin);
    rows = [
      { key: g, gstin: g, state: '', registrationType: '', periodicity: '', since: '', inactive: false, fromTally: true, include: true },
    ];
  }
  if (rows.length === 0) rows = [typedRow()];
  const main = rows.find((r) => !blank(p.gstin) && r.gstin === normalizeGstin(p.gstin)) ?? rows[0];

  const lines = (p.address_lines ?? []).filter((l) => !blank(l));
  const address = lines.length > 0 ? lines : blank(p.address) ? [] : [p.address!];

  put('name', p.name, 'tally');
  put('legal_name', p.legal_name, 'tally');
  put('pan', p.pan?.toUpperCase(), 'tally');
  put('pan', panOfGstin(main.gstin), 'worked_out');
  put('constitution', constitutionOfPan(fields.pan), 'worked_out');
  put('address_1', address[0], 'tally');
  put('address_2', address.slice(1).join(', '), 'tally');
  put('city', p.city, 'tally');
  put('state', stateOption(p.state), 'tally');
  put('state', stateOption(gstinStateCode(main.gstin)), 'worked_out');
  put('postal_code', p.pincode, 'tally');
  put('email', p.email, 'tally');
  // The mobile stands in only for a profile with no phone at all.
  put('phone_number', p.phone ?? p.mobile, 'tally');
  put('website', p.website, 'tally');
  if (!blank(p.country)) put('country', p.country, 'tally');
  else fields.country = 'India';

  return {
    form: { fields, rows, primary: main.key },
    sources,
    file: { name: p.name, guid: p.guid ?? null },
    books: { financialYearFrom: p.financial_year_from ?? null, booksFrom: p.books_from ?? null },
  };
}

/** Where a field's value came from now: its seeded source while it still equals the seed. */
export function fieldSource(form: CompanyForm, seed: Seed, f: TextField): ValueSource | null {
  const v = form.fields[f].trim();
  if (v === '') return null;
  if (v === seed.form.fields[f].trim()) return seed.sources[f] ?? null;
  return 'typed';
}

export function rowSource(row: GstRow, seed: Seed): ValueSource | null {
  const g = normalizeGstin(row.gstin);
  if (g === '') return null;
  const seeded = seed.form.rows.find((r) => r.key === row.key);
  return seeded?.fromTally && normalizeGstin(seeded.gstin) === g ? 'tally' : 'typed';
}

export interface RowProblem {
  text: string;
  switchTo?: { id: number; name: string };
}

export interface Fix {
  text: string;
  fix?: { label: string; field: TextField; value: string };
}

export interface Problems {
  nameBlank: boolean;
  /** The name holds "<" or ">", which the cloud refuses in a company's name. */
  name: string | null;
  rows: Record<string, RowProblem>;
  /** Under the rows: a counting row but no counting main row. */
  rowsWide: string | null;
  state: Fix | null;
  /** The PAN against the main GSTIN's. */
  pan: Fix | null;
  /** The PAN's own shape. */
  panFormat: string | null;
  /** How many problems block creating (all but the blank name). */
  blocking: number;
}

const counts = (r: GstRow) => r.include && normalizeGstin(r.gstin) !== '';

export function problemsOf(form: CompanyForm, companies: KnownCompany[]): Problems {
  const rows: Record<string, RowProblem> = {};
  const seen = new Set<string>();
  for (const r of form.rows) {
    if (!counts(r)) continue;
    const g = normalizeGstin(r.gstin);
    const holder = companies.find((c) => normalizeGstin(c.gst) === g);
    if (isValidGstinFormat(g) && hasGstinCheckDigitMismatch(g))
      rows[r.key] = { text: `Last character should be ${gstinCheckCharacter(g)}.` };
    else if (!isValidGstinFormat(g)) rows[r.key] = { text: GSTIN_FORMAT_ERROR };
    else if (seen.has(g)) rows[r.key] = { text: 'Listed twice.' };
    else if (holder) {
      rows[r.key] = {
        text: `Already in Quorvane as ${holder.name || 'another of your companies'}.`,
        switchTo: { id: holder.id, name: holder.name || 'that company' },
      };
    }
    seen.add(g);
  }
  const main = form.rows.find((r) => r.key === form.primary);
  const rowsWide = form.rows.some(counts) && !(main && counts(main)) ? 'Pick a main GSTIN.' : null;

  let state: Fix | null = null;
  let pan: Fix | null = null;
  const mainGstin = main ? normalizeGstin(main.gstin) : '';
  if (main && counts(main) && isValidGstinFormat(mainGstin)) {
    const formCode = gstStateCodeOf(form.fields.state);
    const gstCode = gstinStateCode(mainGstin);
    if (formCode && gstCode && formCode !== gstCode) {
      const name = GST_STATE_NAME_BY_CODE[gstCode];
      state = { text: `Main GSTIN is in ${name}.`, fix: { label: `Use ${name}`, field: 'state', value: stateOption(gstCode) } };
    }
    const formPan = form.fields.pan.trim().toUpperCase();
    const gstPan = panOfGstin(mainGstin);
    if (formPan && gstPan && formPan !== gstPan) {
      pan = { text: `Main GSTIN carries PAN ${gstPan}.`, fix: { label: `Use ${gstPan}`, field: 'pan', value: gstPan } };
    }
  }
  const panFormat = !blank(form.fields.pan) && !isPanShape(form.fields.pan) ? 'Format: ABCDE1234F.' : null;

  const name = containsHtmlTags(form.fields.name) ? noHtmlTagsMessage('Name') : null;
  const blocking = Object.keys(rows).length + (rowsWide ? 1 : 0) + (state ? 1 : 0) + (pan ? 1 : 0) + (panFormat ? 1 : 0) + (name ? 1 : 0);
  return { nameBlank: blank(form.fields.name), name, rows, rowsWide, state, pan, panFormat, blocking };
}

/** The note under "Books in Tally" when Tally's year does not start on 1 April. */
export function yearNote(financialYearFrom: string | null, format: (iso: string) => string): string | null {
  if (!financialYearFrom || !/^\d{4}-\d{2}-\d{2}/.test(financialYearFrom)) return null;
  if (financialYearFrom.slice(5, 10) === '04-01') return null;
  return `Tally's year starts ${format(financialYearFrom)}; Quorvane's runs April to March.`;
}

const orNull = (v: string) => (blank(v) ? null : v.trim());

/** The create request from the form. */
export function requestOf(form: CompanyForm, seed: Seed): NewCompanyInput {
  const f = form.fields;
  const main = form.rows.find((r) => r.key === form.primary && counts(r));
  const fromTally = !!main?.fromTally;
  const stateCode = stateOption(f.state);
  const sources: Record<string, ValueSource> = {};
  for (const k of TEXT_FIELDS) {
    const s = fieldSource(form, seed, k);
    if (s) sources[k] = s;
  }
  const mainSource = main ? rowSource(main, seed) : null;
  if (mainSource) sources.gst = mainSource;
  if (fromTally && !blank(main!.registrationType)) sources.taxpayer_type = 'tally';
  if (fromTally && !blank(main!.since)) sources.registration_date = 'tally';
  if (sources.state) sources.state_name = sources.state;
  return {
    name: f.name.trim(),
    legal_name: orNull(f.legal_name),
    pan: orNull(f.pan.toUpperCase()),
    constitution: orNull(f.constitution),
    taxpayer_type: fromTally ? orNull(main!.registrationType) : null,
    state_name: blank(f.state) ? null : stateName(stateCode) || f.state.trim(),
    registration_date: fromTally ? orNull(main!.since) : null,
    email: orNull(f.email),
    phone_number: orNull(f.phone_number),
    website: orNull(f.website),
    address_1: orNull(f.address_1),
    address_2: orNull(f.address_2),
    city: orNull(f.city),
    state: stateCode || null,
    postal_code: orNull(f.postal_code),
    country: orNull(f.country),
    gsts: form.rows.filter(counts).map((r) => ({
      gst_number: normalizeGstin(r.gstin),
      is_primary: r.key === form.primary,
      registration_date: r.fromTally ? orNull(r.since) : null,
    })),
    value_sources: sources,
  };
}
