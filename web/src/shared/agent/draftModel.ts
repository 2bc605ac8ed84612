// The edit model of an open draft: what counts as a change, how line edits coalesce, the wire
// form of a save and how unsaved edits are laid over a fresher copy. Pure; the session
// (draftSession.ts) owns the timing.
import type { LineOps } from '../lib/agentRecords';

export type Doc = Record<string, unknown>;

export interface Pending {
  header: Doc;
  add: Record<string, Doc>;
  addOrder: string[];
  update: Record<string, Doc>;
  remove: string[];
  order: string[] | null;
}

export const emptyPending = (): Pending => ({ header: {}, add: {}, addOrder: [], update: {}, remove: [], order: null });

export function hasPending(p: Pending): boolean {
  return (
    Object.keys(p.header).length > 0 || p.addOrder.length > 0 || Object.keys(p.update).length > 0 || p.remove.length > 0 || p.order !== null
  );
}

const blank = (v: unknown) => v === null || v === undefined || v === '';
const NUMERIC = /^-?\d+(\.\d+)?$/;
// A numeric text written plainly: no leading zero before other digits ("00123" is a code).
const PLAIN = /^-?(0|[1-9]\d*)(\.\d+)?$/;

/** Whether two values of a field read as one: null, missing and "" are one value; numbers and
 *  numeric texts compare as numbers, but two texts only when both are written plainly ("00123" is a code). */
export function sameValue(a: unknown, b: unknown): boolean {
  if (blank(a) || blank(b)) return blank(a) && blank(b);
  if (a === b) return true;
  const numA = typeof a === 'number' || (typeof a === 'string' && NUMERIC.test(a));
  const numB = typeof b === 'number' || (typeof b === 'string' && NUMERIC.test(b));
  if (numA && numB) {
    if (typeof a === 'string' && typeof b === 'string' && !(PLAIN.test(a) && PLAIN.test(b))) return false;
    return Number(a) === Number(b);
  }
  if (typeof a === 'object' && typeof b === 'object') return JSON.stringify(a) === JSON.stringify(b);
  return false;
}

export function linesOf(doc: Doc | null | undefined): Doc[] {
  const items = doc?.line_items;
  return Array.isArray(items) ? (items.filter((l) => l !== null && typeof l === 'object' && !Array.isArray(l)) as Doc[]) : [];
}

export const lineIdOf = (line: Doc): string | null => (typeof line.line_id === 'string' && line.line_id ? line.line_id : null);

export function lineIdsOf(doc: Doc | null | undefined): string[] {
  return linesOf(doc)
    .map(lineIdOf)
    .filter((id): id is string => id !== null);
}

/** The ids the form shows now: the base lines without removed ones, then the added ones, in
 *  the user's order when one is set. */
export function currentLineIds(base: Doc, p: Pending): string[] {
  const ids = [...lineIdsOf(base).filter((id) => !p.remove.includes(id)), ...p.addOrder];
  return p.order ? stableOrder(ids, p.order) : ids;
}

function stableOrder(ids: string[], order: string[]): string[] {
  const pos = (id: string) => {
    const i = order.indexOf(id);
    return i < 0 ? Number.MAX_SAFE_INTEGER : i;
  };
  return ids
    .map((id, i) => ({ id, i }))
    .sort((x, y) => pos(x.id) - pos(y.id) || x.i - y.i)
    .map((x) => x.id);
}

export function setHeader(p: Pending, base: Doc, key: string, value: unknown): Pending {
  const header = { ...p.header };
  if (sameValue(value, base[key])) delete header[key];
  else header[key] = value === undefined ? null : value;
  return { ...p, header };
}

export function addLine(p: Pending, line: Doc, index: number | undefined, currentIds: string[]): Pending {
  const id = lineIdOf(line);
  if (!id) throw new Error('A new line needs a line id.');
  const addOrder = [...p.addOrder.filter((x) => x !== id), id];
  let order = p.order;
  if (index !== undefined) {
    const rest = currentIds.filter((x) => x !== id);
    const at = Math.max(0, Math.min(index, rest.length));
    order = [...rest.slice(0, at), id, ...rest.slice(at)];
  } else if (order) {
    order = [...order.filter((x) => x !== id), id];
  }
  return { ...p, add: { ...p.add, [id]: { ...line } }, addOrder, order };
}

export function updateLine(p: Pending, id: string, changes: Doc): Pending {
  if (p.add[id]) return { ...p, add: { ...p.add, [id]: { ...p.add[id], ...changes } } };
  return { ...p, update: { ...p.update, [id]: { ...(p.update[id] ?? {}), ...changes } } };
}

export function removeLine(p: Pending, id: string): Pending {
  const order = p.order ? p.order.filter((x) => x !== id) : null;
  if (p.add[id]) {
    const add = { ...p.add };
    delete add[id];
    return { ...p, add, addOrder: p.addOrder.filter((x) => x !== id), order };
  }
  const update = { ...p.update };
  delete update[id];
  return { ...p, update, remove: p.remove.includes(id) ? p.remove : [...p.remove, id], order };
}

export const reorderLines = (p: Pending, ids: string[]): Pending => ({ ...p, order: [...ids] });

/** Later edits replayed over earlier ones, as if they had been made in one go. */
export function mergePending(earlier: Pending, later: Pending, base: Doc): Pending {
  let p: Pending = { ...earlier, header: { ...earlier.header, ...later.header } };
  for (const id of later.addOrder) p = addLine(p, later.add[id], undefined, currentLineIds(base, p));
  for (const [id, ch] of Object.entries(later.update)) p = updateLine(p, id, ch);
  for (const id of later.remove) p = removeLine(p, id);
  if (later.order) p = { ...p, order: [...later.order] };
  return p;
}

/** The document the form shows: the base with the edits, then the held values, laid over it. */
export function applyPending(base: Doc, p: Pending, held: Doc = {}): Doc {
  const doc: Doc = { ...base, ...p.header, ...held };
  const lineEdits = p.addOrder.length > 0 || Object.keys(p.update).length > 0 || p.remove.length > 0 || p.order !== null;
  if (!lineEdits) return doc;
  let lines = linesOf(base)
    .filter((l) => !p.remove.includes(lineIdOf(l) ?? ''))
    .map((l) => {
      const ch = p.update[lineIdOf(l) ?? ''];
      return ch ? { ...l, ...ch } : l;
    });
  lines = [...lines, ...p.addOrder.map((id) => p.add[id])];
  if (p.order) {
    const order = p.order;
    const pos = (l: Doc) => {
      const i = order.indexOf(lineIdOf(l) ?? '');
      return i < 0 ? Number.MAX_SAFE_INTEGER : i;
    };
    lines = lines
      .map((l, i) => ({ l, i }))
      .sort((x, y) => pos(x.l) - pos(y.l) || x.i - y.i)
      .map((x) => x.l);
  }
  doc.line_items = lines;
  return doc;
}

export interface Wire {
  patch: Doc;
  lineOps: LineOps | null;
}

/** The save's body, or null when there is nothing to send. */
export function toWire(base: Doc, p: Pending): Wire | null {
  const patch = { ...p.header };
  delete patch.line_items;
  const ops: LineOps = {};
  const add = p.addOrder.map((id) => p.add[id]);
  if (add.length) ops.add = add;
  const update = Object.entries(p.update)
    .filter(([, ch]) => Object.keys(ch).length > 0)
    .map(([id, ch]) => ({ line_id: id, ...ch }));
  if (update.length) ops.update = update;
  if (p.remove.length) ops.remove = [...p.remove];
  if (p.order) {
    const expected = [...lineIdsOf(base).filter((id) => !p.remove.includes(id)), ...p.addOrder];
    const sent = p.order.filter((id) => expected.includes(id));
    for (const id of expected) if (!sent.includes(id)) sent.push(id);
    if (sent.some((id, i) => id !== expected[i])) ops.order = sent;
  }
  const lineOps = Object.keys(ops).length ? ops : null;
  if (Object.keys(patch).length === 0 && !lineOps) return null;
  return { patch, lineOps };
}

export type Winner = 'user' | 'server';

function lineById(doc: Doc, id: string): Doc | null {
  return linesOf(doc).find((l) => lineIdOf(l) === id) ?? null;
}

/** The edits laid over a fresher copy. With winner "server", an edit of a field the server
 *  changed between the copies is dropped and counted. */
export function rebasePending(p: Pending, oldDoc: Doc, newDoc: Doc, winner: Winner): { pending: Pending; dropped: number } {
  let dropped = 0;
  const judge = (edits: Doc, oldVals: Doc, newVals: Doc): Doc => {
    const out: Doc = {};
    for (const [k, v] of Object.entries(edits)) {
      if (sameValue(newVals[k], v)) continue;
      if (winner === 'server' && !sameValue(oldVals[k], newVals[k])) {
        dropped++;
        continue;
      }
      out[k] = v;
    }
    return out;
  };
  const header = judge(p.header, oldDoc, newDoc);
  const update: Record<string, Doc> = {};
  for (const [id, ch] of Object.entries(p.update)) {
    const fresh = lineById(newDoc, id);
    if (!fresh) continue;
    const kept = judge(ch, lineById(oldDoc, id) ?? {}, fresh);
    if (Object.keys(kept).length) update[id] = kept;
  }
  const remove = p.remove.filter((id) => lineById(newDoc, id) !== null);
  const freshIds = new Set(lineIdsOf(newDoc));
  const addOrder = p.addOrder.filter((id) => !freshIds.has(id));
  const add: Record<string, Doc> = {};
  for (const id of addOrder) add[id] = p.add[id];
  let order = p.order;
  if (winner === 'server' && order) {
    dropped++;
    order = null;
  }
  return { pending: { header, add, addOrder, update, remove, order }, dropped };
}
