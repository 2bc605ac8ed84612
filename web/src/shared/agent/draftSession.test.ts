import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { DraftDetail, DraftRow, DraftUpdateOutcome, LineOps } from '../lib/agentRecords';
import { IpcError } from '../lib/ipc';
import { useToast } from '../lib/toast';
import type { Doc } from './draftModel';
import {
  AGENT_NOTICE_REPLACED,
  CHANGED_NOTICE,
  CONFLICT_TEXT,
  DraftEditorSession,
  LOST_TOAST,
  isNotEditableRefusal,
  makeMarkers,
  type EditorApi,
} from './draftSession';

const row = (version: number, status = 'pending'): DraftRow => ({
  draft_id: 5,
  kind: 'vendor',
  version,
  status,
  number: null,
  document_date: null,
  currency: null,
  total_amount: null,
  total_tax: null,
  line_item_count: null,
  display_title: null,
  party: null,
  notice: null,
  error: null,
  created: null,
  created_party: null,
  conversation_id: null,
  vasp_upload_id: null,
  group_key: null,
  title: null,
  voucher_type: null,
  hints: null,
  changes: [],
});

const detail = (version: number, document: Doc, status = 'pending'): DraftDetail => ({
  row: row(version, status),
  document,
  still_needed: [],
  defaulted_fields: [],
  user_edits: {},
  error_message: null,
  summary: {},
  message_id: null,
});

interface Sent {
  patch: Doc;
  lineOps: LineOps | null;
  version: number | null;
}

/** The draft as the cloud holds it: a save of the current version lands and raises it; a save
 *  of an older one meets the newer copy. `script` answers instead, once per entry. */
class Server implements EditorApi {
  sent: Sent[] = [];
  script: Array<DraftUpdateOutcome | Error> = [];
  constructor(public copy: DraftDetail) {}
  async get() {
    return structuredClone(this.copy);
  }
  async update(_c: number, _id: number, patch: Doc, lineOps: LineOps | null, version: number | null): Promise<DraftUpdateOutcome> {
    this.sent.push(structuredClone({ patch, lineOps, version }));
    const next = this.script.shift();
    if (next instanceof Error) throw next;
    if (next) return next;
    if (version !== this.copy.row.version) return { outcome: 'conflict', detail: structuredClone(this.copy), message: 'changed' };
    this.copy = detail((this.copy.row.version ?? 0) + 1, { ...this.copy.document, ...patch });
    return { outcome: 'saved', detail: structuredClone(this.copy), changed: true, warnings: [] };
  }
}

let server: Server;
let session: DraftEditorSession;
beforeEach(async () => {
  vi.useFakeTimers();
  useToast.setState({ toasts: [] });
  server = new Server(detail(1, { name: 'Acme', gst_number: null }));
  session = new DraftEditorSession({ companyId: 1, draftId: 5, api: server });
  session.start();
  await vi.runAllTimersAsync();
});
afterEach(() => vi.useRealTimers());

const toasts = () => useToast.getState().toasts.map((t) => t.message);

test('ten keystrokes 100 ms apart make one save, 600 ms after the last', async () => {
  for (let i = 1; i <= 10; i++) {
    session.change({ name: 'Acme'.padEnd(4 + i, 'x') });
    await vi.advanceTimersByTimeAsync(100);
  }
  expect(server.sent).toEqual([]);
  await vi.advanceTimersByTimeAsync(499);
  expect(server.sent).toEqual([]);
  await vi.advanceTimersByTimeAsync(1);
  expect(server.sent).toEqual([{ patch: { name: 'Acmexxxxxxxxxx' }, lineOps: null, version: 1 }]);
  expect(session.getSnapshot()).toMatchObject({ dirty: false, saving: false, saveError: null });
});

test('a value typed back before the timer fires sends nothing', async () => {
  session.change({ name: 'Other' });
  session.change({ name: 'Acme' });
  await vi.runAllTimersAsync();
  expect(server.sent).toEqual([]);
  expect(session.isDirty()).toBe(false);
});

test('edits made while a save is on the wire go in one follow-up save', async () => {
  let release!: () => void;
  const update = server.update.bind(server);
  server.update = async (...a) => {
    await new Promise<void>((r) => (release = r));
    server.update = update;
    return update(...a);
  };
  session.change({ name: 'A1' });
  await vi.advanceTimersByTimeAsync(600);
  expect(session.getSnapshot().saving).toBe(true);
  session.change({ name: 'A12' });
  session.change({ name: 'A123' });
  expect(session.getSnapshot().document.name).toBe('A123');
  release();
  await vi.runAllTimersAsync();
  expect(server.sent.map((s) => s.patch)).toEqual([{ name: 'A1' }, { name: 'A123' }]);
  expect(server.copy.document.name).toBe('A123');
});

test('a conflict is retried once over the fresh copy; a second conflict keeps the edits and says so', async () => {
  server.copy = detail(2, { name: 'Acme', city: 'Pune' });
  session.change({ name: 'Mine' });
  expect(await session.flush()).toBe(true);
  expect(server.sent.map((s) => s.version)).toEqual([1, 2]);
  expect(session.getSnapshot()).toMatchObject({ notice: CHANGED_NOTICE, generation: 1, saveError: null });
  expect(server.copy.document).toEqual({ name: 'Mine', city: 'Pune' });

  const fresh = detail(9, { name: 'Agent', city: 'Pune' });
  server.script = [
    { outcome: 'conflict', detail: fresh, message: 'x' },
    { outcome: 'conflict', detail: fresh, message: 'x' },
  ];
  session.change({ city: 'Mumbai' });
  expect(await session.flush()).toBe(false);
  expect(session.getSnapshot()).toMatchObject({ saveError: CONFLICT_TEXT, dirty: true });
  expect(session.getSnapshot().document).toMatchObject({ name: 'Agent', city: 'Mumbai' });
});

test('a refusal keeps every edit; one saying the draft is no longer editable refreshes and locks', async () => {
  server.script = [{ outcome: 'refused', message: 'This draft has already been approved.' }];
  server.copy = detail(2, { name: 'Acme' }, 'approved');
  session.change({ name: 'Mine' });
  expect(await session.flush()).toBe(false);
  await vi.runAllTimersAsync();
  expect(session.getSnapshot()).toMatchObject({ saveError: 'This draft has already been approved.', locked: true });
  session.change({ name: 'Ignored' });
  expect(session.getSnapshot().document.name).toBe('Mine');
});

test('a held value shows but is never sent until it is sent without hold', async () => {
  session.change({ gst_number: '27AAPFU0939' }, { hold: ['gst_number'] });
  await vi.runAllTimersAsync();
  expect(server.sent).toEqual([]);
  expect(session.getSnapshot().document.gst_number).toBe('27AAPFU0939');
  expect(session.hasHeld()).toBe(true);
  session.change({ gst_number: '27AAPFU0939F1ZV' });
  await vi.runAllTimersAsync();
  expect(server.sent.map((s) => s.patch)).toEqual([{ gst_number: '27AAPFU0939F1ZV' }]);
  expect(session.hasHeld()).toBe(false);
});

test('a refresh after the agent rewrote a field the user edited drops that edit and says so', async () => {
  session.change({ name: 'Mine', city: 'Goa' });
  server.copy = detail(2, { name: 'Agent name', gst_number: null });
  await session.refresh();
  const s = session.getSnapshot();
  expect(s).toMatchObject({ notice: AGENT_NOTICE_REPLACED, generation: 1 });
  expect(s.document).toMatchObject({ name: 'Agent name', city: 'Goa' });
});

test('a refresh that crosses a save never puts the older copy back', async () => {
  let release!: () => void;
  const update = server.update.bind(server);
  server.update = async (...a) => {
    await new Promise<void>((r) => (release = r));
    server.update = update;
    return update(...a);
  };
  const get = server.get.bind(server);
  let answer!: () => void;
  server.get = async () => {
    const before = await get(); // read before the save lands, answered after it
    await new Promise<void>((r) => (answer = r));
    return before;
  };
  session.change({ name: 'Mine' });
  await vi.advanceTimersByTimeAsync(600);
  const refreshed = session.refresh();
  await vi.advanceTimersByTimeAsync(0);
  server.get = get;
  release();
  await vi.advanceTimersByTimeAsync(0);
  answer?.();
  await refreshed;
  await vi.runAllTimersAsync();
  expect(server.sent.map((s) => s.patch)).toEqual([{ name: 'Mine' }]);
  expect(session.getSnapshot()).toMatchObject({ dirty: false, notice: null, generation: 0 });
  expect(session.getSnapshot().document.name).toBe('Mine');
});

test('disposing with unsaved edits still saves them; a failed last save is told by a toast', async () => {
  session.change({ name: 'Kept' });
  session.dispose();
  await vi.runAllTimersAsync();
  expect(server.copy.document.name).toBe('Kept');
  expect(toasts()).toEqual([]);

  const again = new DraftEditorSession({ companyId: 1, draftId: 5, api: server });
  again.start();
  await vi.runAllTimersAsync();
  server.script = [new IpcError({ type: 'network', code: 'QX-NET', detail: 'offline', correlation_id: 'c' })];
  again.change({ name: 'Lost' });
  again.dispose();
  await vi.advanceTimersByTimeAsync(10); // not past the toast's own time
  expect(toasts()).toEqual([LOST_TOAST]);
});

test('a draft that is gone shows missing; a load that fails with nothing held shows failed', async () => {
  const gone = new DraftEditorSession({
    companyId: 1,
    draftId: 5,
    api: {
      get: () => Promise.reject(new IpcError({ type: 'not_found', code: 'QX-UPLOAD-NOT-FOUND', detail: 'gone', correlation_id: 'c' })),
      update: server.update,
    },
  });
  gone.start();
  await vi.runAllTimersAsync();
  expect(gone.getSnapshot().phase).toBe('missing');
  const broken = new DraftEditorSession({
    companyId: 1,
    draftId: 5,
    api: { get: () => Promise.reject(new Error('boom')), update: server.update },
  });
  broken.start();
  await vi.runAllTimersAsync();
  expect(broken.getSnapshot()).toMatchObject({ phase: 'failed', loadError: 'boom' });
});

test('not-editable refusals and field markers', () => {
  const refusals: Array<[string, boolean]> = [
    ['Draft is NOT EDITABLE now', true],
    ['already approved', true],
    ['Already-approved', false],
    ['It has already been created', true],
    ['no longer available', true],
    ['Amount is wrong', false],
  ];
  for (const [m, want] of refusals) expect({ m, got: isNotEditableRefusal(m) }).toEqual({ m, got: want });

  const d = detail(1, {});
  d.still_needed = ['Add the place of supply.', 'The company PAN is missing.', 'Enter the GSTIN and statement date.'];
  d.defaulted_fields = ['currency'];
  const touched = new Set(['vendor_gst']);
  const m = makeMarkers(d, (k) => touched.has(k));
  const needs: Array<[string, boolean]> = [
    ['place_of_supply', true],
    ['pan', true],
    ['state', false], // "statement" does not name "state"
    ['company_id', true],
    ['gst_number', true],
    ['vendor_gst', false], // touched
    ['lut_id', false],
  ];
  for (const [k, want] of needs) expect({ k, got: m.needsInput(k) }).toEqual({ k, got: want });
  expect([m.isDefaulted('currency'), m.isDefaulted('name')]).toEqual([true, false]);
});
