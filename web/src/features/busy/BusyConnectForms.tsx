// The Busy card's forms: the connection settings and the link to a company in Busy.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { VaspDateInput } from '../../shared/ui/calendar';
import { cn } from '../../shared/lib/cn';
import type { BusyStatus } from '../../shared/lib/busyRecords';
import { useActiveCompany } from '../../shared/session/companies';
import {
  BUSY_DEFAULT_PORT,
  busyErrorCode,
  busyErrorWords,
  connectFieldFor,
  connectProblems,
  linkFieldFor,
  linkProblems,
  looksLikeTrialCopy,
  parsePort,
  passwordToSend,
  useBusyConnect,
  useBusyDetect,
  yearStartExample,
  type ConnectProblems,
} from './busyState';
import { BUSY_ACTION, BUSY_DETECT, BUSY_FAILED, BUSY_FORM, BUSY_LINK, BUSY_MORE, BUSY_SAFETY, BUSY_SENTENCE } from './busyWords';

function Field({
  id,
  label,
  hint,
  problem,
  children,
}: {
  id: string;
  label: string;
  hint?: string;
  problem?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-body-sm font-semibold text-qx-navy">
        {label}
      </label>
      {children}
      <p id={`${id}-line`} className={cn('min-h-[16px] text-[12px]', problem ? 'text-qx-ink-error' : 'text-ink-muted')}>
        {problem ?? hint ?? ''}
      </p>
    </div>
  );
}

const inputClass = 'h-9 rounded-control border border-border px-3 text-body focus-visible:outline-2 focus-visible:outline-qx-navy';

export function ConnectForm({
  status,
  tallyView,
  forced,
  running,
  onClose,
  onConnected,
  onForget,
}: {
  status: BusyStatus;
  /** The card already says the company takes its books from Tally. */
  tallyView: boolean;
  forced: boolean;
  running: boolean;
  onClose: () => void;
  onConnected: (s: BusyStatus) => void;
  onForget: () => void;
}) {
  const connect = useBusyConnect();
  const detect = useBusyDetect(true);
  const saved = status.settings;
  const [user, setUser] = useState(saved?.user ?? '');
  const [password, setPassword] = useState('');
  const [port, setPort] = useState(String(saved?.port ?? BUSY_DEFAULT_PORT));
  const [portTouched, setPortTouched] = useState(false);
  const [show, setShow] = useState(false);
  const [problems, setProblems] = useState<ConnectProblems>({});
  const [refusal, setRefusal] = useState<string | null>(null);
  const [refused, setRefused] = useState(status.state === 'bad_login');
  const refs = { user: useRef<HTMLInputElement>(null), password: useRef<HTMLInputElement>(null), port: useRef<HTMLInputElement>(null) };
  useEffect(() => {
    if (status.state === 'bad_login') setRefused(true);
  }, [status.state]);
  // A first set-up takes the one port found, unless the user typed a port.
  const found = detect.data?.ports;
  useEffect(() => {
    if (!saved && !portTouched && found && found.length === 1) setPort(String(found[0]));
  }, [saved, portTouched, found]);

  const needed = !saved?.has_password || refused;
  const submit = async () => {
    if (connect.pending) return;
    const p = connectProblems({ user, port }, BUSY_FORM.errors);
    setProblems(p);
    const first = (['user', 'password', 'port'] as const).find((f) => p[f]);
    if (first) {
      refs[first].current?.focus();
      return;
    }
    setRefusal(null);
    try {
      const s = await connect.run({ port: parsePort(port)!, user: user.trim(), password: passwordToSend(password, needed) });
      if (!s) return;
      setPassword('');
      setShow(false);
      onConnected(s);
    } catch (e) {
      setRefusal(busyErrorWords(e, BUSY_FAILED.connect));
      const field = connectFieldFor(busyErrorCode(e));
      if (field) refs[field].current?.focus();
    }
  };

  let detectLine: string = BUSY_DETECT.looking;
  if (detect.data) {
    const ports = detect.data.ports;
    detectLine =
      ports.length > 1 ? BUSY_DETECT.foundSeveral(ports) : ports.length === 1 ? BUSY_DETECT.found(ports[0]) : BUSY_DETECT.notFound;
  }
  const onePort = detect.data?.ports.length === 1 ? detect.data.ports[0] : null;
  return (
    <form
      className="mt-4 rounded-panel border border-border bg-canvas-muted p-4"
      aria-label={saved ? BUSY_FORM.headingChange : BUSY_FORM.heading}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h3 className="mb-2 text-body font-bold text-qx-navy">{saved ? BUSY_FORM.headingChange : BUSY_FORM.heading}</h3>
      <p className="mb-3 min-h-[20px] text-body-sm text-ink-muted">
        {detectLine}{' '}
        {onePort != null && String(onePort) !== port.trim() && (
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              setPort(String(onePort));
              setProblems((p) => ({ ...p, port: undefined }));
            }}
          >
            {BUSY_DETECT.portButton(onePort)}
          </Button>
        )}
        {detect.data && detect.data.ports.length === 0 && (
          <Button size="sm" variant="ghost" onClick={() => void detect.refetch()}>
            {BUSY_ACTION.check}
          </Button>
        )}
      </p>
      {status.tally_linked && !status.link && !tallyView && (
        <InlineAlert tone="warning" message={`${BUSY_SENTENCE.tally_linked({ port: null, company: null })} ${BUSY_MORE.tallyFirst}`} />
      )}
      <div className="grid gap-3 sm:grid-cols-3">
        <Field id="busy-user" label={BUSY_FORM.user} problem={problems.user} hint={refused ? BUSY_MORE.busyLoginNotQuorvane : undefined}>
          <input
            ref={refs.user}
            id="busy-user"
            data-busy-focus="user"
            className={inputClass}
            value={user}
            autoComplete="off"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            aria-describedby="busy-user-line"
            onChange={(e) => setUser(e.target.value)}
          />
        </Field>
        <Field
          id="busy-password"
          label={BUSY_FORM.password}
          problem={problems.password}
          hint={needed ? BUSY_FORM.passwordBlank : BUSY_FORM.passwordKeep}
        >
          <div className="flex gap-1">
            <input
              ref={refs.password}
              id="busy-password"
              type={show ? 'text' : 'password'}
              className={cn(inputClass, 'min-w-0 flex-1')}
              value={password}
              autoComplete="off"
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              aria-describedby="busy-password-line"
              onChange={(e) => setPassword(e.target.value)}
            />
            <Button size="sm" variant="ghost" onClick={() => setShow((v) => !v)}>
              {show ? BUSY_FORM.hidePassword : BUSY_FORM.showPassword}
            </Button>
          </div>
        </Field>
        <Field id="busy-port" label={BUSY_FORM.port} problem={problems.port} hint={BUSY_FORM.portHint}>
          <input
            ref={refs.port}
            id="busy-port"
            className={inputClass}
            inputMode="numeric"
            maxLength={5}
            value={port}
            aria-describedby="busy-port-line"
            onChange={(e) => {
              setPortTouched(true);
              setPort(e.target.value);
            }}
          />
        </Field>
      </div>
      {refusal && <InlineAlert message={refusal} onDismiss={() => setRefusal(null)} />}
      <div className="mt-3 flex flex-wrap gap-2">
        <Button type="submit" loading={connect.pending}>
          {BUSY_FORM.submit}
        </Button>
        {!forced && saved && (
          <Button variant="ghost" disabled={connect.pending} onClick={onClose}>
            {BUSY_FORM.cancel}
          </Button>
        )}
        {saved && (
          <Button
            variant="dangerGhost"
            disabled={connect.pending || running}
            title={running ? BUSY_ACTION.waitForSync : undefined}
            onClick={onForget}
          >
            {BUSY_FORM.forget}
          </Button>
        )}
      </div>
      <aside className="mt-4 text-body-sm text-ink-muted">
        <p className="font-semibold text-qx-navy">{BUSY_SAFETY.title}</p>
        <p>
          {BUSY_SAFETY.why} {BUSY_MORE.thisComputerOnly}
        </p>
        <ul className="ml-4 list-disc">
          {BUSY_SAFETY.steps.map((s) => (
            <li key={s}>{s}</li>
          ))}
        </ul>
      </aside>
    </form>
  );
}

export function LinkForm({
  status,
  pending,
  onLink,
}: {
  status: BusyStatus;
  pending: boolean;
  onLink: (name: string, year: string) => Promise<void>;
}) {
  const activeName = useActiveCompany().data?.name ?? null;
  const windowName = status.window?.company_name ?? null;
  const [companyName, setCompanyName] = useState(windowName ?? '');
  const [yearFrom, setYearFrom] = useState(status.company?.suggested_year_from ?? '');
  const [problems, setProblems] = useState<{ companyName?: string; yearFrom?: string }>({});
  const [refusal, setRefusal] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const yearRef = useRef<HTMLInputElement>(null);
  const several = status.open_windows != null && status.open_windows > 1;
  const names = [...(windowName ? [windowName] : []), ...status.other_companies];
  const submit = async () => {
    if (pending || several) return;
    const p = linkProblems({ companyName, yearFrom }, BUSY_LINK.errors);
    setProblems(p);
    if (p.companyName) return nameRef.current?.focus();
    if (p.yearFrom) return yearRef.current?.focus();
    setRefusal(null);
    try {
      await onLink(companyName.trim(), yearFrom);
    } catch (e) {
      setRefusal(busyErrorWords(e, BUSY_FAILED.link));
      const field = linkFieldFor(busyErrorCode(e));
      (field === 'yearFrom' ? yearRef : nameRef).current?.focus();
    }
  };
  return (
    <form
      className="mt-4 rounded-panel border border-border bg-canvas-muted p-4"
      aria-label={BUSY_LINK.heading}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <h3 className="mb-2 text-body font-bold text-qx-navy">{BUSY_LINK.heading}</h3>
      {several ? (
        <InlineAlert
          tone="warning"
          message={`${BUSY_LINK.severalOpen(status.open_windows!)}${names.length > 1 ? ` ${BUSY_LINK.openNow(names)}` : ''}`}
        />
      ) : windowName ? (
        <p className="mb-2 text-body-sm text-ink-muted">
          {BUSY_LINK.answeringFor(windowName, status.window?.financial_year ?? null, status.settings?.port ?? null)}
        </p>
      ) : (
        // Busy named no company: the line above the fields asks for it, and the field's own
        // line says what to type.
        <p className="mb-2 text-body-sm text-ink-muted">{BUSY_LINK.noName}</p>
      )}
      {looksLikeTrialCopy(status.window?.title) && <InlineAlert tone="warning" message={BUSY_MORE.trialCopy} />}
      <div className="grid gap-3 sm:grid-cols-3">
        <Field id="busy-company-name" label={BUSY_LINK.companyName} problem={problems.companyName} hint={BUSY_LINK.companyNameHint}>
          <input
            ref={nameRef}
            id="busy-company-name"
            data-busy-focus="companyName"
            aria-describedby="busy-company-name-line"
            className={inputClass}
            value={companyName}
            onChange={(e) => setCompanyName(e.target.value)}
          />
        </Field>
        <Field id="busy-year-from" label={BUSY_LINK.yearFrom} problem={problems.yearFrom}>
          <VaspDateInput
            inputRef={yearRef}
            id="busy-year-from"
            describedBy="busy-year-from-line"
            label={BUSY_LINK.yearFrom}
            anchor="start"
            placeholder={yearStartExample()}
            value={yearFrom}
            onChange={(v) => {
              setYearFrom(v);
              setProblems((p) => ({ ...p, yearFrom: undefined }));
            }}
          />
        </Field>
        <Field id="busy-link-target" label={BUSY_LINK.target}>
          <p id="busy-link-target" className="py-2 text-body text-qx-navy">
            {activeName ?? ''}
          </p>
        </Field>
      </div>
      {refusal && <InlineAlert message={refusal} onDismiss={() => setRefusal(null)} />}
      <Button
        className="mt-3"
        type="submit"
        loading={pending}
        disabled={several}
        title={several ? BUSY_LINK.severalOpen(status.open_windows!) : undefined}
      >
        {BUSY_LINK.submit}
      </Button>
    </form>
  );
}
