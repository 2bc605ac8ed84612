import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { ipc, type LoginResult } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { Spinner } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { useAuth } from './authStore';
import {
  CODE_LENGTH, UNFINISHED_TEXT, VERIFY_DELAY_MS, codeDigits, emailProblem, loginMessage, passwordProblem, unfinishedSignUp,
} from './signIn';

type Mode = 'password' | 'code';

function Field({ id, label, error, children }: { id: string; label: string; error?: string | null; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-body-sm font-semibold text-ink">{label}</label>
      {children}
      {error && <p id={`${id}-error`} className="text-[12px] text-red-700" role="alert">{error}</p>}
    </div>
  );
}

const INPUT = 'h-10 rounded-control border border-border px-3 text-body outline-none focus:border-qx-navy aria-[invalid=true]:border-red-600';

function SubmitButton({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <button type="submit" disabled={busy} aria-busy={busy}
      className="flex h-10 items-center justify-center gap-2 rounded-control bg-qx-navy px-4 font-semibold text-white disabled:opacity-70">
      {busy && <Spinner size="sm" />}
      {children}
    </button>
  );
}

/** The signed-out screen: sign in with a password, or with a code e-mailed to the address. */
export function AuthScreen() {
  const [version, setVersion] = useState<string | null>(null);
  const [mode, setMode] = useState<Mode>('password');
  const [email, setEmail] = useState('');
  const [emailError, setEmailError] = useState<string | null>(null);
  const [formError, setFormError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    ipc.appInfo().then((i) => setVersion(i.version), () => {});
  }, []);

  const signedIn = (r: LoginResult) => {
    toast.success(loginMessage(r));
    useAuth.getState().signedIn({ user_email: r.user_email, user_name: r.user_name, workspace: r.workspace });
  };
  const failed = (e: unknown) => {
    const unfinished = unfinishedSignUp(e);
    if (unfinished) {
      setNotice(`${UNFINISHED_TEXT} (${unfinished.state.replace(/_/g, ' ')})`);
      setFormError(null);
      return;
    }
    setFormError(describeError(e).message || 'Could not sign in. Please try again.');
  };
  const checkEmail = () => {
    const problem = emailProblem(email);
    setEmailError(problem);
    return problem === null;
  };
  const switchMode = (m: Mode) => {
    setMode(m);
    setFormError(null);
    setNotice(null);
  };

  return (
    <main className="flex h-full items-center justify-center bg-sup-navy-bg p-4">
      <section className="flex w-full max-w-[400px] flex-col gap-4 rounded-panel bg-white p-6 shadow-qx-popover">
        <div>
          <h1 className="text-[24px] font-bold text-qx-navy">Sign in to Quorvane</h1>
          <p className="text-body text-ink-muted">Sign in to link your books.</p>
        </div>
        <div role="tablist" aria-label="How to sign in" className="flex gap-1 rounded-control bg-canvas-muted p-1">
          {(['password', 'code'] as const).map((m) => (
            <button key={m} type="button" role="tab" aria-selected={mode === m} onClick={() => switchMode(m)}
              className={`flex-1 rounded-control px-3 py-1.5 text-body-sm font-semibold ${mode === m ? 'bg-white text-qx-navy shadow' : 'text-ink-muted'}`}>
              {m === 'password' ? 'Password' : 'Email code'}
            </button>
          ))}
        </div>
        <InlineAlert message={notice} tone="info" />
        <InlineAlert message={formError} />
        {mode === 'password' ? (
          <PasswordForm email={email} setEmail={setEmail} emailError={emailError} checkEmail={checkEmail}
            busy={busy} setBusy={setBusy} onSignedIn={signedIn} onFailed={failed} clearError={() => setFormError(null)} />
        ) : (
          <CodeForm email={email} setEmail={setEmail} emailError={emailError} checkEmail={checkEmail}
            busy={busy} setBusy={setBusy} onSignedIn={signedIn} onFailed={failed} clearError={() => setFormError(null)} />
        )}
        {version && <p className="text-[12px] text-ink-dim" data-testid="app-version">Version {version}</p>}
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
}

function EmailField({ email, setEmail, emailError, disabled }: Pick<FormProps, 'email' | 'setEmail' | 'emailError'> & { disabled?: boolean }) {
  return (
    <Field id="signin-email" label="Email" error={emailError}>
      <input id="signin-email" type="email" autoComplete="username" autoFocus value={email} disabled={disabled}
        aria-invalid={!!emailError} aria-describedby={emailError ? 'signin-email-error' : undefined}
        onChange={(e) => setEmail(e.target.value)} className={INPUT} />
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
      p.onFailed(err);
    } finally {
      p.setBusy(false);
    }
  };
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Sign in with password">
      <EmailField email={p.email} setEmail={p.setEmail} emailError={p.emailError} />
      <Field id="signin-password" label="Password" error={passwordError}>
        <input id="signin-password" type="password" autoComplete="current-password" value={password}
          aria-invalid={!!passwordError} aria-describedby={passwordError ? 'signin-password-error' : undefined}
          onChange={(e) => setPassword(e.target.value)} className={INPUT} />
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
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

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
      p.onFailed(err);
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
        <EmailField email={p.email} setEmail={p.setEmail} emailError={p.emailError} />
        <SubmitButton busy={p.busy}>Email me a code</SubmitButton>
      </form>
    );
  }
  return (
    <form noValidate className="flex flex-col gap-3" aria-label="Enter the code"
      onSubmit={(e) => {
        e.preventDefault();
        if (timer.current) clearTimeout(timer.current);
        void verify(code);
      }}>
      <p className="text-body-sm text-ink-muted" role="status">{sentText}</p>
      <Field id="signin-code" label="Sign-in code">
        <input id="signin-code" ref={codeInput} inputMode="numeric" autoComplete="one-time-code" maxLength={CODE_LENGTH + 4}
          value={code} disabled={p.busy} onChange={(e) => typed(e.target.value)}
          className={`${INPUT} tracking-[0.4em]`} placeholder="6-digit code" />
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
