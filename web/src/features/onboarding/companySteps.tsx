// The company step of a sign-up (fill from the GSTIN, review, create) and the match step shown
// when the cloud already knows the company.
import { useState, type FormEvent } from 'react';
import { ipc, type CompanyInput, type GstinAutofill, type OnboardingAccessRequest } from '../../shared/lib/commands';
import { IpcError } from '../../shared/lib/ipc';
import { containsHtmlTags, noHtmlTagsMessage } from '../../shared/lib/textChecks';
import { Button } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { Field, INPUT, SubmitButton, invalidProps } from '../../shared/ui/forms/accountFields';
import { autofillFromTally, companyMatchOf, failureText, lookupFailureOf, trimmedOrNull } from './signupSteps';
import type { CompanyProfile } from '../../shared/lib/newCompanyForm';

export interface CompanyMatch {
  name: string;
  matchToken: string;
  message: string | null;
  input: CompanyInput;
}

// The registration facts carried from the lookup into the company's input, as typed text.
const FACTS = [
  ['legal_name', 'Legal name'],
  ['trade_name', 'Trade name'],
  ['pan', 'PAN'],
  ['constitution', 'Constitution'],
  ['taxpayer_type', 'Taxpayer type'],
  ['registered_address', 'Registered address'],
  ['state_name', 'State'],
  ['registration_date', 'Registered on'],
] as const;

type FactKey = (typeof FACTS)[number][0];
type Facts = Record<FactKey, string>;

const NO_FACTS = Object.fromEntries(FACTS.map(([k]) => [k, ''])) as Facts;

/** The input of a company creation from the form: blanks left out. */
export function companyInputOf(name: string, gstin: string, facts: Facts): CompanyInput {
  const input: CompanyInput = { name: name.trim() };
  const g = trimmedOrNull(gstin);
  if (g) input.gstin = g;
  for (const [k] of FACTS) {
    const v = trimmedOrNull(facts[k]);
    if (v) input[k] = v;
  }
  return input;
}

export function CompanyStep({
  onCreated,
  onMatch,
  onPhoneNeeded,
}: {
  onCreated(state: string): void;
  onMatch(m: CompanyMatch): void;
  onPhoneNeeded(retry: () => void): void;
}) {
  const [name, setName] = useState('');
  const [gstin, setGstin] = useState('');
  const [facts, setFacts] = useState<Facts>(NO_FACTS);
  const [found, setFound] = useState<GstinAutofill | null>(null);
  const [gstinError, setGstinError] = useState<string | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [looking, setLooking] = useState(false);
  const [busy, setBusy] = useState(false);

  const lookup = async () => {
    const g = gstin.trim().toUpperCase();
    if (g === '') {
      setGstinError('Enter the GSTIN to look it up.');
      return;
    }
    setLooking(true);
    setGstinError(null);
    try {
      fill(await ipc.onboardingLookupGstin(g));
    } catch (err) {
      setFound(null);
      setGstinError(lookupFailureOf(err)?.message ?? failureText(err, 'The GSTIN could not be looked up.'));
    } finally {
      setLooking(false);
    }
  };

  const [reading, setReading] = useState(false);
  const fill = (r: GstinAutofill) => {
    setGstin(r.gstin);
    setFound(r);
    setFacts(Object.fromEntries(FACTS.map(([k]) => [k, r[k] ?? ''])) as Facts);
    if (name.trim() === '') setName(r.trade_name || r.legal_name || '');
  };
  const fromTally = async () => {
    setReading(true);
    setError(null);
    try {
      const p = await ipc.tallyOpenCompanyProfile<CompanyProfile>();
      if (p) fill(autofillFromTally(p));
      else setError('No company is open in Tally. Open it in Tally, then try again.');
    } catch (err) {
      setError(failureText(err, 'Could not read the company from Tally.'));
    } finally {
      setReading(false);
    }
  };

  const create = async (input: CompanyInput) => {
    setBusy(true);
    setError(null);
    try {
      const r = await ipc.onboardingCreateCompany(input);
      onCreated(r.state);
    } catch (err) {
      const match = companyMatchOf(err);
      if (match) onMatch({ ...match, input });
      else if (err instanceof IpcError && err.code === 'QX-PHONE-UNVERIFIED') onPhoneNeeded(() => void create(input));
      else setError(failureText(err, 'Could not create the company. Please try again.'));
    } finally {
      setBusy(false);
    }
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const problem = name.trim() === '' ? 'Enter the company’s name.' : containsHtmlTags(name) ? noHtmlTagsMessage('Company name') : null;
    setNameError(problem);
    if (problem || busy) return;
    void create(companyInputOf(name, gstin, facts));
  };

  const shownFacts = FACTS.filter(([k]) => facts[k].trim() !== '');
  return (
    <form noValidate onSubmit={submit} className="flex flex-col gap-3" aria-label="Your company">
      <InlineAlert message={error} />
      <Field id="company-gstin" label="GSTIN (optional)" error={gstinError} hint="Fill the company’s details from its GST registration.">
        <div className="flex gap-2">
          <input
            id="company-gstin"
            autoFocus
            value={gstin}
            {...invalidProps('company-gstin', gstinError)}
            onChange={(e) => setGstin(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void lookup();
              }
            }}
            className={`${INPUT} min-w-0 flex-1 uppercase`}
          />
          <Button variant="secondary" className="h-10" loading={looking} onClick={() => void lookup()}>
            Look up
          </Button>
        </div>
      </Field>
      <Button variant="ghost" size="sm" className="self-start" loading={reading} onClick={() => void fromTally()}>
        Fill from the company open in Tally
      </Button>
      <Field id="company-name" label="Company name" error={nameError}>
        <input
          id="company-name"
          value={name}
          {...invalidProps('company-name', nameError)}
          onChange={(e) => setName(e.target.value)}
          className={INPUT}
        />
      </Field>
      {shownFacts.length > 0 && (
        <section aria-label="Registration details" className="rounded-panel border border-border bg-canvas-muted px-3 py-2">
          <p className="mb-1 text-caption font-bold uppercase tracking-wide text-ink-muted">
            {found?.status === 'tally' ? 'From Tally' : found?.status ? `Registration · ${found.status}` : 'Registration'}
          </p>
          <dl className="grid grid-cols-[max-content_1fr] gap-x-3 gap-y-0.5 text-body-sm">
            {shownFacts.map(([k, label]) => (
              <div key={k} className="contents">
                <dt className="text-ink-muted">{label}</dt>
                <dd className="text-ink">{facts[k]}</dd>
              </div>
            ))}
          </dl>
        </section>
      )}
      <SubmitButton busy={busy}>Create company</SubmitButton>
    </form>
  );
}

export function CompanyMatchStep({
  match,
  onCreated,
  onPhoneNeeded,
  onBack,
}: {
  match: CompanyMatch;
  onCreated(state: string): void;
  onPhoneNeeded(retry: () => void): void;
  onBack(): void;
}) {
  const [busy, setBusy] = useState<'request' | 'create' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [request, setRequest] = useState<OnboardingAccessRequest | null>(null);

  const ask = async () => {
    setBusy('request');
    setError(null);
    try {
      setRequest(await ipc.onboardingRequestAccess(match.matchToken));
    } catch (err) {
      setError(failureText(err, 'Could not send the request. Please try again.'));
    } finally {
      setBusy(null);
    }
  };
  const createAnyway = async () => {
    setBusy('create');
    setError(null);
    try {
      const r = await ipc.onboardingCreateCompany({ ...match.input, confirm_new_workspace: true });
      onCreated(r.state);
    } catch (err) {
      if (err instanceof IpcError && err.code === 'QX-PHONE-UNVERIFIED') onPhoneNeeded(() => void createAnyway());
      else setError(failureText(err, 'Could not create the company. Please try again.'));
    } finally {
      setBusy(null);
    }
  };

  if (request) {
    return (
      <div className="flex flex-col gap-3" role="status">
        <p className="text-body text-ink">
          Your request to join {request.company_name || match.name || 'the company'} has been sent
          {request.status ? ` (${request.status.replace(/_/g, ' ')})` : ''}. You can sign in once an owner approves it.
        </p>
        <Button onClick={onBack}>Back to sign in</Button>
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-3">
      <p className="text-body text-ink">
        <strong>{match.name || 'This company'}</strong> is already on Quorvane.
      </p>
      {match.message && <p className="text-body-sm text-ink-muted">{match.message}</p>}
      <InlineAlert message={error} />
      <Button loading={busy === 'request'} disabled={busy !== null} onClick={() => void ask()}>
        Request access
      </Button>
      <Button variant="secondary" loading={busy === 'create'} disabled={busy !== null} onClick={() => void createAnyway()}>
        Create my own workspace anyway
      </Button>
    </div>
  );
}
