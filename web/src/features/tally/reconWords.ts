// Every word the Reconcile page says about a run, a difference, a ledger, the stock and the cost
// centres; a figure the cloud left out is shown as a dash.
import { amount as fmtAmount, count as fmtCount, dateTime, fmtVoucherDate, trimmed as fmtTrimmed } from '../../shared/lib/format';
import { formatBalance } from '../../shared/lib/money';
import { DASH, num, Run, Side, Item, ItemLedger, Cause, Ledger, Stock, CostCentres, RunPage } from './reconRead';

/** A code without words of its own: underscores as spaces, the first letter in capitals. */
export function codeWords(code: string): string {
  const t = code.replace(/_/g, ' ');
  return t.charAt(0).toUpperCase() + t.slice(1);
}

export const TILE_WORDS: Record<string, [string, string]> = {
  in_both: ['In both', 'Same in Tally and Quorvane'],
  in_both_different: ['Different', 'In both, but amounts, ledgers or dates differ'],
  only_in_tally: ['Only in Tally', 'Not in Quorvane yet'],
  deleted_in_tally: ['Deleted in Tally', 'In Quorvane, gone from Tally — waits for you'],
  only_in_quorvane: ['Only in Quorvane', 'Entered here, not in Tally'],
  masters: ['Masters', 'Ledgers or accounts with no counterpart'],
  future_dated: ['Future-dated', 'Dated after today'],
};
export const WORK_TILES = new Set(['in_both_different', 'only_in_tally', 'deleted_in_tally', 'only_in_quorvane', 'masters']);

const BUCKETS: Record<string, string> = {
  in_both_different: 'Different',
  only_in_tally: 'Only in Tally',
  deleted_in_tally: 'Deleted in Tally',
  only_in_quorvane: 'Only in Quorvane',
  master_only_in_tally: 'Ledger only in Tally',
  master_only_in_quorvane: 'Account only in Quorvane',
  future_dated: 'Future-dated',
};
export const bucketLabel = (b: string) => BUCKETS[b] ?? codeWords(b);

const REASONS: Record<string, string> = {
  alterid_behind: 'Tally is newer',
  edited_in_quorvane: 'Edited in Quorvane',
  opening_edited_in_quorvane: 'Opening edited in Quorvane',
  opening_differs_from_tally: 'Opening differs from Tally',
  pushed_diverged: 'Changed in Tally after push',
  demoted: 'Booked as another type',
  leg_mismatch: 'Ledgers differ',
  stock_qty_mismatch: 'Stock quantity differs',
  stock_value_mismatch: 'Stock value differs',
  date_mismatch: 'Date differs',
  number_mismatch: 'Number differs',
  amount_mismatch: 'Amount differs',
  batch_failed: 'Import failed',
  never_delivered: 'Never imported',
  pushed_echo_not_adopted: 'Pushed, not linked',
  pushed_but_gone: 'Pushed, gone from Tally',
  cancelled_in_tally: 'Cancelled in Tally',
  ready_to_push: 'Ready to push',
  push_failed: 'Push failed',
  not_for_tally: 'Not for Tally',
  unpushable_type: 'No push yet',
  information_only: 'For information',
  unlinked: 'Taken out of Tally',
  tombstoned: 'Removed here',
  future_dated: 'Not yet in books',
};
export const reasonLabel = (r: string | null) => (r == null ? DASH : (REASONS[r] ?? codeWords(r)));

const STATES: Record<string, string> = {
  open: 'Open',
  excluded: 'Excluded',
  accepted: 'Accepted',
  resolved: 'Resolved',
  waiting: 'Waiting',
};
export const WAITING_HINT =
  'Only the desktop app can read from or write to Tally. It picks this up within a minute while it is open with this company open in Tally, and this row updates when it is done.';
export function itemStateLabel(i: Item): string {
  if (i.waitingForDesktop) return 'Queued for desktop';
  if (i.state === 'accepted' && i.acceptedWithReason) return 'Accepted with reason';
  return STATES[i.state] ?? codeWords(i.state);
}

export function runStateLabel(r: Run): string {
  switch (r.status) {
    case 'receiving':
      return 'Receiving';
    case 'waiting_for_import':
      return r.matching ? 'Matching' : 'Waiting';
    case 'matched':
      return 'Matched';
    case 'failed':
      return 'Failed';
    default:
      return r.status;
  }
}

export function pinOf(page: RunPage): string {
  if (page.header.pin !== '') return page.header.pin;
  return page.run.rewound ? 'rewound' : page.run.pinned ? 'pinned' : 'unpinned';
}
const PINS: Record<string, string> = { pinned: 'Pinned', unpinned: 'Unpinned', rewound: 'Rewound' };
export const pinLabel = (pin: string) => PINS[pin] ?? codeWords(pin);

/** The pin chip's tooltip. */
export function pinHint(pin: string, run: Run): string | null {
  switch (pinLabel(pin)) {
    case 'Pinned': {
      const { master, voucher } = run.w1;
      const counters = master == null && voucher == null ? DASH : `${master ?? DASH}/${voucher ?? DASH}`;
      return `Tally did not change during the read (AlterIDs ${counters})`;
    }
    case 'Rewound':
      return 'Tally went back to an earlier state (a restore or a rewrite) since the last read';
    case 'Unpinned':
      return 'Tally changed while it was read, so a missing voucher is not called deleted';
    case 'Incomplete':
      return 'Tally did not send every voucher, so a missing voucher is not called deleted';
    default:
      return null;
  }
}

// Proofs: ledgers, stock and cost centres.
const LEDGER_STATES: Record<string, string> = {
  green: 'Matches',
  amber: 'Rounding',
  red: 'Differs',
  grey: 'Not proven',
  derived: 'Computed by Tally',
};
/** A ledger's state chip and its hint; an amber ledger within half a paisa agrees with Tally. */
export function ledgerState(l: Pick<Ledger, 'status' | 'difference'>): { label: string; hint: string | null } {
  if (l.status === 'amber') {
    const d = num(l.difference);
    return d != null && Math.abs(d) >= 0.005
      ? { label: 'Rounding', hint: 'The balances differ by less than ₹1.' }
      : {
          label: 'Agrees',
          hint: 'The balance agrees with Tally. A voucher on this ledger is booked as another type here, or is on one side only: see the differences below.',
        };
  }
  if (l.status === 'derived') return { label: 'Computed by Tally', hint: 'Tally works this ledger out itself' };
  return { label: LEDGER_STATES[l.status] ?? codeWords(l.status), hint: null };
}

const STOCK_STATES: Record<string, string> = {
  matches: 'Matches',
  qty_differs: 'Quantity differs',
  value_differs: 'Value differs',
  only_in_tally: 'Only in Tally',
  only_in_quorvane: 'Only in Quorvane',
  unknown: 'Not compared',
};
export const stockStateLabel = (status: string) => STOCK_STATES[status] ?? codeWords(status);

/** Tally's costing method in words; none when it gives none. */
export function costingMethod(method: string | null): string | null {
  // eslint-disable-next-line no-control-regex
  const t = (method ?? '').replace(/[\u0000-\u001f\u007f]/g, '').trim();
  if (t === '' || t.toLowerCase() === 'not applicable') return null;
  const letters = t.toLowerCase().replace(/[^a-z]/g, '');
  if (['avgcost', 'avg', 'averagecost', 'average', 'weightedaverage', 'weightedavg'].includes(letters)) return 'Weighted average';
  if (['fifo', 'fifocost', 'firstinfirstout'].includes(letters)) return 'FIFO';
  if (['lifo', 'lastinfirstout'].includes(letters)) return 'LIFO';
  return codeWords(t);
}

const DAY_FIRST = /^(\d{4})-(\d{2})-(\d{2})/;
/** A voucher date as the calendar day its text begins with (never moved by a time zone); any
 *  other date text as it came. */
export function voucherDay(t: string): string {
  const m = DAY_FIRST.exec(t);
  return m ? fmtVoucherDate(`${m[1]}-${m[2]}-${m[3]}`) : t;
}

export function stockHeading(s: Stock): string {
  return ['Stock', costingMethod(s.method), s.asOn ? `as on ${voucherDay(s.asOn)}` : null].filter(Boolean).join(' · ');
}
export const stockTotalsLine = (s: Stock) =>
  `Tally ${money(s.totals.tallyValue)} · Quorvane ${money(s.totals.qxValue)} · Difference ${money(s.totals.difference)}`;

/** A quantity with Indian grouping, up to three decimals, and its unit. */
export function quantity(q: string | null, unit: string | null): string {
  if (num(q) == null) return DASH;
  const n = fmtTrimmed(q as string, 3);
  return unit ? `${n} ${unit}` : n;
}

export const costCentreHeading = (c: CostCentres) =>
  c.inTally != null ? `Cost centres · ${fmtCount(c.inTally)} in Tally` : 'Cost centres';
export function costCentreLine(c: CostCentres): string {
  switch (c.status) {
    case 'matches':
      return 'Cost centres match Tally';
    case 'differs':
      return 'Cost centres differ from Tally';
    case 'error':
      return c.error ?? 'Cost centres could not be read into Quorvane';
    default:
      return 'Cost centres are checked when this sync is matched';
  }
}
/** Whether reading the cost centres again can help. */
export const centresReReadable = (c: CostCentres) => c.status === 'differs' || c.status === 'error';

const LEFT_OUT: Record<string, [string, string]> = {
  voucher_not_in_quorvane: ['tag is on vouchers Quorvane does not hold yet', 'tags are on vouchers Quorvane does not hold yet'],
  ledger_not_in_quorvane: ['tag is on a ledger Quorvane does not have', 'tags are on a ledger Quorvane does not have'],
  cost_centre_not_in_list: ["tag names a cost centre missing from Tally's list", "tags name a cost centre missing from Tally's list"],
  cost_centre_not_updated: ["cost centre could not take Tally's new name", "cost centres could not take Tally's new name"],
};
/** The tags left out of the cost-centre proof, one clause per reason; none when none was. */
export function leftOutLine(leftOut: Record<string, number>): string | null {
  const parts = Object.entries(leftOut).map(([reason, n]) => {
    const w = LEFT_OUT[reason];
    return w ? `${fmtCount(n)} ${n === 1 ? w[0] : w[1]}` : `${fmtCount(n)} left out (${reason})`;
  });
  return parts.length ? parts.join(' · ') : null;
}

export function balancesFromLine(from: NonNullable<RunPage['balancesFrom']>): string {
  return from.checkedAt
    ? `This check read no balances. Ledgers and stock are from the check of ${dateTime(from.checkedAt)}.`
    : 'This check read no balances. Ledgers and stock are from the check before it.';
}

/** The folded proofs' line, while voucher differences explain the ledgers. */
export function foldedLine(ledgers: Ledger[]): string {
  const red = ledgers.filter((l) => l.status === 'red').length;
  const head = red === 0 ? 'Ledger balances and stock may differ' : red === 1 ? '1 ledger differs' : `${fmtCount(red)} ledgers differ`;
  return `${head} because of the voucher differences above. Settle those first; what is left after the next check is its own difference.`;
}

export const ledgerFigures = (l: ItemLedger) => `Tally ${money(l.tally)} · Quorvane ${money(l.quorvane)}`;

/** The figure a difference carries: a master's amount, else the difference amount. */
export const isMasterBucket = (bucket: string) => bucket.startsWith('master_only_');
export function itemFigure(i: Pick<Item, 'bucket' | 'amount' | 'differenceAmount'>): string {
  return money(isMasterBucket(i.bucket) ? i.amount : (i.differenceAmount ?? i.amount));
}

export const requestsWaiting = (n: number) => (n === 1 ? '1 Tally request waiting' : `${fmtCount(n)} Tally requests waiting`);

export function causeSentence(c: Cause): string {
  const n = fmtCount(c.count);
  const one = c.count === 1;
  const own: Record<string, string> = {
    removed_in_quorvane: one
      ? `${n} voucher you removed in Quorvane is still in Tally`
      : `${n} vouchers you removed in Quorvane are still in Tally`,
    absent_from_pinned_run: one ? `${n} voucher in Quorvane is no longer in Tally` : `${n} vouchers in Quorvane are no longer in Tally`,
    pushed_but_gone: one
      ? `${n} voucher posted to Tally from here is no longer in Tally`
      : `${n} vouchers posted to Tally from here are no longer in Tally`,
  };
  if (c.reasonCode && own[c.reasonCode]) return own[c.reasonCode];
  const byBucket: Record<string, string> = {
    only_in_tally: one ? `${n} voucher in Tally is not in Quorvane` : `${n} vouchers in Tally are not in Quorvane`,
    only_in_quorvane: one ? `${n} voucher entered here is not in Tally` : `${n} vouchers entered here are not in Tally`,
    in_both_different: one ? `${n} voucher differs between Tally and Quorvane` : `${n} vouchers differ between Tally and Quorvane`,
    deleted_in_tally: one ? `${n} voucher in Quorvane is no longer in Tally` : `${n} vouchers in Quorvane are no longer in Tally`,
    master_only_in_tally: one ? `${n} ledger in Tally has no account in Quorvane` : `${n} ledgers in Tally have no account in Quorvane`,
    master_only_in_quorvane: one ? `${n} account in Quorvane has no ledger in Tally` : `${n} accounts in Quorvane have no ledger in Tally`,
    future_dated: one ? `${n} voucher is dated after today` : `${n} vouchers are dated after today`,
  };
  const base = byBucket[c.bucket] ?? (one ? `${n} difference: ${bucketLabel(c.bucket)}` : `${n} differences: ${bucketLabel(c.bucket)}`);
  return c.reasonCode && REASONS[c.reasonCode] ? `${base} (${REASONS[c.reasonCode].toLowerCase()})` : base;
}

/** Which run the screen shows. */
export function runToShow(runs: Run[]): Run | null {
  const newest = runs[0];
  if (!newest) return null;
  if (newest.status !== 'waiting_for_import' && newest.status !== 'receiving') return newest;
  return runs.find((r) => r.status === 'matched') ?? newest;
}

export function runProgress(r: Run): string | null {
  if (r.status === 'waiting_for_import' && r.matching && r.matching.total > 0) {
    const checked = Math.min(r.matching.done, r.matching.total);
    return checked >= r.matching.total
      ? `${fmtCount(r.matching.total)} vouchers checked · writing the differences`
      : `${fmtCount(checked)} of ${fmtCount(r.matching.total)} vouchers checked`;
  }
  if (r.status === 'receiving' && (r.chunksExpected ?? 0) > 0) {
    const done = Math.min(r.chunksReceived ?? 0, r.chunksExpected ?? 0);
    return `${fmtCount(done)} of ${fmtCount(r.chunksExpected ?? 0)} parts received from this computer`;
  }
  return null;
}

export function headerSentence(page: RunPage): string {
  if (page.header.sentence) return page.header.sentence;
  const r = page.run;
  const n = page.header.tallyVouchers ?? r.tallyVouchers;
  const m = page.header.quorvaneHolds ?? r.quorvaneHolds;
  if (r.status === 'failed') return r.failureReason ? `Not matched: ${r.failureReason}` : 'Quorvane could not match this run';
  if (r.status !== 'matched') return `Tally sent ${n == null ? DASH : fmtCount(n)} vouchers`;
  return `Tally has ${n == null ? DASH : fmtCount(n)} vouchers, Quorvane holds ${m == null ? DASH : fmtCount(m)}`;
}

export const nextStepLine = (r: Run) =>
  r.status === 'failed' ? 'The next sync is matched on its own.' : 'The differences show here once matching finishes.';

export function tabTotal(page: RunPage, tab: 'open' | 'excluded'): number | null {
  if (page.itemsTotal == null) return null;
  if (tab === 'excluded') return page.itemsTotal;
  return page.itemsTotal - (page.stateCounts?.excluded ?? 0);
}

export const openDifferences = (page: RunPage) => page.causes.reduce((n, c) => n + c.count, 0);

export function money(v: string | null): string {
  return num(v) == null ? DASH : fmtAmount(v as string);
}

/**
 * A ledger balance or movement as an accountant reads it: the amount and Dr or Cr, debits being
 * the positive figures (as this program sends Tally's balances). Zero has no side.
 */
export const drCr = (v: string | null): string => formatBalance(v, { symbol: false });

/** One side of a difference: a voucher's number, day and total, else a master's name and code. */
export function sideLine(s: Side | null): string {
  if (!s) return DASH;
  if (s.number != null || s.date != null || s.total != null)
    return [s.number ?? DASH, s.date ? voucherDay(s.date) : DASH, money(s.total)].join(' · ');
  const master = [s.name, s.code].filter((x): x is string => x != null);
  return master.length ? master.join(' · ') : DASH;
}

export const ageWords = (days: number | null) => (days == null ? DASH : days === 0 ? 'Today' : `${days} d`);

export function reconNotSentLine(reason: string): string {
  const t = reason.trim();
  return `Reconciliation not sent: ${t === '' ? 'Quorvane refused it.' : t}`;
}
export const refusalLine = (at: string, reason: string) => `${dateTime(at)} · ${reconNotSentLine(reason)}`;

/** The "Check balances now" button while a check runs: its label and fill (none: pulsing). */
export interface CheckStep {
  label: string;
  pct: number | null;
}
export interface CheckInputs {
  starting: boolean;
  setupPhase: { phase: string; window_index: number; window_count: number } | null;
  syncRunning: boolean;
  recordsAnswered: number | null;
  recordsTotal: number | null;
  newest: Run | null;
  asked: boolean;
}
const pctOf = (done: number, total: number) => (total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null);
export function checkProgress(c: CheckInputs): CheckStep | null {
  if (c.starting) {
    const p = c.setupPhase;
    if (p && p.phase === 'pulling' && p.window_count > 0)
      return {
        label: `Reading Tally · ${fmtCount(p.window_index)} of ${fmtCount(p.window_count)}`,
        pct: pctOf(p.window_index, p.window_count),
      };
    return { label: 'Reading Tally…', pct: null };
  }
  if (c.syncRunning) {
    const pct = c.recordsTotal ? pctOf(c.recordsAnswered ?? 0, c.recordsTotal) : null;
    return { label: pct == null ? 'Syncing…' : `Syncing · ${pct}%`, pct };
  }
  const r = c.newest;
  if (r?.status === 'receiving') {
    const expected = r.chunksExpected ?? 0;
    return expected > 0
      ? { label: `Sending · ${fmtCount(r.chunksReceived ?? 0)} of ${fmtCount(expected)}`, pct: pctOf(r.chunksReceived ?? 0, expected) }
      : { label: 'Sending…', pct: null };
  }
  if (r?.status === 'waiting_for_import') {
    const m = r.matching;
    if (!m || m.total === 0) return { label: 'Waiting to match…', pct: null };
    if (m.done >= m.total) return { label: 'Writing differences…', pct: 100 };
    return { label: `Matching · ${fmtCount(m.done)} of ${fmtCount(m.total)}`, pct: pctOf(m.done, m.total) };
  }
  return c.asked ? { label: 'Sending…', pct: null } : null;
}

/** When balances were last read, for the page header. */
export function balancesLine(shown: Run | null, runs: Run[], now = new Date()): string {
  if (shown?.balancesIncluded) return `Balances read ${dateTime(shown.createdAt)}`;
  const last = runs.find((r) => r.balancesIncluded);
  if (!last?.createdAt) return 'Balances not read yet today';
  const at = new Date(last.createdAt);
  if (at.toDateString() === now.toDateString()) {
    const h = at.getHours() % 12 === 0 ? 12 : at.getHours() % 12;
    return `Balances read today, ${h}:${String(at.getMinutes()).padStart(2, '0')} ${at.getHours() < 12 ? 'am' : 'pm'}`;
  }
  return `Balances last read ${dateTime(last.createdAt)}`;
}
