// The typed reading of the cloud's reconciliation runs and run pages. Every number is the
// cloud's; nothing here adds up a figure.
import type { SkipSummary } from '../../shared/lib/tallyRecords';

export const DASH = '—';
type J = Record<string, unknown>;

// Reading rules
const isObj = (v: unknown): v is J => typeof v === 'object' && v !== null && !Array.isArray(v);
export const payload = (body: unknown): unknown => (isObj(body) && 'data' in body ? body.data : body);
const obj = (v: unknown): J => (isObj(v) ? v : {});
export const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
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
