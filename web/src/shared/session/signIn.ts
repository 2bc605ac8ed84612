// The sign-in screen's rules, apart from the screen: field checks, the code's digits, the words
// shown after a sign-in and the session state the desktop reports.
import type { AuthStatus, LoginResult } from '../lib/commands';
import { IpcError } from '../lib/ipc';

export const CODE_LENGTH = 6;
/** The code is checked this long after its last digit is typed, so a typo can be mended. */
export const VERIFY_DELAY_MS = 1000;
export const MIN_PASSWORD = 8;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function emailProblem(email: string): string | null {
  const e = email.trim();
  if (e === '') return 'Enter your email address.';
  return EMAIL.test(e) ? null : 'Enter a valid email address.';
}

export function passwordProblem(password: string): string | null {
  if (password === '') return 'Enter your password.';
  return password.length < MIN_PASSWORD ? `Your password has at least ${MIN_PASSWORD} characters.` : null;
}

/** The digits of what was typed or pasted, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, CODE_LENGTH);
}

/** The welcome line of a sign-in: the server's words, else a greeting by name or e-mail. */
export function loginMessage(r: LoginResult): string {
  if (r.message && r.message.trim() !== '') return r.message;
  const who = r.user_name?.trim() || r.user_email || '';
  return who ? `Welcome, ${who}.` : 'Signed in.';
}

export const WRONG_PASSWORD = 'The email or password you entered is incorrect.';

/** A refused password sign-in is about what was typed; elsewhere the same code means a refused session. */
export function passwordFailure(e: unknown): unknown {
  return e instanceof IpcError && e.code === 'QX-AUTH-401' && !e.detail ? new Error(WRONG_PASSWORD) : e;
}

export const WRONG_CODE = 'That code is not right or has expired. Type the code from the newest email, or press Resend code.';

/** A refused code is about the code, not about a password the person never typed. */
export function codeFailure(e: unknown): unknown {
  return e instanceof IpcError && e.code === 'QX-AUTH-401' ? new Error(WRONG_CODE) : e;
}

export type SessionState = 'signed_out' | 'signing_up' | 'signed_in';

/** Signed in; else signing up while a sign-up state other than "active" is stored. */
export function sessionState(s: Pick<AuthStatus, 'signed_in' | 'onboarding_state'> | null): SessionState {
  if (s?.signed_in) return 'signed_in';
  const step = s?.onboarding_state?.trim();
  return step && step !== 'active' ? 'signing_up' : 'signed_out';
}

export interface UnfinishedSignUp {
  state: string;
  email: string;
  account_type: string | null;
  has_token: boolean;
}

/** The sign-up a refused sign-in names (QX-AUTH-ONBOARDING-INCOMPLETE), or null. */
export function unfinishedSignUp(e: unknown): UnfinishedSignUp | null {
  if (!(e instanceof IpcError) || e.code !== 'QX-AUTH-ONBOARDING-INCOMPLETE' || !e.detail) return null;
  try {
    const d = JSON.parse(e.detail) as Partial<UnfinishedSignUp>;
    if (typeof d.state !== 'string' || typeof d.email !== 'string') return null;
    return { state: d.state, email: d.email, account_type: d.account_type ?? null, has_token: d.has_token === true };
  } catch {
    return null;
  }
}

export const UNFINISHED_TEXT = "You haven't finished setting up your account yet. Let's pick up where you left off.";
