// The three Busy pages: the Overview (the Busy card and the five newest syncs), the Sync page
// (the report of one sync, or the gate while Busy is not ready) and Activity (every sync, page by
// page). The frame is the one fast watcher of the status and of the sync. Nothing here writes to
// Busy; every call goes through the hooks and steps of busyState.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Badge, Button, Spinner } from '../../shared/ui/controls';
import { EmptyState, InlineAlert, Skeleton } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { cn } from '../../shared/lib/cn';
import { count, dateTime } from '../../shared/lib/format';
import type { BusyStatus, BusySyncRun, BusySyncSnapshot } from '../../shared/lib/busyRecords';
import { useActiveCompany } from '../../shared/session/companies';
import { useTallyUi, type View } from '../../shared/session/views';
import { PageHeader } from '../../shared/ui/pageHeader';
import { formatDuration, useElapsedSince } from '../../shared/lib/elapsed';
import {
  BUSY_DEFAULT_PORT,
  busyDotClass,
  busyErrorCode,
  busyErrorWords,
  busyView,
  connectFieldFor,
  connectProblems,
  isBusySyncRunning,
  linkFieldFor,
  linkProblems,
  looksLikeTrialCopy,
  parsePort,
  passwordToSend,
  useBusyCheckAgain,
  useBusyConnect,
  useBusyDetect,
  useBusyForget,
  useBusyHistory,
  useBusyLink,
  useBusyStatus,
  useBusySync,
  useBusySyncCancel,
  useBusySyncStart,
  useBusyUnlink,
  yearStartExample,
  type BusyView,
  type ConnectProblems,
} from './busyState';
import {
  BUSY_ACTION,
  BUSY_CONFIRM,
  BUSY_DETAILS,
  BUSY_DETECT,
  BUSY_DONE,
  BUSY_FACT,
  BUSY_FAILED,
  BUSY_FORM,
  BUSY_HISTORY,
  BUSY_LINK,
  BUSY_MORE,
  BUSY_SAFETY,
  BUSY_SENTENCE,
  BUSY_SYNC,
  busyRunResult,
  busySyncSentence,
  busyTotalsLine,
  type BusyQuestion,
} from './busyWords';

type Notice = { tone: 'error' | 'warning' | 'info' | 'success'; message: string } | null;

/** Where the focus may go after a card step, marked on the element with data-busy-focus. */
type FocusPlace = 'companyName' | 'main' | 'title' | 'user' | 'change';
/** A focus move waiting for the card to show its step's outcome: the first present place. */
interface FocusAfter {
  places: FocusPlace[];
  shown: (s: { status: BusyStatus | undefined; connectOpen: boolean }) => boolean;
}

const FOCUS_AFTER = {
  connect: { places: ['companyName', 'main', 'title'], shown: ({ connectOpen }) => !connectOpen },
  firstSyncRefused: { places: ['main', 'title'], shown: () => true },
  unlink: { places: ['companyName', 'title'], shown: ({ status }) => !status?.link },
  forget: { places: ['user', 'title'], shown: ({ status }) => !status?.settings },
  cancel: { places: ['change', 'main', 'title'], shown: ({ connectOpen }) => !connectOpen },
} satisfies Record<string, FocusAfter>;

function useView(): { status: BusyStatus | undefined; stale: boolean; failed: boolean; view: BusyView; error: unknown } {
  const status = useBusyStatus();
  const name = useActiveCompany().data?.name ?? null;
  const failed = status.isError && !status.data;
  return {
    status: status.data,
    stale: status.isError && !!status.data,
    failed,
    view: busyView(status.data, failed, name),
    error: status.error,
  };
}

/** The Busy pages of the active company, rebuilt for every company. */
export function BusyPages({ view }: { view: View }) {
  const companyId = useActiveCompany().data?.id ?? null;
  useBusyStatus('page');
  useBusySync(true);
  return (
    <div key={companyId ?? 'none'} data-view={view}>
      {view === 'busy-sync' ? <BusySyncPage /> : view === 'busy-activity' ? <BusyActivityPage /> : <BusyOverviewPage />}
    </div>
  );
}

function BusyOverviewPage() {
  const name = useActiveCompany().data?.name ?? null;
  return (
    <div className="max-w-[1100px]">
      <PageHeader title="Busy" />
      <BusyCard />
      <h2 className="mt-6 mb-2 text-title-md font-bold text-qx-navy">{BUSY_HISTORY.recent(name)}</h2>
      <BusyHistoryTable limit={5} />
    </div>
  );
}

function BusyActivityPage() {
  return (
    <div className="max-w-[1100px]">
      <PageHeader title="Activity" />
      <BusyHistoryTable />
    </div>
  );
}

// ---- the card -----------------------------------------------------------------------------

function Dot({ view }: { view: BusyView }) {
  return <span aria-hidden="true" className={cn('size-2.5 shrink-0 rounded-full', busyDotClass(view.tone) ?? 'bg-slate-300')} />;
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex gap-3 text-body-sm">
      <dt className="w-36 shrink-0 text-ink-muted">{label}</dt>
      <dd className="min-w-0 text-qx-navy">{children}</dd>
    </div>
  );
}

function BusyCard() {
  const { status, stale, failed, view, error } = useView();
  const companyName = useActiveCompany().data?.name ?? null;
  const sync = useBusySync();
  const running = isBusySyncRunning(sync.data?.state);
  const setView = useTallyUi((u) => u.setView);
  const start = useBusySyncStart();
  const link = useBusyLink();
  const unlink = useBusyUnlink();
  const forget = useBusyForget();
  const checkAgain = useBusyCheckAgain();
  const [notice, setNotice] = useState<Notice>(null);
  const [asked, setAsked] = useState(false);
  const [question, setQuestion] = useState<'syncAll' | 'unlink' | 'forget' | null>(null);
  const [questionError, setQuestionError] = useState<string | null>(null);
  const [details, setDetails] = useState(false);
  const refetch = useBusyStatus();
  const cardRef = useRef<HTMLElement>(null);
  const focusAfter = useRef<FocusAfter | null>(null);
  const connectOpen = !!status && (view.key === 'not_set_up' || view.key === 'bad_login' || asked);
  useEffect(() => {
    const want = focusAfter.current;
    if (!want || !want.shown({ status, connectOpen })) return;
    focusAfter.current = null;
    const card = cardRef.current;
    const target = want.places.map((p) => card?.querySelector<HTMLElement>(`[data-busy-focus="${p}"]`)).find((el) => el != null);
    target?.focus();
  });

  if (!status && !failed) {
    return (
      <section aria-label="Busy" aria-busy="true" className="min-h-[220px] rounded-panel border border-border bg-white p-5">
        <Skeleton className="mb-3 h-5 w-48" />
        <Skeleton className="mb-2 h-4 w-80" />
        <Skeleton className="h-4 w-64" />
      </section>
    );
  }
  if (!status) {
    return (
      <section aria-label="Busy" className="rounded-panel border border-border bg-white p-5">
        <div className="mb-3 flex items-center gap-2">
          <Dot view={view} />
          <h2 className="text-title-md font-bold text-qx-navy">{view.label}</h2>
        </div>
        <div title={busyErrorCode(error) ?? undefined}>
          <InlineAlert message={busyErrorWords(error, BUSY_FAILED.status)} />
        </div>
        <Button className="mt-3" variant="secondary" loading={refetch.isFetching} onClick={() => void refetch.refetch()}>
          {BUSY_ACTION.tryAgain}
        </Button>
      </section>
    );
  }

  const saved = status.settings != null;
  const forced = view.key === 'not_set_up' || view.key === 'bad_login';
  const linkOpen = !connectOpen && view.key === 'not_linked' && status.company != null;

  const startSync = async (full: boolean) => {
    setNotice(null);
    try {
      const snap = await start.run(full);
      if (snap) setView('busy-sync');
    } catch (e) {
      setNotice({ tone: 'error', message: busyErrorWords(e, BUSY_FAILED.syncStart) });
    }
  };

  const mainAction = (() => {
    if (connectOpen) return null;
    if (view.key === 'ready')
      return running ? (
        <Button data-busy-focus="main" onClick={() => setView('busy-sync')}>
          {BUSY_ACTION.viewProgress}
        </Button>
      ) : (
        <Button data-busy-focus="main" loading={start.pending} onClick={() => void startSync(false)}>
          {BUSY_ACTION.syncNow}
        </Button>
      );
    if (view.key === 'not_busy')
      return (
        <Button data-busy-focus="main" onClick={() => setAsked(true)}>
          {BUSY_ACTION.change}
        </Button>
      );
    if (['not_reachable', 'dialog_open', 'no_company', 'mismatch'].includes(view.key))
      return (
        <Button data-busy-focus="main" loading={checkAgain.pending} onClick={() => void checkAgain.run()}>
          {BUSY_ACTION.check}
        </Button>
      );
    return null;
  })();
  const mainIsCheck = mainAction != null && ['not_reachable', 'dialog_open', 'no_company', 'mismatch'].includes(view.key);
  const mainIsChange = view.key === 'not_busy';

  const seconds: string[] = [];
  if (stale) seconds.push(BUSY_MORE.stale);
  if (view.key === 'not_set_up' && status.link) seconds.push(BUSY_MORE.linkedFromElsewhere(status.link.company_name));
  if (view.key === 'dialog_open') seconds.push(BUSY_MORE.dialogNoMessage);
  if (view.key === 'no_company' && status.link) seconds.push(BUSY_MORE.linkedTo(status.link.company_name));
  if (view.key === 'mismatch' && status.other_companies.length > 0) seconds.push(BUSY_MORE.otherWindows(status.other_companies));
  if (view.key === 'bad_login' && status.link) seconds.push(BUSY_MORE.loginAgain);
  if (view.key === 'tally_linked') seconds.push(BUSY_MORE.tallyFirst);

  const ask = (q: 'syncAll' | 'unlink' | 'forget') => {
    setQuestionError(null);
    setQuestion(q);
  };
  const confirm = async () => {
    try {
      if (question === 'syncAll') {
        const snap = await start.run(true);
        setQuestion(null);
        if (snap) setView('busy-sync');
      } else if (question === 'unlink') {
        const done = await unlink.run();
        if (done) {
          setQuestion(null);
          setNotice({ tone: 'success', message: BUSY_DONE.unlinked });
          focusAfter.current = FOCUS_AFTER.unlink;
        }
      } else if (question === 'forget') {
        const done = await forget.run();
        if (done) {
          setQuestion(null);
          setNotice({ tone: 'success', message: BUSY_DONE.forgotten });
          focusAfter.current = FOCUS_AFTER.forget;
        }
      }
    } catch (e) {
      const fallback = question === 'unlink' ? BUSY_FAILED.unlink : question === 'forget' ? BUSY_FAILED.forget : BUSY_FAILED.syncStart;
      setQuestionError(busyErrorWords(e, fallback));
    }
  };
  const questionWords: BusyQuestion | null =
    question === 'unlink' ? BUSY_CONFIRM.unlink(companyName) : question ? BUSY_CONFIRM[question] : null;

  return (
    <section ref={cardRef} aria-label="Busy" className="min-h-[220px] rounded-panel border border-border bg-white p-5">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <Dot view={view} />
            <h2 className="truncate text-title-md font-bold text-qx-navy" title={view.label} tabIndex={-1} data-busy-focus="title">
              {view.label}
            </h2>
          </div>
          <p className="mt-1 text-body-sm text-ink" aria-live="polite">
            {view.sentence}
          </p>
          {seconds.map((line) => (
            <p key={line} className="mt-1 text-body-sm text-ink-muted">
              {line}
            </p>
          ))}
          {view.key === 'not_reachable' && <NotReachableLine status={status} onNotice={setNotice} />}
        </div>
        {mainAction}
      </div>
      {notice && (
        <div className="mt-3">
          <InlineAlert tone={notice.tone} message={notice.message} onDismiss={() => setNotice(null)} />
        </div>
      )}
      <BusyFacts status={status} running={running} view={view} />
      {connectOpen && (
        <ConnectForm
          key={saved ? 'saved' : 'new'}
          status={status}
          tallyView={view.key === 'tally_linked'}
          forced={forced}
          running={running}
          onClose={() => {
            focusAfter.current = FOCUS_AFTER.cancel;
            setAsked(false);
          }}
          onConnected={(s) => {
            focusAfter.current = FOCUS_AFTER.connect;
            setAsked(false);
            if (s.state === 'no_company') setNotice({ tone: 'info', message: BUSY_FORM.savedNoCompany });
          }}
          onForget={() => ask('forget')}
        />
      )}
      {linkOpen && status.company && (
        <LinkForm
          key={status.company.key}
          status={status}
          pending={link.pending}
          onLink={async (name, year) => {
            setNotice(null);
            const linked = await link.run(name, year);
            if (!linked) return;
            try {
              const snap = await start.run(false);
              if (snap) setView('busy-sync');
            } catch (e) {
              setNotice({ tone: 'warning', message: `${BUSY_LINK.linkedNoSync} ${busyErrorWords(e, BUSY_FAILED.syncStart)}` });
              focusAfter.current = FOCUS_AFTER.firstSyncRefused;
            }
          }}
        />
      )}
      <div className="mt-4 flex flex-wrap items-center gap-2 border-t border-border pt-3">
        {saved && !connectOpen && !mainIsCheck && (
          <Button size="sm" variant="ghost" loading={checkAgain.pending} onClick={() => void checkAgain.run()}>
            {BUSY_ACTION.check}
          </Button>
        )}
        {saved && !connectOpen && !mainIsChange && (
          <Button size="sm" variant="ghost" data-busy-focus="change" onClick={() => setAsked(true)}>
            {BUSY_ACTION.change}
          </Button>
        )}
        {view.key === 'ready' && (
          <IdleOnly running={running} variant="secondary" onClick={() => ask('syncAll')}>
            {BUSY_ACTION.syncAll}
          </IdleOnly>
        )}
        {status.link && (
          <IdleOnly running={running} variant="dangerGhost" onClick={() => ask('unlink')}>
            {BUSY_ACTION.unlink}
          </IdleOnly>
        )}
        <Button size="sm" variant="ghost" className="ml-auto" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
          {BUSY_DETAILS.toggle}
        </Button>
      </div>
      {details && <BusyDetails status={status} />}
      <BusyConfirm
        words={questionWords}
        danger={question === 'unlink' || question === 'forget'}
        pending={start.pending || unlink.pending || forget.pending}
        error={questionError}
        onConfirm={() => void confirm()}
        onClose={() => setQuestion(null)}
      />
    </section>
  );
}

/** A small step that waits while a sync runs, saying so on hover. */
function IdleOnly({
  running,
  variant,
  onClick,
  children,
}: {
  running: boolean;
  variant: 'secondary' | 'dangerGhost';
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Button size="sm" variant={variant} disabled={running} title={running ? BUSY_ACTION.waitForSync : undefined} onClick={onClick}>
      {children}
    </Button>
  );
}

function BusyFacts({ status, running, view }: { status: BusyStatus; running: boolean; view: BusyView }) {
  const link = status.link;
  const ready = status.state === 'ready';
  const showCounts = ready && status.company && (view.key === 'not_linked' || view.key === 'tally_linked' || !link);
  return (
    <dl className="mt-4 flex flex-col gap-1.5">
      {link && <Fact label={BUSY_FACT.linked}>{link.company_name}</Fact>}
      {link && (
        <Fact label={BUSY_FACT.year}>
          {BUSY_FACT.yearStarting(link.financial_year_from)}
          {link.books_from && link.books_from !== link.financial_year_from ? ` · ${BUSY_FACT.booksFrom(link.books_from)}` : ''}
        </Fact>
      )}
      {ready && (
        <Fact label={BUSY_FACT.open}>
          {BUSY_FACT.openCompany(status.window?.company_name ?? null, status.window?.financial_year ?? null)}
        </Fact>
      )}
      {showCounts && status.company && (
        <>
          <Fact label={BUSY_FACT.masters}>{count(status.company.masters)}</Fact>
          <Fact label={BUSY_FACT.vouchers}>{count(status.company.vouchers)}</Fact>
          <Fact label={BUSY_FACT.voucherDates}>
            {BUSY_FACT.dateRange(status.company.first_voucher_date, status.company.last_voucher_date)}
          </Fact>
        </>
      )}
      {status.address && (
        <Fact label={BUSY_FACT.address}>
          <span className="font-mono">{status.address}</span>
        </Fact>
      )}
      {link && (
        <Fact label={BUSY_FACT.lastSync}>
          {running ? BUSY_FACT.syncingNow : link.last_sync_at ? dateTime(link.last_sync_at, BUSY_FACT.notYet) : BUSY_FACT.notYet}
        </Fact>
      )}
    </dl>
  );
}

function NotReachableLine({ status, onNotice }: { status: BusyStatus; onNotice: (n: Notice) => void }) {
  const detect = useBusyDetect(true);
  const connect = useBusyConnect();
  const saved = status.settings?.port ?? null;
  const d = detect.data;
  let line: ReactNode = BUSY_DETECT.looking;
  if (d) {
    if (d.ports.length === 1 && d.ports[0] !== saved) {
      const found = d.ports[0];
      line = (
        <>
          {BUSY_MORE.otherPort(found, saved)}{' '}
          {status.settings && (
            <Button
              size="sm"
              variant="secondary"
              loading={connect.pending}
              onClick={() => {
                void connect
                  .run({ port: found, user: status.settings!.user, password: null })
                  .catch((e: unknown) => onNotice({ tone: 'error', message: busyErrorWords(e, BUSY_FAILED.connect) }));
              }}
            >
              {BUSY_DETECT.portButton(found)}
            </Button>
          )}
        </>
      );
    } else if (d.ports.length > 1) {
      line = BUSY_DETECT.foundSeveral(d.ports);
    } else if (d.ports.length === 0 && (status.program_running || d.program_running)) {
      line = (
        <>
          {BUSY_MORE.silentPort(saved)} {BUSY_MORE.portEdition}
        </>
      );
    } else {
      line = null;
    }
  }
  return (
    <>
      {line && <p className="mt-1 text-body-sm text-ink-muted">{line}</p>}
      {status.detail && <p className="mt-1 text-body-sm text-ink-muted">{status.detail}</p>}
    </>
  );
}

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

function ConnectForm({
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

function LinkForm({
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
      ) : (
        windowName && (
          <p className="mb-2 text-body-sm text-ink-muted">
            {BUSY_LINK.answeringFor(windowName, status.window?.financial_year ?? null, status.settings?.port ?? null)}
          </p>
        )
      )}
      {looksLikeTrialCopy(status.window?.title) && <InlineAlert tone="warning" message={BUSY_MORE.trialCopy} />}
      <div className="grid gap-3 sm:grid-cols-3">
        <Field
          id="busy-company-name"
          label={BUSY_LINK.companyName}
          problem={problems.companyName}
          hint={windowName ? BUSY_LINK.companyNameHint : BUSY_LINK.noName}
        >
          <input
            ref={nameRef}
            id="busy-company-name"
            data-busy-focus="companyName"
            className={inputClass}
            value={companyName}
            onChange={(e) => setCompanyName(e.target.value)}
          />
        </Field>
        <Field id="busy-year-from" label={BUSY_LINK.yearFrom} problem={problems.yearFrom}>
          <input
            ref={yearRef}
            id="busy-year-from"
            type="date"
            className={inputClass}
            placeholder={yearStartExample()}
            value={yearFrom}
            onChange={(e) => {
              setYearFrom(e.target.value);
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

/** The details text: one item a line; never the password, never the whole company fingerprint. */
export function busyDetailsText(status: BusyStatus, now: Date, companyId: number | null): string {
  const none = '<none>';
  const s = status;
  const lines = [
    `Quorvane Busy details · ${now.toISOString()}`,
    `state: ${s.state}${s.state === 'ready' ? ` (${s.gate})` : ''}`,
    `address: ${s.address ?? none}`,
    `user name: ${s.settings?.user ?? none}`,
    `password: ${s.settings?.has_password ? 'saved on this computer (never shown)' : 'not saved'}`,
    `program running (status): ${s.program_running == null ? '<not known>' : String(s.program_running)}`,
    `window: ${s.window?.title ?? none}`,
    `busy windows open: ${s.open_windows ?? '<not known>'}`,
    `other companies open: ${s.other_companies.length ? s.other_companies.join(', ') : none}`,
    `busy said: ${s.detail ?? none}`,
    `checked: ${s.checked_at}`,
    `takes books from Tally: ${s.tally_linked ? 'yes' : 'no'}`,
    'link:',
    `  Quorvane company id: ${companyId ?? none}`,
    `  integration id: ${s.link?.integration_id ?? none}`,
    `  linked company: ${s.link?.company_name ?? none}`,
    `  year synced here: ${s.link?.financial_year_from ?? none}`,
    `  link started from: ${s.link?.books_from ?? none}`,
    `  last sync: ${s.link?.last_sync_at ?? '<never>'}`,
    'open in Busy:',
    `  company: ${s.window?.company_name ?? none} · year: ${s.window?.financial_year ?? none}`,
    `  fingerprint: ${s.company ? `${s.company.key.slice(0, 8)}…` : none}`,
    `  masters: ${s.company?.masters ?? none} · vouchers: ${s.company?.vouchers ?? none}`,
    `  voucher dates: ${s.company?.first_voucher_date ?? none} to ${s.company?.last_voucher_date ?? none}`,
  ];
  return lines.join('\n');
}

function BusyDetails({ status }: { status: BusyStatus }) {
  const detect = useBusyDetect(true);
  const companyId = useActiveCompany().data?.id ?? null;
  const [copied, setCopied] = useState<string | null>(null);
  const d = detect.data;
  const looking = d
    ? `${BUSY_DETAILS.programRunning(d.program_running)} · ${BUSY_DETAILS.ports(d.ports)}`
    : detect.isFetching
      ? BUSY_DETECT.looking
      : BUSY_DETAILS.notKnown;
  return (
    <div className="mt-3 rounded-panel border border-border p-3">
      <dl className="flex flex-col gap-1">
        <Fact label={BUSY_DETAILS.address}>{status.address ?? BUSY_DETAILS.none}</Fact>
        <Fact label={BUSY_DETAILS.user}>{status.settings?.user ?? BUSY_DETAILS.none}</Fact>
        <Fact label={BUSY_DETAILS.passwordSaved}>{status.settings?.has_password ? BUSY_DETAILS.saved : BUSY_DETAILS.notSaved}</Fact>
        <Fact label={BUSY_DETAILS.detection}>{looking}</Fact>
        <Fact label={BUSY_DETAILS.window}>{status.window?.title ?? d?.window?.title ?? BUSY_DETAILS.notKnown}</Fact>
        <Fact label={BUSY_DETAILS.windows}>{BUSY_DETAILS.windowsOpen(d?.open_windows ?? status.open_windows)}</Fact>
        {d?.processes.map((p, i) => (
          <Fact key={p.pid} label={BUSY_DETAILS.windowN(i + 1)}>
            {BUSY_DETAILS.processLine(p.pid, p.ports, p.window?.title ?? null)}
          </Fact>
        ))}
        <Fact label={BUSY_DETAILS.busySaid}>{status.detail ?? BUSY_DETAILS.none}</Fact>
        <Fact label={BUSY_DETAILS.checked}>{dateTime(status.checked_at)}</Fact>
      </dl>
      <Button
        size="sm"
        variant="ghost"
        className="mt-2"
        onClick={() => {
          void navigator.clipboard
            .writeText(busyDetailsText(status, new Date(), companyId))
            .then(() => setCopied(BUSY_DETAILS.copied))
            .catch(() => setCopied(BUSY_DETAILS.copyFailed));
        }}
      >
        {BUSY_DETAILS.copy}
      </Button>
      {copied && <span className="ml-2 text-body-sm text-ink-muted">{copied}</span>}
    </div>
  );
}

function BusyConfirm({
  words,
  danger,
  pending,
  error,
  onConfirm,
  onClose,
}: {
  words: BusyQuestion | null;
  danger: boolean;
  pending: boolean;
  error: string | null;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Dialog
      open={words != null}
      onClose={onClose}
      busy={pending}
      size="sm"
      title={words?.title ?? ''}
      initialFocus="[data-busy-cancel]"
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="ghost" data-busy-cancel="" disabled={pending} onClick={onClose}>
            {words?.cancel}
          </Button>
          <Button variant={danger ? 'danger' : 'primary'} loading={pending} onClick={onConfirm}>
            {words?.confirm}
          </Button>
        </div>
      }
    >
      {words?.body.map((line) => (
        <p key={line} className="mb-1 text-body-sm">
          {line}
        </p>
      ))}
      {error && <InlineAlert message={error} />}
    </Dialog>
  );
}

// ---- the Sync page ------------------------------------------------------------------------

function BusySyncPage() {
  const { view } = useView();
  const sync = useBusySync();
  const start = useBusySyncStart();
  const cancel = useBusySyncCancel();
  const checkAgain = useBusyCheckAgain();
  const setView = useTallyUi((u) => u.setView);
  const [notice, setNotice] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [askError, setAskError] = useState<string | null>(null);
  const [stopFor, setStopFor] = useState<string | null>(null);
  const region = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (document.activeElement === document.body) region.current?.focus({ preventScroll: true });
  }, []);
  const snap = sync.data ?? null;
  const running = !!snap && isBusySyncRunning(snap.state);
  const stopping = running && stopFor === snap?.session_id;
  return (
    <div ref={region} tabIndex={-1} className="max-w-[760px] outline-none">
      <PageHeader title={BUSY_SYNC.title} sub={BUSY_SYNC.sub}>
        {running ? (
          <Button variant="danger" disabled={stopping} onClick={() => (setAskError(null), setAsking(true))}>
            {stopping ? BUSY_ACTION.stopping : BUSY_ACTION.cancelSync}
          </Button>
        ) : (
          <Button
            loading={start.pending}
            disabled={!view.canSync}
            title={view.canSync ? undefined : view.sentence}
            onClick={() => {
              setNotice(null);
              void start.run(false).catch((e: unknown) => setNotice(busyErrorWords(e, BUSY_FAILED.syncStart)));
            }}
          >
            {BUSY_ACTION.syncNow}
          </Button>
        )}
      </PageHeader>
      {notice && <InlineAlert message={notice} onDismiss={() => setNotice(null)} />}
      {sync.isError && !snap && (
        <InlineAlert
          message={busyErrorWords(sync.error, BUSY_FAILED.syncRead)}
          action={{ label: BUSY_ACTION.tryAgain, onClick: () => void sync.refetch() }}
        />
      )}
      {snap && !running && !view.canSync && view.key !== 'checking' && (
        <InlineAlert tone="warning" message={view.sentence} action={{ label: BUSY_ACTION.goOverview, onClick: () => setView('busy') }} />
      )}
      <div className="mt-3">
        {snap ? (
          <BusySyncReport snapshot={snap} />
        ) : sync.isPending ? (
          <section aria-busy="true" aria-label={BUSY_SYNC.loading} className="rounded-panel border border-border p-5">
            <Skeleton className="mb-2 h-5 w-40" />
            <Skeleton className="h-4 w-72" />
          </section>
        ) : !view.canSync ? (
          <EmptyState
            dashed
            title={view.label}
            help={view.sentence}
            action={
              <div className="flex gap-2">
                <Button variant="secondary" onClick={() => setView('busy')}>
                  {BUSY_ACTION.goOverview}
                </Button>
                <Button loading={checkAgain.pending} onClick={() => void checkAgain.run()}>
                  {BUSY_ACTION.check}
                </Button>
              </div>
            }
          />
        ) : (
          <EmptyState dashed title={BUSY_SYNC.emptyTitle} help={BUSY_SYNC.emptyText} />
        )}
      </div>
      <BusyConfirm
        words={asking && running ? BUSY_CONFIRM.cancelSync : null}
        danger
        pending={cancel.pending}
        error={askError}
        onClose={() => setAsking(false)}
        onConfirm={() => {
          const session = snap?.session_id ?? null;
          void cancel
            .run()
            .then((done) => {
              if (!done) return;
              setStopFor(session);
              setAsking(false);
            })
            .catch((e: unknown) => setAskError(busyErrorWords(e, BUSY_FAILED.syncCancel)));
        }}
      />
    </div>
  );
}

const BADGE_TONE: Record<BusySyncSnapshot['state'], 'info' | 'success' | 'warning' | 'danger' | 'neutral'> = {
  reading: 'info',
  sending: 'info',
  done: 'success',
  done_with_errors: 'warning',
  failed: 'danger',
  cancelled: 'neutral',
};

const NUMBERS = ['total', 'sent', 'created', 'updated', 'deleted', 'skipped', 'failed'] as const;

/** done/total of the reading progress as a whole percent: total at least 0, done within it. */
export function readPercent(read: { done: number; total: number }): { done: number; total: number; percent: number } {
  const total = Math.max(0, read.total);
  const done = Math.min(Math.max(0, read.done), total);
  return { done, total, percent: total === 0 ? 0 : Math.round((done / total) * 100) };
}

function BusySyncReport({ snapshot: s }: { snapshot: BusySyncSnapshot }) {
  const running = isBusySyncRunning(s.state);
  const elapsed = useElapsedSince(s.started_at, running);
  const took =
    !running && s.finished_at && Date.parse(s.finished_at) >= Date.parse(s.started_at)
      ? formatDuration((Date.parse(s.finished_at) - Date.parse(s.started_at)) / 1000)
      : '';
  const time = [
    running && elapsed != null ? BUSY_SYNC.runningFor(formatDuration(elapsed)) : '',
    took ? BUSY_SYNC.took(took) : '',
    BUSY_SYNC.started(dateTime(s.started_at)),
  ].filter(Boolean);
  const sentence = busySyncSentence(s);
  const groups = s.groups.filter((g) => NUMBERS.some((k) => g[k] !== 0));
  const read = s.read ? readPercent(s.read) : null;
  return (
    <section aria-label={BUSY_SYNC.title} className="rounded-panel border border-border bg-white p-5">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={BADGE_TONE[s.state]} icon={running ? <Spinner size="sm" /> : undefined}>
          {BUSY_SYNC.badge[s.state]}
        </Badge>
        {s.full && <Badge variant="outline">{BUSY_SYNC.full}</Badge>}
        <span className="ml-auto text-body-sm text-ink-muted">{time.join(' · ')}</span>
      </div>
      <p className="mt-2 text-body text-qx-navy" aria-live="polite" data-testid="busy-sync-sentence">
        {sentence}
      </p>
      {s.message?.trim() && s.message.trim() !== sentence && <p className="text-body-sm text-ink-muted">{s.message}</p>}
      <div className="mt-2 min-h-[24px] text-body-sm text-ink-muted">
        {running ? (
          read && (
            <div className="flex items-center gap-2">
              <div
                role="progressbar"
                aria-label={BUSY_SYNC.readProgress(read.done, read.total)}
                aria-valuenow={read.percent}
                aria-valuemin={0}
                aria-valuemax={100}
                className="h-2 w-48 overflow-hidden rounded-full bg-slate-200"
              >
                <div className="h-full bg-qx-navy" style={{ width: `${read.percent}%` }} />
              </div>
              <span>{BUSY_SYNC.readProgress(read.done, read.total)}</span>
            </div>
          )
        ) : (
          <span data-testid="busy-sync-totals">{busyTotalsLine(s.groups)}</span>
        )}
      </div>
      <div className="mt-3 overflow-x-auto">
        {groups.length === 0 ? (
          <p className="text-body-sm text-ink-muted">{running ? BUSY_SYNC.nothingRead : BUSY_SYNC.nothingToShow}</p>
        ) : (
          <table className="w-full text-body-sm">
            <caption className="sr-only">{BUSY_SYNC.tableCaption}</caption>
            <thead>
              <tr className="text-left text-ink-muted">
                <th className="py-1 pr-3">{BUSY_SYNC.heads.label}</th>
                {NUMBERS.map((k) => (
                  <th key={k} className="py-1 pr-3 text-right">
                    {BUSY_SYNC.heads[k]}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {groups.map((g) => (
                <tr key={g.resource_type} className="border-t border-border">
                  <td className="py-1 pr-3">{g.label}</td>
                  {NUMBERS.map((k) => (
                    <td
                      key={k}
                      className={cn('py-1 pr-3 text-right tabular-nums', k === 'failed' && g.failed > 0 && 'font-bold text-qx-ink-error')}
                    >
                      {count(g[k])}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {s.issues.length > 0 && (
        <div className="mt-4">
          <div className="flex items-center justify-between">
            <h3 className="text-body font-bold text-qx-navy">{BUSY_SYNC.issuesHeading}</h3>
            {s.issues_total > s.issues.length && (
              <span className="text-body-sm text-ink-muted">{BUSY_SYNC.issuesCapped(s.issues.length, s.issues_total)}</span>
            )}
          </div>
          <ul className="mt-1 max-h-64 overflow-y-auto text-body-sm">
            {s.issues.map((issue, i) => (
              <li key={i} className="flex gap-2 py-0.5">
                <span
                  aria-hidden="true"
                  className={cn(
                    issue.kind === 'error' ? 'text-qx-ink-error' : issue.kind === 'warning' ? 'text-qx-ink-warning' : 'text-ink-muted',
                  )}
                >
                  {issue.kind === 'error' ? '!' : issue.kind === 'warning' ? '▲' : '»'}
                </span>
                <span className="sr-only">{BUSY_SYNC.issueKind[issue.kind]}</span>
                <span>
                  {issue.reference && <b>{issue.reference} </b>}
                  {issue.message}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

// ---- the history table --------------------------------------------------------------------

const RESULT_TONE = { info: 'info', neutral: 'neutral', success: 'success', warning: 'warning', danger: 'danger' } as const;

function BusyHistoryTable({ limit }: { limit?: number }) {
  const size = limit ?? 25;
  const history = useBusyHistory(size);
  const setView = useTallyUi((u) => u.setView);
  const rows: BusySyncRun[] = limit ? history.rows.slice(0, limit) : history.rows;
  const heads = BUSY_HISTORY.heads;
  const head = (
    <thead>
      <tr className="text-left text-ink-muted">
        <th className="px-3 py-2">{heads.when}</th>
        <th className="px-3 py-2">{heads.company}</th>
        <th className="px-3 py-2">{heads.startedBy}</th>
        <th className="px-3 py-2 text-right">{heads.records}</th>
        <th className="px-3 py-2 text-right">{heads.result}</th>
      </tr>
    </thead>
  );
  if (history.isPending) {
    return (
      <table aria-label={BUSY_HISTORY.loading} aria-busy="true" className="w-full rounded-panel border border-border bg-white text-body-sm">
        {head}
        <tbody>
          {Array.from({ length: limit ?? 8 }, (_, i) => (
            <tr key={i}>
              <td colSpan={5} className="px-3 py-2">
                <Skeleton className="h-4 w-full" />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    );
  }
  if (history.isError && rows.length === 0) {
    return (
      <div title={busyErrorCode(history.error) ?? undefined} className="flex flex-col items-start gap-2">
        <InlineAlert message={BUSY_HISTORY.failed} />
        <Button variant="secondary" loading={history.isFetching} onClick={() => void history.refetch()}>
          {BUSY_ACTION.tryAgain}
        </Button>
      </div>
    );
  }
  return (
    <div className="rounded-panel border border-border bg-white">
      {rows.length === 0 ? (
        <p className="p-4 text-body-sm text-ink-muted">{BUSY_HISTORY.empty}</p>
      ) : (
        <table className="w-full text-body-sm" aria-label={BUSY_HISTORY.recent(null)}>
          {head}
          <tbody>
            {rows.map((r) => {
              const result = busyRunResult(r);
              const took =
                r.finished_at && Date.parse(r.finished_at) >= Date.parse(r.started_at)
                  ? formatDuration((Date.parse(r.finished_at) - Date.parse(r.started_at)) / 1000)
                  : '';
              return (
                <tr key={r.session_id} className="border-t border-border align-top" data-testid="busy-history-row">
                  <td className="px-3 py-2">
                    <div>{dateTime(r.started_at)}</div>
                    {took && <div className="text-ink-muted">{BUSY_HISTORY.took(took)}</div>}
                  </td>
                  <td className="px-3 py-2">
                    <div className={cn(!r.company_name && 'text-ink-muted')}>{r.company_name ?? BUSY_HISTORY.notRecorded}</div>
                    {r.financial_year_from && <div className="text-ink-muted">{BUSY_FACT.yearStarting(r.financial_year_from)}</div>}
                  </td>
                  <td className="px-3 py-2">
                    <div className={cn(!r.started_by && 'text-ink-muted')}>{r.started_by ?? BUSY_HISTORY.notRecorded}</div>
                    <div className="text-ink-muted">{r.full ? BUSY_HISTORY.everythingAgain : BUSY_HISTORY.syncNow}</div>
                  </td>
                  <td className="px-3 py-2 text-right">
                    <div>{BUSY_HISTORY.sent(r.totals.sent)}</div>
                    <div className="text-ink-muted">
                      {BUSY_HISTORY.changes(r.totals.created, r.totals.updated)}
                      {r.totals.failed > 0 && <span className="text-qx-ink-error"> · {BUSY_HISTORY.failedRecords(r.totals.failed)}</span>}
                    </div>
                  </td>
                  <td className="px-3 py-2 text-right">
                    <Badge tone={RESULT_TONE[result.tone]} icon={result.running ? <Spinner size="sm" /> : undefined}>
                      {result.label}
                    </Badge>
                    {!result.running && r.state !== 'done' && r.message && <div className="truncate text-ink-muted">{r.message}</div>}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <div className="flex items-center gap-3 border-t border-border px-3 py-2 text-body-sm text-ink-muted">
        {limit ? (
          <Button size="sm" variant="ghost" onClick={() => setView('busy-activity')}>
            {BUSY_ACTION.viewAll}
          </Button>
        ) : (
          <>
            <span>{BUSY_HISTORY.foot}</span>
            {history.isFetchNextPageError ? (
              <span>
                {BUSY_HISTORY.olderFailed}{' '}
                <Button size="sm" variant="ghost" onClick={() => void history.fetchNextPage()}>
                  {BUSY_ACTION.tryAgain}
                </Button>
              </span>
            ) : (
              history.hasNextPage && (
                <Button size="sm" variant="ghost" loading={history.isFetchingNextPage} onClick={() => void history.fetchNextPage()}>
                  {history.isFetchingNextPage ? BUSY_HISTORY.reading : BUSY_HISTORY.older}
                </Button>
              )
            )}
          </>
        )}
      </div>
    </div>
  );
}
