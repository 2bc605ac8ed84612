// The query state of a server-driven list, kept per company and list for the window's life.
import { useEffect, useMemo, useState } from 'react';
import { readRowsPerPage, rowsPerPageKey, searchHint, SEARCH_COMMIT_MS, SEARCH_MIN_CHARS, writePref, type FilterValue } from './core';
import { keepTableQuery, keptTableQuery } from './tableQueryStore';

export interface ServerQuery {
  view: string;
  search: string;
  filters: Record<string, FilterValue>;
  sort: string | null;
  page: number;
}

/** Request parameters with the web application's names; a multi filter's values join by "|". */
export function filterParams(filters: Record<string, FilterValue>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, f] of Object.entries(filters)) {
    if (f.kind === 'multi' && f.values.length) out[key] = f.values.join('|');
    else if (f.kind === 'range') {
      if (f.min != null) out[`${key}_min`] = String(f.min);
      if (f.max != null) out[`${key}_max`] = String(f.max);
    } else if (f.kind === 'dateRange') {
      if (f.from) out[`${key}_from`] = f.from;
      if (f.to) out[`${key}_to`] = f.to;
    } else if (f.kind === 'toggle' && f.on) out[key] = 'true';
  }
  return out;
}

export function useServerTableState(o: {
  companyId: number | null;
  listKey: string;
  views: string[];
  defaultSort: string;
  minChars?: number;
}) {
  // The query is remembered in the table-state store under the company's scope.
  const scope = o.companyId != null ? String(o.companyId) : 'none';
  const id = `${scope}:${o.listKey}`;
  const initial = (): ServerQuery =>
    keptTableQuery(scope, o.listKey) ?? { view: o.views[0] ?? '', search: '', filters: {}, sort: null, page: 1 };
  const [q, setQ] = useState<ServerQuery>(initial);
  const [text, setText] = useState(q.search);
  // A list kept on screen through a company switch takes up the new company's own query,
  // never carrying the old one's over under the new key.
  const [shownId, setShownId] = useState(id);
  if (shownId !== id) {
    const next = initial();
    setShownId(id);
    setQ(next);
    setText(next.search);
  }
  const [pageSize, setPageSizeState] = useState(() => readRowsPerPage(o.listKey, 25));
  const min = o.minChars ?? SEARCH_MIN_CHARS;
  useEffect(() => {
    keepTableQuery(scope, o.listKey, q);
  }, [scope, o.listKey, q]);
  useEffect(() => {
    const t = text.trim();
    if (t !== '' && t.length < min) return;
    const h = setTimeout(() => setQ((s) => (s.search === t ? s : { ...s, search: t, page: 1 })), SEARCH_COMMIT_MS);
    return () => clearTimeout(h);
  }, [text, min]);
  const view = o.views.includes(q.view) ? q.view : (o.views[0] ?? '');
  const params = useMemo(() => {
    const p: Record<string, string | null> = {
      view,
      search: q.search || null,
      page: String(q.page),
      per_page: String(pageSize),
      ...filterParams(q.filters),
    };
    p.sort = q.sort && q.sort !== o.defaultSort ? q.sort : null; // the default sort is not written
    return p;
  }, [view, q, pageSize, o.defaultSort]);
  return {
    view,
    setView: (v: string) => setQ((s) => ({ ...s, view: v, page: 1 })),
    searchText: text,
    setSearchText: setText,
    hint: searchHint(text, min),
    filters: q.filters,
    setFilter: (key: string, f: FilterValue | null) =>
      setQ((s) => {
        const filters = { ...s.filters };
        if (f) filters[key] = f;
        else delete filters[key];
        return { ...s, filters, page: 1 };
      }),
    sort: q.sort ?? o.defaultSort,
    setSort: (sort: string) => setQ((s) => ({ ...s, sort, page: 1 })),
    page: q.page,
    setPage: (page: number) => setQ((s) => ({ ...s, page })),
    pageSize,
    setPageSize: (n: number) => {
      setPageSizeState(n);
      writePref(rowsPerPageKey(o.listKey), n);
      setQ((s) => ({ ...s, page: 1 }));
    },
    params,
  };
}
