import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  compareValues,
  readPref,
  readRowsPerPage,
  rowsPerPageKey,
  searchHint,
  SEARCH_COMMIT_MS,
  SEARCH_MIN_CHARS,
  sortDirection,
  v9Key,
  visibleColumns,
  writePref,
  isFilterActive,
  type ColumnDef,
  type Density,
  type FilterValue,
} from './core';
import { groupRows, matchesFilter } from './v9rules';

export function usePersistedRowsPerPage(listKey: string, fallback = 10) {
  const [size, setSize] = useState(() => readRowsPerPage(listKey, fallback));
  const set = useCallback(
    (n: number) => {
      setSize(n);
      writePref(rowsPerPageKey(listKey), n);
    },
    [listKey],
  );
  return [size, set] as const;
}

/** The search box's text and the term committed after typing pauses (300 ms, 3 characters). */
export function useCommittedSearch(min = SEARCH_MIN_CHARS) {
  const [text, setText] = useState('');
  const [term, setTerm] = useState('');
  useEffect(() => {
    const t = text.trim();
    if (t !== '' && t.length < min) return;
    const h = setTimeout(() => setTerm(t), SEARCH_COMMIT_MS);
    return () => clearTimeout(h);
  }, [text, min]);
  return { text, setText, term, hint: searchHint(text, min) };
}

export interface LocalView<R> {
  id: string;
  label: string;
  /** Rows of the view; a view without a test lists every row. */
  match?: (r: R) => boolean;
}

export interface LocalTableOptions<R> {
  rows: R[];
  listKey: string;
  searchKeys: Array<keyof R & string>;
  defaultSort?: string | null;
  defaultPageSize?: number;
  value?: (row: R, key: string) => unknown;
  views?: LocalView<R>[];
  /** Values the list's filters test, by filter key (the row's field of that name by default). */
  filterValue?: (row: R, key: string) => unknown;
  /** Rows are listed group by group, each group's count over every matching row. */
  groupOf?: (row: R) => string;
}

export function useLocalTableState<R>(o: LocalTableOptions<R>) {
  const search = useCommittedSearch();
  const [sort, setSort] = useState<string | null>(o.defaultSort ?? null);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = usePersistedRowsPerPage(o.listKey, o.defaultPageSize ?? 10);
  const [viewState, setView] = useState<string>(o.views?.[0]?.id ?? '');
  const [filters, setFilters] = useState<Record<string, FilterValue>>({});
  const get = o.value ?? ((r: R, k: string) => (r as Record<string, unknown>)[k]);
  const fget = o.filterValue ?? get;
  const views = o.views ?? [];
  const view = views.some((v) => v.id === viewState) ? viewState : (views[0]?.id ?? '');
  const searched = useMemo(() => {
    const t = search.term.toLowerCase();
    if (!t) return o.rows;
    return o.rows.filter((r) =>
      o.searchKeys.some((k) =>
        String(get(r, k) ?? '')
          .toLowerCase()
          .includes(t),
      ),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [o.rows, search.term]);
  const filtered = useMemo(() => {
    const active = Object.entries(filters);
    if (active.length === 0) return searched;
    return searched.filter((r) => active.every(([k, f]) => matchesFilter(fget(r, k), f)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [searched, filters]);
  const viewCounts = useMemo(
    () => Object.fromEntries(views.map((v) => [v.id, v.match ? filtered.filter(v.match).length : filtered.length])),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [filtered, o.views],
  );
  const inView = useMemo(() => {
    const m = views.find((v) => v.id === view)?.match;
    return m ? filtered.filter(m) : filtered;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filtered, view, o.views]);
  /** The view's rows before filters: where a filter's values come from. */
  const viewRows = useMemo(() => {
    const m = views.find((v) => v.id === view)?.match;
    return m ? o.rows.filter(m) : o.rows;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [o.rows, view, o.views]);
  const ordered = useMemo(() => {
    const s = sortDirection(sort);
    return s ? [...inView].sort((a, b) => compareValues(get(a, s.key), get(b, s.key), s.dir)) : inView;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inView, sort]);
  // Grouping is linear and kept apart from the sort, so an inline `groupOf` never re-sorts.
  const sorted = useMemo(
    () => (o.groupOf ? groupRows(ordered, o.groupOf) : { rows: ordered, counts: new Map<string, number>() }),
    [ordered, o.groupOf],
  );
  // What is listed (a selection of every matching row outlives a new page size, not this) …
  const listed = `${view}|${search.term}|${JSON.stringify(filters)}|${sort}`;
  // … and any change to it or to the page size starts again on page 1.
  const query = `${listed}|${pageSize}`;
  const prevQuery = useRef(query);
  useEffect(() => {
    if (prevQuery.current !== query) {
      prevQuery.current = query;
      setPage(1);
    }
  }, [query]);
  const total = sorted.rows.length;
  const pageCount = Math.max(1, Math.ceil(total / pageSize));
  const current = Math.min(page, pageCount);
  const pageRows = sorted.rows.slice((current - 1) * pageSize, current * pageSize);
  const setFilter = useCallback(
    (key: string, f: FilterValue | null) =>
      setFilters((s) => {
        const n = { ...s };
        if (f && isFilterActive(f)) n[key] = f;
        else delete n[key];
        return n;
      }),
    [],
  );
  return {
    search,
    sort,
    setSort,
    page: current,
    setPage,
    pageSize,
    setPageSize,
    total,
    pageCount,
    pageRows,
    query,
    listed,
    view,
    setView,
    viewCounts,
    filters,
    setFilter,
    clearFilters: () => setFilters({}),
    viewRows,
    groupCounts: sorted.counts,
  };
}

export function useTablePrefs(tableKey: string, columns: ColumnDef[]) {
  const [density, setDensityState] = useState<Density>(() =>
    readPref<Density>(v9Key(tableKey, 'density')) === 'compact' ? 'compact' : 'standard',
  );
  const [visible, setVisible] = useState<string[]>(() =>
    visibleColumns(columns, readPref<string[]>(v9Key(tableKey, 'columns')), readPref<string[]>(v9Key(tableKey, 'known'))),
  );
  const setDensity = (d: Density) => {
    setDensityState(d);
    writePref(v9Key(tableKey, 'density'), d);
  };
  const save = (keys: string[]) => {
    setVisible(keys);
    writePref(v9Key(tableKey, 'columns'), keys);
    writePref(
      v9Key(tableKey, 'known'),
      columns.map((c) => c.key),
    );
  };
  const toggle = (key: string) => {
    const c = columns.find((x) => x.key === key);
    if (!c || c.locked) return;
    save(
      visible.includes(key)
        ? visible.filter((k) => k !== key)
        : columns.filter((x) => x.key === key || visible.includes(x.key)).map((x) => x.key),
    );
  };
  const reset = () => save(visibleColumns(columns, null, null));
  return { density, setDensity, visible, toggle, reset, save };
}

/** Row selection: a page of ticks, or "all N matching" minus rows un-ticked afterwards. */
export function useTableSelection<Id>(opts: { page: number; pageSize: number; query: string; total: number }) {
  const [picked, setPicked] = useState<Set<Id>>(new Set());
  const [allMatching, setAllMatching] = useState(false);
  const [except, setExcept] = useState<Set<Id>>(new Set());
  const clear = useCallback(() => {
    setPicked(new Set());
    setAllMatching(false);
    setExcept(new Set());
  }, []);
  const pageKey = `${opts.page}|${opts.pageSize}`;
  const lastPage = useRef(pageKey);
  const lastQuery = useRef(opts.query);
  useEffect(() => {
    if (lastQuery.current !== opts.query) {
      lastQuery.current = opts.query;
      lastPage.current = pageKey;
      clear();
    } else if (lastPage.current !== pageKey) {
      lastPage.current = pageKey;
      if (!allMatching) setPicked(new Set());
    }
  }, [opts.query, pageKey, allMatching, clear]);
  const isSelected = (id: Id) => (allMatching ? !except.has(id) : picked.has(id));
  const toggle = (id: Id) => {
    const flip = (s: Set<Id>) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    };
    if (allMatching) setExcept(flip);
    else setPicked(flip);
  };
  // Ticking the page while every matching row is selected takes its rows back from the exceptions.
  const selectPage = (ids: Id[]) => {
    if (!allMatching) setPicked(new Set(ids));
    else setExcept((s) => new Set([...s].filter((id) => !ids.includes(id))));
  };
  const selectAllMatching = () => {
    setAllMatching(true);
    setExcept(new Set());
  };
  const count = allMatching ? opts.total - except.size : picked.size;
  return { isSelected, toggle, selectPage, selectAllMatching, clear, count, allMatching, except };
}
