// One open draft's editing session: loads it, takes the form's edits, saves them shortly after
// the last one (one save at a time, later edits coalescing into the next), survives a version
// race by laying the edits over the fresh copy and sending once more, and lays the edits over a
// copy the agent changed meanwhile (the agent winning where both touched a field).
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import type { DraftDetail, DraftUpdateOutcome, LineOps } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { savingOnScreen } from '../lib/queryClient';
import { describeError } from '../lib/ipc';
import { toast } from '../lib/toast';
import {
  addLine,
  applyPending,
  emptyPending,
  hasPending,
  lineIdsOf,
  mergePending,
  rebasePending,
  removeLine,
  reorderLines,
  setHeader,
  toWire,
  updateLine,
  type Doc,
  type Pending,
} from './draftModel';

export const AUTOSAVE_MS = 600;
export const CONFLICT_TEXT = 'That draft changed while it was being saved. Try again.';
export const NOT_FOUND_CODE = 'QX-UPLOAD-NOT-FOUND';
export const CHANGED_NOTICE = 'This draft changed while you were editing. Your changes were kept.';
export const AGENT_NOTICE = 'VaspAuditor updated this draft. What you changed was kept.';
export const AGENT_NOTICE_REPLACED = 'VaspAuditor updated this draft. Some of what you changed was replaced by its version.';
export const LOST_TOAST = 'Your last changes to a draft were not saved.';
const EDITABLE = new Set(['pending', 'failed']);

/** A refusal that says the draft can no longer be edited. */
export function isNotEditableRefusal(message: string): boolean {
  return /not editable|already (been )?(approved|discarded|created)|no longer/i.test(message);
}

export type EditorPhase = 'loading' | 'ready' | 'missing' | 'failed';

export interface EditorSnapshot {
  phase: EditorPhase;
  loadError: string | null;
  detail: DraftDetail | null;
  document: Doc;
  dirty: boolean;
  saving: boolean;
  saveError: string | null;
  notice: string | null;
  generation: number;
  locked: boolean;
}

export interface EditorApi {
  get(companyId: number, id: number): Promise<DraftDetail>;
  update(companyId: number, id: number, patch: Doc, lineOps: LineOps | null, version: number | null): Promise<DraftUpdateOutcome>;
}

export const ipcEditorApi: EditorApi = {
  get: (c, id) => ipc.agentDraftGet(c, id),
  update: (c, id, patch, lineOps, version) =>
    savingOnScreen(['agent-draft-save', c, id], () => ipc.agentDraftUpdate(c, id, patch, lineOps, version)),
};

export interface SessionOptions {
  companyId: number;
  draftId: number;
  api?: EditorApi;
  debounceMs?: number;
  onDetail?: (detail: DraftDetail) => void;
}

export class DraftEditorSession {
  readonly companyId: number;
  readonly draftId: number;
  onDetail: ((detail: DraftDetail) => void) | undefined;
  private api: EditorApi;
  private debounceMs: number;
  private copy: DraftDetail | null = null;
  private pending: Pending = emptyPending();
  private inFlight: Pending | null = null;
  private held: Doc = {};
  private touched = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private disposed = false;
  private frozen = false;
  private loadSeq = 0;
  private listeners = new Set<() => void>();
  private snap: EditorSnapshot;
  private phase: EditorPhase = 'loading';
  private loadError: string | null = null;
  private saving = false;
  /** A refresh asked for while a save is on the wire: run when the save has answered. */
  private refreshAfterSave = false;
  private saveError: string | null = null;
  private notice: string | null = null;
  private generation = 0;

  constructor(o: SessionOptions) {
    this.companyId = o.companyId;
    this.draftId = o.draftId;
    this.api = o.api ?? ipcEditorApi;
    this.debounceMs = o.debounceMs ?? AUTOSAVE_MS;
    this.onDetail = o.onDetail;
    this.snap = this.build();
  }

  getSnapshot = (): EditorSnapshot => this.snap;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private get locked(): boolean {
    return this.copy !== null && !EDITABLE.has(this.copy.row.status);
  }

  private shown(): Pending {
    const base = this.copy?.document ?? {};
    return this.inFlight ? mergePending(this.inFlight, this.pending, base) : this.pending;
  }

  private build(): EditorSnapshot {
    return {
      phase: this.phase,
      loadError: this.loadError,
      detail: this.copy,
      document: this.copy ? applyPending(this.copy.document, this.shown(), this.held) : {},
      dirty: this.isDirty(),
      saving: this.saving,
      saveError: this.saveError,
      notice: this.notice,
      generation: this.generation,
      locked: this.locked,
    };
  }

  private emit(): void {
    if (this.disposed) return;
    this.snap = this.build();
    for (const l of [...this.listeners]) l();
  }

  private take(detail: DraftDetail): void {
    this.copy = detail;
    this.onDetail?.(detail);
  }

  start(): void {
    this.disposed = false;
    void this.load();
  }

  async load(): Promise<void> {
    const seq = ++this.loadSeq;
    if (!this.copy) {
      this.phase = 'loading';
      this.emit();
    }
    try {
      const detail = await this.api.get(this.companyId, this.draftId);
      if (this.disposed || seq !== this.loadSeq) return;
      this.pending = emptyPending();
      this.inFlight = null;
      this.held = {};
      this.touched.clear();
      this.take(detail);
      this.phase = 'ready';
      this.loadError = null;
      this.saveError = null;
      this.notice = null;
    } catch (e) {
      if (this.disposed || seq !== this.loadSeq) return;
      const d = describeError(e);
      if (d.code === NOT_FOUND_CODE) this.phase = 'missing';
      else {
        this.phase = this.copy ? 'ready' : 'failed';
        this.loadError = d.message;
      }
    }
    this.emit();
  }

  async refresh(): Promise<void> {
    if (!this.copy) return this.load();
    // A copy read while a save runs may predate it, and rebasing over it would fold the edits on
    // the wire back into the pending ones: read once the save has answered instead.
    if (this.saving) {
      this.refreshAfterSave = true;
      return;
    }
    const seq = ++this.loadSeq;
    let fresh: DraftDetail;
    try {
      fresh = await this.api.get(this.companyId, this.draftId);
    } catch (e) {
      if (this.disposed || seq !== this.loadSeq) return;
      if (describeError(e).code === NOT_FOUND_CODE) {
        this.phase = 'missing';
        this.emit();
      }
      return;
    }
    if (this.disposed || seq !== this.loadSeq || !this.copy) return;
    if (this.saving) {
      this.refreshAfterSave = true;
      return;
    }
    const old = this.copy;
    // An older copy than the one a save just answered with (a read that crossed it) says nothing new.
    if ((fresh.row.version ?? 0) < (old.row.version ?? 0)) return;
    if ((old.row.version ?? 0) === (fresh.row.version ?? 0) && old.row.status === fresh.row.status) {
      // Only the row, hints or errors may have moved: the document the form holds stays.
      this.take({ ...fresh, document: old.document });
      this.emit();
      return;
    }
    const all = this.shown();
    const had = hasPending(all);
    const { pending, dropped } = rebasePending(all, old.document, fresh.document, 'server');
    this.pending = pending;
    this.inFlight = null;
    this.take(fresh);
    this.generation++;
    this.notice = dropped > 0 ? AGENT_NOTICE_REPLACED : had ? AGENT_NOTICE : null;
    this.emit();
  }

  private accepting(): boolean {
    return !this.disposed && !this.frozen && this.copy !== null && !this.locked;
  }

  private edited(): void {
    this.emit();
    this.restartTimer();
  }

  change(patch: Doc, opts: { hold?: string[] } = {}): void {
    if (!this.accepting() || !this.copy) return;
    // Compared against what is on the wire too, so typing the old value back while a save
    // runs still sends the revert.
    const base = { ...this.copy.document, ...(this.inFlight?.header ?? {}) };
    const hold = new Set(opts.hold ?? []);
    for (const [key, value] of Object.entries(patch)) {
      if (key === 'line_items') continue;
      this.touched.add(key);
      if (hold.has(key)) {
        this.held = { ...this.held, [key]: value };
        const header = { ...this.pending.header };
        delete header[key];
        this.pending = { ...this.pending, header };
      } else {
        const held = { ...this.held };
        delete held[key];
        this.held = held;
        this.pending = setHeader(this.pending, base, key, value);
      }
    }
    this.edited();
  }

  addLine(line: Doc, index?: number): string {
    const id = typeof line.line_id === 'string' && line.line_id ? line.line_id : crypto.randomUUID();
    if (!this.accepting()) return id;
    this.pending = addLine(this.pending, { ...line, line_id: id }, index, this.lineIds());
    this.edited();
    return id;
  }

  updateLine(id: string, changes: Doc): void {
    if (!this.accepting()) return;
    this.pending = updateLine(this.pending, id, changes);
    this.edited();
  }

  removeLine(id: string): void {
    if (!this.accepting()) return;
    this.pending = removeLine(this.pending, id);
    this.edited();
  }

  reorderLines(ids: string[]): void {
    if (!this.accepting()) return;
    this.pending = reorderLines(this.pending, ids);
    this.edited();
  }

  private restartTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.disposed || !hasPending(this.pending)) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.pass(false);
    }, this.debounceMs);
  }

  /** Saves now; true when nothing unsaved is left. */
  flush(): Promise<boolean> {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    return this.pass(true);
  }

  private pass(repeat: boolean): Promise<boolean> {
    const run = this.chain.then(async () => {
      while (this.copy && hasPending(this.pending)) {
        if (!(await this.sendOnce())) return false;
        if (!hasPending(this.pending)) return true;
        if (!repeat) {
          this.restartTimer();
          return true;
        }
      }
      return true;
    });
    this.chain = run.catch(() => false);
    return run;
  }

  private lost(): void {
    toast.error(LOST_TOAST);
  }

  private async sendOnce(): Promise<boolean> {
    if (!this.copy) return true;
    const base = this.copy.document;
    const sent = this.pending;
    this.inFlight = sent;
    this.pending = emptyPending();
    let wire = toWire(base, sent);
    if (!wire) {
      this.inFlight = null;
      this.emit();
      return true;
    }
    this.saving = true;
    this.emit();
    let retried = false;
    try {
      for (;;) {
        const copy: DraftDetail = this.copy!;
        const putBack = () => {
          this.pending = mergePending(this.inFlight ?? emptyPending(), this.pending, copy.document);
          this.inFlight = null;
        };
        let out: DraftUpdateOutcome;
        try {
          out = await this.api.update(this.companyId, this.draftId, wire.patch, wire.lineOps, copy.row.version ?? null);
        } catch (e) {
          putBack();
          const d = describeError(e);
          if (this.disposed) this.lost();
          else if (d.code === NOT_FOUND_CODE) this.phase = 'missing';
          else this.saveError = d.message;
          return false;
        }
        if (out.outcome === 'saved') {
          this.take(out.detail);
          this.pending = rebasePending(this.pending, copy.document, out.detail.document, 'user').pending;
          this.inFlight = null;
          this.saveError = null;
          for (const w of out.warnings ?? []) if (w && w.trim()) toast.info(w);
          return true;
        }
        if (out.outcome === 'conflict') {
          const fresh = out.detail.document;
          if (!retried) {
            retried = true;
            const inFlight: Pending = rebasePending(this.inFlight ?? emptyPending(), copy.document, fresh, 'user').pending;
            this.pending = rebasePending(this.pending, copy.document, fresh, 'user').pending;
            this.take(out.detail);
            this.notice = CHANGED_NOTICE;
            this.generation++;
            this.inFlight = inFlight;
            const again = toWire(fresh, inFlight);
            if (!again) {
              this.inFlight = null;
              return true;
            }
            wire = again;
            this.emit();
            continue;
          }
          putBack();
          this.pending = rebasePending(this.pending, copy.document, fresh, 'user').pending;
          this.take(out.detail);
          this.saveError = CONFLICT_TEXT;
          this.generation++;
          if (this.disposed) this.lost();
          return false;
        }
        putBack();
        if (this.disposed) this.lost();
        else {
          this.saveError = out.message;
          if (isNotEditableRefusal(out.message)) void this.refresh();
        }
        return false;
      }
    } finally {
      this.saving = false;
      this.emit();
      if (this.refreshAfterSave && !this.disposed) {
        this.refreshAfterSave = false;
        void this.refresh();
      }
    }
  }

  dropPending(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    this.pending = emptyPending();
    this.held = {};
    this.saveError = null;
    this.emit();
  }

  freeze(on: boolean): void {
    this.frozen = on;
  }

  isDirty(): boolean {
    return hasPending(this.pending) || this.inFlight !== null;
  }

  hasHeld(): boolean {
    return Object.keys(this.held).length > 0;
  }

  wasTouched = (key: string): boolean => this.touched.has(key);

  lineIds(): string[] {
    return this.copy ? lineIdsOf(applyPending(this.copy.document, this.shown(), this.held)) : [];
  }

  dispose(): void {
    if (this.disposed) return;
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
    if (this.isDirty() && this.copy && !this.locked) void this.pass(true);
    this.disposed = true;
    this.listeners.clear();
  }
}

export interface DraftMarkers {
  stillNeeded: string[];
  isDefaulted(key: string): boolean;
  needsInput(key: string): boolean;
}

const ALIASES: Record<string, string[]> = {
  lut_id: ['lut', 'letter of undertaking'],
  tax_payment_mode: ['lut', 'letter of undertaking', 'under lut'],
  place_of_supply: ['place of supply'],
  gst_number: ['gstin'],
  vendor_gst: ['gstin'],
  buyer_gst: ['gstin'],
};

function keyWords(key: string): string[] {
  const own = key.replace(/_id$/, '').replace(/_/g, ' ').toLowerCase();
  return [own, ...(ALIASES[key] ?? [])];
}

/** Whether `word` occurs in `sentence` with no letter or digit on either side. */
function namesWord(sentence: string, word: string): boolean {
  for (let at = sentence.indexOf(word); at >= 0; at = sentence.indexOf(word, at + 1)) {
    const before = sentence[at - 1] ?? ' ';
    const after = sentence[at + word.length] ?? ' ';
    if (!/[a-z0-9]/.test(before) && !/[a-z0-9]/.test(after)) return true;
  }
  return false;
}

export function makeMarkers(detail: DraftDetail | null, touched: (key: string) => boolean): DraftMarkers {
  const stillNeeded = detail?.still_needed ?? [];
  const defaulted = new Set(detail?.defaulted_fields ?? []);
  const lower = stillNeeded.map((s) => s.toLowerCase());
  return {
    stillNeeded,
    isDefaulted: (key) => defaulted.has(key) && !touched(key),
    needsInput: (key) =>
      stillNeeded.length > 0 && !touched(key) && keyWords(key).some((w) => w.length > 2 && lower.some((s) => namesWord(s, w))),
  };
}

export interface DraftLineOps {
  add(line: Doc, index?: number): string;
  update(id: string, changes: Doc): void;
  remove(id: string): void;
  reorder(ids: string[]): void;
}

/** One session per company and draft, started while shown and disposed when either changes or
 *  the screen goes away. */
export function useDraftEditor(
  companyId: number,
  draftId: number,
  opts: { api?: EditorApi; debounceMs?: number; onDetail?: (d: DraftDetail) => void } = {},
) {
  const onDetail = useRef(opts.onDetail);
  onDetail.current = opts.onDetail;
  const { api, debounceMs } = opts;
  const session = useMemo(
    () => new DraftEditorSession({ companyId, draftId, api, debounceMs, onDetail: (d) => onDetail.current?.(d) }),
    [companyId, draftId, api, debounceMs],
  );
  useEffect(() => {
    session.start();
    return () => session.dispose();
  }, [session]);
  const snap = useSyncExternalStore(session.subscribe, session.getSnapshot);
  const markers = useMemo(() => makeMarkers(snap.detail, session.wasTouched), [snap, session]);
  const lines = useMemo<DraftLineOps>(
    () => ({
      add: (line, index) => session.addLine(line, index),
      update: (id, ch) => session.updateLine(id, ch),
      remove: (id) => session.removeLine(id),
      reorder: (ids) => session.reorderLines(ids),
    }),
    [session],
  );
  return {
    ...snap,
    session,
    onChange: (patch: Doc, o?: { hold?: string[] }) => session.change(patch, o),
    lines,
    markers,
    flush: () => session.flush(),
    refresh: () => session.refresh(),
    dropPending: () => session.dropPending(),
    isDirty: () => session.isDirty(),
    hasHeld: () => session.hasHeld(),
    freeze: (on: boolean) => session.freeze(on),
    lastError: () => session.getSnapshot().saveError,
    reload: () => session.load(),
  };
}
