import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cn } from '../shared/lib/cn';
import { ipc } from '../shared/lib/commands';
import { describeError } from '../shared/lib/ipc';
import { hostListen } from '../shared/host/host';
import { toast } from '../shared/lib/toast';
import { useFullscreenInset } from '../shared/lib/links';
import { useElementWidth } from '../shared/ui/elementHooks';
import { Button } from '../shared/ui/controls';
import { DisplaySizeControl } from '../shared/ui/frame/displaySize';
import { FIRM_SETTINGS_PAGES, type FirmSettingsPage } from '../features/firm';
import {
  PAGE_LABELS,
  SECTION_DEFAULT_VIEW,
  SECTION_LABELS,
  sectionOfView,
  useDashboardTab,
  useView,
  type Section,
} from '../shared/session/views';
import { Sidebar } from './Sidebar';
import { JumpPalette } from './JumpPalette';
import { useSidebar } from '../shared/session/sidebarStore';
import { CompanySwitcher } from './CompanySwitcher';
import { useActiveCompany } from '../shared/session/companies';
import { tallyDotClass, useLinkStatus, usePush, useTallyState } from '../shared/tally/tallyState';
import { failurePhrase, failedNotSent } from '../features/tally';
import { BusyStatusLine, useBusyLeads } from '../features/busy';
import { useUploadsUi, AutoPostBar } from '../features/uploads';
import { noteActiveCompany, useAuditorCrumbs, useAuditorUi } from '../features/auditor';
import { dateTime } from '../shared/lib/format';

export function Breadcrumbs() {
  const view = useView((s) => s.view);
  const setView = useView((s) => s.setView);
  const tab = useDashboardTab((s) => s.tab);
  const uploads = useUploadsUi();
  const section = sectionOfView(view);
  if (section === 'vasp-auditor') return <AuditorBreadcrumbs />;
  const page =
    section === 'dashboard'
      ? tab
      : section === 'vasp-uploads'
        ? uploads.bulkImport
          ? 'Bulk Import'
          : uploads.review
            ? 'Review'
            : undefined
        : PAGE_LABELS[view];
  return (
    <CrumbTrail
      section={section}
      page={page}
      onSection={() => {
        if (section === 'dashboard') useDashboardTab.getState().setTab('Overview');
        if (section === 'vasp-uploads') {
          uploads.closeReview();
          uploads.closeBulkImport();
        }
        setView(SECTION_DEFAULT_VIEW[section]);
      }}
    />
  );
}

/** The auditor's own page, with its parent segment between the section and the page. */
function AuditorBreadcrumbs() {
  const setView = useView((s) => s.setView);
  const crumbs = useAuditorCrumbs(useActiveCompany().data?.id ?? null);
  return (
    <CrumbTrail
      section="vasp-auditor"
      page={crumbs.label}
      parent={crumbs.parent}
      onSection={() => {
        crumbs.goSection();
        setView(SECTION_DEFAULT_VIEW['vasp-auditor']);
      }}
    />
  );
}

function CrumbTrail({
  section,
  page,
  parent,
  onSection,
}: {
  section: Section;
  page: string | undefined;
  parent?: { label: string; goParent: () => void };
  onSection: () => void;
}) {
  const setView = useView((s) => s.setView);
  return (
    <nav aria-label="Breadcrumb" className="flex min-w-0 items-center gap-1.5 text-body-sm">
      <button
        type="button"
        aria-label="Home"
        className="text-ink-muted hover:text-qx-navy"
        onClick={() => {
          useDashboardTab.getState().setTab('Overview');
          setView('dashboard');
        }}
      >
        <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
          <path d="M2 7.5L8 2l6 5.5V14H10v-4H6v4H2z" fill="currentColor" />
        </svg>
      </button>
      <span className="text-ink-muted">/</span>
      {page ? (
        <>
          <button type="button" className="text-ink-muted hover:text-qx-navy" onClick={onSection}>
            {SECTION_LABELS[section]}
          </button>
          <span className="text-ink-muted">/</span>
          {parent && (
            <>
              <button type="button" className="text-ink-muted hover:text-qx-navy" onClick={parent.goParent}>
                {parent.label}
              </button>
              <span className="text-ink-muted">/</span>
            </>
          )}
          <span aria-current="page" className="max-w-[40ch] truncate font-semibold text-qx-navy">
            {page}
          </span>
        </>
      ) : (
        <span aria-current="page" className="font-semibold text-qx-navy">
          {SECTION_LABELS[section]}
        </span>
      )}
    </nav>
  );
}

export interface FirmCrumbs {
  view?: 'practice' | 'settings';
  settingsPage?: FirmSettingsPage;
  onShowPractice?: () => void;
  onOpenSettings?: (page: FirmSettingsPage) => void;
}

export function FirmBreadcrumbs({ view = 'practice', settingsPage = 'general', onShowPractice, onOpenSettings }: FirmCrumbs) {
  return (
    <nav aria-label="Breadcrumb" className="flex items-center gap-1.5 text-body-sm">
      <button type="button" aria-label="Practice home" className="text-ink-muted hover:text-qx-navy" onClick={onShowPractice}>
        <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
          <path d="M2 7.5L8 2l6 5.5V14H10v-4H6v4H2z" fill="currentColor" />
        </svg>
      </button>
      <span className="text-ink-muted">/</span>
      {view === 'settings' ? (
        <>
          <button type="button" className="text-ink-muted hover:text-qx-navy" onClick={() => onOpenSettings?.('general')}>
            Settings
          </button>
          <span className="text-ink-muted">/</span>
          <span aria-current="page" className="font-semibold text-qx-navy">
            {FIRM_SETTINGS_PAGES[settingsPage]}
          </span>
        </>
      ) : (
        <span aria-current="page" className="font-semibold text-qx-navy">
          Practice
        </span>
      )}
    </nav>
  );
}

export function Topbar({
  variant = 'company',
  onBackToPractice,
  right,
  firm,
}: {
  variant?: 'company' | 'firm';
  onBackToPractice?: () => void;
  right?: ReactNode;
  firm?: FirmCrumbs;
}) {
  return (
    <header
      data-shell="topbar"
      className="flex h-[52px] shrink-0 items-center justify-between gap-3 border-b border-[#EEEEEE] bg-white px-4"
    >
      <div className="flex items-center gap-3">
        {variant === 'company' && onBackToPractice && (
          <Button variant="secondary" size="sm" onClick={onBackToPractice}>
            ← Back to practice
          </Button>
        )}
        {variant === 'company' ? <Breadcrumbs /> : <FirmBreadcrumbs {...(firm ?? {})} />}
      </div>
      <div className="flex h-[38px] items-center gap-2">{right}</div>
    </header>
  );
}

function CopyValue({ label, value, mono, max }: { label: string; value: string; mono?: boolean; max?: number }) {
  const [copied, setCopied] = useState(false);
  // "Copied" lasts 1.5 s from the latest copy: a new copy drops the earlier timer.
  const done = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(done.current), []);
  return (
    <button
      type="button"
      className={cn('flex items-center gap-1 hover:text-qx-navy', mono ? 'shrink-0' : 'min-w-0 overflow-hidden')}
      onClick={() =>
        // A page without clipboard access has no navigator.clipboard: that is a failed copy too.
        Promise.resolve()
          .then(() => navigator.clipboard.writeText(value))
          .then(
            () => {
              clearTimeout(done.current);
              setCopied(true);
              done.current = setTimeout(() => setCopied(false), 1500);
            },
            () => toast.error(`Could not copy: ${value}`),
          )
      }
    >
      <span className="shrink-0">{label}</span>
      <span className={cn('truncate', mono && 'font-mono')} style={max ? { maxWidth: `${max}ch` } : undefined}>
        {copied ? '✓ Copied' : value}
      </span>
      <span className="sr-only" aria-live="polite">
        {copied ? `Copied ${value}` : ''}
      </span>
    </button>
  );
}

function UpdatePill() {
  const [version, setVersion] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  useEffect(() => {
    let off: (() => void) | undefined;
    let alive = true;
    ipc.updatePending().then(
      (p) => alive && typeof p === 'string' && p && setVersion(p),
      () => {},
    );
    void hostListen('qx-update-available', (p) => {
      const v = (p as { version?: unknown } | null)?.version;
      if (typeof v === 'string') setVersion(v);
    }).then((u) => (alive ? (off = u) : u()));
    return () => {
      alive = false;
      off?.();
    };
  }, []);
  if (!version) return null;
  return (
    <button
      type="button"
      title="Downloads the update and restarts the app"
      disabled={installing}
      className="rounded-full bg-qx-orange px-2 py-0.5 font-semibold text-qx-navy hover:bg-qx-orange-light"
      onClick={() => {
        setInstalling(true);
        ipc.updateInstall().catch((e) => {
          setInstalling(false);
          toast.error(describeError(e).message || 'Could not install the update — try again.');
        });
      }}
    >
      {installing ? 'Installing update…' : `Update to v${version} — restart`}
    </button>
  );
}

function VersionButton() {
  const [version, setVersion] = useState('0.0.0');
  const [state, setState] = useState<'idle' | 'checking' | 'current'>('idle');
  // The one "Up to date" timer: a new check drops it, so it never ends a later check's words.
  const upToDate = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => {
    ipc.appInfo().then(
      (i) => setVersion(i.version),
      () => {},
    );
    return () => clearTimeout(upToDate.current);
  }, []);
  return (
    <button
      type="button"
      title="Check for updates"
      disabled={state === 'checking'}
      className="rounded-control px-1.5 py-0.5 hover:bg-canvas-muted hover:text-qx-navy"
      onClick={() => {
        clearTimeout(upToDate.current);
        setState('checking');
        ipc.updateCheckNow().then(
          (found) => {
            if (found) setState('idle');
            else {
              setState('current');
              upToDate.current = setTimeout(() => setState('idle'), 3000);
            }
          },
          (e) => {
            setState('idle');
            toast.error(describeError(e).message || 'Could not check for updates — are you online?');
          },
        );
      }}
    >
      {state === 'checking' ? 'Checking for updates…' : state === 'current' ? '✓ Up to date' : `v${version}`}
    </button>
  );
}

const NOTHING_REACHED = "The latest sync's records did not reach Quorvane. Open Sync to send them again.";
const NEEDS_RETRY =
  'Some records in the latest sync need attention; the periodic sync waits until they are retried; reopening Tally or the app syncs again. Open Sync to retry them.';

function CompanyStatus({ width }: { width: number }) {
  const company = useActiveCompany().data ?? null;
  const tally = useTallyState(true);
  const { snapshot, starting } = usePush();
  const busy = useBusyLeads();
  const setView = useView((s) => s.setView);
  const running = snapshot?.state === 'running';
  const syncText =
    running && snapshot?.paused
      ? 'Sync paused'
      : running || starting
        ? 'Syncing…'
        : `Last sync: ${dateTime(snapshot?.last_synced_at, 'never')}`;
  const failure =
    snapshot?.state === 'done_with_errors' && !running && !starting ? failurePhrase(snapshot.summary, snapshot.not_sent) : null;
  const showTally = !(busy.linked && tally.key === 'never_linked');
  return (
    <>
      <BusyStatusLine width={width} />
      {showTally && (
        <span className="flex min-w-0 items-center gap-1.5" title={tally.sentence}>
          <span className={cn('size-2 shrink-0 rounded-full', tallyDotClass(tally))} />
          <span className="truncate">{tally.label}</span>
        </span>
      )}
      {!busy.leads && width >= 900 && <span className="shrink-0">{syncText}</span>}
      {failure && (
        <button
          type="button"
          onClick={() => setView('import')}
          className="shrink-0 font-semibold text-qx-ink-warning underline-offset-2 hover:underline"
          title={failedNotSent(snapshot?.summary, snapshot?.not_sent) ? NOTHING_REACHED : NEEDS_RETRY}
        >
          ⚠ {failure}
        </button>
      )}
      {tally.tallyCompany && width >= 780 && !tally.label.includes(tally.tallyCompany) && (
        <CopyValue label="Tally:" value={tally.tallyCompany} max={30} />
      )}
      {company?.name && width >= 640 && <CopyValue label="Company:" value={company.name} max={34} />}
      {company?.gst && <CopyValue label="GSTIN:" value={company.gst} mono />}
    </>
  );
}

function FirmStatus() {
  const link = useLinkStatus().data;
  // Whether Tally runs is told apart from whether it answers: one that runs but does not answer
  // is running, and what it has open is not known.
  const reachable = link?.tally_reachable === true;
  const running = reachable || link?.tally_running === true;
  const open = reachable ? (link?.open_company ? `${link.open_company} open in Tally` : 'No company open in Tally') : 'Practice home';
  return (
    <>
      <span className="flex items-center gap-1.5">
        <span className={cn('size-2 rounded-full', running ? 'bg-qx-success' : 'bg-slate-400')} />
        {running ? 'Tally running' : 'Tally not running'}
      </span>
      <span className="truncate">{open}</span>
    </>
  );
}

export function StatusBar({ variant = 'company' }: { variant?: 'company' | 'firm' }) {
  const ref = useRef<HTMLElement>(null);
  const [el, setEl] = useState<HTMLElement | null>(null);
  useEffect(() => setEl(ref.current), []);
  const width = useElementWidth(el) || 1200;
  return (
    <footer
      ref={ref}
      data-shell="statusbar"
      className="flex h-7 shrink-0 items-center gap-4 border-t border-border bg-white px-3 text-[12px] text-ink-muted"
    >
      <div className="flex min-w-0 flex-1 items-center gap-4 overflow-hidden">
        {variant === 'company' ? <CompanyStatus width={width} /> : <FirmStatus />}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <UpdatePill />
        <DisplaySizeControl />
        <VersionButton />
      </div>
    </footer>
  );
}

/** Another company made active stops and forgets the auditor chats of the one before. */
function AuditorCompanySweep() {
  const company = useActiveCompany();
  const id = company.data === undefined ? undefined : (company.data?.id ?? null);
  useEffect(() => {
    noteActiveCompany(id);
    if (id !== undefined) useAuditorUi.getState().noteCompany(id);
  }, [id]);
  return null;
}

export function Shell({
  variant = 'company',
  children,
  onBackToPractice,
  onOpenClient,
  topRight,
  firm,
}: {
  firm?: FirmCrumbs;
  variant?: 'company' | 'firm';
  children: ReactNode;
  onBackToPractice?: () => void;
  onOpenClient?: (id: number) => void;
  topRight?: ReactNode;
}) {
  const fullscreen = useFullscreenInset();
  const panelOpen = useSidebar((s) => s.open);
  return (
    <div className="flex h-full w-full flex-col">
      {fullscreen && <div className={cn('h-6 shrink-0', panelOpen ? 'bg-qx-navy' : 'bg-qx-rail')} />}
      <div className="flex min-h-0 flex-1">
        <Sidebar variant={variant} onOpenClient={onOpenClient} />
        <div className="flex min-w-0 flex-1 flex-col">
          <Topbar
            variant={variant}
            onBackToPractice={onBackToPractice}
            firm={firm}
            right={topRight ?? (variant === 'company' ? <CompanySwitcher /> : undefined)}
          />
          <main className="min-h-0 flex-1 overflow-hidden">{children}</main>
          {variant === 'company' && <AutoPostBar />}
          <StatusBar variant={variant} />
        </div>
      </div>
      <JumpPalette variant={variant} onOpenClient={onOpenClient} />
      <AuditorCompanySweep />
    </div>
  );
}
