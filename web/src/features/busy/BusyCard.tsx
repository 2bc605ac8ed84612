// The Busy card of the Overview page: the state of Busy and its link, the facts, the details a
// user copies and the confirmations of its steps.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../shared/ui/controls';
import { InlineAlert, Skeleton } from '../../shared/ui/feedback';
import { Dialog } from '../../shared/ui/overlays';
import { cn } from '../../shared/lib/cn';
import { count, dateTime } from '../../shared/lib/format';
import type { BusyStatus } from '../../shared/lib/busyRecords';
import { useActiveCompany } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import {
  busyDotClass,
  busyErrorCode,
  busyErrorWords,
  isBusySyncRunning,
  useBusyCheckAgain,
  useBusyConnect,
  useBusyDetect,
  useBusyForget,
  useBusyLink,
  useBusyStatus,
  useBusySync,
  useBusySyncStart,
  useBusyUnlink,
  type BusyView,
  useBusyView,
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
  BUSY_LINK,
  BUSY_MORE,
  type BusyQuestion,
} from './busyWords';
import { type Notice, type FocusAfter, FOCUS_AFTER, busyDetailsText } from './busyPageState';
import { ConnectForm, LinkForm } from './BusyConnectForms';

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

export function BusyCard() {
  const { status, stale, failed, view, error } = useBusyView();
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
  const forcedNow = view.key === 'not_set_up' || view.key === 'bad_login';
  // Once the state opens the form it stays until a connect works or the user closes it: Busy
  // that stops answering while a password is typed must not take the form and its words away.
  useEffect(() => {
    if (status && forcedNow) setAsked(true);
  }, [status, forcedNow]);
  const connectOpen = !!status && (forcedNow || asked);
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
  const forced = forcedNow;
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
            .writeText(busyDetailsText(status, new Date(), companyId, d ?? null))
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

export function BusyConfirm({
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
