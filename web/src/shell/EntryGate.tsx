// The entry gate: a business user without an active company picks the company to work in.
import { useMemo, useState } from 'react';
import { describeError } from '../shared/lib/ipc';
import { toast } from '../shared/lib/toast';
import { Badge, Button, Spinner } from '../shared/ui/controls';
import { InlineAlert, LoadingRegion, Skeleton } from '../shared/ui/feedback';
import { useAuthCompanies, useSetActiveCompany, type Company } from '../shared/session/companies';
import { NewCompanyDrawer } from '../features/tally';

export const GATE_SEARCH_FROM = 6;

/** The first letters of the first two words of the name; "QX" when it gives none. */
export function gateInitials(name: string | null | undefined): string {
  const letters = (name ?? '')
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0].toUpperCase())
    .join('');
  return letters || 'QX';
}

/** The default company first, then by name (a missing name sorts as empty). */
export function gateOrder(list: Company[]): Company[] {
  return [...list].sort((a, b) => Number(!!b.is_default) - Number(!!a.is_default) || (a.name ?? '').localeCompare(b.name ?? ''));
}

/** Every word of the query in the name, slug and GSTIN, joined and lower-cased. */
export function gateMatches(list: Company[], query: string): Company[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return list;
  return list.filter((c) => {
    const text = [c.name ?? '', c.company_seo ?? '', c.gst ?? ''].join(' ').toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

export function EntryGate() {
  const companies = useAuthCompanies();
  const select = useSetActiveCompany();
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState(false);
  const all = useMemo(() => gateOrder(companies.data ?? []), [companies.data]);
  const shown = useMemo(() => gateMatches(all, query), [all, query]);
  const q = query.trim();
  const busy = select.isPending;
  const pick = (c: Company) =>
    select.mutate(c.id, { onError: (e) => toast.error(describeError(e).message || 'Could not select that company') });

  return (
    <main className="flex h-full items-center justify-center bg-sup-navy-bg p-4">
      <section
        className="flex w-full max-w-[440px] flex-col rounded-panel bg-white p-6 shadow-qx-popover"
        style={{ maxHeight: 'calc(100vh - 112px)' }}
      >
        <p className="text-caption font-bold uppercase tracking-wide text-qx-ink-warning">Workspace</p>
        <h1 className="mt-1 text-title-lg font-bold text-qx-navy">Select a company</h1>
        <p className="mt-1 text-body-sm text-ink-muted">
          Choose the company you want to work with. Everything — dashboard, imports and exports — is scoped to it. You can switch anytime.
        </p>
        {all.length >= GATE_SEARCH_FROM && (
          <input
            autoFocus
            type="search"
            value={query}
            aria-label="Search companies"
            placeholder={`Search ${all.length} companies…`}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && q !== '' && !busy && shown[0]) pick(shown[0]);
            }}
            className="mt-4 h-9 rounded-control border border-border px-3 text-body-sm outline-none focus:border-qx-navy"
          />
        )}
        <div className="mt-3 min-h-0 flex-1 overflow-auto">
          {companies.isLoading ? (
            <LoadingRegion label="Loading your companies" className="flex flex-col gap-2">
              {[0, 1, 2].map((i) => (
                <Skeleton key={i} className="h-12" />
              ))}
            </LoadingRegion>
          ) : companies.isError ? (
            <InlineAlert
              message={`Could not load your companies. ${describeError(companies.error).message}`}
              action={{ label: companies.isFetching ? 'Retrying' : 'Retry', onClick: () => void companies.refetch() }}
            />
          ) : all.length === 0 ? (
            <p className="text-body-sm text-ink-muted">No companies are available for your account. Please contact your administrator.</p>
          ) : shown.length === 0 ? (
            <p className="text-body-sm text-ink-muted">No companies match “{q}”.</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {shown.map((c) => (
                <li key={c.id}>
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() => pick(c)}
                    className="flex w-full items-center gap-3 rounded-panel border border-border px-3 py-2 text-left hover:bg-canvas-muted disabled:opacity-60"
                  >
                    <span
                      aria-hidden="true"
                      className="flex size-9 shrink-0 items-center justify-center rounded-panel bg-qx-navy text-caption font-bold text-white"
                    >
                      {gateInitials(c.name)}
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="flex items-center gap-2">
                        <span className="truncate text-body-sm font-semibold text-qx-navy">{c.name || `Company ${c.id}`}</span>
                        {c.is_default && (
                          <Badge tone="brand" size="xs">
                            Default
                          </Badge>
                        )}
                      </span>
                      {c.company_seo && <span className="block truncate text-caption text-ink-muted">{c.company_seo}</span>}
                    </span>
                    {busy && select.variables === c.id ? (
                      <Spinner label="Opening" />
                    ) : (
                      <span aria-hidden="true" className="text-ink-muted">
                        ›
                      </span>
                    )}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        {!companies.isLoading && (
          <p className="mt-3 text-caption text-ink-muted">
            {q ? `Showing ${shown.length} of ${all.length} companies.` : 'Showing the companies your account can access.'}
          </p>
        )}
        {!companies.isLoading && (
          <Button variant="secondary" className="mt-3" onClick={() => setAdding(true)}>
            Create a new company
          </Button>
        )}
        <NewCompanyDrawer open={adding} onClose={() => setAdding(false)} />
      </section>
    </main>
  );
}
