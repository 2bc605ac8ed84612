// The draft forms' format checks: the shape of a GSTIN, PAN, e-mail, PIN, phone number, bank
// account or transporter id. Each answers "" when the value is fine or blank; the server judges
// everything else.
import { GSTIN_PATTERN, OIDAR_GSTIN_PATTERN, gstinCheckCharacter } from '../lib/gst';

export const PARTY_NAME_MAX = 100;
export const CHECK_DIGIT_TEXT =
  'This GSTIN is not valid: its last character, the check digit, does not match the rest. Check it for a mistyped or misread character.';

const VENDOR_INDIAN = /^\d{2}[A-Z]{5}\d{4}[A-Z][A-Z0-9]Z[A-Z0-9]$/;
const TAN_GSTIN = /^\d{2}[A-Z]{4}\d{5}[A-Z][1-9A-Z]D[0-9A-Z]$/;

/** The check character is verified for a regular GSTIN with Z in the 14th place and for the
 *  non-resident form. */
export function checkCharacterFails(g: string): boolean {
  const checked = OIDAR_GSTIN_PATTERN.test(g) || (GSTIN_PATTERN.test(g) && g[13] === 'Z');
  return checked && gstinCheckCharacter(g) !== g[14];
}

export const normalGstin = (v: unknown) =>
  String(v ?? '')
    .trim()
    .toUpperCase();

export function vendorGstinError(value: unknown, international: boolean): string {
  const g = normalGstin(value);
  if (!g) return '';
  if (international) {
    if (!OIDAR_GSTIN_PATTERN.test(g))
      return 'A non-resident (OIDAR) GSTIN starts with 99 and ends in OS plus a check character. Eg: 9924USA29003OSI';
  } else if (!VENDOR_INDIAN.test(g)) return 'The GSTIN must be 15 digits and in the format. Eg: 27AAPFU0939F1ZV';
  return checkCharacterFails(g) ? CHECK_DIGIT_TEXT : '';
}

export function clientGstinError(value: unknown, treatment: string): string {
  const g = normalGstin(value);
  if (!g) return '';
  const ok = GSTIN_PATTERN.test(g) || (treatment === 'tax_deductor' && TAN_GSTIN.test(g));
  if (!ok) return 'Enter a valid 15-character GSTIN';
  return checkCharacterFails(g) ? CHECK_DIGIT_TEXT : '';
}

export function panError(value: unknown): string {
  const p = String(value ?? '')
    .trim()
    .toUpperCase();
  if (!p) return '';
  return /^[A-Z]{5}\d{4}[A-Z]$/.test(p) ? '' : 'Invalid PAN format. e.g. ABCDE1234F';
}

export function emailError(value: unknown): string {
  const e = String(value ?? '').trim();
  if (!e) return '';
  return /^[^\s,@]+@[^\s,@]+$/.test(e) && e.split('@')[1].includes('.') ? '' : 'Enter a valid email address';
}

export const phoneDigits = (value: unknown) => String(value ?? '').replace(/\D/g, '');

export function phoneError(value: unknown): string {
  const d = phoneDigits(value);
  if (d.length <= 3) return '';
  return d.length >= 7 && d.length <= 15 ? '' : 'Enter a valid phone number';
}

export const isIndia = (country: unknown) =>
  country == null || String(country).trim() === '' || String(country).trim().toLowerCase() === 'india';

export function pinError(value: unknown, country: unknown): string {
  const p = String(value ?? '').trim();
  if (!p || !isIndia(country)) return '';
  return /^\d{6}$/.test(p) ? '' : 'Enter a 6-digit PIN code';
}

export function transporterIdError(value: unknown): string {
  const t = String(value ?? '')
    .trim()
    .toUpperCase();
  if (!t) return '';
  return /^\d{2}[A-Z0-9]{13}$/.test(t) ? '' : 'A transporter ID is a GSTIN or a 15-character TRANSIN';
}

export function nameError(value: unknown, party: 'vendor' | 'client'): string {
  const n = String(value ?? '').trim();
  const Party = party === 'vendor' ? 'Vendor' : 'Client';
  if (!n) return `Enter ${party} name`;
  return n.length > PARTY_NAME_MAX ? `${Party} name must be ${PARTY_NAME_MAX} characters or less` : '';
}

export function amountError(value: unknown): string {
  const t = String(value ?? '')
    .replace(/,/g, '')
    .trim();
  if (!t) return '';
  const n = Number(t);
  return Number.isFinite(n) && n >= 0 ? '' : 'Enter an amount';
}

export const MASKED_ACCOUNT = 'Enter the full account number, not a masked one';

export function bankAccountErrors(doc: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {};
  if (!String(doc.bank_name ?? '').trim()) out.bank_name = 'Enter the bank name';
  const number = String(doc.account_number ?? '').trim();
  if (!number) out.account_number = 'Enter the account number';
  else if (/[X*•●·∙#]/i.test(number)) out.account_number = MASKED_ACCOUNT;
  else if (!/^[A-Za-z0-9 -]{4,34}$/.test(number)) out.account_number = 'Enter a valid account number';
  const ifsc = String(doc.ifsc ?? '')
    .trim()
    .toUpperCase();
  if (ifsc && !/^[A-Z]{4}0[A-Z0-9]{6}$/.test(ifsc)) out.ifsc = 'An IFSC is 4 letters, a zero, then 6 letters or digits';
  return out;
}

/** The first problem in field order, or null. */
export function firstProblem(order: string[], problems: Record<string, string>): string | null {
  for (const k of order) if (problems[k]) return problems[k];
  return null;
}
