// The reconciliation model of the web UI: the typed reading of the cloud's run list and run
// pages, every word the Reconcile page says, the actions a difference offers, and the hooks
// that read and act through the reconciliation commands. Every number is the cloud's; nothing
// here adds up a figure, and a missing one is shown as a dash.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { amount as fmtAmount, count as fmtCount, dateTime, fmtVoucherDate, trimmed as fmtTrimmed } from '../../shared/lib/format';
import type { SkipSummary } from '../../shared/lib/tallyRecords';
import { useActiveCompany } from '../../shared/session/companies';

export const DASH = '—';
type J = Record<string, unknown>;

// Reading rules
const isObj = (v: unknown): v is J => typeof v === 'object' && v !== null && !Array.isArray(v);
export const payload = (body: unknown): unknown => (isObj(body) && 'data' in body ? body.data : body);
const obj = (v: unknown): J => (isObj(v) ? v : {});
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export function text(v: unknown): string | null {
  if (v === null || v === undefined || v === '') return null;
  return typeof v === 'string' ? v : String(v);
}
export function num(v: unknown): number | null {
  if (v === null || v === undefined || v === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}
const flag = (v: unknown) => v === true;

export interface Pin {
  master: number | null;
  voucher: number | null;
}
export interface Run {
  id: string;
  runKey: string | null;
  status: string;
  createdAt: string | null;
  completedAt: string | null;
  w0: Pin;
  w1: Pin;
  pinned: boolean;
  rewound: boolean;
  balancesIncluded: boolean;
  balancesAsOn: string | null;
  failureReason: string | null;
  startedBy: string | null;
  tallyVouchers: number | null;
  quorvaneHolds: number | null;
  chunksExpected: number | null;
  chunksReceived: number | null;
  matching: { startedAt: string | null; done: number; total: number } | null;
}

/**
 * What a balance check is measured against: the newest run the cloud had listed when it was asked.
 * `at` is the local time of the click and only bounds how long the button waits.
 */
export interface CheckAsked {
  at: number;
  before: { id: string; createdAt: string | null } | null;
}

export const checkAsked = (runs: Run[], at: number): CheckAsked => ({
  at,
  before: runs[0] ? { id: runs[0].id, createdAt: runs[0].createdAt } : null,
});

/**
 * A check has settled once the newest run is one the cloud made after the click (another id, and
 * not older by the cloud's own clock) and it is matched or failed. The local clock is never put
 * against the cloud's: a computer whose clock runs ahead would wait for ever.
 */
export function checkSettled(runs: Run[], asked: CheckAsked): boolean {
  const r = runs[0];
  if (!r || (r.status !== 'matched' && r.status !== 'failed')) return false;
  const b = asked.before;
  if (!b) return true;
  if (r.id === b.id) return false;
  const then = Date.parse(b.createdAt ?? '');
  const now = Date.parse(r.createdAt ?? '');
  return !(Number.isFinite(then) && Number.isFinite(now) && now < then);
}

export function readRun(v: unknown): Run {
  const r = obj(v);
  const by = obj(r.started_by);
  const m = obj(r.matching);
  const w0 = obj(r.w0);
  const w1 = obj(r.w1);
  return {
    id: text(r.id) ?? '',
    runKey: text(r.run_key),
    status: text(r.status) ?? '',
    createdAt: text(r.created_at),
    completedAt: text(r.completed_at),
    w0: { master: num(w0.master), voucher: num(w0.voucher) },
    w1: { master: num(w1.master), voucher: num(w1.voucher) },
    pinned: flag(r.pinned),
    rewound: flag(r.rewound),
    balancesIncluded: flag(r.balances_included),
    balancesAsOn: text(r.balances_as_on),
    failureReason: text(r.failure_reason),
    startedBy: text(by.name) ?? (by.type === 'system' ? 'Automatic' : null),
    tallyVouchers: num(r.tally_vouchers),
    quorvaneHolds: num(r.quorvane_holds),
    chunksExpected: num(r.manifest_chunks_expected),
    chunksReceived: num(r.manifest_chunks_received),
    matching: num(m.total) != null ? { startedAt: text(m.started_at), done: num(m.done) ?? 0, total: num(m.total) ?? 0 } : null,
  };
}

const timeOf = (t: string | null) => {
  const ms = t ? Date.parse(t) : NaN;
  return Number.isFinite(ms) ? ms : 0;
};

/** The run list, newest first whatever order the cloud sent, the larger id first on a tie. */
export function toRuns(body: unknown): Run[] {
  return list(payload(body))
    .map(readRun)
    .filter((r) => r.id !== '')
    .sort((a, b) => timeOf(b.createdAt) - timeOf(a.createdAt) || (num(b.id) ?? 0) - (num(a.id) ?? 0));
}

export interface Side {
  number: string | null;
  date: string | null;
  total: string | null;
  name: string | null;
  code: string | null;
}
export interface Item {
  id: string;
  bucket: string;
  reasonCode: string | null;
  state: string;
  acceptedWithReason: boolean;
  waitingForDesktop: boolean;
  externalId: string | null;
  tally: Side | null;
  qx: Side | null;
  differenceAmount: string | null;
  amount: string | null;
  reason: string | null;
  note: string | null;
  ageDays: number | null;
  ledgers: ItemLedger[] | null;
}

export interface ItemLedger {
  ledgerGuid: string | null;
  name: string;
  tally: string | null;
  quorvane: string | null;
  difference: string | null;
  status: string | null;
}

function readSide(v: unknown): Side | null {
  if (!isObj(v)) return null;
  return {
    number: text(v.number),
    date: text(v.date),
    total: text(v.total),
    name: text(v.ledger_name) ?? text(v.account_name) ?? text(v.name),
    code: text(v.code),
  };
}

export function readItem(v: unknown): Item {
  const i = obj(v);
  return {
    id: text(i.id) ?? '',
    bucket: text(i.bucket) ?? '',
    reasonCode: text(i.reason_code),
    state: text(i.state) ?? 'open',
    acceptedWithReason: flag(i.accepted_with_reason),
    waitingForDesktop: flag(i.waiting_for_desktop),
    externalId: text(i.external_id),
    tally: readSide(i.tally_side),
    qx: readSide(i.qx_side),
    differenceAmount: text(i.difference_amount),
    amount: text(i.amount),
    reason: text(i.reason),
    note: text(i.note),
    ageDays: num(i.age_days),
    ledgers: Array.isArray(i.ledgers)
      ? i.ledgers.map((l) => {
          const o = obj(l);
          return {
            ledgerGuid: text(o.ledger_guid),
            name: text(o.name) ?? text(o.ledger_name) ?? DASH,
            tally: text(o.tally),
            quorvane: text(o.quorvane),
            difference: text(o.difference),
            status: text(o.status),
          };
        })
      : null,
  };
}

export interface Tile {
  key: string;
  buckets: string[];
  count: number | null;
  amount: string | null;
  open: number | null;
}
export interface Cause {
  bucket: string;
  reasonCode: string | null;
  count: number;
  amount: string | null;
}
export interface Ledger {
  ledgerGuid: string | null;
  ledgerName: string | null;
  status: string;
  tallyOpening: string | null;
  tallyMovement: string | null;
  tallyClosing: string | null;
  attributedClosing: string | null;
  difference: string | null;
  qxOnly: string | null;
  qxOpeningDelta: string | null;
  qxFullClosing: string | null;
}
export interface StockItem {
  itemGuid: string | null;
  name: string | null;
  unit: string | null;
  tallyQty: string | null;
  tallyValue: string | null;
  tallyRate: string | null;
  qxQty: string | null;
  qxValue: string | null;
  qxRate: string | null;
  qtyDifference: string | null;
  valueDifference: string | null;
  status: string;
}
export interface Stock {
  asOn: string | null;
  method: string | null;
  items: StockItem[];
  totals: { tallyValue: string | null; qxValue: string | null; difference: string | null };
}
export interface CostCentreRow {
  name: string | null;
  tallyDebit: string | null;
  tallyCredit: string | null;
  quorvaneDebit: string | null;
  quorvaneCredit: string | null;
  status: string;
}
export interface CostCentres {
  status: string;
  rows: CostCentreRow[];
  inTally: number | null;
  leftOut: Record<string, number>;
  error: string | null;
}
export interface RunPage {
  run: Run;
  header: {
    tallyVouchers: number | null;
    quorvaneHolds: number | null;
    pin: string;
    sentence: string | null;
    skipSummary: SkipSummary | null;
    heldSummary: SkipSummary | null;
  };
  tiles: Tile[];
  ledgers: Ledger[];
  stock: Stock | null;
  costCentres: CostCentres | null;
  balancesFrom: { runId: string | null; asOn: string | null; checkedAt: string | null } | null;
  items: Item[];
  itemsTotal: number | null;
  stateCounts: Record<string, number> | null;
  causes: Cause[];
  aging: Record<string, number>;
}

function readStock(v: unknown): Stock | null {
  const s = obj(v);
  const items = list(s.items).map((x): StockItem => {
    const o = obj(x);
    return {
      itemGuid: text(o.item_guid),
      name: text(o.name),
      unit: text(o.unit),
      tallyQty: text(o.tally_qty),
      tallyValue: text(o.tally_value),
      tallyRate: text(o.tally_rate),
      qxQty: text(o.qx_qty),
      qxValue: text(o.qx_value),
      qxRate: text(o.qx_rate),
      qtyDifference: text(o.qty_difference),
      valueDifference: text(o.value_difference),
      status: text(o.status) ?? 'matches',
    };
  });
  if (items.length === 0) return null;
  const t = obj(s.totals);
  return {
    asOn: text(s.as_on),
    method: text(s.method),
    items,
    totals: { tallyValue: text(t.tally_value), qxValue: text(t.qx_value), difference: text(t.difference) },
  };
}

function readCostCentres(v: unknown): CostCentres | null {
  if (v === null || v === undefined) return null;
  const c = obj(v);
  const leftOut: Record<string, number> = {};
  for (const [reason, n] of Object.entries(obj(c.left_out))) {
    const k = num(n);
    if (k != null && k !== 0) leftOut[reason] = k;
  }
  return {
    status: text(c.status) ?? 'pending',
    rows: list(c.rows).map((r) => {
      const o = obj(r);
      return {
        name: text(o.name),
        tallyDebit: text(o.tally_debit),
        tallyCredit: text(o.tally_credit),
        quorvaneDebit: text(o.quorvane_debit),
        quorvaneCredit: text(o.quorvane_credit),
        status: text(o.status) ?? 'matches',
      };
    }),
    inTally: num(obj(c.centres).in_tally),
    leftOut,
    error: text(c.error),
  };
}

export function readRunPage(body: unknown): RunPage {
  const p = obj(payload(body));
  const h = obj(p.header);
  const meta = obj(p.items_meta);
  const run = obj(p.run);
  const candidates = [p.state_counts, meta.state_counts, run.state_counts, obj(run.counts).states];
  const found = candidates.find((c) => c !== undefined && c !== null);
  let stateCounts: Record<string, number> | null = null;
  if (isObj(found)) {
    stateCounts = {};
    for (const [k, c] of Object.entries(found)) stateCounts[k] = num(c) ?? 0;
  }
  return {
    run: readRun(p.run),
    header: {
      tallyVouchers: num(h.tally_vouchers),
      quorvaneHolds: num(h.quorvane_holds),
      pin: text(h.pin) ?? '',
      sentence: text(h.sentence),
      skipSummary: h.skip_summary ? (obj(h.skip_summary) as unknown as SkipSummary) : null,
      heldSummary: h.held_summary ? (obj(h.held_summary) as unknown as SkipSummary) : null,
    },
    tiles: list(p.tiles).map((t) => {
      const o = obj(t);
      return {
        key: text(o.key) ?? '',
        buckets: list(o.buckets).map((b) => String(b)),
        count: num(o.count),
        amount: text(o.amount),
        open: num(o.open),
      };
    }),
    ledgers: list(p.ledgers).map((l): Ledger => {
      const o = obj(l);
      return {
        ledgerGuid: text(o.ledger_guid),
        ledgerName: text(o.ledger_name),
        status: text(o.status) ?? 'grey',
        tallyOpening: text(o.tally_opening),
        tallyMovement: text(o.tally_movement),
        tallyClosing: text(o.tally_closing),
        attributedClosing: text(o.attributed_closing),
        difference: text(o.difference),
        qxOnly: text(o.qx_only),
        qxOpeningDelta: text(o.qx_opening_delta),
        qxFullClosing: text(o.qx_full_closing),
      };
    }),
    stock: readStock(p.stock),
    costCentres: readCostCentres(p.cost_centres),
    balancesFrom:
      p.balances_from === undefined || p.balances_from === null
        ? null
        : (() => {
            const b = obj(p.balances_from);
            return { runId: text(b.run_id), asOn: text(b.as_on), checkedAt: text(b.checked_at) };
          })(),
    items: list(p.items).map(readItem),
    itemsTotal: num(meta.total),
    stateCounts,
    causes: list(p.causes)
      .map((c) => {
        const o = obj(c);
        return { bucket: text(o.bucket) ?? '', reasonCode: text(o.reason_code), count: num(o.count) ?? 0, amount: text(o.amount) };
      })
      .filter((c) => c.bucket !== '' && c.count > 0),
    aging: Object.fromEntries(Object.entries(obj(p.aging)).map(([k, n]) => [k, num(n) ?? 0])),
  };
}

// Words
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

export function stockHeading(s: Stock): string {
  return ['Stock', costingMethod(s.method), s.asOn ? `as on ${fmtVoucherDate(s.asOn)}` : null].filter(Boolean).join(' · ');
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
  const n = c.count;
  const one = n === 1;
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

// Actions
export type Input = 'none' | 'reason' | 'optional_reason' | 'note' | 'document' | 'account' | 'group';
export interface ActionSpec {
  action: string;
  label: string;
  input: Input;
}
export const SPECS = {
  accept: { action: 'accept', label: 'Accept', input: 'optional_reason' },
  exclude: { action: 'exclude', label: 'Exclude', input: 'reason' },
  reopen: { action: 'reopen', label: 'Reopen', input: 'none' },
  wait: { action: 'wait', label: 'Wait', input: 'none' },
  note: { action: 'note', label: 'Note', input: 'note' },
  reimport: { action: 'reimport', label: 'Re-import', input: 'none' },
  revert: { action: 'revert_to_tally', label: 'Revert to Tally', input: 'reason' },
  useTallyOpening: { action: 'revert_to_tally', label: "Use Tally's opening", input: 'reason' },
  keepMine: { action: 'accept', label: 'Keep mine', input: 'reason' },
  takeTally: { action: 'take_tally', label: 'Take Tally', input: 'reason' },
  rePush: { action: 're_push', label: 'Re-push', input: 'none' },
  push: { action: 'push', label: 'Push', input: 'none' },
  adopt: { action: 'adopt', label: 'Adopt', input: 'none' },
  link: { action: 'link_to_document', label: 'Link to document', input: 'document' },
  removeMirror: { action: 'remove_mirror', label: 'Remove here', input: 'reason' },
  keepHere: { action: 'keep_as_quorvane_only', label: 'Keep here only', input: 'reason' },
  notForTally: { action: 'not_for_tally', label: 'Not for Tally', input: 'reason' },
  mapMaster: { action: 'map_master_to_account', label: 'Map to account', input: 'account' },
  markInternal: { action: 'mark_master_internal', label: 'Mark internal', input: 'reason' },
  createMaster: { action: 'create_master', label: 'Create in Tally', input: 'group' },
} satisfies Record<string, ActionSpec>;
const S = SPECS;

const BY_BUCKET: Record<string, ActionSpec[]> = {
  in_both_different: [S.accept, S.exclude],
  only_in_tally: [S.reimport, S.adopt, S.link, S.exclude],
  deleted_in_tally: [S.wait, S.removeMirror, S.keepHere, S.rePush],
  only_in_quorvane: [S.push, S.notForTally],
  master_only_in_tally: [S.mapMaster, S.markInternal],
  master_only_in_quorvane: [S.createMaster, S.markInternal],
  future_dated: [S.exclude],
};
const BY_REASON: Record<string, ActionSpec[]> = {
  demoted: [S.reimport, S.accept, S.exclude],
  edited_in_quorvane: [S.revert, S.accept, S.exclude],
  opening_edited_in_quorvane: [S.useTallyOpening, S.keepMine, S.exclude],
  opening_differs_from_tally: [S.useTallyOpening, S.exclude],
  leg_mismatch: [S.revert, S.accept, S.exclude],
  date_mismatch: [S.revert, S.accept, S.exclude],
  pushed_diverged: [S.takeTally, S.rePush, S.accept, S.exclude],
  alterid_behind: [S.reimport, S.exclude],
};
const OWN_FIX: Record<string, string> = {
  alterid_behind: 'reimport',
  batch_failed: 'reimport',
  never_delivered: 'reimport',
  edited_in_quorvane: 'revert_to_tally',
  opening_edited_in_quorvane: 'revert_to_tally',
  opening_differs_from_tally: 'revert_to_tally',
  pushed_diverged: 'take_tally',
  pushed_echo_not_adopted: 'adopt',
  pushed_but_gone: 're_push',
  ready_to_push: 'push',
  push_failed: 'push',
};

/** The actions one difference offers, in order. */
export function actionsFor(i: Pick<Item, 'bucket' | 'reasonCode' | 'state' | 'waitingForDesktop'>): ActionSpec[] {
  if (i.waitingForDesktop || i.state === 'resolved') return [];
  if (i.state !== 'open') return [S.reopen, S.note];
  let specs = [...((i.bucket === 'in_both_different' && i.reasonCode && BY_REASON[i.reasonCode]) || BY_BUCKET[i.bucket] || [S.exclude])];
  const fix = i.reasonCode ? OWN_FIX[i.reasonCode] : undefined;
  const at = fix ? specs.findIndex((s) => s.action === fix) : -1;
  if (at > 0) specs = [specs[at], ...specs.slice(0, at), ...specs.slice(at + 1)];
  return [...specs, S.note];
}

/** The target sent beside an action, from what the person typed. */
export function targetFor(spec: ActionSpec, typed: string): Record<string, string> | null {
  const t = typed.trim();
  if (t === '') return null;
  switch (spec.input) {
    case 'account':
      return { account_id: t };
    case 'group':
      return { group: t };
    case 'note':
      return { note: t };
    case 'document': {
      const parts = t.split(/[\s#:]+/).filter((p) => p !== '');
      return parts.length >= 2 ? { target_type: parts[0], target_id: parts[1] } : null;
    }
    default:
      return null;
  }
}

const BULK_ACTIONS = new Set([
  'reimport',
  'exclude',
  'accept',
  'remove_mirror',
  'keep_as_quorvane_only',
  'push',
  're_push',
  'not_for_tally',
  'revert_to_tally',
  'take_tally',
  'mark_master_internal',
]);
/** The answers offered for all the differences of one cause. */
export function bulkActionsFor(bucket: string, reasonCode: string | null): ActionSpec[] {
  return actionsFor({ bucket, reasonCode, state: 'open', waitingForDesktop: false }).filter((a) => BULK_ACTIONS.has(a.action));
}

const MEANING: Record<string, string> = {
  reimport: 'Each is read from Tally again and comes back into Quorvane with the next sync from this computer.',
  exclude: 'Each is left out on purpose and is no longer flagged. Quorvane will not match Tally for them.',
  accept: 'Each difference is accepted as it stands and is no longer flagged.',
  remove_mirror: 'Each is taken out of Quorvane by its reversal, and will not be imported again.',
  keep_as_quorvane_only: 'Each stays in Quorvane as its own record, no longer tied to a voucher in Tally.',
  push: 'Each is posted to Tally by the next sync from this computer.',
  re_push: 'Each is posted to Tally again by the next sync from this computer.',
  not_for_tally: 'Each is marked as not meant for Tally and is no longer flagged.',
  revert_to_tally: "Each goes back to Tally's version: what was changed in Quorvane is undone.",
  take_tally: "Each takes Tally's version.",
  mark_master_internal: 'Each is marked as internal and is no longer flagged.',
};
/** What a bulk answer does to each difference. */
export const actionMeaning = (action: string) => MEANING[action] ?? 'The same answer is given to each of them.';

/** How one difference is named in a bulk answer's result. */
export const itemName = (i: Item) => i.tally?.number ?? i.qx?.number ?? `Difference ${i.id}`;

export const QUEUES_PUSH_REQUEST = new Set(['push', 're_push', 'reimport', 'create_master']);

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
    return `${done} of ${r.chunksExpected} parts received from this computer`;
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
export function drCr(v: string | null): string {
  const n = num(v);
  if (n == null) return DASH;
  if (Math.abs(n) < 0.005) return fmtAmount('0');
  return `${fmtAmount(String(Math.abs(n)))} ${n > 0 ? 'Dr' : 'Cr'}`;
}

/** One side of a difference: a voucher's number, day and total, else a master's name and code. */
export function sideLine(s: Side | null): string {
  if (!s) return DASH;
  if (s.number != null || s.date != null || s.total != null)
    return [s.number ?? DASH, s.date ? fmtVoucherDate(s.date) : DASH, money(s.total)].join(' · ');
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
      return { label: `Reading Tally · ${p.window_index} of ${p.window_count}`, pct: pctOf(p.window_index, p.window_count) };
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
      ? { label: `Sending · ${r.chunksReceived ?? 0} of ${expected}`, pct: pctOf(r.chunksReceived ?? 0, expected) }
      : { label: 'Sending…', pct: null };
  }
  if (r?.status === 'waiting_for_import') {
    const m = r.matching;
    if (!m || m.total === 0) return { label: 'Waiting to match…', pct: null };
    if (m.done >= m.total) return { label: 'Writing differences…', pct: 100 };
    return { label: `Matching · ${m.done} of ${m.total}`, pct: pctOf(m.done, m.total) };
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

// Hooks
export const RUN_FILTERS = { per_page: '20' };

export function useReconRuns(busy: boolean) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-runs', companyId],
    queryFn: async () => toRuns(await ipc.tallyReconRuns(RUN_FILTERS)),
    enabled: companyId != null,
    retry: false,
    refetchOnMount: 'always',
    refetchInterval: (q) =>
      busy || (q.state.data ?? []).some((r) => r.status === 'receiving' || r.status === 'waiting_for_import') ? 3000 : 30_000,
  });
}

export function useReconRun(runId: string | null, filters: Record<string, string>) {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-run', companyId, runId, filters],
    queryFn: async () => readRunPage(await ipc.tallyReconRun(runId as string, filters)),
    enabled: companyId != null && runId != null,
    // Another tile or tab of the same run: the page on screen stays until the new one arrives;
    // another company's or another run's page is never shown.
    placeholderData: (previous, previousQuery) =>
      previousQuery?.queryKey[1] === companyId && previousQuery?.queryKey[2] === runId ? previous : undefined,
    retry: false,
    refetchInterval: (q) => {
      const p = q.state.data;
      if (!p) return false;
      if (p.run.status === 'receiving' || p.run.status === 'waiting_for_import') return 3000;
      return p.items.some((i) => i.waitingForDesktop) ? 15_000 : false;
    },
  });
}

export function useReconAction() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (a: { itemId: string; action: string; reason: string | null; target: unknown }) =>
      ipc.tallyReconItemAction(a.itemId, a.action, a.reason, a.target),
    // An answer that queues work for a desktop is looked for at once, so this desktop's runner
    // takes it without waiting for the next minute's look.
    onSuccess: (_item, a) => {
      if (QUEUES_PUSH_REQUEST.has(a.action)) void qc.invalidateQueries({ queryKey: ['tally-push-requests'] });
    },
    onSettled: () =>
      Promise.all([qc.invalidateQueries({ queryKey: ['tally-recon-runs'] }), qc.invalidateQueries({ queryKey: ['tally-recon-run'] })]),
  });
}

export function useReconUnsent() {
  const companyId = useActiveCompany().data?.id ?? null;
  return useQuery({
    queryKey: ['tally-recon-unsent', companyId],
    queryFn: () => ipc.tallyReconUnsent(),
    enabled: companyId != null,
    retry: false,
    refetchInterval: 60_000,
  });
}

// Answering all the differences of one cause.
export const BULK_PAGE = 100;

/** Every open difference of a cause, read a page of 100 at a time. */
export async function readCauseItems(
  cause: Pick<Cause, 'bucket' | 'reasonCode'>,
  readPage: (filters: Record<string, string>) => Promise<RunPage>,
): Promise<Item[]> {
  const out: Item[] = [];
  for (let page = 1; ; page += 1) {
    const filters: Record<string, string> = { bucket: cause.bucket, state: 'open', page: String(page), per_page: String(BULK_PAGE) };
    if (cause.reasonCode) filters.reason = cause.reasonCode;
    const p = await readPage(filters);
    out.push(...p.items);
    if (p.items.length < BULK_PAGE || (p.itemsTotal != null && out.length >= p.itemsTotal)) return out;
  }
}

export interface BulkResult {
  done: number;
  failed: Array<{ name: string; words: string }>;
  notReached: number;
}

/** Sends one answer to each difference in turn; a refusal is noted and the next one is sent.
 *  `stopped` is asked before each call: the call in flight finishes, no further one is sent. */
export async function answerEach(
  items: Item[],
  send: (item: Item) => Promise<unknown>,
  stopped: () => boolean,
  onProgress: (k: number) => void,
): Promise<BulkResult> {
  const result: BulkResult = { done: 0, failed: [], notReached: 0 };
  for (let k = 0; k < items.length; k += 1) {
    if (stopped()) {
      result.notReached = items.length - k;
      break;
    }
    onProgress(k + 1);
    try {
      await send(items[k]);
      result.done += 1;
    } catch (e) {
      const words = e instanceof Error || (typeof e === 'object' && e !== null) ? describeFailure(e) : '';
      result.failed.push({ name: itemName(items[k]), words: words || 'It was refused.' });
    }
  }
  return result;
}

function describeFailure(e: unknown): string {
  const o = e as { detail?: unknown; message?: unknown };
  return (typeof o.detail === 'string' && o.detail) || (typeof o.message === 'string' && o.message) || '';
}

export function bulkResultLines(r: BulkResult, stoppedEarly: boolean): string[] {
  const lines = [`${r.done} of ${r.done + r.failed.length + r.notReached} done.`];
  if (stoppedEarly && r.notReached > 0) lines.push(`Stopped: ${r.notReached} not reached, left as they were.`);
  if (r.failed.length > 0) {
    lines.push(`${r.failed.length} could not be done:`);
    for (const f of r.failed) lines.push(`${f.name}: ${f.words}`);
  }
  return lines;
}
