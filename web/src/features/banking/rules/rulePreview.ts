// A matching rule judged by what it would do now: the service counts and matches, the client
// cuts the narration into highlighted runs (spans count code points) and words the counts.
import { useEffect, useRef, useState } from 'react';
import { bankingClient, bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { plural } from '../core/bankingFormat';

export interface PreviewMatch {
  field: 'description' | 'reference' | string;
  start: number;
  end: number;
  keyword: string;
}

export interface PreviewSampleLine {
  entry_id: number;
  transaction_date: string;
  bank_detail_id: number;
  direction: 'debit' | 'credit' | string;
  amount: number;
  description: string | null;
  reference: string | null;
  matches?: PreviewMatch[];
  matched_keywords?: string[];
  all_entries?: boolean;
}

export interface MatchingRulePreview {
  would_act_count: number;
  open_lines_count: number;
  taken_by_earlier_rule_count: number;
  fits_count: number;
  sample_lines: PreviewSampleLine[];
  errors?: string[];
}

export interface Segment {
  text: string;
  keywords: string[] | null;
}

/** The text as alternating plain and highlighted runs; a run's keywords name what matched it. */
export function highlightSegments(text: string, spans: ReadonlyArray<Pick<PreviewMatch, 'start' | 'end' | 'keyword'>>): Segment[] {
  const points = Array.from(text);
  const n = points.length;
  const held = spans
    .filter((s) => Number.isInteger(s.start) && Number.isInteger(s.end))
    .map((s) => ({ start: Math.max(0, Math.min(n, s.start)), end: Math.max(0, Math.min(n, s.end)), keyword: s.keyword }))
    .filter((s) => s.end > s.start)
    .sort((a, b) => a.start - b.start || a.end - b.end);
  const joined: Array<{ start: number; end: number; keywords: string[] }> = [];
  for (const s of held) {
    const last = joined[joined.length - 1];
    if (last && s.start <= last.end) {
      last.end = Math.max(last.end, s.end);
      if (!last.keywords.includes(s.keyword)) last.keywords.push(s.keyword);
    } else joined.push({ start: s.start, end: s.end, keywords: [s.keyword] });
  }
  if (!joined.length) return [{ text, keywords: null }];
  const out: Segment[] = [];
  let at = 0;
  for (const j of joined) {
    if (j.start > at) out.push({ text: points.slice(at, j.start).join(''), keywords: null });
    out.push({ text: points.slice(j.start, j.end).join(''), keywords: j.keywords });
    at = j.end;
  }
  if (at < n) out.push({ text: points.slice(at).join(''), keywords: null });
  return out;
}

export const segmentTitle = (keywords: string[]) => `Matched ${keywords.join(', ')}`;

/** The preview's headline and the muted line under it, or null for an empty pool. */
const count = (v: unknown) => typeof v === 'number' && Number.isFinite(v);

/** The preview in a reply, or null when the reply holds none in a readable form: a preview the
 *  screen would have to guess at is an error, not an empty preview. */
export function readPreview(reply: unknown): MatchingRulePreview | null {
  const p = (reply as { data?: unknown } | null)?.data as Partial<MatchingRulePreview> | null | undefined;
  if (!p || typeof p !== 'object' || Array.isArray(p)) return null;
  if (![p.would_act_count, p.open_lines_count, p.taken_by_earlier_rule_count, p.fits_count].every(count)) return null;
  if (!Array.isArray(p.sample_lines) || (p.errors !== undefined && !Array.isArray(p.errors))) return null;
  return p as MatchingRulePreview;
}

export function previewWords(p: MatchingRulePreview, confirmAi: boolean): { headline: string; sub: string; empty: string | null } | null {
  if (p.open_lines_count <= 0) return null;
  const pool = confirmAi ? plural(p.open_lines_count, 'suggested line') : plural(p.open_lines_count, 'open line');
  const shown = p.sample_lines.length;
  const taken = p.taken_by_earlier_rule_count;
  const sub = [shown > 0 ? `Showing ${shown}` : '', taken > 0 ? `${taken} ${shown > 0 ? 'more ' : ''}already taken by an earlier rule` : '']
    .filter(Boolean)
    .join(' · ');
  const empty = shown === 0 && !(p.errors ?? []).length ? 'No open line fits this rule as it is written.' : null;
  return { headline: `Would act on ${p.would_act_count} of ${pool}`, sub, empty };
}

const clean = (o: Record<string, unknown>): Record<string, unknown> =>
  Object.fromEntries(
    Object.entries(o).filter(([, v]) => v !== undefined && v !== null && v !== '' && !(Array.isArray(v) && v.length === 0)),
  );

/** The preview of a rule being written, asked 500 ms after the last change; a newer one cancels it. */
export function useRulePreview(
  enabled: boolean,
  rule: Record<string, unknown>,
  id: number | null,
  position: number | null,
  delay = 500,
): { preview: MatchingRulePreview | null; loading: boolean; error: string | null; retry: () => void } {
  const [preview, setPreview] = useState<MatchingRulePreview | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  const key = JSON.stringify({ rule: clean(rule), id, position });
  const live = useRef(0);
  useEffect(() => {
    if (!enabled) return;
    const mine = ++live.current;
    const ctl = new AbortController();
    setLoading(true);
    const t = setTimeout(() => {
      const body = JSON.parse(key) as { rule: Record<string, unknown>; id: number | null; position: number | null };
      bankingClient
        .post<unknown>('/bank_matching_rules/preview', clean(body as unknown as Record<string, unknown>), {
          signal: ctl.signal,
        })
        .then(({ data }) => {
          if (mine !== live.current) return;
          const read = readPreview(data);
          setPreview(read);
          setError(read ? null : 'Could not preview this rule.');
          setLoading(false);
        })
        .catch((e) => {
          if (mine !== live.current || isCancelled(e)) return;
          setPreview(null);
          setError(bankingErrorMessage(e, 'Could not preview this rule.'));
          setLoading(false);
        });
    }, delay);
    return () => {
      clearTimeout(t);
      ctl.abort();
    };
  }, [enabled, key, delay, again]);
  return {
    preview: enabled ? preview : null,
    loading: enabled && loading,
    error: enabled ? error : null,
    retry: () => setAgain((n) => n + 1),
  };
}
