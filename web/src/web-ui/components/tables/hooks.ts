import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  compareValues, readPref, readRowsPerPage, rowsPerPageKey, searchHint, SEARCH_COMMIT_MS, SEARCH_MIN_CHARS,
  sortDirection, v9Key, visibleColumns, writePref, type ColumnDef, type Density,
} from './core';

export function usePersistedRowsPerPage(listKey: string, fallback = 10) {
  const [size, setSize] = useState(() => readRowsPerPage(listKey, fallback));
  const set = useCallback((n: number) => {
    setSize(n);
    writePref(rowsPerPageKey(listKey), n);
  }, [listKey]);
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

export interface LocalTableOptions<R> {
  rows: R[];
  listKey: string;
  searchKeys: Array<keyof R & string>;
  defaultSort?: string | null;
  defaultPageSize?: number;
  value?: (row: R, key: string) => unknown;
}

export function useLocalTableState<R>(o: LocalTableOptions<R>) {
  const search = useCommittedSearch();
  const [sort, setSort] = useState<string | null>(o.defaultSort ?? null);
  const [page, setPage] = useState(1);
  const [pageSize, setPageSize] = usePersistedRowsPerPage(o.listKey, o.defaultPageSize ?? 10);
  const get = o.value ?? ((r: R, k: string) => (r as Record<string, unknown>)[k]);
  const filtered = useMemo(() => {
    const t = search.term.toLowerCase();
    if (!t) return o.rows;
    return o.rows.filter((r) => o.searchKeys.some((k) => String(get(r, k) ?? '').toLowerCase().includes(t)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [o.rows, search.term]);
  const sorted = useMemo(() => {
    const s = sortDirection(sort);
    if (!s) return filtered;
    return [...filtered].sort((a, b) => compareValues(get(a, s.key), get(b, s.key), s.dir));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filtered, sort]);
  // Any change to what is listed starts again on page 1.
  const query = `${search.term}|${sort}|${pageSize}`;
  const prevQuery = useRef(query);
  useEffect(() => {
    if (prevQuery.current !== query) {
      prevQuery.current = query;
      setPage(1);
    }
  }, [query]);
  const pageCount = Math.max(1, Math.ceil(sorted.length / pageSize));
  const current = Math.min(page, pageCount);
  const pageRows = sorted.slice((current - 1) * pageSize, current * pageSize);
  return { search, sort, setSort, page: current, setPage, pageSize, setPageSize, total: sorted.length, pageCount, pageRows, query };
}

export function useTablePrefs(tableKey: string, columns: ColumnDef[]) {
  const [density, setDensityState] = useState<Density>(() => (readPref<Density>(v9Key(tableKey, 'density')) === 'compact' ? 'compact' : 'standard'));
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
    writePref(v9Key(tableKey, 'known'), columns.map((c) => c.key));
  };
  const toggle = (key: string) => {
    const c = columns.find((x) => x.key === key);
    if (!c || c.locked) return;
    save(visible.includes(key) ? visible.filter((k) => k !== key) : columns.filter((x) => x.key === key || visible.includes(x.key)).map((x) => x.key));
  };
  const reset = () => save(visibleColumns(columns, null, null));
  return { density, setDensity, visible, toggle, reset };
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
  const selectPage = (ids: Id[]) => setPicked(new Set(ids));
  const selectAllMatching = () => {
    setAllMatching(true);
    setExcept(new Set());
  };
  const count = allMatching ? opts.total - except.size : picked.size;
  return { isSelected, toggle, selectPage, selectAllMatching, clear, count, allMatching, except };
}
