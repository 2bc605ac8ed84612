import { API_TABLE_SEARCH_MIN_CHARS, TABLE_SEARCH_MIN_CHARS } from '../config/constants';

export const normalizeApiTableSearch = (text?: string | null) => (text ?? '').trim();

export function shouldCommitApiTableSearch(text?: string | null, min = API_TABLE_SEARCH_MIN_CHARS): boolean {
  const t = normalizeApiTableSearch(text);
  return t === '' || t.length >= min;
}

export function canFetchUnfilteredApiTable(search?: string | null, debounced?: string | null): boolean {
  return normalizeApiTableSearch(search) === '' && normalizeApiTableSearch(debounced) === '';
}

export function canSearchApiTable(search?: string | null, debounced?: string | null, min = API_TABLE_SEARCH_MIN_CHARS): boolean {
  const a = normalizeApiTableSearch(search);
  const b = normalizeApiTableSearch(debounced);
  return a.length >= min && b.length >= min && a === b;
}

export const canFilterLocalTable = (text?: string | null) => normalizeApiTableSearch(text).length >= TABLE_SEARCH_MIN_CHARS;
export const localTableSearchTerm = (text?: string | null) => (canFilterLocalTable(text) ? normalizeApiTableSearch(text) : '');
