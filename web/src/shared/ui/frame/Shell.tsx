import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cn } from '../../lib/cn';
import { ipc } from '../../lib/commands';
import { describeError } from '../../lib/ipc';
import { hostListen } from '../../host/host';
import { toast } from '../../lib/toast';
import { useFullscreenInset } from '../../lib/links';
import { useElementWidth } from '../../../web-ui/hooks/hooks';
import { Button } from '../controls';
import { DisplaySizeControl } from './displaySize';
import {
  PAGE_LABELS, SECTION_DEFAULT_VIEW, SECTION_LABELS, sectionOfView, useView, type Section,
} from '../../../features/workspace/views';

export interface CompanyFacts {
  name?: string | null;
  gstin?: string | null;
  tallyCompany?: string | null;
}

export interface TallyFacts {
  label: string;
  sentence?: string;
  tone: 'ok' | 'warn' | 'off';
  lastSync?: string | null; // short date-time, or null for never
  syncing?: boolean;
  paused?: boolean;
}

const RAIL: Section[] = ['dashboard', 'tally', 'vasp-uploads', 'accounting', 'banking', 'vasp-auditor'];

function Rail({ variant }: { variant: 'company' | 'firm' }) {
  const view = useView((s) => s.view);
  const openSection = useView((s) => s.openSection);
  return (
    <nav aria-label="Sections" className="flex w-[105px] shrink-0 flex-col items-center gap-1 bg-qx-rail py-3 text-white">
      <svg width="42" height="42" viewBox="0 0 42 42" aria-label="Quorvane" role="img">
        <rect width="42" height="42" rx="4" fill="#fb782b" />
        <path d="M21 9a12 12 0 1 0 7.4 21.5l3.6 3.6 2.8-2.8-3.6-3.6A12 12 0 0 0 21 9zm0 4.5a7.5 7.5 0 1 1 0 15 7.5 7.5 0 0 1 0-15z" fill="#fff" />
      </svg>
      {variant === 'company' &&
        RAIL.map((s) => (
          <button
            key={s}
            type="button"
            onClick={() => openSection(s)}
            aria-current={sectionOfView(view) === s ? 'page' : undefined}
            className={cn('mt-1 w-[89px] rounded-control px-1 py-3 text-[11px] font-semibold', sectionOfView(view) === s ? 'bg-white/15' : 'hover:bg-white/10')}
          >
            {SECTION_LABELS[s]}
          </button>
        ))}
    </nav>
  );
}

export function Breadcrumbs() {
  const view = useView((s) => s.view);
  const setView = useView((s) => s.setView);
  const section = sectionOfView(view);
  const page = section === 'dashboard' ? 'Overview' : PAGE_LABELS[view];
  return (
    <nav aria-label="Breadcrumb" className="flex items-center gap-1.5 text-body-sm">
      <button type="button" aria-label="Home" className="text-ink-muted hover:text-qx-navy" onClick={() => setView('dashboard')}>
        <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
          <path d="M2 7.5L8 2l6 5.5V14H10v-4H6v4H2z" fill="currentColor" />
        </svg>
      </button>
      <span className="text-ink-muted">/</span>
      {page ? (
        <>
          <button type="button" className="text-ink-muted hover:text-qx-navy" onClick={() => setView(SECTION_DEFAULT_VIEW[section])}>
            {SECTION_LABELS[section]}
          </button>
          <span className="text-ink-muted">/</span>
          <span aria-current="page" className="font-semibold text-qx-navy">{page}</span>
        </>
      ) : (
        <span aria-current="page" className="font-semibold text-qx-navy">{SECTION_LABELS[section]}</span>
      )}
    </nav>
  );
}

export const FIRM_SETTINGS_PAGES = { general: 'General', users: 'Users', 'activity-logs': 'Activity Logs', archives: 'Archives' } as const;
export type FirmSettingsPage = keyof typeof FIRM_SETTINGS_PAGES;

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
          <button type="button" className="text-ink-muted hover:text-qx-navy" onClick={() => onOpenSettings?.('general')}>Settings</button>
          <span className="text-ink-muted">/</span>
          <span aria-current="page" className="font-semibold text-qx-navy">{FIRM_SETTINGS_PAGES[settingsPage]}</span>
        </>
      ) : (
        <span aria-current="page" className="font-semibold text-qx-navy">Practice</span>
      )}
    </nav>
  );
}

export function Topbar({ variant = 'company', onBackToPractice, right, firm }: { variant?: 'company' | 'firm'; onBackToPractice?: () => void; right?: ReactNode; firm?: FirmCrumbs }) {
  return (
    <header data-shell="topbar" className="flex h-[52px] shrink-0 items-center justify-between gap-3 border-b border-[#EEEEEE] bg-white px-4">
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
  return (
    <button
      type="button"
      className="flex min-w-0 items-center gap-1 hover:text-qx-navy"
      onClick={() =>
        navigator.clipboard.writeText(value).then(
          () => {
            setCopied(true);
            setTimeout(() => setCopied(false), 1500);
          },
          () => toast.error(`Could not copy: ${value}`),
        )
      }
    >
      <span>{label}</span>
      <span className={cn('truncate', mono && 'font-mono')} style={max ? { maxWidth: `${max}ch` } : undefined}>
        {copied ? '✓ Copied' : value}
      </span>
      <span className="sr-only" aria-live="polite">{copied ? `Copied ${value}` : ''}</span>
    </button>
  );
}

function UpdatePill() {
  const [version, setVersion] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  useEffect(() => {
    let off: (() => void) | undefined;
    let alive = true;
    ipc.updatePending().then((p) => alive && p?.version && setVersion(p.version), () => {});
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
      className="rounded-full bg-qx-orange px-2 py-0.5 font-semibold text-white hover:bg-qx-orange-dark"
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
  useEffect(() => {
    ipc.appInfo().then((i) => setVersion(i.version), () => {});
  }, []);
  return (
    <button
      type="button"
      title="Check for updates"
      disabled={state === 'checking'}
      className="rounded-control px-1.5 py-0.5 hover:bg-canvas-muted hover:text-qx-navy"
      onClick={() => {
        setState('checking');
        ipc.updateCheckNow().then(
          (found) => {
            if (found) setState('idle');
            else {
              setState('current');
              setTimeout(() => setState('idle'), 3000);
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

const DOT = { ok: 'bg-qx-success', warn: 'bg-qx-warning', off: 'bg-slate-400' };

export function StatusBar({ variant = 'company', company, tally }: { variant?: 'company' | 'firm'; company?: CompanyFacts; tally?: TallyFacts }) {
  const ref = useRef<HTMLElement>(null);
  const [el, setEl] = useState<HTMLElement | null>(null);
  useEffect(() => setEl(ref.current), []);
  const width = useElementWidth(el) || 1200;
  const syncText = tally ? (tally.paused ? 'Sync paused' : tally.syncing ? 'Syncing…' : `Last sync: ${tally.lastSync ?? 'never'}`) : null;
  return (
    <footer ref={ref} data-shell="statusbar" className="flex h-7 shrink-0 items-center gap-4 border-t border-border bg-white px-3 text-[12px] text-ink-muted">
      <div className="flex min-w-0 flex-1 items-center gap-4">
        {tally && (
          <span className="flex items-center gap-1.5" title={tally.sentence}>
            <span className={cn('size-2 rounded-full', DOT[tally.tone])} />
            {tally.label}
          </span>
        )}
        {variant === 'company' && syncText && width >= 900 && <span>{syncText}</span>}
        {variant === 'company' && company?.tallyCompany && width >= 780 && !tally?.label.includes(company.tallyCompany) && (
          <CopyValue label="Tally:" value={company.tallyCompany} max={30} />
        )}
        {variant === 'company' && company?.name && width >= 640 && <CopyValue label="Company:" value={company.name} max={34} />}
        {variant === 'company' && company?.gstin && <CopyValue label="GSTIN:" value={company.gstin} mono />}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <UpdatePill />
        <DisplaySizeControl />
        <VersionButton />
      </div>
    </footer>
  );
}

export function Shell({
  variant = 'company', children, onBackToPractice, company, tally, topRight, firm,
}: {
  firm?: FirmCrumbs;
  variant?: 'company' | 'firm';
  children: ReactNode;
  onBackToPractice?: () => void;
  company?: CompanyFacts;
  tally?: TallyFacts;
  topRight?: ReactNode;
}) {
  const fullscreen = useFullscreenInset();
  return (
    <div className="flex h-full w-full flex-col">
      {fullscreen && <div className="h-6 shrink-0 bg-qx-rail" />}
      <div className="flex min-h-0 flex-1">
        <Rail variant={variant} />
        <div className="flex min-w-0 flex-1 flex-col">
          <Topbar variant={variant} onBackToPractice={onBackToPractice} right={topRight} firm={firm} />
          <main className="min-h-0 flex-1 overflow-hidden">{children}</main>
          <StatusBar variant={variant} company={company} tally={tally} />
        </div>
      </div>
    </div>
  );
}
