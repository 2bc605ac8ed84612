// The side rail: sections on the left, the active section's pages in a panel beside them, the
// Tally (or Busy) state at the foot of the panel, and the account footer.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { cn } from '../shared/lib/cn';
import { ipc } from '../shared/lib/commands';
import { financialYearLabel } from '../shared/lib/format';
import { openSettings } from '../shared/lib/links';
import { toast } from '../shared/lib/toast';
import { Menu, MenuItem } from '../shared/ui/overlays';
import {
  FirmPracticePanel,
  FirmQueueLine,
  FirmSettingsPanel,
  FirmSwitchItems,
  useFirmClients,
  useFirmUi,
  useFirmHome,
} from '../features/firm';
import { useAuth } from '../shared/session/authStore';
import { BusyRailDot, busyDotClass, busyView, useBusyLeads, useBusyStatus } from '../features/busy';
import { useBankingNav } from '../features/banking';
import { RECENT_UPLOADS_QUERY, uploadTarget, useUploadsUi } from '../features/uploads';
import type { VaspUploadRow, UploadsPage } from '../shared/lib/uploadsRecords';
import type { PageConversation } from '../shared/lib/auditorRecords';
import {
  useAuditorPlace,
  useAuditorUi,
  useRailSchedules,
  ChatSearchDialog,
  chatDisplayTitle,
  isWhatsappChat,
  PINNED_FILTER,
  RECENT_FILTER,
} from '../features/auditor';
import { tallyDotClass, useTallyState } from '../shared/tally/tallyState';
import { useActiveCompany } from '../shared/session/companies';
import { SIDEBAR_PANEL_PX, SIDEBAR_RAIL_PX, useSidebar } from '../shared/session/sidebarStore';
import { JUMP_SHORTCUT, useJump } from './JumpPalette';
import { Kbd } from '../shared/ui/controls';
import {
  DASHBOARD_TABS,
  SECTION_DEFAULT_VIEW,
  SECTION_LABELS,
  sectionOfView,
  useDashboardTab,
  useTallyUi,
  type Section,
  type View,
} from '../shared/session/views';

export const RAIL_WIDTH = SIDEBAR_RAIL_PX;
export const PANEL_WIDTH = SIDEBAR_PANEL_PX;

/** The company rail's sections, in rail order. */
export const COMPANY_RAIL: Section[] = ['tally', 'busy', 'dashboard', 'vasp-auditor', 'accounting', 'banking', 'vasp-uploads'];

const PANEL_ROWS: Partial<Record<Section, Array<{ label: string; view: View; alsoOn?: View[] }>>> = {
  tally: [
    { label: 'Overview', view: 'overview' },
    { label: 'Sync', view: 'import' },
    { label: 'Activity', view: 'activity' },
    { label: 'Reconcile', view: 'reconcile' },
  ],
  busy: [
    { label: 'Overview', view: 'busy' },
    { label: 'Sync', view: 'busy-sync' },
    { label: 'Activity', view: 'busy-activity' },
  ],
  accounting: [
    { label: 'Vouchers', view: 'vouchers' },
    { label: 'Chart of Accounts', view: 'accounts' },
  ],
  banking: [
    { label: 'Bank Reconciliation', view: 'bank-reconciliation' },
    { label: 'Statements', view: 'bank-statements', alsoOn: ['bank-statement-review'] },
    { label: 'Matching Rules', view: 'bank-matching-rules' },
    { label: 'Bank Accounts', view: 'bank-accounts' },
  ],
};

const ICONS: Record<Section | 'practice' | 'settings', string> = {
  tally: 'M4 5h16v10H4zM8 19h8M12 15v4',
  busy: 'M5 4h14v16H5zM9 8h6M9 12h6M9 16h3',
  dashboard: 'M4 4h7v7H4zM13 4h7v4h-7zM13 10h7v10h-7zM4 13h7v7H4z',
  'vasp-auditor': 'M4 5h16v11H9l-5 4zM8 9h8M8 12h5',
  accounting: 'M6 3h12v18H6zM9 7h6M9 11h6M9 15h4',
  banking: 'M3 9l9-5 9 5M5 10v8M10 10v8M14 10v8M19 10v8M3 20h18',
  'vasp-uploads': 'M12 16V4M7 9l5-5 5 5M4 20h16',
  practice: 'M3 11l9-7 9 7v9h-6v-6H9v6H3z',
  settings: 'M12 8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM12 2v3M12 19v3M2 12h3M19 12h3',
};

function RailIcon({ d }: { d: string }) {
  return (
    <svg
      width="20"
      height="20"
      viewBox="0 0 24 24"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinejoin="round"
      strokeLinecap="round"
    >
      <path d={d} />
    </svg>
  );
}

function Logo() {
  return (
    <svg width="42" height="42" viewBox="0 0 42 42" aria-label="Quorvane" role="img" className="shrink-0">
      <rect width="42" height="42" rx="4" fill="#fb782b" />
      <path
        d="M21 9a12 12 0 1 0 7.4 21.5l3.6 3.6 2.8-2.8-3.6-3.6A12 12 0 0 0 21 9zm0 4.5a7.5 7.5 0 1 1 0 15 7.5 7.5 0 0 1 0-15z"
        fill="#fff"
      />
    </svg>
  );
}

function RailItem({
  label,
  icon,
  active,
  onClick,
  dot,
}: {
  label: string;
  icon: string;
  active: boolean;
  onClick: () => void;
  dot?: ReactNode;
}) {
  return (
    <li className="relative">
      <button
        type="button"
        onClick={onClick}
        aria-current={active ? 'page' : undefined}
        className={cn(
          'flex w-[89px] flex-col items-center gap-1 rounded-panel px-1 py-2 text-[11px] leading-tight',
          active ? 'bg-qx-orange font-bold text-qx-navy' : 'font-medium hover:bg-white/10',
        )}
      >
        <RailIcon d={icon} />
        {label}
      </button>
      {dot}
    </li>
  );
}

function TallyRailDot({ active }: { active: boolean }) {
  const s = useTallyState();
  return (
    <span
      role="img"
      aria-label={s.label}
      title={s.sentence}
      className={cn('absolute right-2 top-1.5 size-2 rounded-full', tallyDotClass(s, 'bg-white/40'), active && 'ring-2 ring-white')}
    />
  );
}

function PanelRow({ label, active, onClick }: { label: string; active: boolean; onClick: () => void }) {
  return (
    <li>
      <button
        type="button"
        onClick={onClick}
        aria-current={active ? 'page' : undefined}
        className={cn(
          'w-full rounded-control px-3 py-2 text-left text-body-sm',
          active ? 'bg-white/15 font-semibold' : 'hover:bg-white/10',
        )}
      >
        {label}
      </button>
    </li>
  );
}

function RecentUploads() {
  const setView = useTallyUi((s) => s.setView);
  const companyId = useActiveCompany().data?.id ?? null;
  const query = RECENT_UPLOADS_QUERY;
  const list = useQuery({
    queryKey: ['uploads', companyId, query],
    queryFn: () => ipc.uploadsList<UploadsPage>(query),
    enabled: companyId != null,
    retry: false,
  });
  const rows = list.data?.data ?? [];
  // Both show the list: nothing left open over it from before.
  const showList = () => {
    useUploadsUi.getState().closeReview();
    useUploadsUi.getState().closeBulkImport();
    setView('uploads');
  };
  // A recent upload opens as its row in the list would.
  const openUpload = (row: VaspUploadRow) => {
    const target = uploadTarget(row);
    showList();
    if (target.kind === 'review') useUploadsUi.getState().openReview({ uploadId: target.uploadId });
    if (target.kind === 'bulk-import') useUploadsUi.getState().openBulkImport(target.batchId, target.fileUrl);
    if (target.kind === 'statement') {
      useBankingNav.setState({ page: 'bank-statement-review', search: {}, vaspUploadId: String(target.uploadId) });
      setView('bank-statement-review');
    }
  };
  return (
    <>
      <button
        type="button"
        onClick={() => {
          showList();
          useUploadsUi.getState().requestPick();
        }}
        className="mx-3 mb-3 rounded-control bg-qx-orange px-3 py-2 text-body-sm font-semibold text-qx-navy hover:bg-qx-orange-light"
      >
        New Vasp Upload
      </button>
      <p className="px-3 pb-1 text-caption font-bold uppercase tracking-wide text-white/60">Recent Uploads</p>
      {list.isSuccess && rows.length === 0 ? (
        <p className="px-3 text-body-sm text-white/70">No recent uploads yet</p>
      ) : (
        <ul className="flex flex-col gap-0.5 px-1">
          {rows.slice(0, 5).map((u) => (
            <PanelRow key={u.id} label={u.name || 'Untitled'} active={false} onClick={() => openUpload(u)} />
          ))}
        </ul>
      )}
    </>
  );
}

// The auditor's panel: a new chat, the search, the table of chats and the schedules, then the
// pinned and recent chats and the first schedules (the page's own lists: the same cache entries,
// so no second request).
function AuditorPanel() {
  const setView = useTallyUi((s) => s.setView);
  const onAuditor = useTallyUi((s) => s.view === 'auditor');
  const companyId = useActiveCompany().data?.id ?? null;
  const place = useAuditorPlace(companyId ?? -1);
  const [searching, setSearching] = useState(false);
  const list = (which: 'pinned' | 'recent') => ({
    queryKey: ['auditor-page-chats', companyId, which],
    queryFn: () => ipc.auditorConvList(companyId!, which === 'pinned' ? PINNED_FILTER : RECENT_FILTER),
    enabled: companyId != null,
    retry: false,
  });
  const pinned = useQuery(list('pinned'));
  const recent = useQuery(list('recent'));
  const schedules = useRailSchedules(companyId);
  const go = (then: () => void) => {
    then();
    setView('auditor');
  };
  const ui = useAuditorUi.getState;
  const chatsShown = onAuditor && place.tab === 'chats';
  const chatRow = (c: PageConversation) => (
    <PanelRow
      key={c.id}
      label={chatDisplayTitle(c)}
      active={chatsShown && !place.table && place.open === c.id}
      onClick={() => go(() => ui().openChat(c.id, isWhatsappChat(c)))}
    />
  );
  const pinnedItems = pinned.data?.items ?? [];
  const recentItems = (recent.data?.items ?? []).filter((c) => !pinnedItems.some((p) => p.id === c.id));
  const scheduleItems = schedules.data?.items ?? [];
  return (
    <>
      <button
        type="button"
        onClick={() => go(() => ui().newChat())}
        className="mx-3 mb-3 rounded-control bg-qx-orange px-3 py-2 text-body-sm font-semibold text-qx-navy hover:bg-qx-orange-light"
      >
        New chat
      </button>
      <ul className="flex flex-col gap-0.5 px-1">
        <PanelRow label="Search chats" active={false} onClick={() => setSearching(true)} />
        <PanelRow label="Chats" active={chatsShown && place.table} onClick={() => go(() => ui().openChats())} />
        <PanelRow
          label="Scheduled"
          active={onAuditor && place.tab === 'schedules' && !place.scheduleId}
          onClick={() => go(() => ui().openSchedules())}
        />
      </ul>
      {pinnedItems.length > 0 && (
        <>
          <p className="px-3 pb-1 pt-3 text-caption font-bold uppercase tracking-wide text-white/60">Pinned</p>
          <ul className="flex flex-col gap-0.5 px-1">{pinnedItems.map(chatRow)}</ul>
        </>
      )}
      {recentItems.length > 0 && (
        <>
          <p className="px-3 pb-1 pt-3 text-caption font-bold uppercase tracking-wide text-white/60">Recent</p>
          <ul className="flex flex-col gap-0.5 px-1">{recentItems.map(chatRow)}</ul>
        </>
      )}
      {scheduleItems.length > 0 && (
        <>
          <p className="px-3 pb-1 pt-3 text-caption font-bold uppercase tracking-wide text-white/60">Schedules</p>
          <ul className="flex flex-col gap-0.5 px-1">
            {scheduleItems.map((s) => (
              <PanelRow
                key={s.id}
                label={s.title.trim() || 'Schedule'}
                active={onAuditor && place.tab === 'schedules' && place.scheduleId === s.id}
                onClick={() => go(() => ui().openSchedule(s.id))}
              />
            ))}
          </ul>
        </>
      )}
      {searching && companyId != null && (
        <ChatSearchDialog companyId={companyId} onClose={() => setSearching(false)} onOpen={(id) => go(() => ui().openChat(id))} />
      )}
    </>
  );
}

function CompanyPanel({ section }: { section: Section }) {
  const view = useTallyUi((s) => s.view);
  const setView = useTallyUi((s) => s.setView);
  const tab = useDashboardTab((s) => s.tab);
  const setTab = useDashboardTab((s) => s.setTab);
  const rows = PANEL_ROWS[section];
  return (
    <nav aria-label={SECTION_LABELS[section]} className="flex flex-col">
      <h2 className="px-3 pb-2 pt-1 text-title-md font-bold">{SECTION_LABELS[section]}</h2>
      {rows && (
        <ul className="flex flex-col gap-0.5 px-1">
          {rows.map((r) => (
            <PanelRow key={r.view} label={r.label} active={view === r.view || !!r.alsoOn?.includes(view)} onClick={() => setView(r.view)} />
          ))}
        </ul>
      )}
      {section === 'dashboard' && (
        <ul className="flex flex-col gap-0.5 px-1">
          {DASHBOARD_TABS.map((t) => (
            <PanelRow
              key={t}
              label={t}
              active={view === 'dashboard' && tab === t}
              onClick={() => {
                setView('dashboard');
                setTab(t);
              }}
            />
          ))}
        </ul>
      )}
      {section === 'vasp-uploads' && <RecentUploads />}
      {section === 'vasp-auditor' && <AuditorPanel />}
    </nav>
  );
}

function Chevron() {
  return (
    <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
      <path d="M4.5 2.5L8 6l-3.5 3.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

/** The panel's foot: Busy's line for a company linked to Busy, else the Tally line. */
export function PanelStateLine() {
  const view = useTallyUi((s) => s.view);
  const setView = useTallyUi((s) => s.setView);
  const section = sectionOfView(view);
  const tally = useTallyState();
  const busy = useBusyStatus();
  const { linked } = useBusyLeads();
  const name = useActiveCompany().data?.name ?? null;
  let line: { dot: string; label: string; sentence: string; go: View } | null = null;
  if (linked) {
    if (section !== 'busy') {
      const b = busyView(busy.data, busy.isError && !busy.data, name);
      line = { dot: busyDotClass(b.tone) ?? 'bg-white/30', label: b.label, sentence: b.sentence, go: 'busy' };
    }
  } else if (section !== 'tally' && !(section === 'busy' && tally.key === 'never_linked')) {
    line = { dot: tallyDotClass(tally, 'bg-white/40'), label: tally.label, sentence: tally.sentence, go: 'overview' };
  }
  if (!line) return null;
  return (
    <button
      type="button"
      title={line.sentence}
      onClick={() => setView(line.go)}
      className="mx-2 flex items-center gap-2 rounded-control px-2 py-2 text-left text-body-sm hover:bg-white/10"
    >
      <span className={cn('size-2 shrink-0 rounded-full', line.dot)} />
      <span className="min-w-0 flex-1 truncate">{line.label}</span>
      <span className="flex items-center gap-0.5 text-caption text-white/70">
        Overview <Chevron />
      </span>
    </button>
  );
}

/** Two capitals from the e-mail's local part, "QX" when it has none. */
export function emailInitials(email: string | null | undefined): string {
  const local = (email ?? '').split('@')[0];
  const words = local.split(/[^A-Za-z]+/).filter(Boolean);
  if (words.length >= 2) return (words[0][0] + words[1][0]).toUpperCase();
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return 'QX';
}

function AccountFooter({ open }: { open: boolean }) {
  const email = useAuth((s) => s.email);
  const signOut = useAuth((s) => s.signOut);
  const slug = useActiveCompany().data?.company_seo ?? null;
  const [menu, setMenu] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      {/* Its name is "Account" followed by what it shows, so the spoken name holds the visible words. */}
      <button
        ref={anchor}
        type="button"
        aria-haspopup="menu"
        aria-expanded={menu}
        onClick={() => setMenu((m) => !m)}
        className="flex w-full items-center gap-2 px-3 py-3 text-left hover:bg-white/10"
      >
        <span className="sr-only">Account </span>
        <span className="flex size-8 shrink-0 items-center justify-center rounded-full bg-white/20 text-caption font-bold">
          {emailInitials(email)}
        </span>
        {open && (
          <span className="min-w-0">
            <span className="block truncate text-body-sm">{email || 'Account'}</span>
            <span className="block text-caption text-white/60">{financialYearLabel()}</span>
          </span>
        )}
      </button>
      <Menu open={menu} onClose={() => setMenu(false)} anchor={anchor} label="Account">
        <FirmSwitchItems />
        <MenuItem
          onSelect={() =>
            void openSettings(slug).then((opened) => {
              if (!opened) toast.error('No browser could be opened. Open the Quorvane web app to change your account settings.');
            })
          }
        >
          Account settings
        </MenuItem>
        <MenuItem onSelect={() => void signOut()}>Logout</MenuItem>
      </Menu>
    </>
  );
}

function FirmPanel({ onOpenClient }: { onOpenClient?: (id: number) => void }) {
  const { view, settingsPage, showPractice, openSettings: openFirmSettings } = useFirmUi();
  const home = useFirmHome();
  const clients = useFirmClients(view === 'practice');
  if (view === 'settings') return <FirmSettingsPanel page={settingsPage} onPage={openFirmSettings} />;
  return (
    <>
      <FirmPracticePanel
        title={home.data?.firm?.name || 'Your practice'}
        clients={(clients.data ?? []).map((c) => ({ id: c.id, name: c.name || `Client ${c.id}` }))}
        canAdd={!!home.data?.access?.capabilities?.includes('clients.create')}
        onOpenClient={(id) => onOpenClient?.(id)}
        onShowAll={showPractice}
      />
      <FirmQueueLine />
    </>
  );
}

export function Sidebar({ variant = 'company', onOpenClient }: { variant?: 'company' | 'firm'; onOpenClient?: (id: number) => void }) {
  const open = useSidebar((s) => s.open);
  const toggle = useSidebar((s) => s.toggle);
  const view = useTallyUi((s) => s.view);
  const setView = useTallyUi((s) => s.setView);
  const firmView = useFirmUi((s) => s.view);
  const section = sectionOfView(view);

  useEffect(() => {
    const sync = () => useSidebar.getState().syncToWindow();
    sync();
    window.addEventListener('resize', sync);
    return () => window.removeEventListener('resize', sync);
  }, []);

  // A rail click first closes an open upload review, so VaspUploads returns to its list; a click
  // on the current section keeps its page (Tally stays on Sync or Activity).
  const openSection = (s: Section) => {
    useUploadsUi.getState().closeReview();
    if (s !== section) setView(SECTION_DEFAULT_VIEW[s]);
  };

  return (
    <aside
      data-sidebar={open ? 'open' : 'rail'}
      style={{ width: open ? RAIL_WIDTH + PANEL_WIDTH : RAIL_WIDTH }}
      className="group relative flex h-full shrink-0 flex-col bg-qx-rail text-white transition-[width] duration-[225ms]"
    >
      <div className="flex min-h-0 flex-1">
        <div className="flex w-[105px] shrink-0 flex-col items-center gap-1 overflow-y-auto py-3">
          <Logo />
          <ul aria-label="Sections" className="mt-2 flex flex-col gap-1">
            {variant === 'company' ? (
              COMPANY_RAIL.map((s) => (
                <RailItem
                  key={s}
                  label={SECTION_LABELS[s]}
                  icon={ICONS[s]}
                  active={section === s}
                  onClick={() => openSection(s)}
                  dot={
                    s === 'tally' ? (
                      <TallyRailDot active={section === s} />
                    ) : s === 'busy' ? (
                      <BusyRailDot active={section === s} />
                    ) : undefined
                  }
                />
              ))
            ) : (
              <>
                <RailItem
                  label="Practice"
                  icon={ICONS.practice}
                  active={firmView !== 'settings'}
                  onClick={() => useFirmUi.getState().showPractice()}
                />
                <RailItem
                  label="Settings"
                  icon={ICONS.settings}
                  active={firmView === 'settings'}
                  onClick={() => useFirmUi.getState().openSettings()}
                />
              </>
            )}
          </ul>
        </div>
        {open && (
          <div className="flex min-w-0 flex-1 flex-col overflow-hidden bg-qx-navy pb-2">
            <p className="px-3 pb-2 pt-4 text-title-lg font-bold">Quorvane</p>
            <button
              type="button"
              onClick={() => useJump.getState().setOpen(true)}
              className="mx-3 mb-3 flex items-center justify-between rounded-control bg-white/10 px-2 py-1.5 text-body-sm text-white/80 hover:bg-white/15"
            >
              Jump to anything...
              <Kbd tone="onNavy">{JUMP_SHORTCUT}</Kbd>
            </button>
            <div className="min-h-0 flex-1 overflow-auto">
              {variant === 'company' ? <CompanyPanel section={section} /> : <FirmPanel onOpenClient={onOpenClient} />}
            </div>
            {variant === 'company' && <PanelStateLine />}
          </div>
        )}
      </div>
      <div className="border-t border-white/10">
        <AccountFooter open={open} />
      </div>
      <button
        type="button"
        onClick={toggle}
        aria-label={open ? 'Collapse sidebar' : 'Expand sidebar'}
        className={cn(
          'absolute -right-3 top-16 flex size-6 items-center justify-center rounded-control border border-border bg-white text-qx-navy shadow-qx-popover',
          open && 'opacity-0 focus:opacity-100 group-hover:opacity-100',
        )}
      >
        <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" className={open ? 'rotate-180' : undefined}>
          <path d="M4.5 2.5L8 6l-3.5 3.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
        </svg>
      </button>
    </aside>
  );
}
