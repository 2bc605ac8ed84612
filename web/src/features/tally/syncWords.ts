// How a sync's outcome is said, in the same words wherever it shows.
import { count, dateTime, toDateOrNull } from '../../shared/lib/format';
import { formatDuration } from '../../shared/lib/elapsed';

import type {
  ControlStamp,
  HeldSummary,
  NotSentSummary,
  PushReading,
  PushSnapshot,
  RunSummary,
  SkipSummary,
} from '../../shared/lib/tallyRecords';

export type { NotSentSummary, RunSummary } from '../../shared/lib/tallyRecords';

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
  if (/^network error/i.test(t) || /error sending request|connection refused|connection reset|dns error/i.test(t))
    return { kind: 'unreachable' };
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

// Time, as every sync screen says it.

export { formatDuration };

/** Seconds from start to end; none when either is unreadable or the end comes first. */
export function secondsBetween(start: string | null | undefined, end: string | null | undefined): number | null {
  const a = toDateOrNull(start ?? null);
  const b = toDateOrNull(end ?? null);
  if (!a || !b || b.getTime() < a.getTime()) return null;
  return (b.getTime() - a.getTime()) / 1000;
}

const plural = (n: number, one: string, many: string) => `${count(n)} ${n === 1 ? one : many}`;

const SUMMARY_PARTS: Array<[keyof RunSummary, string]> = [
  ['new', 'new'],
  ['restored', 'restored'],
  ['updated', 'updated'],
  ['unchanged', 'unchanged'],
  ['failed', 'failed'],
  ['held', 'held'],
  ['not_applied', 'not applied'],
  ['superseded', 'superseded'],
  ['in_progress', 'in progress'],
];

/** "2 updated · 114 unchanged · 5 failed of 124 records"; an empty run reads "0 records". */
export function summaryLine(s: RunSummary | null | undefined): string {
  const parts = SUMMARY_PARTS.flatMap(([k, w]) => {
    const n = Number(s?.[k] ?? 0);
    return n ? [`${count(n)} ${w}`] : [];
  });
  const total = `${count(s?.total ?? 0)} records`;
  return parts.length ? `${parts.join(' · ')} of ${total}` : total;
}

export function skipsLine(k: SkipSummary | null | undefined): string | null {
  if (!k) return null;
  const parts: string[] = [];
  const add = (n: number, one: string, many: string) => n > 0 && parts.push(`${n} ${n === 1 ? one : many}`);
  add(k.optional, 'optional draft', 'optional drafts');
  add(
    k.non_posting,
    'non-posting voucher (memos, reversing journals, attendance)',
    'non-posting vouchers (memos, reversing journals, attendance)',
  );
  add(k.no_ledger_lines, 'voucher with no ledger lines', 'vouchers with no ledger lines');
  return parts.length ? `Skipped by design: ${parts.join(' · ')}` : null;
}

const HELD_KINDS: Array<[keyof HeldSummary, string, string, string]> = [
  ['stock', 'stock voucher', 'stock vouchers', 'Quorvane has no home for this type yet'],
  ['order', 'order voucher', 'order vouchers', 'imports on the next sync'],
  [
    'unknown_type',
    'voucher of an unrecognised type',
    'vouchers of an unrecognised type',
    'will import once the voucher type is recognised',
  ],
  ['awaiting_number', 'voucher', 'vouchers', 'waiting for Tally to assign a number'],
];

export function heldLine(k: SkipSummary | null | undefined): string | null {
  if (!k?.held) return null;
  const parts: string[] = [];
  for (const [kind, one, many, why] of HELD_KINDS) {
    const types = Object.entries(k.held[kind] ?? {}).filter(([, n]) => n > 0);
    const total = types.reduce((a, [, n]) => a + n, 0);
    if (total > 0) parts.push(`${records(total, one, many)} (${types.map(([t, n]) => `${t} ${count(n)}`).join(', ')}) — ${why}`);
  }
  return parts.length ? `Held: ${parts.join(' · ')}` : null;
}

function cleanTypes(names: readonly (string | null | undefined)[] | null | undefined): string[] {
  const out: string[] = [];
  for (const n of names ?? []) {
    const t = (n ?? '').trim();
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

export function renumberNotice(names: readonly (string | null | undefined)[] | null | undefined): string | null {
  const types = cleanTypes(names);
  if (types.length === 0) return null;
  if (types.length === 1) return `${types[0]} renumbers vouchers after a deletion. Set it to Retain in Tally.`;
  return `${types.length} voucher types renumber after a deletion: ${types.join(', ')}. Set them to Retain in Tally.`;
}

/** The key a dismissal is stored under: order and repeats do not change it. */
export function renumberKey(names: readonly (string | null | undefined)[] | null | undefined): string {
  return [...cleanTypes(names)].sort().join('\u0000');
}

export function reconNotSentLine(reason: string | null | undefined): string {
  const r = (reason ?? '').trim();
  return `Reconciliation not sent: ${r || 'Quorvane refused it.'}`;
}

/** " on 05 Nov 2026, 10:14 AM by priya@…" after a word; '' without a stamp. */
export function controlBy(stamp: ControlStamp | null | undefined): string {
  if (!stamp) return '';
  const when = dateTime(stamp.at ?? null, '');
  return `${when ? ` on ${when}` : ''}${stamp.by ? ` by ${stamp.by}` : ''}`.trimEnd();
}

export interface RunPace {
  answered: number;
  total: number;
  perMinute: number | null;
  secondsLeft: number | null;
}

export function runPace(s: PushSnapshot, nowMs: number): RunPace {
  const total = s.summary?.total ?? 0;
  const answered = Math.min(total, s.records_answered ?? total - (s.summary?.in_progress ?? 0));
  const since = toDateOrNull(s.sending_started_at ?? null);
  const minutes = since ? (nowMs - since.getTime()) / 60_000 : 0;
  const perMinute = (s.batches_answered ?? 0) >= 2 && minutes > 0 && answered > 0 ? answered / minutes : null;
  const left = total - answered;
  return { answered, total, perMinute, secondsLeft: perMinute && left > 0 ? (left / perMinute) * 60 : null };
}

export function timeLeftWords(seconds: number | null | undefined): string | null {
  if (seconds == null || !Number.isFinite(seconds)) return null;
  if (seconds < 60) return 'under a minute left';
  const s = seconds < 120 ? Math.round(seconds / 10) * 10 : Math.round(seconds / 60) * 60;
  const two = (n: number) => String(n).padStart(2, '0');
  if (s < 3600) return `about ${Math.floor(s / 60)}m${s % 60 ? ` ${two(s % 60)}s` : ''} left`;
  return `about ${Math.floor(s / 3600)}h ${two(Math.floor((s % 3600) / 60))}m left`;
}

export { plural };

/** What a run still reading Tally is doing: the step, then how far it has come. */
export function readingLines(r: PushReading, sent: number): [string, string] {
  const step =
    r.phase === 'vouchers' && r.window_count > 0
      ? `Reading vouchers from Tally · month ${r.window_index} of ${r.window_count}.`
      : r.phase === 'proof'
        ? 'Reading balances, stock items and cost centres for the reconciliation proof.'
        : r.phase === 'storing'
          ? 'Read to the end — letting the batches go to Quorvane.'
          : 'Reading masters from Tally — accounts, groups, voucher types and items.';
  const vouchers = `${plural(r.vouchers_read, 'voucher', 'vouchers')} read`;
  const stored = `${plural(r.records_stored, 'record', 'records')} stored`;
  return [step, `${vouchers} · ${stored} · ${count(sent)} sent`];
}
