import { expect, test } from 'vitest';
import {
  addLine,
  applyPending,
  emptyPending,
  mergePending,
  rebasePending,
  removeLine,
  reorderLines,
  sameValue,
  setHeader,
  toWire,
  updateLine,
  type Doc,
  type Pending,
} from './draftModel';

test('sameValue: blanks are one value, numbers and plain numeric texts compare as numbers', () => {
  const cases: Array<[unknown, unknown, boolean]> = [
    [null, undefined, true],
    ['', null, true],
    ['', 0, false],
    [18, '18.0', true],
    ['18', '18.0', true],
    ['00123', '123', false],
    ['-2.50', -2.5, true],
    [{ percentage: 18 }, { percentage: 18 }, true],
    [[1, 2], [2, 1], false],
    ['abc', 'abc', true],
    [true, 'true', false],
  ];
  for (const [a, b, same] of cases) expect({ a, b, same: sameValue(a, b) }).toEqual({ a, b, same });
});

const base: Doc = {
  notes: 'Rent',
  rate: 18,
  line_items: [
    { line_id: 'a', amount: 10 },
    { line_id: 'b', amount: 20 },
  ],
};

type Step = (p: Pending) => Pending;
const ids = (p: Pending) => (applyPending(base, p).line_items as Doc[] | undefined)?.map((l) => String(l.line_id)) ?? ['a', 'b'];
const add =
  (id: string, index?: number): Step =>
  (p) =>
    addLine(p, { line_id: id, amount: 1 }, index, ids(p));

test('edits and their wire form', () => {
  const cases: Array<{ name: string; steps: Step[]; wire: ReturnType<typeof toWire> }> = [
    {
      name: 'a value typed back is no edit',
      steps: [(p) => setHeader(p, base, 'notes', 'Rent May'), (p) => setHeader(p, base, 'notes', 'Rent')],
      wire: null,
    },
    { name: '"18.0" over 18 is no edit', steps: [(p) => setHeader(p, base, 'rate', '18.0')], wire: null },
    {
      name: 'a cleared value is sent as null',
      steps: [(p) => setHeader(p, base, 'notes', undefined)],
      wire: { patch: { notes: null }, lineOps: null },
    },
    { name: 'a line added then removed sends nothing', steps: [add('n'), (p) => removeLine(p, 'n')], wire: null },
    {
      name: 'a line added at index 0 sends add and an order led by it',
      steps: [add('n', 0)],
      wire: { patch: {}, lineOps: { add: [{ line_id: 'n', amount: 1 }], order: ['n', 'a', 'b'] } },
    },
    {
      name: 'a line added at the end sends no order',
      steps: [add('n', 2)],
      wire: { patch: {}, lineOps: { add: [{ line_id: 'n', amount: 1 }] } },
    },
    {
      name: 'a new line changed in place; a server line updated then removed only goes as removed',
      steps: [add('n'), (p) => updateLine(p, 'n', { amount: 5 }), (p) => updateLine(p, 'a', { amount: 11 }), (p) => removeLine(p, 'a')],
      wire: { patch: {}, lineOps: { add: [{ line_id: 'n', amount: 5 }], remove: ['a'] } },
    },
    { name: 'an order the same as the expected one is not sent', steps: [(p) => reorderLines(p, ['a', 'b'])], wire: null },
    {
      name: 'an order lacking an id gets it appended',
      steps: [(p) => reorderLines(p, ['b'])],
      wire: { patch: {}, lineOps: { order: ['b', 'a'] } },
    },
  ];
  for (const c of cases) {
    const p = c.steps.reduce((acc, s) => s(acc), emptyPending());
    expect({ name: c.name, wire: toWire(base, p) }).toEqual({ name: c.name, wire: c.wire });
  }
});

test('applyPending lays header, line edits, new lines, order and held values over the base', () => {
  let p = setHeader(emptyPending(), base, 'notes', 'New');
  p = updateLine(p, 'b', { amount: 25 });
  p = addLine(p, { line_id: 'n', amount: 1 }, 0, ['a', 'b']);
  p = removeLine(p, 'a');
  const doc = applyPending(base, p, { gst_number: '27AAP' });
  expect(doc.notes).toBe('New');
  expect(doc.gst_number).toBe('27AAP');
  expect(doc.line_items).toEqual([
    { line_id: 'n', amount: 1 },
    { line_id: 'b', amount: 25 },
  ]);
  expect(applyPending(base, setHeader(emptyPending(), base, 'notes', 'x')).line_items).toBe(base.line_items);
});

test('mergePending replays the later edits over the earlier ones', () => {
  const earlier = updateLine(setHeader(emptyPending(), base, 'notes', 'One'), 'a', { amount: 1 });
  let later = setHeader(emptyPending(), base, 'notes', 'Two');
  later = removeLine(later, 'a');
  later = addLine(later, { line_id: 'n' }, undefined, ['b']);
  const merged = mergePending(earlier, later, base);
  expect(merged.header).toEqual({ notes: 'Two' });
  expect(merged.update).toEqual({});
  expect(merged.remove).toEqual(['a']);
  expect(merged.addOrder).toEqual(['n']);
});

test('rebasePending: the user keeps what still makes sense; the server wins where it moved', () => {
  const oldDoc: Doc = { notes: 'A', date: '2026-01-01', line_items: [{ line_id: 'a', amount: 1, desc: 'x' }, { line_id: 'b' }] };
  const newDoc: Doc = { notes: 'Agent', date: '2026-01-01', line_items: [{ line_id: 'a', amount: 2, desc: 'x' }, { line_id: 'n' }] };
  let p = setHeader(emptyPending(), oldDoc, 'notes', 'Mine');
  p = setHeader(p, oldDoc, 'date', '2026-02-01');
  p = updateLine(p, 'a', { amount: 3, desc: 'y' });
  p = updateLine(p, 'b', { amount: 9 });
  p = removeLine(p, 'b');
  p = addLine(p, { line_id: 'n' }, undefined, ['a']);
  p = reorderLines(p, ['a']);

  const user = rebasePending(p, oldDoc, newDoc, 'user');
  expect(user.dropped).toBe(0);
  expect(user.pending.header).toEqual({ notes: 'Mine', date: '2026-02-01' });
  expect(user.pending.update).toEqual({ a: { amount: 3, desc: 'y' } });
  expect(user.pending.remove).toEqual([]); // b is gone on the server
  expect(user.pending.addOrder).toEqual([]); // a retried save that landed is not added twice
  expect(user.pending.order).toEqual(['a']);

  const server = rebasePending(p, oldDoc, newDoc, 'server');
  expect(server.pending.header).toEqual({ date: '2026-02-01' });
  expect(server.pending.update).toEqual({ a: { desc: 'y' } });
  expect(server.pending.order).toBeNull();
  expect(server.dropped).toBe(3); // notes, the line's amount, the order

  // An edit the fresh copy already holds is dropped without counting.
  const same = rebasePending(setHeader(emptyPending(), oldDoc, 'notes', 'Agent'), oldDoc, newDoc, 'server');
  expect(same).toEqual({ pending: emptyPending(), dropped: 0 });
});
