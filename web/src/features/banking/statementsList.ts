// The Statements list's search and pager rules.

export const PAGE_SIZES = [10, 25, 50, 100] as const;

/** The text a search commits 300 ms after typing stops: empty, or at least 3 characters. */
export const committedSearch = (typed: string) => {
  const t = typed.trim();
  return t.length === 0 || t.length >= 3 ? t : '';
};

/** Whether the list may be asked for: the typed and committed texts agree. */
export function searchSettled(typed: string, committed: string): boolean {
  const t = typed.trim();
  return (t === '' && committed === '') || (t.length >= 3 && t === committed);
}

/** "2 more characters to search" while 1 or 2 characters are typed. */
export function searchHint(typed: string): string | null {
  const n = typed.trim().length;
  return n > 0 && n < 3 ? `${3 - n} more ${n === 2 ? 'character' : 'characters'} to search` : null;
}

/** The page to move to when a page after the first came back empty (a delete emptied it). */
export function pageAfterEmpty(page: number, rows: number, total: number, perPage: number): number | null {
  if (rows > 0 || page <= 1 || total <= 0) return null;
  return Math.max(1, Math.ceil(total / perPage));
}
