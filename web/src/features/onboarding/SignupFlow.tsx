// The sign-up wizard: account type, e-mail, code, profile, then the company or the CA firm,
// and a welcome that opens the app. It can start fresh or pick up a sign-up where it stopped.
import { useEffect, useRef, useState } from 'react';
import { ipc, type LoginResult, type OnboardingStep } from '../../shared/lib/commands';
import { IpcError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { AccountTypeStep, CodeStep, EmailStep, FirmProfileStep, ProfileStep } from './accountSteps';
import { CompanyMatchStep, CompanyStep, type CompanyMatch } from './companySteps';
import { MobileVerifyDialog } from './MobileVerifyDialog';
import { accountTypeOf } from '../../shared/session/authStore';
import {
  ACCOUNT_EXISTS_TEXT,
  NOT_ACTIVE_TEXT,
  failureText,
  resumeStep,
  stepAfterCode,
  stepForState,
  welcomeName,
  type AccountType,
  type Resume,
  type Step,
} from './signupSteps';

const TITLES: Record<Step, string> = {
  account_type: 'Create your Quorvane account',
  email: 'Your email',
  code: 'Check your email',
  profile: 'About you',
  firm_profile: 'Your CA firm',
  company: 'Your company',
  company_match: 'This company is already on Quorvane',
  welcome: 'You are all set',
};

const ORDER: Record<AccountType, Step[]> = {
  company: ['account_type', 'email', 'code', 'profile', 'company', 'welcome'],
  ca_firm: ['account_type', 'email', 'code', 'firm_profile', 'welcome'],
};

function stepNumber(step: Step, type: AccountType | null): { at: number; of: number } {
  const order = ORDER[type ?? 'company'];
  const at = order.indexOf(step === 'company_match' ? 'company' : step);
  return { at: at < 0 ? 1 : at + 1, of: order.length };
}

export interface SignupFlowProps {
  /** A sign-up to pick up again; null starts a new one. */
  resume: Resume | null;
  /** Back to the sign-in screen, with words to show there when given. */
  onClose(message?: string): void;
  onSignedIn(r: LoginResult, email: string): void;
}

export function SignupFlow({ resume, onClose, onSignedIn }: SignupFlowProps) {
  const first = resume ? resumeStep(resume) : { step: 'account_type' as Step, resend: false };
  const [step, setStep] = useState<Step>(first.step);
  const [email, setEmail] = useState(resume?.email ?? '');
  const [accountType, setAccountType] = useState<AccountType | null>(resume?.accountType ?? null);
  const [signupState, setSignupState] = useState<string | null>(resume?.state ?? null);
  const [profileSaved, setProfileSaved] = useState(false);
  const [notice, setNotice] = useState<string | null>(resume?.notice ?? null);
  const [emailError, setEmailError] = useState<string | null>(null);
  const [sending, setSending] = useState(first.resend);
  const [match, setMatch] = useState<CompanyMatch | null>(null);
  const [phoneRetry, setPhoneRetry] = useState<(() => void) | null>(null);
  const started = useRef(false);

  // A resume without a session (or still at its code) sends a fresh code at once.
  useEffect(() => {
    if (!first.resend || started.current || !resume) return;
    started.current = true;
    ipc.onboardingStart(resume.email, resume.accountType).then(
      (r) => {
        setEmail(r.email || resume.email);
        setAccountType((t) => t ?? accountTypeOf(r.account_type));
        setSending(false);
      },
      (err: unknown) => {
        if (err instanceof IpcError && err.code === 'QX-ONB-ACCOUNT-EXISTS') {
          onClose(ACCOUNT_EXISTS_TEXT);
          return;
        }
        setSending(false);
        setEmailError(failureText(err, 'Could not send a new code. Please try again.'));
        setStep('email');
      },
    );
  }, [first.resend, resume, onClose]);

  const moveTo = (next: Step) => {
    setNotice(null);
    setStep(next);
  };
  const typeOf = (r: OnboardingStep) => accountType ?? accountTypeOf(r.account_type);

  const chooseType = (t: AccountType) => {
    setAccountType(t);
    // Picked up with a session past the code: the state says where to go; else the e-mail.
    moveTo(signupState && signupState !== 'otp_pending' && email ? stepForState(signupState, t, true) : 'email');
  };
  const started_ = (r: OnboardingStep) => {
    setEmail(r.email);
    setSignupState(r.state);
    const t = typeOf(r);
    setAccountType(t);
    moveTo(stepForState(r.state, t, true));
  };
  const verified = (r: OnboardingStep) => {
    setSignupState(r.state);
    const t = typeOf(r);
    setAccountType(t);
    moveTo(stepAfterCode(r.state, t));
  };
  const advanced = (state: string) => {
    setSignupState(state);
    moveTo(stepForState(state, accountType, true));
  };
  const phoneNeeded = (retry: () => void) => setPhoneRetry(() => retry);

  const { at, of } = stepNumber(step, accountType);
  return (
    <main className="flex h-full items-center justify-center bg-sup-navy-bg p-4">
      <section
        aria-labelledby="signup-title"
        className="flex max-h-full w-full max-w-[440px] flex-col gap-4 overflow-auto rounded-panel bg-white p-6 shadow-qx-popover"
      >
        <div>
          <p className="text-caption font-bold uppercase tracking-wide text-ink-muted">
            Sign up · Step {at} of {of}
          </p>
          <h1 id="signup-title" className="text-[22px] font-bold text-qx-navy">
            {TITLES[step]}
          </h1>
        </div>
        <InlineAlert message={notice} tone="info" />
        {step === 'account_type' && <AccountTypeStep onChoose={chooseType} />}
        {step === 'email' && <EmailStep email={email} accountType={accountType} onStarted={started_} error={emailError} />}
        {step === 'code' && <CodeStep email={email} onVerified={verified} sending={sending} />}
        {step === 'profile' && <ProfileStep email={email} onDone={advanced} />}
        {step === 'firm_profile' && (
          <FirmProfileStep
            email={email}
            profileNeeded={!profileSaved && (signupState === null || signupState === 'profile_pending')}
            onProfileSaved={() => setProfileSaved(true)}
            onDone={advanced}
            onPhoneNeeded={phoneNeeded}
          />
        )}
        {step === 'company' && (
          <CompanyStep
            onCreated={advanced}
            onPhoneNeeded={phoneNeeded}
            onMatch={(m) => {
              setMatch(m);
              moveTo('company_match');
            }}
          />
        )}
        {step === 'company_match' &&
          (match ? (
            <CompanyMatchStep match={match} onCreated={advanced} onPhoneNeeded={phoneNeeded} onBack={() => onClose()} />
          ) : (
            // Picked up at the match with nothing of it kept here: the company is asked for again.
            <CompanyStep onCreated={advanced} onPhoneNeeded={phoneNeeded} onMatch={setMatch} />
          ))}
        {step === 'welcome' && <WelcomeStep email={email} accountType={accountType} onSignedIn={onSignedIn} />}
        {step !== 'welcome' && (
          <button type="button" className="self-start text-body-sm text-ink-muted underline" onClick={() => onClose()}>
            Already have an account? Sign in
          </button>
        )}
      </section>
      <MobileVerifyDialog
        open={phoneRetry !== null}
        onClose={() => setPhoneRetry(null)}
        onVerified={() => {
          const retry = phoneRetry;
          setPhoneRetry(null);
          retry?.();
        }}
      />
    </main>
  );
}

function WelcomeStep({
  email,
  accountType,
  onSignedIn,
}: {
  email: string;
  accountType: AccountType | null;
  onSignedIn(r: LoginResult, email: string): void;
}) {
  const [name, setName] = useState<string | null>(null);
  const [type, setType] = useState(accountType);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let alive = true;
    ipc.onboardingState(email).then(
      (s) => {
        if (!alive) return;
        setName(welcomeName(s.full_name, s.email || email));
        setType((t) => t ?? accountTypeOf(s.account_type));
      },
      () => alive && setName(welcomeName(null, email)),
    );
    return () => {
      alive = false;
    };
  }, [email]);
  const open = async () => {
    setBusy(true);
    setError(null);
    try {
      onSignedIn(await ipc.onboardingFinish(), email);
    } catch (err) {
      setError(failureText(err, NOT_ACTIVE_TEXT));
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-3">
      <p className="text-body text-ink">Welcome to Quorvane, {name ?? welcomeName(null, email)}.</p>
      <InlineAlert message={error} />
      <Button loading={busy} autoFocus onClick={() => void open()} className="h-10">
        {type === 'ca_firm' ? 'Open Practice' : 'Open Dashboard'}
      </Button>
    </div>
  );
}
