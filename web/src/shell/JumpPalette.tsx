// "Jump to anything": every screen the side rail can reach, found by typing, opened on Enter.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { create } from 'zustand';
import { resetsWithUser } from '../shared/lib/userChange';
import { cn } from '../shared/lib/cn';
import { useOverlay } from '../shared/ui/overlayStack';
import { Kbd } from '../shared/ui/controls';
import { useFirmClients, useFirmUi } from '../features/firm';
import { useUploadsUi } from '../features/uploads';
import type { PageConversation } from '../shared/lib/auditorRecords';
import { cachedSidebarChats, useAuditorUi, chatDisplayTitle, forgetLastChat, isWhatsappChat } from '../features/auditor';
import { useActiveCompany } from '../shared/session/companies';
import { DASHBOARD_TABS, useDashboardTab, useTallyUi, type View } from '../shared/session/views';

// Closed again for the next user: a session that ends with the palette open must not reopen it.
export const useJump = resetsWithUser(
  create<{ open: boolean; setOpen(open: boolean): void }>()((set) => ({
    open: false,
    setOpen: (open) => set({ open }),
  })),
);

export const JUMP_SHORTCUT = typeof navigator !== 'undefined' && /Mac/i.test(navigator.userAgent) ? '⌘K' : 'Ctrl K';

export interface JumpItem {
  key: string;
  group: string;
  label: string;
  run: () => void;
}

/** The items whose group and label hold every word of the query, in any order and case. */
export function filterJumpItems<T extends { group: string; label: string }>(items: T[], query: string): T[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return items;
  return items.filter((i) => {
    const text = `${i.group} ${i.label}`.toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

function go(view: View) {
  // Every jump first closes an open upload review, as a rail click does.
  useUploadsUi.getState().closeReview();
  useTallyUi.getState().setView(view);
}

/** The chats the palette offers: the company's pinned then recent chats, as the cache holds them. */
export interface JumpChats {
  companyId: number | null;
  chats: PageConversation[];
}

export function companyJumpItems({ companyId, chats }: JumpChats = { companyId: null, chats: [] }): JumpItem[] {
  const auditor = () => useAuditorUi.getState();
  const item = (group: string, label: string, view: View, then?: () => void): JumpItem => ({
    key: `${group}:${label}`,
    group,
    label,
    run: () => {
      go(view);
      then?.();
    },
  });
  return [
    item('Tally', 'Overview', 'overview'),
    item('Tally', 'Sync', 'import'),
    item('Tally', 'Activity', 'activity'),
    item('Tally', 'Reconcile', 'reconcile'),
    item('Go to', 'Busy', 'busy'),
    item('Busy', 'Overview', 'busy'),
    item('Busy', 'Sync', 'busy-sync'),
    item('Busy', 'Activity', 'busy-activity'),
    ...DASHBOARD_TABS.map((t) => item('Dashboard', t, 'dashboard', () => useDashboardTab.getState().setTab(t))),
    item('Go to', 'Vasp Auditor', 'auditor', () => auditor().goSection()),
    item('Vasp Auditor', 'New chat', 'auditor', () => {
      if (companyId != null) forgetLastChat(companyId);
      auditor().newChat();
    }),
    item('Vasp Auditor', 'Chats', 'auditor', () => auditor().openChats()),
    item('Vasp Auditor', 'Scheduled', 'auditor', () => auditor().openSchedules()),
    ...chats
      .filter((c, i) => chats.findIndex((o) => o.id === c.id) === i)
      .map((c) => ({
        ...item('Chat', chatDisplayTitle(c), 'auditor', () => auditor().openChat(c.id, isWhatsappChat(c))),
        key: `chat:${c.id}`,
      })),
    item('Go to', 'VaspUploads', 'uploads'),
    item('Go to', 'Vouchers', 'vouchers'),
    item('Go to', 'Chart of Accounts', 'accounts'),
    item('Go to', 'Bank Reconciliation', 'bank-reconciliation'),
    item('Go to', 'Bank Statements', 'bank-statements'),
    item('Go to', 'Bank Accounts', 'bank-accounts'),
    item('Go to', 'Bank Matching Rules', 'bank-matching-rules'),
  ];
}

export function firmJumpItems(clients: Array<{ id: number; name?: string | null }>, openClient: (id: number) => void): JumpItem[] {
  const firm = useFirmUi.getState();
  return [
    { key: 'go:practice', group: 'Go to', label: 'Practice', run: firm.showPractice },
    { key: 'go:settings', group: 'Go to', label: 'Firm settings', run: () => firm.openSettings() },
    ...clients.map((c) => ({ key: `client:${c.id}`, group: 'Client', label: c.name || `Client ${c.id}`, run: () => openClient(c.id) })),
  ];
}

function Palette({ items, onClose }: { items: JumpItem[]; onClose: () => void }) {
  const { panelRef, z } = useOverlay({ open: true, onClose, initialFocus: 'input' });
  const [query, setQuery] = useState('');
  const [cursor, setCursor] = useState(0);
  const list = useRef<HTMLUListElement>(null);
  const shown = useMemo(() => filterJumpItems(items, query), [items, query]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${cursor}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [cursor]);
  const choose = (i: JumpItem | undefined) => {
    if (!i) return;
    onClose();
    i.run();
  };
  return createPortal(
    <div
      data-overlay-layer=""
      className="qx-overlay-in fixed inset-0 bg-black/35"
      style={{ zIndex: z }}
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        ref={panelRef}
        role="dialog"
        aria-modal="true"
        aria-label="Jump to anything"
        tabIndex={-1}
        className="absolute left-1/2 flex -translate-x-1/2 flex-col rounded-panel bg-white shadow-qx-popover outline-none"
        style={{ top: '14vh', width: 460, maxWidth: 'calc(100vw - 32px)' }}
      >
        <div className="flex items-center gap-2 border-b border-border px-3">
          <input
            value={query}
            placeholder="Jump to a screen…"
            aria-label="Jump to a screen"
            role="combobox"
            aria-expanded="true"
            aria-controls="qx-jump-list"
            onChange={(e) => {
              setQuery(e.target.value);
              setCursor(0);
            }}
            onKeyDown={(e) => {
              if (e.key === 'ArrowDown') setCursor((c) => Math.min(c + 1, shown.length - 1));
              else if (e.key === 'ArrowUp') setCursor((c) => Math.max(c - 1, 0));
              else if (e.key === 'Enter') choose(shown[cursor]);
              else return;
              e.preventDefault();
            }}
            className="h-11 min-w-0 flex-1 bg-transparent text-body outline-none"
          />
          <Kbd>Esc</Kbd>
        </div>
        {shown.length === 0 ? (
          <p className="px-3 py-4 text-body-sm text-ink-muted">Nothing matches “{query}”.</p>
        ) : (
          <ul ref={list} id="qx-jump-list" role="listbox" aria-label="Screens" className="max-h-[320px] overflow-auto py-1">
            {shown.map((i, n) => (
              <li
                key={i.key}
                role="option"
                aria-selected={n === cursor}
                data-index={n}
                onMouseMove={() => setCursor(n)}
                onClick={() => choose(i)}
                className={cn('flex cursor-pointer items-center px-3 py-2 text-body-sm text-qx-navy', n === cursor && 'bg-sup-navy-bg')}
              >
                <span className="w-[76px] shrink-0 text-caption text-ink-muted">{i.group}</span>
                <span className="font-semibold">{i.label}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>,
    document.body,
  );
}

/** Mounted once per shell: Ctrl+K (Cmd+K on a Mac), without Alt, toggles the palette. */
export function JumpPalette({ variant = 'company', onOpenClient }: { variant?: 'company' | 'firm'; onOpenClient?: (id: number) => void }) {
  const open = useJump((s) => s.open);
  const setOpen = useJump((s) => s.setOpen);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        useJump.getState().setOpen(!useJump.getState().open);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  if (!open) return null;
  return variant === 'firm' ? (
    <FirmPalette onOpenClient={onOpenClient} onClose={() => setOpen(false)} />
  ) : (
    <CompanyPalette onClose={() => setOpen(false)} />
  );
}

// The chats come from the auditor's cached sidebar lists only: opening the palette asks nothing.
function CompanyPalette({ onClose }: { onClose: () => void }) {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  const chats = companyId != null ? cachedSidebarChats(qc, companyId) : [];
  return <Palette items={companyJumpItems({ companyId, chats })} onClose={onClose} />;
}

// The firm's clients come from the practice's own list: cached when the rail's panel read it,
// else read once here (the rail starts collapsed on narrower windows and never asks).
function FirmPalette({ onOpenClient, onClose }: { onOpenClient?: (id: number) => void; onClose: () => void }) {
  const clients = useFirmClients().data ?? [];
  return <Palette items={firmJumpItems(clients, (id) => onOpenClient?.(id))} onClose={onClose} />;
}
