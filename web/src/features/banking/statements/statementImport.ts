// The statement import: the import store shared by the dialog and the upload panel, the page
// count of a picked file, the storing of every file in parallel and the one registration call,
// and the tracking of each file until its read ends.
import { create } from 'zustand';
import { ipc } from '../../../shared/lib/commands';
import { IpcError } from '../../../shared/lib/ipc';
import { loadPdfRenderer } from '../../../shared/config/pdfWorker';
import { BANKING_TEXTS, bankingClient, bankingCompanyId, bankingErrorMessage } from '../core/bankingClient';
import { fetchStatements } from '../core/bankingApi';
import { plural } from '../core/bankingFormat';
import { statusInfo, type BankStatementItem } from '../core/statementStatus';
import type { UploadFrame } from '../core/bankingLive';

export type UploadPhase = 'uploading' | 'queued' | 'reading' | 'done' | 'failed';

export interface StatementUpload {
  key: string;
  name: string;
  size: number;
  pageCount: number;
  expectedBankDetailId: number | null;
  phase: UploadPhase;
  uploadPercent: number;
  readPercent: number | null;
  stage: string | null;
  vaspUploadId: number | null;
  error: string | null;
  statements: BankStatementItem[];
  startedAt: number;
}

export interface ImportTarget {
  id: number;
  label: string;
}

interface ImportState {
  uploads: StatementUpload[];
  dialog: { open: boolean; account: ImportTarget | null };
  collapsed: boolean;
}

export const useStatementImport = create<ImportState>()(() => ({ uploads: [], dialog: { open: false, account: null }, collapsed: false }));

const patch = (key: string, change: Partial<StatementUpload>) =>
  useStatementImport.setState((s) => ({ uploads: s.uploads.map((u) => (u.key === key ? { ...u, ...change } : u)) }));
export const removeUpload = (key: string) => useStatementImport.setState((s) => ({ uploads: s.uploads.filter((u) => u.key !== key) }));
export const clearFinishedUploads = () =>
  useStatementImport.setState((s) => ({ uploads: s.uploads.filter((u) => u.phase !== 'done' && u.phase !== 'failed') }));
export const isActive = (u: StatementUpload) => u.phase !== 'done' && u.phase !== 'failed';

export function openStatementImport(account: ImportTarget | null = null): void {
  useStatementImport.setState({ dialog: { open: true, account } });
}
export function closeStatementImport(): void {
  useStatementImport.setState({ dialog: { open: false, account: null } });
}

// The accepted types, in the order the format list names them.
export const ACCEPTED: Array<[string, string]> = [
  ['.pdf', 'application/pdf'],
  ['.csv', 'text/csv'],
  ['.xls', 'application/vnd.ms-excel'],
  ['.xlsx', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
  ['.png', 'image/png'],
  ['.jpg', 'image/jpeg'],
  ['.jpeg', 'image/jpeg'],
  ['.webp', 'image/webp'],
  ['.heic', 'image/heic'],
  ['.heif', 'image/heif'],
];
export const MAX_FILES = 20;
const exts = ACCEPTED.map(([e]) => e.slice(1).toUpperCase());
export const FORMATS_TEXT = `${exts.slice(0, -1).join(', ')} and ${exts[exts.length - 1]}`;
export const ACCEPT_ATTR = ACCEPTED.flatMap(([e, m]) => [e, m]).join(',');

const extOf = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
};
export function isAcceptedFile(f: { name: string; type: string }): boolean {
  const ext = extOf(f.name);
  return ACCEPTED.some(([e, m]) => e === ext || (f.type !== '' && m === f.type));
}

/** What adding picked files to a list of `have` gives: the files kept and the line to show. */
export function admitFiles<F extends { name: string; type: string }>(have: number, files: F[]): { added: F[]; notice: string } {
  const accepted = files.filter(isAcceptedFile);
  const skipped = files.length - accepted.length;
  let notice = skipped ? `${plural(skipped, 'file')} skipped: only ${FORMATS_TEXT} can be imported.` : '';
  const room = Math.max(0, MAX_FILES - have);
  if (accepted.length > room) notice = `Up to ${MAX_FILES} files at a time.`;
  return { added: accepted.slice(0, room), notice };
}

export function sizeText(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

/** Pages of a picked file: a PDF its real count (1 when it cannot be opened), anything else 1. */
export async function countPages(file: File): Promise<number> {
  const ext = extOf(file.name);
  if (file.type.startsWith('image/')) return 1;
  if (file.type !== 'application/pdf' && ext !== '.pdf') return 1;
  try {
    const pdf = await loadPdfRenderer();
    const doc = await pdf.getDocument({ data: new Uint8Array(await file.arrayBuffer()) }).promise;
    const n = doc.numPages;
    void doc.destroy();
    return Math.max(1, n);
  } catch {
    return 1;
  }
}

const newKey = () => `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;

/** The words of an import whose answer never came: it may have gone through, so not "try again". */
export const IMPORT_REPLY_LOST =
  'Quorvane did not answer the import, so these files may already be imported. Check the statements list before importing them again.';

function commandSentence(e: unknown, fallback: string): string {
  if (e instanceof IpcError) return e.type === 'cloud_unavailable' ? BANKING_TEXTS.network : e.message;
  return bankingErrorMessage(e, fallback);
}

/** Stores every file in parallel, then registers the stored ones in one call; true when any was. */
export async function importStatementFiles(files: Array<{ file: File; pages: number }>, bankDetailId: number | null): Promise<boolean> {
  const startedAt = Date.now();
  const rows: StatementUpload[] = files.map(({ file, pages }) => ({
    key: newKey(),
    name: file.name,
    size: file.size,
    pageCount: pages,
    expectedBankDetailId: bankDetailId,
    phase: 'uploading',
    uploadPercent: 0,
    readPercent: null,
    stage: null,
    vaspUploadId: null,
    error: null,
    statements: [],
    startedAt,
  }));
  useStatementImport.setState((s) => ({ uploads: [...rows, ...s.uploads], collapsed: false }));
  const company = bankingCompanyId();
  const stored = await Promise.all(
    files.map(async ({ file }, i) => {
      const key = rows[i].key;
      if (company == null) {
        patch(key, { phase: 'failed', error: BANKING_TEXTS.companyChanged });
        return null;
      }
      try {
        const item = await ipc.bankingUploadStatementBytes(company, file);
        patch(key, { uploadPercent: 100 });
        return item;
      } catch (e) {
        patch(key, { phase: 'failed', error: commandSentence(e, "The file couldn't be uploaded.") });
        return null;
      }
    }),
  );
  const kept = stored.flatMap((item, i) => (item ? [{ item, i }] : []));
  if (kept.length === 0 || company == null) return false;
  const items = kept.map(({ item, i }) => ({
    ...item,
    name: files[i].file.name,
    page_count: files[i].pages,
    ...(bankDetailId != null ? { expected_bank_detail_id: bankDetailId } : {}),
  }));
  let failure: string | null = null;
  try {
    const reply = await ipc.bankingImportStatements(company, items);
    if (reply.timed_out) failure = IMPORT_REPLY_LOST;
    else if (reply.status < 200 || reply.status > 299)
      failure = bankingErrorMessage({ status: reply.status, data: reply.body }, "The statements couldn't be imported. Try again.");
  } catch (e) {
    // No answer came (the connection, or the program, went away on the way): the cloud may
    // still have registered the files, and nothing here remembers that they were sent.
    const lost = !(e instanceof IpcError) || e.type === 'cloud_unavailable';
    failure = lost ? IMPORT_REPLY_LOST : commandSentence(e, "The statements couldn't be imported. Try again.");
  }
  for (const { i } of kept) patch(rows[i].key, failure ? { phase: 'failed', error: failure } : { phase: 'queued' });
  return failure === null;
}

/** The status line of a finished row and its tone. */
export function doneOutcome(statements: BankStatementItem[]): { text: string; tone: 'ok' | 'warning' | 'error' } {
  if (statements.length === 0) return { text: 'Read, but no statement was found in it.', tone: 'warning' };
  const failed = statements.find((s) => s.status === 'failed');
  if (failed) return { text: failed.failure_reason || "This file couldn't be read.", tone: 'error' };
  if (statements.some((s) => s.status === 'locked')) return { text: 'Password protected. Open it to enter the password.', tone: 'warning' };
  if (statements.every((s) => s.status === 'duplicate'))
    return { text: 'Already in Quorvane. Open it to add only new lines, or discard it.', tone: 'warning' };
  const lines = statements.reduce((n, s) => n + (s.lines_count ?? 0), 0);
  const other = statements.some((s) => s.account?.mismatch);
  const head = statements.length > 1 ? `${statements.length} accounts · ` : '';
  return {
    text: `${head}${plural(lines, 'line')} · ready to review${other ? ' · for another account' : ''}`,
    tone: other ? 'warning' : 'ok',
  };
}

export function panelHeader(uploads: StatementUpload[]): string {
  const active = uploads.filter(isActive).length;
  if (active) return `Importing ${plural(active, 'file')}`;
  const n = uploads.length;
  const f = uploads.filter((u) => u.phase === 'failed').length;
  if (f === 0) return `${plural(n, 'file')} imported`;
  if (f === n) return `${plural(n, 'file')} not imported`;
  return `${n - f} of ${n} files imported`;
}

/** The read share of a stage event: pages 0-50, transactions 50-100, anything else 0-100. */
export function stagePercent(stage: string | null | undefined, done?: number | null, total?: number | null): number | null {
  if (!total || done == null) return null;
  const share = Math.min(1, Math.max(0, done / total));
  if (stage === 'reading_pages') return Math.round(share * 50);
  if (stage === 'reading_transactions') return 50 + Math.round(share * 50);
  return Math.round(share * 100);
}

let onFinished: ((vaspUploadId: number) => void) | null = null;
export function setImportFinishedHandler(fn: ((vaspUploadId: number) => void) | null): void {
  onFinished = fn;
}

/** One poll of the tracker: claim ids of waiting rows by name, then check the rows being read. */
export async function pollImports(now = Date.now()): Promise<void> {
  const { uploads } = useStatementImport.getState();
  const waiting = uploads.filter((u) => u.phase === 'queued' && u.vaspUploadId == null && now - u.startedAt > 4000);
  if (waiting.length) {
    try {
      const { data } = await bankingClient.get<{ data?: Array<{ id: number; name?: string }> }>('/vasp_uploads', {
        params: { page: 1, per_page: 25 },
      });
      const listed = data.data ?? [];
      const taken = new Set(
        useStatementImport
          .getState()
          .uploads.map((u) => u.vaspUploadId)
          .filter((id) => id != null),
      );
      for (const row of [...waiting].sort((a, b) => b.startedAt - a.startedAt)) {
        const hit = listed.find((u) => u.name === row.name && !taken.has(u.id));
        if (!hit) continue;
        taken.add(hit.id);
        patch(row.key, { vaspUploadId: hit.id, phase: 'reading' });
      }
    } catch {
      // the next tick asks again
    }
  }
  const reading = useStatementImport.getState().uploads.filter((u) => u.phase === 'reading' && u.vaspUploadId != null);
  if (!reading.length) return;
  let answer: BankStatementItem[];
  try {
    answer = (await fetchStatements({ vasp_upload_id: reading.map((u) => u.vaspUploadId).join(','), per_page: 100 })).data;
  } catch {
    return;
  }
  const finished = new Set<number>();
  for (const row of reading) {
    const mine = answer.filter((s) => s.vasp_upload_id === row.vaspUploadId);
    if (!mine.length) continue;
    const busy = mine.filter((s) => s.status === 'processing');
    if (busy.length) {
      const p = busy.find((s) => s.parsing_progress)?.parsing_progress;
      if (p) patch(row.key, { stage: p.stage ?? null, readPercent: p.percent ?? stagePercent(p.stage, p.pages_done, p.pages_total) });
      continue;
    }
    patch(row.key, { phase: 'done', statements: mine, readPercent: 100 });
    finished.add(row.vaspUploadId!);
    onFinished?.(row.vaspUploadId!);
  }
  if (finished.size) void settleFinishedImports(finished);
}

/**
 * Finished files read again. A file whose every statement has since been added to the books has
 * nothing left to review, so its row leaves the panel (and the panel with its last row) rather
 * than go on saying "ready to review"; any other finished row takes its statements' news.
 */
export async function settleFinishedImports(except: ReadonlySet<number> = new Set()): Promise<void> {
  const done = useStatementImport
    .getState()
    .uploads.filter((u) => u.phase === 'done' && u.vaspUploadId != null && u.statements.length > 0 && !except.has(u.vaspUploadId));
  if (!done.length) return;
  let answer: BankStatementItem[];
  try {
    answer = (await fetchStatements({ vasp_upload_id: done.map((u) => u.vaspUploadId).join(','), per_page: 100 })).data;
  } catch {
    return; // the rows stay as they were
  }
  for (const row of done) {
    const mine = answer.filter((s) => s.vasp_upload_id === row.vaspUploadId);
    if (!mine.length) continue;
    if (mine.every((s) => statusInfo(s.status).approved)) removeUpload(row.key);
    else patch(row.key, { statements: mine });
  }
}

const ENDS_READ = new Set(['parsing_completed', 'parsing_failed', 'parsing_duplicate', 'parsing_locked', 'parsing_blocked']);

/** A live uploads frame: the row holding its upload id, or the oldest waiting row of its name,
 *  follows it; a frame that ends the read asks for the file's statements. */
export async function applyUploadFrame(frame: UploadFrame): Promise<void> {
  const { uploads } = useStatementImport.getState();
  let row = uploads.find((u) => u.vaspUploadId === frame.vasp_upload_id);
  if (!row && frame.name) {
    // The rows are newest first, so the oldest waiting one of that name is the last.
    row = uploads.filter((u) => u.phase === 'queued' && u.vaspUploadId == null && u.name === frame.name).at(-1);
    if (row) patch(row.key, { vaspUploadId: frame.vasp_upload_id, phase: 'reading' });
  }
  if (!row) return;
  if (frame.event === 'parsing_started') return patch(row.key, { phase: 'reading', vaspUploadId: frame.vasp_upload_id });
  if (frame.event === 'parsing_stage') {
    const p = stagePercent(frame.stage, frame.pages_done, frame.pages_total);
    return patch(row.key, { phase: 'reading', stage: frame.stage ?? null, ...(p != null ? { readPercent: p } : {}) });
  }
  if (!ENDS_READ.has(frame.event)) return;
  let mine: BankStatementItem[];
  try {
    mine = (await fetchStatements({ vasp_upload_id: frame.vasp_upload_id, per_page: 25 })).data.filter(
      (s) => s.vasp_upload_id === frame.vasp_upload_id,
    );
  } catch {
    return; // the next poll looks again
  }
  if (mine.some((s) => s.status === 'processing')) return;
  patch(row.key, { phase: 'done', statements: mine, readPercent: 100 });
  onFinished?.(frame.vasp_upload_id);
  // Files picked together are read in parallel, so a copy may have finished first and read as
  // new; the files finished before this one are read again for the server's later verdict.
  void settleFinishedImports(new Set([frame.vasp_upload_id]));
}
