// GST state codes, places of supply and the GSTIN check character.

export const GST_STATE_NAME_BY_CODE: Record<string, string> = {
  '01': 'Jammu and Kashmir',
  '02': 'Himachal Pradesh',
  '03': 'Punjab',
  '04': 'Chandigarh',
  '05': 'Uttarakhand',
  '06': 'Haryana',
  '07': 'Delhi',
  '08': 'Rajasthan',
  '09': 'Uttar Pradesh',
  '10': 'Bihar',
  '11': 'Sikkim',
  '12': 'Arunachal Pradesh',
  '13': 'Nagaland',
  '14': 'Manipur',
  '15': 'Mizoram',
  '16': 'Tripura',
  '17': 'Meghalaya',
  '18': 'Assam',
  '19': 'West Bengal',
  '20': 'Jharkhand',
  '21': 'Odisha',
  '22': 'Chhattisgarh',
  '23': 'Madhya Pradesh',
  '24': 'Gujarat',
  '26': 'Dadra and Nagar Haveli and Daman and Diu',
  '27': 'Maharashtra',
  '29': 'Karnataka',
  '30': 'Goa',
  '31': 'Lakshadweep',
  '32': 'Kerala',
  '33': 'Tamil Nadu',
  '34': 'Puducherry',
  '35': 'Andaman and Nicobar Islands',
  '36': 'Telangana',
  '37': 'Andhra Pradesh',
  '38': 'Ladakh',
};

export const GST_STATE_CODE_BY_NAME: Record<string, string> = Object.fromEntries(
  Object.entries(GST_STATE_NAME_BY_CODE).map(([code, name]) => [name.toUpperCase(), code]),
);

/** The places of supply by name, in alphabetical order: the states and union territories above. */
export const GST_STATES: readonly string[] = Object.values(GST_STATE_NAME_BY_CODE).sort((a, b) => a.localeCompare(b, 'en'));

/** A state's name as the list writes it, whatever its letter case; any other text as typed. */
export function canonicalGstState(text: string | null | undefined): string {
  const t = (text ?? '').trim();
  if (t === '') return '';
  return GST_STATES.find((s) => s.toLowerCase() === t.toLowerCase()) ?? t;
}

const PLACES = [
  'Andhra Pradesh',
  'Arunachal Pradesh',
  'Assam',
  'Bihar',
  'Chhattisgarh',
  'Goa',
  'Gujarat',
  'Haryana',
  'Himachal Pradesh',
  'Jammu and Kashmir',
  'Jharkhand',
  'Karnataka',
  'Kerala',
  'Madhya Pradesh',
  'Maharashtra',
  'Manipur',
  'Meghalaya',
  'Mizoram',
  'Nagaland',
  'Odisha',
  'Punjab',
  'Rajasthan',
  'Sikkim',
  'Tamil Nadu',
  'Telangana',
  'Tripura',
  'Uttarakhand',
  'Uttar Pradesh',
  'West Bengal',
  'Andaman and Nicobar Islands',
  'Chandigarh',
  'Dadra and Nagar Haveli',
  'Daman and Diu',
  'Delhi',
  'Ladakh',
  'Lakshadweep',
  'Puducherry',
];

export function normalizeStateCode(text: string | null | undefined): string {
  return (text ?? '')
    .toLowerCase()
    .replace(/&/g, 'and')
    .trim()
    .replace(/[\s_]+/g, '-')
    .replace(/-+/g, '-');
}

export interface StateOption {
  code: string;
  name: string;
}
const option = (name: string): StateOption => ({ code: normalizeStateCode(name), name });
export const ONLY_INDIAN_STATES: StateOption[] = PLACES.map(option);
export const INDIAN_STATES: StateOption[] = [option('International'), ...ONLY_INDIAN_STATES];
const OPTION_CODES = new Set(INDIAN_STATES.map((o) => o.code));

/** GST code per normalised state name (both halves of the merged territory give 26). */
const CODE_BY_SLUG: Record<string, string> = {
  ...Object.fromEntries(Object.entries(GST_STATE_NAME_BY_CODE).map(([c, n]) => [normalizeStateCode(n), c])),
  'daman-and-diu': '26',
  'dadra-and-nagar-haveli': '26',
};

export function resolvePlaceOfSupplyCode(value: string | number | null | undefined): string {
  const t = String(value ?? '').trim();
  if (t === '') return '';
  const n = normalizeStateCode(t);
  if (OPTION_CODES.has(n)) return n;
  if (/^\d{1,2}$/.test(t)) {
    const code = t.padStart(2, '0');
    const slug =
      code === '25' ? 'daman-and-diu' : code === '26' ? 'dadra-and-nagar-haveli' : normalizeStateCode(GST_STATE_NAME_BY_CODE[code]);
    if (OPTION_CODES.has(slug)) return slug;
  }
  return n;
}

export function gstStateCodeOf(value: string | number | null | undefined): string {
  const t = String(value ?? '').trim();
  if (/^\d{1,2}$/.test(t)) {
    const c = t.padStart(2, '0');
    if (c === '25') return '26';
    return GST_STATE_NAME_BY_CODE[c] ? c : '';
  }
  return CODE_BY_SLUG[resolvePlaceOfSupplyCode(t)] ?? '';
}

export function gstinStateCode(gstin: string | null | undefined): string {
  const two = (gstin ?? '').trim().slice(0, 2);
  if (!/^\d{2}$/.test(two)) return '';
  if (two === '25') return '26';
  return GST_STATE_NAME_BY_CODE[two] ? two : '';
}

export function isSameGstState(a: string | number | null | undefined, b: string | number | null | undefined): boolean {
  const ca = gstStateCodeOf(a);
  const cb = gstStateCodeOf(b);
  return ca !== '' && cb !== '' && ca === cb;
}

export function formatStateWithCode(name: string | null | undefined): string {
  const t = (name ?? '').trim();
  if (t === '') return '';
  const code = GST_STATE_CODE_BY_NAME[t.toUpperCase()];
  if (code) return `${GST_STATE_NAME_BY_CODE[code]} (${code})`;
  return t.toLowerCase().replace(/\b\w/g, (c) => c.toUpperCase());
}

interface CompanyLike {
  gst?: string | null;
  gstin?: string | null;
  address?: { state?: string | null } | null;
  state?: string | null;
}

export function companyStateOf(company: CompanyLike | null | undefined): string {
  const code = gstinStateCode(company?.gst ?? company?.gstin);
  if (code) return resolvePlaceOfSupplyCode(code);
  return resolvePlaceOfSupplyCode(company?.address?.state ?? company?.state ?? '');
}

interface SupplierLike {
  gst_number?: string | null;
  gstin?: string | null;
  gst_treatment?: string | null;
  vendor_type?: string | null;
  country?: string | null;
  address?: { state?: string | null; country?: string | null } | null;
  state?: string | null;
}

export function purchaseSupplierStateOf(supplier: SupplierLike | null | undefined, company: CompanyLike | null | undefined): string {
  const s = supplier ?? {};
  const treatment = (s.gst_treatment ?? '').toLowerCase();
  const country = (s.country ?? s.address?.country ?? '').trim().toUpperCase();
  if (['overseas', 'sez', 'sez_developer'].includes(treatment)) return '';
  if ((s.vendor_type ?? '').toLowerCase() === 'international') return '';
  if (country !== '' && country !== 'IN' && country !== 'INDIA') return '';
  const gstin = (s.gst_number || s.gstin || '').trim();
  const code = gstinStateCode(gstin);
  if (code) return resolvePlaceOfSupplyCode(code);
  if (/^(96|97|99)/.test(gstin)) return '';
  const st = s.address?.state || s.state;
  if (st && gstStateCodeOf(st)) return resolvePlaceOfSupplyCode(st);
  return companyStateOf(company);
}

// Registration vocabularies of the GST portal, stored exactly as the portal words them.
export const CONSTITUTION_OPTIONS = [
  'Proprietorship',
  'Partnership',
  'Hindu Undivided Family',
  'Private Limited Company',
  'Public Limited Company',
  'Limited Liability Partnership',
  'Society/Club/Trust/AOP',
  'Government Department',
  'Public Sector Undertaking',
  'Unlimited Company',
  'Statutory Body',
  'Local Authority',
  'Foreign Company',
  'Foreign Limited Liability Partnership',
  'Others',
] as const;
export const TAXPAYER_TYPE_OPTIONS = [
  'Regular',
  'Composition',
  'Casual Taxable Person',
  'Input Service Distributor (ISD)',
  'Non Resident Taxable Person',
  'Tax Deductor at Source (TDS)',
  'Tax Collector at Source (TCS)',
  'SEZ Unit',
  'SEZ Developer',
  'United Nation Body',
  'Embassy/Consulate',
  'Others',
] as const;

// GSTIN.
export const GSTIN_PATTERN = /^\d{2}[A-Z]{3}[ABCFGHLJPT][A-Z]\d{4}[A-Z][1-9A-Z][ZDC][0-9A-Z]$/;
export const OIDAR_GSTIN_PATTERN = /^99\d{2}[A-Z]{3}\d{5}OS[0-9A-Z]$/;
const CHARS = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ';

export const GSTIN_FORMAT_ERROR = 'Enter a valid 15-character GSTIN.';
export const GSTIN_CHECK_DIGIT_ERROR =
  'This GSTIN is not valid: its last character, the check digit, does not match the rest. Check it for a mistyped or misread character.';
export const GSTIN_LOOKUP_TRANSIENT_ERROR = 'Unable to fetch details right now, try again.';
export const GSTIN_LOOKUP_INVALID_ERROR = 'Unable to verify this GSTIN. Please check and try again.';
export const GSTIN_LOOKUP_NON_RESIDENT_MESSAGE =
  'A non-resident (OIDAR) GSTIN is not on the GST portal lookup. Enter the supplier details by hand.';

export const normalizeGstin = (g: string | null | undefined) => (g ?? '').trim().toUpperCase();

/** The mod-36 check character of the first 14 characters; '' when one is not 0-9/A-Z. */
export function gstinCheckCharacter(gstin: string): string {
  const s = gstin.toUpperCase().slice(0, 14);
  let sum = 0;
  for (let i = 0; i < s.length; i++) {
    const v = CHARS.indexOf(s[i]);
    if (v < 0) return '';
    const p = v * (i % 2 === 0 ? 1 : 2);
    sum += Math.floor(p / 36) + (p % 36);
  }
  return CHARS[(36 - (sum % 36)) % 36];
}

export const isOidarGstin = (g: string | null | undefined) => OIDAR_GSTIN_PATTERN.test(normalizeGstin(g));
export const isValidGstinFormat = (g: string | null | undefined) => {
  const n = normalizeGstin(g);
  return GSTIN_PATTERN.test(n) || OIDAR_GSTIN_PATTERN.test(n);
};

/** Regular GSTINs with "Z" at the 14th place and every non-resident one are checked; TDS and
 *  TCS forms never are. */
export function hasGstinCheckDigitMismatch(g: string | null | undefined): boolean {
  const n = normalizeGstin(g);
  const checked = OIDAR_GSTIN_PATTERN.test(n) || (GSTIN_PATTERN.test(n) && n[13] === 'Z');
  return checked && gstinCheckCharacter(n) !== n[14];
}

export function getGstinError(g: string | null | undefined): string {
  const n = normalizeGstin(g);
  if (n === '') return '';
  if (!isValidGstinFormat(n)) return GSTIN_FORMAT_ERROR;
  if (hasGstinCheckDigitMismatch(n)) return GSTIN_CHECK_DIGIT_ERROR;
  return '';
}

/** Never refuses the GSTIN already on file, so edits that leave it alone still save. */
export function partyGstinCheckDigitError(g: string | null | undefined, onFile: string | null | undefined): string {
  if (normalizeGstin(g) !== '' && normalizeGstin(g) === normalizeGstin(onFile)) return '';
  return getGstinError(g);
}

export function withCurrentValue<T extends { value: string }>(options: T[], value: string | null | undefined, make: (v: string) => T): T[] {
  if (!value || options.some((o) => o.value === value)) return options;
  return [make(value), ...options];
}
