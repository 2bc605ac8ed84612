// The sign-up wizard's rules, apart from its screens: which step a sign-up state opens, where a
// resumed sign-up starts, the profile form's checks and the words the steps fall back on.
import type { GstinAutofill } from '../../shared/lib/commands';
import { IpcError } from '../../shared/lib/ipc';
import { containsHtmlTags, noHtmlTagsMessage } from '../../shared/lib/textChecks';
import { gstinStateCode, normalizeGstin } from '../../shared/lib/gst';
import { panOfGstin, type CompanyProfile } from '../../shared/lib/newCompanyForm';
import type { AccountType, Resume } from '../../shared/session/authStore';

export type { AccountType, Resume };

export type Step = 'account_type' | 'email' | 'code' | 'profile' | 'firm_profile' | 'company' | 'company_match' | 'welcome';

/** The step a sign-up state opens for an account type (none yet counts as a company). */
export function stepForState(state: string, type: AccountType | null, emailKnown: boolean): Step {
  const firm = type === 'ca_firm';
  switch (state) {
    case 'otp_pending':
      return 'code';
    case 'profile_pending':
      return firm ? 'firm_profile' : 'profile';
    case 'company_pending':
      return firm ? 'firm_profile' : 'company';
    case 'company_match':
      return firm ? 'firm_profile' : 'company_match';
    case 'active':
      return 'welcome';
    default:
      return firm && emailKnown ? 'firm_profile' : 'email';
  }
}

/** After the code: like the table, but a profile with no known type asks for the type first. */
export function stepAfterCode(state: string, type: AccountType | null): Step {
  if (state === 'profile_pending' && type === null) return 'account_type';
  return stepForState(state, type, true);
}

/**
 * Where a resumed sign-up opens. Without a session, or still waiting for its code, a new code
 * is sent at once (`resend`), since the old one is gone or was never seen on this computer.
 */
export function resumeStep(r: Resume): { step: Step; resend: boolean } {
  if (!r.hasSession || r.state === 'otp_pending') return { step: 'code', resend: true };
  if (r.state === 'active') return { step: 'welcome', resend: false };
  if (r.accountType) return { step: stepForState(r.state, r.accountType, r.email !== ''), resend: false };
  if (r.state === 'profile_pending' || r.state === 'company_pending') return { step: 'account_type', resend: false };
  return { step: stepForState(r.state, null, r.email !== ''), resend: false };
}

export const MIN_PASSWORD = 8;

/** How many of the five password checks pass (length, upper, lower, digit, other). */
export function passwordChecks(p: string): number {
  return [p.length >= MIN_PASSWORD, /\p{Lu}/u.test(p), /\p{Ll}/u.test(p), /\p{Nd}/u.test(p), /[^\p{Lu}\p{Ll}\p{Nd}]/u.test(p)].filter(
    Boolean,
  ).length;
}

export interface ProfileFields {
  fullName: string;
  password: string;
  confirmation: string;
  terms: boolean;
}

export type ProfileErrors = Partial<Record<keyof ProfileFields, string>>;

/** The profile form's problems by field; empty when it may be sent. */
export function profileProblems(f: ProfileFields): ProfileErrors {
  const e: ProfileErrors = {};
  const name = f.fullName.trim();
  if (name === '') e.fullName = 'Enter your full name.';
  else if (containsHtmlTags(name)) e.fullName = noHtmlTagsMessage('Full name');
  if (f.password.length < MIN_PASSWORD) e.password = `Use at least ${MIN_PASSWORD} characters.`;
  else if (passwordChecks(f.password) < 4) e.password = 'Mix upper and lower case letters, digits and symbols.';
  if (f.confirmation !== f.password) e.confirmation = 'The passwords do not match.';
  if (!f.terms) e.terms = 'Accept the terms to continue.';
  return e;
}

/** The name the welcome step greets: the full name, else the e-mail's local part, else "there". */
export function welcomeName(fullName: string | null | undefined, email: string | null | undefined): string {
  const name = fullName?.trim();
  if (name) return name;
  const local = (email ?? '').split('@')[0].trim();
  return local || 'there';
}

/** Text trimmed, or null when nothing is left. */
export function trimmedOrNull(v: string): string | null {
  const t = v.trim();
  return t === '' ? null : t;
}

export const ACCOUNT_EXISTS_TEXT = 'An account with this email already exists. Please sign in instead.';
export const NEW_CODE_TEXT = 'A new code is on its way.';
export const NOT_ACTIVE_TEXT = 'Your account is not active yet.';
export const RESEND_AFTER_MS = 30_000;

function detailObject(e: unknown, code: string): Record<string, unknown> | null {
  if (!(e instanceof IpcError) || e.code !== code || !e.detail) return null;
  try {
    const d: unknown = JSON.parse(e.detail);
    return typeof d === 'object' && d !== null && !Array.isArray(d) ? (d as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** The company the cloud already knows (QX-ONB-COMPANY-EXISTS), or null. */
export function companyMatchOf(e: unknown): { name: string; matchToken: string; message: string | null } | null {
  const d = detailObject(e, 'QX-ONB-COMPANY-EXISTS');
  if (!d || typeof d.match_token !== 'string') return null;
  return {
    name: typeof d.name === 'string' ? d.name : '',
    matchToken: d.match_token,
    message: typeof d.message === 'string' ? d.message : null,
  };
}

/** A failed GSTIN lookup's words and status; an unreadable detail counts as "upstream_error". */
export function lookupFailureOf(e: unknown): { status: string; message: string } | null {
  if (!(e instanceof IpcError) || e.code !== 'QX-ONB-LOOKUP-FAILED') return null;
  const d = detailObject(e, 'QX-ONB-LOOKUP-FAILED');
  const status = typeof d?.status === 'string' ? d.status : 'upstream_error';
  const message =
    typeof d?.message === 'string' && d.message.trim() !== ''
      ? d.message
      : status === 'not_found'
        ? 'No registration was found for this GSTIN.'
        : 'The GSTIN could not be looked up right now. Fill the details by hand or try again.';
  return { status, message };
}

/** The step's words for a failure: the error's detail, else its own words, else the step's. */
export function failureText(e: unknown, fallback: string): string {
  if (e instanceof IpcError) return e.detail?.trim() || e.message || fallback;
  return fallback;
}

const textOrNull = (v: string | null | undefined) => (v && v.trim() !== '' ? v.trim() : null);

/** The lookup's record filled from the company open in Tally instead, marked with status "tally". */
export function autofillFromTally(p: CompanyProfile): GstinAutofill {
  const gstin = normalizeGstin(p.gstin);
  const main = (p.gst_registrations ?? []).find((r) => normalizeGstin(r.gstin) === gstin);
  const lines = (p.address_lines ?? []).filter((l) => l.trim() !== '');
  return {
    gstin,
    legal_name: textOrNull(p.legal_name),
    trade_name: textOrNull(p.name),
    pan: textOrNull(p.pan?.toUpperCase()) ?? textOrNull(panOfGstin(gstin)),
    constitution: null,
    taxpayer_type: textOrNull(main?.registration_type),
    registered_address: lines.length > 0 ? lines.join(', ') : textOrNull(p.address),
    state_code: textOrNull(gstinStateCode(gstin)),
    state_name: textOrNull(p.state) ?? textOrNull(main?.state),
    registration_date: textOrNull(main?.from_date),
    status: 'tally',
  };
}
