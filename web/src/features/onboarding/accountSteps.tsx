// The first steps of a sign-up: the kind of account, the e-mail, its code, and the profile
// (a company owner's, or a CA firm's together with the firm).
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { ipc, type OnboardingStep } from '../../shared/lib/commands';
import { IpcError } from '../../shared/lib/ipc';
import { containsHtmlTags, noHtmlTagsMessage } from '../../shared/lib/textChecks';
import { InlineAlert } from '../../shared/ui/feedback';
import { Field, INPUT, SubmitButton, invalidProps } from '../../shared/ui/forms/accountFields';
import { CODE_LENGTH, codeDigits, emailProblem } from '../../shared/session/signIn';
import {
  NEW_CODE_TEXT,
  RESEND_AFTER_MS,
  failureText,
  profileProblems,
  trimmedOrNull,
  type AccountType,
  type ProfileErrors,
} from './signupSteps';

export function AccountTypeStep({ onChoose }: { onChoose(t: AccountType): void }) {
  const options: { type: AccountType; title: string; text: string }[] = [
    { type: 'company', title: 'My company', text: 'Link your own company’s books in Tally to Quorvane.' },
    { type: 'ca_firm', title: 'A CA firm', text: 'Run your practice and keep your clients’ books.' },
  ];
  return (
    <div role="group" aria-label="Account type" className="flex flex-col gap-2">
      <p className="text-body-sm text-ink-muted">Who is this account for?</p>
      {options.map((o, i) => (
        <button
          key={o.type}
          type="button"
          autoFocus={i === 0}
          onClick={() => onChoose(o.type)}
          className="flex flex-col items-start rounded-panel border border-border px-4 py-3 text-left hover:border-qx-navy hover:bg-canvas-muted focus-visible:outline-2 focus-visible:outline-qx-navy"
        >
          <span className="text-body font-semibold text-qx-navy">{o.title}</span>
          <span className="text-body-sm text-ink-muted">{o.text}</span>
        </button>
      ))}
    </div>
  );
}

export function EmailStep({
  email,
  accountType,
  onStarted,
  error: outerError,
}: {
  email: string;
  accountType: AccountType | null;
  onStarted(r: OnboardingStep): void;
  error?: string | null;
}) {
  const [value, setValue] = useState(email);
  const [fieldError, setFieldError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(outerError ?? null);
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const problem = emailProblem(value);
    setFieldError(problem);
    if (problem || busy) return;
    setBusy(true);
    setError(null);
    try {
      onStarted(await ipc.onboardingStart(value.trim(), accountType));
    } catch (err) {
      setError(failureText(err, 'Could not start the sign-up. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Sign-up email">
      <InlineAlert message={error} />
      <Field id="signup-email" label="Work email" error={fieldError}>
        <input
          id="signup-email"
          type="email"
          autoComplete="email"
          autoFocus
          value={value}
          {...invalidProps('signup-email', fieldError)}
          onChange={(e) => setValue(e.target.value)}
          className={INPUT}
        />
      </Field>
      <SubmitButton busy={busy}>Continue</SubmitButton>
    </form>
  );
}

export function CodeStep({ email, onVerified, sending }: { email: string; onVerified(r: OnboardingStep): void; sending?: boolean }) {
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [canResend, setCanResend] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const input = useRef<HTMLInputElement | null>(null);
  const armResend = () => {
    setCanResend(false);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCanResend(true), RESEND_AFTER_MS);
  };
  useEffect(() => {
    armResend();
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);

  const verify = async (digits: string) => {
    setBusy(true);
    setError(null);
    try {
      onVerified(await ipc.onboardingVerify(email, digits));
    } catch (err) {
      setCode('');
      setError(failureText(err, 'Could not check the code. Please try again.'));
      setTimeout(() => input.current?.focus(), 0);
    } finally {
      setBusy(false);
    }
  };
  const typed = (text: string) => {
    const digits = codeDigits(text);
    setCode(digits);
    if (digits.length === CODE_LENGTH && !busy) void verify(digits);
  };
  const resend = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await ipc.onboardingResend(email);
      setNotice(r.message?.trim() || NEW_CODE_TEXT);
      armResend();
    } catch (err) {
      setError(failureText(err, 'Could not send a new code. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form
      noValidate
      className="flex flex-col gap-3"
      aria-label="Sign-up code"
      onSubmit={(e) => {
        e.preventDefault();
        if (code.length === CODE_LENGTH && !busy) void verify(code);
      }}
    >
      <p className="text-body-sm text-ink-muted" role="status">
        {sending ? `Sending a code to ${email}…` : (notice ?? `Enter the 6-digit code we sent to ${email}.`)}
      </p>
      <InlineAlert message={error} />
      <Field id="signup-code" label="Verification code">
        <input
          id="signup-code"
          ref={input}
          inputMode="numeric"
          autoComplete="one-time-code"
          autoFocus
          value={code}
          disabled={busy}
          onChange={(e) => typed(e.target.value)}
          className={`${INPUT} tracking-[0.4em]`}
          placeholder="6-digit code"
        />
      </Field>
      <SubmitButton busy={busy}>Verify</SubmitButton>
      <button
        type="button"
        disabled={!canResend || busy}
        onClick={() => void resend()}
        className="self-start text-body-sm font-semibold text-qx-navy underline disabled:no-underline disabled:opacity-50"
      >
        Resend code
      </button>
    </form>
  );
}

interface ProfileValues {
  fullName: string;
  phone: string;
  password: string;
  confirmation: string;
  terms: boolean;
}

const EMPTY_PROFILE: ProfileValues = { fullName: '', phone: '', password: '', confirmation: '', terms: false };

function ProfileFields({ v, set, errors }: { v: ProfileValues; set(p: Partial<ProfileValues>): void; errors: ProfileErrors }) {
  return (
    <>
      <Field id="profile-name" label="Full name" error={errors.fullName}>
        <input
          id="profile-name"
          autoComplete="name"
          autoFocus
          value={v.fullName}
          {...invalidProps('profile-name', errors.fullName)}
          onChange={(e) => set({ fullName: e.target.value })}
          className={INPUT}
        />
      </Field>
      <Field id="profile-phone" label="Mobile number (optional)">
        <input
          id="profile-phone"
          type="tel"
          autoComplete="tel"
          value={v.phone}
          placeholder="919800000000"
          onChange={(e) => set({ phone: e.target.value })}
          className={INPUT}
        />
      </Field>
      <Field
        id="profile-password"
        label="Password"
        error={errors.password}
        hint="At least 8 characters, with upper and lower case letters, a digit or a symbol."
      >
        <input
          id="profile-password"
          type="password"
          autoComplete="new-password"
          value={v.password}
          {...invalidProps('profile-password', errors.password)}
          onChange={(e) => set({ password: e.target.value })}
          className={INPUT}
        />
      </Field>
      <Field id="profile-confirm" label="Confirm password" error={errors.confirmation}>
        <input
          id="profile-confirm"
          type="password"
          autoComplete="new-password"
          value={v.confirmation}
          {...invalidProps('profile-confirm', errors.confirmation)}
          onChange={(e) => set({ confirmation: e.target.value })}
          className={INPUT}
        />
      </Field>
      <div className="flex flex-col gap-1">
        <label className="flex items-center gap-2 text-body-sm">
          <input
            id="profile-terms"
            type="checkbox"
            checked={v.terms}
            {...invalidProps('profile-terms', errors.terms)}
            onChange={(e) => set({ terms: e.target.checked })}
          />
          I accept the terms of service and the privacy policy.
        </label>
        {errors.terms && (
          <p id="profile-terms-error" className="text-[12px] text-red-700" role="alert">
            {errors.terms}
          </p>
        )}
      </div>
    </>
  );
}

function useProfile() {
  const [v, setV] = useState<ProfileValues>(EMPTY_PROFILE);
  const [errors, setErrors] = useState<ProfileErrors>({});
  const set = (p: Partial<ProfileValues>) => setV((old) => ({ ...old, ...p }));
  const check = () => {
    const e = profileProblems(v);
    setErrors(e);
    return Object.keys(e).length === 0;
  };
  const input = (email: string, accountType: AccountType) => ({
    email,
    account_type: accountType,
    full_name: v.fullName.trim(),
    phone_number: trimmedOrNull(v.phone),
    password: v.password,
    password_confirmation: v.confirmation,
    terms_accepted: true,
  });
  return { v, set, errors, check, input };
}

/** A company owner's profile. Moves on by the state the cloud answers. */
export function ProfileStep({ email, onDone }: { email: string; onDone(state: string): void }) {
  const profile = useProfile();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!profile.check() || busy) return;
    setBusy(true);
    setError(null);
    try {
      const r = await ipc.onboardingProfile(profile.input(email, 'company'));
      onDone(r.state);
    } catch (err) {
      setError(failureText(err, 'Could not save your profile. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Your profile">
      <InlineAlert message={error} />
      <ProfileFields v={profile.v} set={profile.set} errors={profile.errors} />
      <SubmitButton busy={busy}>Continue</SubmitButton>
    </form>
  );
}

/**
 * A CA firm's profile and the firm itself. The profile is sent once: after it has gone through
 * (or when the sign-up is already past it), a retry only creates the firm.
 */
export function FirmProfileStep({
  email,
  profileNeeded,
  onProfileSaved,
  onDone,
  onPhoneNeeded,
}: {
  email: string;
  profileNeeded: boolean;
  onProfileSaved(): void;
  onDone(state: string): void;
  onPhoneNeeded(retry: () => void): void;
}) {
  const profile = useProfile();
  // Fixed when the step opens, so the form keeps its fields while the firm is retried.
  const [withProfile] = useState(profileNeeded);
  const [profileSent, setProfileSent] = useState(!profileNeeded);
  const [firmName, setFirmName] = useState('');
  const [firmPhone, setFirmPhone] = useState('');
  const [icai, setIcai] = useState('');
  const [firmError, setFirmError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const createFirm = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await ipc.onboardingCreateFirm({
        name: firmName.trim(),
        phone_number: trimmedOrNull(withProfile ? profile.v.phone : firmPhone),
        icai_membership_number: trimmedOrNull(icai),
      });
      onDone(r.state);
    } catch (err) {
      if (err instanceof IpcError && err.code === 'QX-PHONE-UNVERIFIED') onPhoneNeeded(() => void createFirm());
      else if (err instanceof IpcError && err.code === 'QX-ONB-FIRM-NAME-TAKEN')
        setFirmError(err.detail?.trim() || 'This firm name is already taken.');
      else setError(failureText(err, 'Could not create your firm. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const profileOk = profileSent || profile.check();
    const nameProblem =
      firmName.trim() === '' ? 'Enter your firm’s name.' : containsHtmlTags(firmName) ? noHtmlTagsMessage('Firm name') : null;
    setFirmError(nameProblem);
    if (!profileOk || nameProblem || busy) return;
    if (!profileSent) {
      setBusy(true);
      setError(null);
      try {
        await ipc.onboardingProfile(profile.input(email, 'ca_firm'));
        setProfileSent(true);
        onProfileSaved();
      } catch (err) {
        setError(failureText(err, 'Could not save your profile. Please try again.'));
        setBusy(false);
        return;
      }
    }
    await createFirm();
  };
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Your firm">
      <InlineAlert message={error} />
      {withProfile && (
        <fieldset disabled={profileSent} className="contents">
          <ProfileFields v={profile.v} set={profile.set} errors={profile.errors} />
        </fieldset>
      )}
      <Field id="firm-name" label="Firm name" error={firmError}>
        <input
          id="firm-name"
          autoFocus={!withProfile}
          value={firmName}
          {...invalidProps('firm-name', firmError)}
          onChange={(e) => setFirmName(e.target.value)}
          className={INPUT}
        />
      </Field>
      {!withProfile && (
        <Field id="firm-phone" label="Mobile number (optional)">
          <input
            id="firm-phone"
            type="tel"
            autoComplete="tel"
            value={firmPhone}
            onChange={(e) => setFirmPhone(e.target.value)}
            className={INPUT}
          />
        </Field>
      )}
      <Field id="firm-icai" label="ICAI membership number (optional)">
        <input id="firm-icai" value={icai} onChange={(e) => setIcai(e.target.value)} className={INPUT} />
      </Field>
      <SubmitButton busy={busy}>Create firm</SubmitButton>
    </form>
  );
}
