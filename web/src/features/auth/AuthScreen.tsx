import { Suspense, useEffect, useRef, useState, type ComponentType, type FormEvent } from 'react';
import { ipc, type LoginResult } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { InlineAlert, ShellSkeleton } from '../../shared/ui/feedback';
import { accountTypeOf, useAuth, type Resume } from '../../shared/session/authStore';
import { Field, INPUT, SubmitButton } from '../../shared/ui/forms/accountFields';
import { useRovingTablist } from '../../shared/ui/forms/tabs';
import {
  CODE_LENGTH,
  UNFINISHED_TEXT,
  VERIFY_DELAY_MS,
  codeDigits,
  codeFailure,
  passwordFailure,
  emailProblem,
  loginMessage,
  passwordProblem,
  unfinishedSignUp,
} from '../../shared/session/signIn';

type Mode = 'password' | 'code';

/** The sign-up flow the screen hands over to: given by the app shell, which may load it lazily. */
export type SignUpScreen = ComponentType<{
  /** A sign-up to pick up again; null starts a new one. */
  resume: Resume | null;
  /** Back to the sign-in screen, with words to show there when given. */
  onClose(message?: string): void;
  onSignedIn(r: LoginResult, email: string): void;
}>;

/** The signed-out screen: sign in with a password or an e-mailed code, or sign up. */
export function AuthScreen({ SignUp }: { SignUp: SignUpScreen }) {
  const signup = useAuth((s) => s.signup);
  const [fresh, setFresh] = useState(false);
  const [closedWith, setClosedWith] = useState<string | null>(null);
  const close = (message?: string) => {
    useAuth.getState().setSignup(null);
    setFresh(false);
    setClosedWith(message ?? null);
  };
  if (signup || fresh) {
    return (
      <Suspense fallback={<ShellSkeleton label="Loading sign-up" />}>
        <SignUp
          key={signup ? `${signup.email}:${signup.state}` : 'new'}
          resume={signup}
          onClose={close}
          onSignedIn={(r, email) => signedIn(r, email)}
        />
      </Suspense>
    );
  }
  return <SignInScreen initialError={closedWith} onSignUp={() => setFresh(true)} />;
}

function signedIn(r: LoginResult, typedEmail: string) {
  toast.success(loginMessage(r));
  useAuth.getState().signedIn({ ...r, user_email: r.user_email ?? typedEmail });
}

function SignInScreen({ initialError, onSignUp }: { initialError: string | null; onSignUp(): void }) {
  const [version, setVersion] = useState<string | null>(null);
  const [mode, setMode] = useState<Mode>('password');
  const [email, setEmail] = useState('');
  const [emailError, setEmailError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(initialError);
  const [offer, setOffer] = useState<Resume | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    ipc.appInfo().then(
      (i) => setVersion(i.version),
      () => {},
    );
  }, []);

  const resumeSignUp = (r: Resume) => useAuth.getState().setSignup(r);
  const failed = async (e: unknown) => {
    const unfinished = unfinishedSignUp(e);
    if (unfinished) {
      resumeSignUp({
        state: unfinished.state,
        email: unfinished.email,
        accountType: accountTypeOf(unfinished.account_type),
        hasSession: unfinished.has_token,
      });
      return;
    }
    setFormError(describeError(e).message || 'Could not sign in. Please try again.');
    // A sign-up that never finished shows up as a failed sign-in: find it and offer to go on.
    const address = email.trim().toLowerCase();
    if (address === '') return;
    try {
      const s = await ipc.onboardingState(address);
      if (s.state === 'active') return;
      const r: Resume = { state: s.state, email: s.email || address, accountType: accountTypeOf(s.account_type), hasSession: false };
      if (s.state === 'otp_pending') setOffer(r);
      else resumeSignUp({ ...r, notice: UNFINISHED_TEXT });
    } catch {
      // The sign-in error stands.
    }
  };
  const checkEmail = () => {
    const problem = emailProblem(email);
    setEmailError(problem);
    return problem === null;
  };
  const clearError = () => {
    setFormError(null);
    setOffer(null);
  };
  // The e-mail box takes the focus when the screen opens; after a switch of tab it stays on the tab.
  const [switched, setSwitched] = useState(false);
  const switchMode = (m: Mode) => {
    setMode(m);
    setSwitched(true);
    clearError();
  };

  const modes = useRovingTablist(['password', 'code'], mode, (m) => switchMode(m as Mode));

  return (
    <main className="flex h-full items-center justify-center bg-sup-navy-bg p-4">
      <section className="flex w-full max-w-[400px] flex-col gap-4 rounded-panel bg-white p-6 shadow-qx-popover">
        <div>
          <h1 className="text-[24px] font-bold text-qx-navy">Sign in to Quorvane</h1>
          <p className="text-body text-ink-muted">Sign in to link your books.</p>
        </div>
        <div ref={modes.strip} role="tablist" aria-label="How to sign in" className="flex gap-1 rounded-control bg-canvas-muted p-1">
          {(['password', 'code'] as const).map((m) => (
            <button
              key={m}
              type="button"
              {...modes.tabProps(m)}
              className={`flex-1 rounded-control px-3 py-1.5 text-body-sm font-semibold ${mode === m ? 'bg-white text-qx-navy shadow' : 'text-ink-muted'}`}
            >
              {m === 'password' ? 'Password' : 'Email code'}
            </button>
          ))}
        </div>
        <InlineAlert
          message={formError}
          action={offer ? { label: 'Continue signing up with this email', onClick: () => resumeSignUp(offer) } : undefined}
        />
        {mode === 'password' ? (
          <PasswordForm
            email={email}
            setEmail={setEmail}
            emailError={emailError}
            checkEmail={checkEmail}
            busy={busy}
            setBusy={setBusy}
            onSignedIn={(r) => signedIn(r, email.trim())}
            onFailed={failed}
            clearError={clearError}
            focusEmail={!switched}
          />
        ) : (
          <CodeForm
            email={email}
            setEmail={setEmail}
            emailError={emailError}
            checkEmail={checkEmail}
            busy={busy}
            setBusy={setBusy}
            onSignedIn={(r) => signedIn(r, email.trim())}
            onFailed={failed}
            clearError={clearError}
            focusEmail={!switched}
          />
        )}
        <p className="text-body-sm text-ink-muted">
          New to Quorvane?{' '}
          <button type="button" className="font-semibold text-qx-navy underline" onClick={onSignUp}>
            Create an account
          </button>
        </p>
        {version && (
          <p className="text-[12px] text-ink-dim" data-testid="app-version">
            Version {version}
          </p>
        )}
      </section>
    </main>
  );
}

interface FormProps {
  email: string;
  setEmail(v: string): void;
  emailError: string | null;
  checkEmail(): boolean;
  busy: boolean;
  setBusy(b: boolean): void;
  onSignedIn(r: LoginResult): void;
  onFailed(e: unknown): void;
  clearError(): void;
  focusEmail: boolean;
}

function EmailField({
  email,
  setEmail,
  emailError,
  focusEmail,
  disabled,
}: Pick<FormProps, 'email' | 'setEmail' | 'emailError' | 'focusEmail'> & { disabled?: boolean }) {
  return (
    <Field id="signin-email" label="Email" error={emailError}>
      <input
        id="signin-email"
        type="email"
        autoComplete="username"
        autoFocus={focusEmail}
        value={email}
        disabled={disabled}
        aria-invalid={!!emailError}
        aria-describedby={emailError ? 'signin-email-error' : undefined}
        onChange={(e) => setEmail(e.target.value)}
        className={INPUT}
      />
    </Field>
  );
}

function PasswordForm(p: FormProps) {
  const [password, setPassword] = useState('');
  const [passwordError, setPasswordError] = useState<string | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const emailOk = p.checkEmail();
    const problem = passwordProblem(password);
    setPasswordError(problem);
    if (!emailOk || problem || p.busy) return;
    p.clearError();
    p.setBusy(true);
    try {
      p.onSignedIn(await ipc.authSignInPassword(p.email.trim(), password));
    } catch (err) {
      p.onFailed(passwordFailure(err));
    } finally {
      p.setBusy(false);
    }
  };
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Sign in with password">
      <EmailField email={p.email} setEmail={p.setEmail} emailError={p.emailError} focusEmail={p.focusEmail} />
      <Field id="signin-password" label="Password" error={passwordError}>
        <input
          id="signin-password"
          type="password"
          autoComplete="current-password"
          value={password}
          aria-invalid={!!passwordError}
          aria-describedby={passwordError ? 'signin-password-error' : undefined}
          onChange={(e) => setPassword(e.target.value)}
          className={INPUT}
        />
      </Field>
      <SubmitButton busy={p.busy}>Sign in</SubmitButton>
    </form>
  );
}

function CodeForm(p: FormProps) {
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const [sentText, setSentText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const codeInput = useRef<HTMLInputElement | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const send = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!p.checkEmail() || p.busy) return;
    p.clearError();
    p.setBusy(true);
    try {
      const to = p.email.trim();
      const r = await ipc.authSendOtp(to);
      setSentTo(to);
      setCode('');
      setSentText(r.message ?? `We sent a code to ${to}.`);
      setTimeout(() => codeInput.current?.focus(), 0);
    } catch (err) {
      p.onFailed(err);
    } finally {
      p.setBusy(false);
    }
  };
  const verify = async (digits: string) => {
    if (!sentTo || digits.length !== CODE_LENGTH) return;
    p.clearError();
    p.setBusy(true);
    try {
      p.onSignedIn(await ipc.authVerifyOtp(sentTo, digits));
    } catch (err) {
      setCode('');
      p.onFailed(codeFailure(err));
    } finally {
      p.setBusy(false);
    }
  };
  const typed = (text: string) => {
    const digits = codeDigits(text);
    setCode(digits);
    if (timer.current) clearTimeout(timer.current);
    if (digits.length === CODE_LENGTH) timer.current = setTimeout(() => void verify(digits), VERIFY_DELAY_MS);
  };

  if (!sentTo) {
    return (
      <form noValidate onSubmit={send} className="flex flex-col gap-3" aria-label="Sign in with an email code">
        <EmailField email={p.email} setEmail={p.setEmail} emailError={p.emailError} focusEmail={p.focusEmail} />
        <SubmitButton busy={p.busy}>Email me a code</SubmitButton>
      </form>
    );
  }
  return (
    <form
      noValidate
      className="flex flex-col gap-3"
      aria-label="Enter the code"
      onSubmit={(e) => {
        e.preventDefault();
        if (timer.current) clearTimeout(timer.current);
        void verify(code);
      }}
    >
      <p className="text-body-sm text-ink-muted" role="status">
        {sentText}
      </p>
      <Field id="signin-code" label="Sign-in code">
        <input
          id="signin-code"
          ref={codeInput}
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={CODE_LENGTH + 4}
          value={code}
          disabled={p.busy}
          onChange={(e) => typed(e.target.value)}
          className={`${INPUT} tracking-[0.4em]`}
          placeholder="6-digit code"
        />
      </Field>
      <SubmitButton busy={p.busy}>Verify</SubmitButton>
      <div className="flex justify-between text-body-sm">
        <button type="button" className="font-semibold text-qx-navy underline" disabled={p.busy} onClick={() => void send()}>
          Resend code
        </button>
        <button type="button" className="text-ink-muted underline" onClick={() => setSentTo(null)}>
          Use another email
        </button>
      </div>
    </form>
  );
}
