// How a sync's outcome is said, in the same words wherever it shows.
import { count, dateTime, toDateOrNull } from '../../shared/lib/format';

import type { NotSentSummary, RunSummary } from '../../shared/lib/tallyRecords';

export type { NotSentSummary, RunSummary } from '../../shared/lib/tallyRecords';

/** "05 Nov 2026, 10:14 AM" in local time; '' for an unreadable time. */
export function shortDateTime(v: string | number | Date | null | undefined): string {
  return toDateOrNull(v) ? dateTime(v) : '';
}

const records = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;

export function attentionPhrase(s: RunSummary | null | undefined): string | null {
  if (!s) return null;
  if (s.failed > 0) return records(s.failed, 'record needs attention', 'records need attention');
  if (s.held > 0) return records(s.held, 'record held', 'records held');
  return null;
}

export type NotSentCause = { kind: 'busy' } | { kind: 'server'; status: number } | { kind: 'timeout' } | { kind: 'unreachable' };

/** The transport cause in a batch's stored error text; none for a refusal or the server's words. */
export function notSentCause(text: string | null | undefined): NotSentCause | null {
  const t = (text ?? '').trim();
  if (t === '') return null;
  if (/\bHTTP 429\b/i.test(t) || /rate.?limit/i.test(t) || /too many requests/i.test(t)) return { kind: 'busy' };
  const server = /\bHTTP (5\d\d)\b/i.exec(t);
  if (server) return { kind: 'server', status: Number(server[1]) };
  if (/timed out|timeout/i.test(t)) return { kind: 'timeout' };
  if (/^network error/i.test(t) || /error sending request|connection refused|connection reset|dns error/i.test(t)) return { kind: 'unreachable' };
  return null;
}

const CAUSE_WORDS = {
  busy: () => 'was busy (rate limit)',
  server: (c: NotSentCause) => `failed (HTTP ${(c as { status: number }).status})`,
  timeout: () => 'did not answer in time',
  unreachable: () => 'was unreachable',
} as const;

export function notSentPhrase(n: NotSentSummary | null | undefined): string | null {
  const cause = notSentCause(n?.last_error);
  return cause ? `Not sent: Quorvane's import service ${CAUSE_WORDS[cause.kind](cause)}` : null;
}

export function failedNotSent(s: RunSummary | null | undefined, n: NotSentSummary | null | undefined): boolean {
  return !!s && s.failed > 0 && notSentCause(n?.last_error) !== null;
}

export function failurePhrase(s: RunSummary | null | undefined, n: NotSentSummary | null | undefined): string | null {
  return failedNotSent(s, n) ? notSentPhrase(n) : attentionPhrase(s);
}
