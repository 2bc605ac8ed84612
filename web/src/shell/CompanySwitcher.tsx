// The company switcher at the top right of the company shell.
import { useRef, useState } from 'react';
import { cn } from '../shared/lib/cn';
import { describeError } from '../shared/lib/ipc';
import { toast } from '../shared/lib/toast';
import { Menu } from '../shared/ui/overlays';
import { Skeleton } from '../shared/ui/feedback';
import { useActiveCompany, useAuthCompanies, useSetActiveCompany, type Company } from '../shared/session/companies';
import { useTallyUi } from '../shared/session/views';
import { useIsFirmUser } from '../shared/session/authStore';
import { NewCompanyDrawer } from '../features/tally';

// The web application's switcher uses the same palette and hash, so a company keeps its colour.
export const AVATAR_PALETTE = [
  '#D32F2F',
  '#E65100',
  '#C2185B',
  '#7B1FA2',
  '#512DA8',
  '#303F9F',
  '#1976D2',
  '#0277BD',
  '#00695C',
  '#2E7D32',
  '#5D4037',
  '#455A64',
];

export function avatarColour(name: string | null | undefined): string {
  if (!name) return AVATAR_PALETTE[0];
  let h = 0;
  for (let i = 0; i < name.length; i++) h = name.charCodeAt(i) + ((h << 5) - h);
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

export function avatarInitials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[1][0]).toUpperCase();
}

function Avatar({ name, size = 28 }: { name?: string | null; size?: number }) {
  return (
    <span
      aria-hidden="true"
      style={{ background: avatarColour(name), width: size, height: size }}
      className="flex shrink-0 items-center justify-center rounded-full text-caption font-bold text-white"
    >
      {avatarInitials(name)}
    </span>
  );
}

function Gstin({ gst }: { gst?: string | null }) {
  if (!gst) return null;
  return (
    <span className="flex items-center gap-1 font-mono text-caption text-ink-muted">
      {gst}
      <svg width="10" height="10" viewBox="0 0 10 10" aria-label="Verified GSTIN" role="img">
        <circle cx="5" cy="5" r="5" fill="#02754a" />
        <path d="M2.8 5.2l1.5 1.5 2.9-3" fill="none" stroke="#fff" strokeWidth="1.3" />
      </svg>
    </span>
  );
}

/** The companies whose name or GSTIN holds the query, ignoring case. */
export function filterCompanies(list: Company[], query: string): Company[] {
  const q = query.trim().toLowerCase();
  if (q === '') return list;
  return list.filter((c) => (c.name ?? '').toLowerCase().includes(q) || (c.gst ?? '').toLowerCase().includes(q));
}

export function CompanySwitcher() {
  const active = useActiveCompany().data ?? null;
  // A firm's user adds clients from the practice home, not here.
  const firm = useIsFirmUser();
  const [adding, setAdding] = useState(false);
  const companies = useAuthCompanies();
  const setActive = useSetActiveCompany();
  const setView = useTallyUi((s) => s.setView);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const anchor = useRef<HTMLDivElement>(null);

  const close = () => {
    setOpen(false);
    setQuery('');
  };
  const pick = (c: Company) => {
    close();
    if (c.id === active?.id) return;
    // The new company's Tally state is the first thing the user should see.
    setView('overview');
    setActive.mutate(c.id, {
      onError: (e) => toast.error(describeError(e).message || 'Could not switch company'),
    });
  };
  const shown = filterCompanies(companies.data ?? [], query);
  const q = query.trim();

  return (
    <div
      ref={anchor}
      className="flex h-[38px] w-[300px] min-w-[180px] items-center gap-2 rounded-control border border-border bg-white pl-2"
    >
      <button type="button" onClick={() => (open ? close() : setOpen(true))} className="flex min-w-0 flex-1 items-center gap-2 text-left">
        <Avatar name={active?.name} />
        <span className="min-w-0">
          <span className="block truncate text-body-sm font-semibold text-qx-navy">{active?.name || 'Select company'}</span>
          <Gstin gst={active?.gst} />
        </span>
      </button>
      <button
        type="button"
        aria-label="Switch company"
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
        className="flex h-full w-8 items-center justify-center border-l border-border text-ink-muted hover:text-qx-navy"
      >
        <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
          <path d="M2.5 4.5L6 8l3.5-3.5" fill="none" stroke="currentColor" strokeWidth="1.5" />
        </svg>
      </button>
      <Menu open={open} onClose={close} anchor={anchor} align="end" role="dialog" label="Your companies" minWidth={400}>
        <div className="flex w-[400px] flex-col" style={{ maxHeight: 'min(500px, calc(100vh - 140px))' }}>
          <p className="px-3 pb-1 pt-2 text-caption font-bold uppercase tracking-wide text-ink-muted">Your companies</p>
          <div className="px-3 pb-2">
            <input
              autoFocus
              type="search"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              placeholder="Search by company or GSTIN…"
              aria-label="Search by company or GSTIN"
              className="h-8 w-full rounded-control border border-border px-2 text-body-sm outline-none focus:border-qx-navy"
            />
          </div>
          <ul className="min-h-0 flex-1 overflow-auto">
            {companies.isLoading
              ? [0, 1, 2].map((i) => (
                  <li key={i} className="px-3 py-2">
                    <Skeleton className="h-7" />
                  </li>
                ))
              : shown.map((c) => (
                  <li key={c.id}>
                    <button
                      type="button"
                      disabled={setActive.isPending}
                      onClick={() => pick(c)}
                      aria-current={c.id === active?.id ? 'true' : undefined}
                      className={cn(
                        'flex w-full items-center gap-2 px-3 py-2 text-left hover:bg-canvas-muted disabled:opacity-60',
                        c.id === active?.id && 'bg-sup-navy-bg',
                      )}
                    >
                      <Avatar name={c.name} />
                      <span className="min-w-0 flex-1">
                        <span className="block truncate text-body-sm font-semibold text-qx-navy">{c.name || `Company ${c.id}`}</span>
                        <Gstin gst={c.gst} />
                      </span>
                      {c.id === active?.id && (
                        <span aria-hidden="true" className="text-qx-navy">
                          ✓
                        </span>
                      )}
                    </button>
                  </li>
                ))}
          </ul>
          {!companies.isLoading && shown.length === 0 && (
            <p className="px-3 py-3 text-body-sm text-ink-muted">{q ? `No companies found matching “${q}”.` : 'No companies found.'}</p>
          )}
          {!firm && (
            <button
              type="button"
              onClick={() => {
                close();
                setAdding(true);
              }}
              className="m-2 rounded-control border border-border px-3 py-2 text-body-sm font-semibold text-qx-navy hover:bg-canvas-muted"
            >
              Add company
            </button>
          )}
        </div>
      </Menu>
      <NewCompanyDrawer open={adding} onClose={() => setAdding(false)} />
    </div>
  );
}
