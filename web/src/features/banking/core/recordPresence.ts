// Whether the company on screen has any record of a kind at all, read as one row of its list. A
// company once seen with records is remembered, for the tab and across reloads, so its page is
// drawn whole at once while the check runs again; a failed check never hides what it has.
import { useEffect, useState } from 'react';
import { bankingClient, bankingCompanyId } from './bankingClient';

export type Presence = 'checking' | 'none' | 'some' | 'unknown';

const STORE_KEY = 'qx:record-presence:v1';
const KEPT = 200;
/** The window event that has every presence check on screen read again, quietly. */
export const RECORDS_CHANGED = 'qx:records-changed';

const seen = new Set<string>();

function stored(): string[] {
  try {
    const v = JSON.parse(window.localStorage.getItem(STORE_KEY) ?? '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

function remember(key: string): void {
  seen.add(key);
  try {
    const keys = [...stored().filter((k) => k !== key), key].slice(-KEPT);
    window.localStorage.setItem(STORE_KEY, JSON.stringify(keys));
  } catch {
    // a storage that refuses keeps it for this tab only
  }
}

const known = (key: string) => seen.has(key) || stored().includes(key);

const keyOf = (company: number, path: string, params: Record<string, unknown>) =>
  `${company}:${path}?${Object.entries(params)
    .map(([k, v]) => `${k}=${String(v)}`)
    .sort()
    .join('&')}`;

function countOf(data: unknown): number {
  const d = (data ?? {}) as { total_count?: unknown; meta?: { total_count?: unknown }; data?: unknown };
  if (typeof d.total_count === 'number') return d.total_count;
  if (typeof d.meta?.total_count === 'number') return d.meta.total_count;
  return Array.isArray(d.data) ? d.data.length : 0;
}

/** Whether any record of `path` (narrowed by `params`) exists for the company on screen. */
export function useRecordPresence(path: string, params: Record<string, unknown> = {}): Presence {
  const company = bankingCompanyId();
  const key = company == null ? null : keyOf(company, path, params);
  const [presence, setPresence] = useState<Presence>(() => (key && known(key) ? 'some' : 'checking'));
  useEffect(() => {
    if (key == null) {
      setPresence('unknown');
      return;
    }
    setPresence(known(key) ? 'some' : 'checking');
    let live = true;
    const check = () =>
      bankingClient
        .get(path, { params: { ...params, page: 1, per_page: 1 } })
        .then(({ data }) => {
          const some = countOf(data) > 0;
          if (some) remember(key);
          if (live) setPresence(some ? 'some' : 'none');
        })
        .catch(() => live && setPresence('unknown'));
    void check();
    window.addEventListener(RECORDS_CHANGED, check);
    return () => {
      live = false;
      window.removeEventListener(RECORDS_CHANGED, check);
    };
    // The params are part of the key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return presence;
}
