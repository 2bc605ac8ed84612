// The bulk import's work against Tally and the chart, run from its screens: mirroring the chosen
// Tally ledgers onto cloud accounts, sending what an import created to Tally, taking it out of
// Tally again before an undo, and deleting a bulk-import upload. One voucher at a time; a Tally
// that is away ends a run instead of failing every voucher that follows.
import { ipc } from '../../../shared/lib/commands';
import { describeError, IpcError } from '../../../shared/lib/ipc';
import { isPostNotNotedError } from '../../../shared/tally/postingPipeline';
import {
  accountBodyFor,
  accountFor,
  flattenAccounts,
  postsToTally,
  removalHints,
  TALLY_KINDS,
  undoProgress,
  type AccountNode,
} from './importLedgers';
import { type BatchTotals, type CreatedInvoiceRecord, type CreatedInvoicesPage, type ImportBatch } from './importRules';

const CREATED_PAGE = 100;
const CREATED_PAGES_AT_MOST = 1000;
const ACCOUNTS_PAGE = 200;
const ACCOUNTS_PAGES_AT_MOST = 25;
export const UNDO_READ_MS = 1500;
export const UNDO_READS_AT_MOST = 800;

const wordsOf = (e: unknown) => (typeof e === 'string' ? e : describeError(e).message);

/** Tally is not there for this company: not reachable, or the company gate refuses. */
export function isTallyAway(e: unknown): boolean {
  if (!(e instanceof IpcError)) return false;
  return (
    e.type === 'tally_unreachable' ||
    e.code.startsWith('QX-GATE-') ||
    e.code === 'QX-UPLOAD-TALLY-GATE' ||
    e.code === 'QX-TALLY-NET-001' ||
    e.code === 'QX-LINK-BUSY'
  );
}

/** Every record the batch created, of one kind or all, read 100 a page. */
export async function readAllCreated(batchId: string, invoiceType?: string): Promise<CreatedInvoiceRecord[]> {
  const out: CreatedInvoiceRecord[] = [];
  for (let page = 1; page <= CREATED_PAGES_AT_MOST; page += 1) {
    const reply = await ipc.bulkImportCreatedInvoices<CreatedInvoicesPage>(batchId, page, CREATED_PAGE, invoiceType);
    const rows = reply?.data ?? [];
    out.push(...rows);
    const total = reply?.total_count;
    if (rows.length === 0 || rows.length < CREATED_PAGE || (total != null && out.length >= total)) break;
  }
  return out;
}

/** The chart of accounts, every page of it, flattened. */
export async function readAllAccounts(): Promise<AccountNode[]> {
  const out: AccountNode[] = [];
  let tops = 0;
  for (let page = 1; page <= ACCOUNTS_PAGES_AT_MOST; page += 1) {
    const reply = await ipc.accountsList<{ data?: AccountNode[]; total_count?: number }>(page, ACCOUNTS_PAGE);
    const rows = reply?.data ?? [];
    tops += rows.length;
    out.push(...flattenAccounts(rows));
    if (rows.length === 0 || (reply?.total_count != null && tops >= reply.total_count)) break;
  }
  return out;
}

/** The cloud account for each chosen Tally ledger: the chart's of the same name, else one made
 *  for it in the class its Tally group stands for. A ledger outside Tally's standard groups that
 *  the chart lacks is refused with words, since its class would be a guess. */
export async function mirrorLedgers(
  ledgers: Array<{ name: string; group: string }>,
): Promise<Map<string, { account_id: number | null; account_name: string }>> {
  const out = new Map<string, { account_id: number | null; account_name: string }>();
  if (ledgers.length === 0) return out;
  const chart = await readAllAccounts();
  for (const ledger of ledgers) {
    if (out.has(ledger.name)) continue;
    const found = accountFor(chart, ledger.name);
    if (found) {
      out.set(ledger.name, { account_id: found.id, account_name: found.name });
      continue;
    }
    const body = accountBodyFor(ledger);
    if (!body)
      throw new Error(
        `${ledger.name} is under ${ledger.group || 'no group'} in Tally, which is not one of Tally's own groups, and the chart of accounts has no ledger of that name. Add it to the chart first.`,
      );
    // The twin sits under the chart's account of the ledger's Tally group, when the chart has one.
    const parent = accountFor(chart, ledger.group);
    let made: { data?: { id?: number; name?: string } } | null;
    try {
      made = await ipc.accountsCreate<{ data?: { id?: number; name?: string } }>({ ...body, parent_id: parent?.id ?? null });
    } catch (e) {
      throw new Error(`${ledger.name} could not be made in the chart of accounts: ${wordsOf(e)}`);
    }
    const id = made?.data?.id;
    out.set(ledger.name, { account_id: typeof id === 'number' ? id : null, account_name: made?.data?.name ?? body.name });
  }
  return out;
}

/** Takes the records' vouchers out of Tally (those this computer pushed), one at a time; the
 *  first refusal ends it, so that no undo runs while a voucher stays in Tally. Answers how many
 *  were taken out. */
export async function removeFromTally(records: CreatedInvoiceRecord[], onProgress?: (done: number, of: number) => void): Promise<number> {
  const pushed = await ipc.uploadsPushed();
  const inTally = records.filter((r) => postsToTally(r) && pushed[String(r.id)] != null);
  let done = 0;
  for (const r of inTally) {
    onProgress?.(done, inTally.length);
    await ipc.uploadsDeletePosted(TALLY_KINDS[r.invoice_type].kind, String(r.id), removalHints(r));
    done += 1;
  }
  return done;
}

export interface PushRunResult {
  sent: number;
  already: number;
  failed: Array<{ record: CreatedInvoiceRecord; words: string }>;
  /** Why the run ended early: Tally went away, or it was stopped. */
  ended: string | null;
  /** The words of posts that are in Tally while their registration waits for room on the disk. */
  notices: string[];
}

/** The documents a push asks the cloud for at once, and how near the end of what was fetched
 *  the push comes before the next chunk is asked. */
export const PREFETCH_CHUNK = 100;
export const PREFETCH_AHEAD = 50;

/** Fetches one kind's documents ahead of the push, a chunk at a time: the first before the
 *  first voucher, each next one while the push works through the last 50 of what was fetched.
 *  A failed prefetch costs nothing but time: the push reads a document it does not find. */
export class Prefetcher {
  private fetched = 0;
  constructor(
    private readonly kind: string,
    private readonly ids: string[],
  ) {}

  /** Before the push of the document at `index`; answers once the first chunk is in hand. */
  async before(index: number): Promise<void> {
    const first = this.fetched === 0;
    while (this.fetched < this.ids.length && index >= this.fetched - PREFETCH_AHEAD) {
      const chunk = this.ids.slice(this.fetched, this.fetched + PREFETCH_CHUNK);
      this.fetched += chunk.length;
      const asked = ipc.uploadsPrefetchInvoices(this.kind, chunk).catch(() => 0);
      if (first) await asked;
    }
  }
}

/** Sends what the batch created to Tally: each sales invoice and purchase bill not pushed from
 *  this computer yet, with the ledger chosen for its kind, the documents fetched ahead in chunks.
 *  A record Tally or the cloud refuses is noted and the run goes on; Tally away ends the run.
 *  Once vouchers went in, the linking of their Tally ids starts at once. */
export async function pushCreated(
  batchId: string,
  ledgers: Record<string, string>,
  stop: () => boolean,
  onProgress: (r: PushRunResult, current: CreatedInvoiceRecord | null) => void,
): Promise<PushRunResult> {
  const { data: batch } = await ipc.bulkImportGet<{ data: ImportBatch }>(batchId);
  if (batch?.status !== 'completed' && batch?.status !== 'partially_completed')
    throw new Error('Only a finished import can be sent to Tally.');
  // A fresh run: what an earlier run cached (its Day Book read, its prefetch) is not trusted.
  await ipc.uploadsPushSessionReset().catch(() => undefined);
  const result = await pushEach(batchId, ledgers, stop, onProgress);
  if (result.sent > 0) await ipc.uploadsLinkRetry().catch(() => undefined);
  return result;
}

async function pushEach(
  batchId: string,
  ledgers: Record<string, string>,
  stop: () => boolean,
  onProgress: (r: PushRunResult, current: CreatedInvoiceRecord | null) => void,
): Promise<PushRunResult> {
  const result: PushRunResult = { sent: 0, already: 0, failed: [], ended: null, notices: [] };
  const pushed = await ipc.uploadsPushed();
  for (const type of Object.keys(TALLY_KINDS)) {
    const records = await readAllCreated(batchId, type);
    const { kind, ledger } = TALLY_KINDS[type];
    const due = records.filter((r) => pushed[String(r.id)] == null);
    result.already += records.length - due.length;
    const ahead = new Prefetcher(
      kind,
      due.map((r) => String(r.id)),
    );
    for (const [i, r] of due.entries()) {
      if (stop()) return { ...result, ended: 'Stopped.' };
      await ahead.before(i);
      onProgress(result, r);
      try {
        const reply = await ipc.uploadsPushToTally(kind, String(r.id), ledgers[type]?.trim() || ledger);
        if (reply?.notice && !result.notices.includes(reply.notice)) result.notices.push(reply.notice);
        if (reply?.outcome === 'imported') result.sent += 1;
        else result.already += 1;
      } catch (e) {
        // Tally away, or no room on this computer to note a post: the rest would end the same way.
        if (isTallyAway(e) || isPostNotNotedError(e)) return { ...result, ended: wordsOf(e) };
        result.failed.push({ record: r, words: wordsOf(e) });
      }
      onProgress(result, null);
    }
  }
  return result;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Deletes a bulk-import upload: what its batch created comes out of Tally first, then the whole
 *  batch is undone and followed until the cloud says it is undone, and only then is the upload
 *  deleted. Anything that fails on the way keeps the upload. */
export async function deleteBulkUpload(
  uploadId: number,
  batchId: string,
  onStep: (words: string) => void,
  wait: (ms: number) => Promise<void> = sleep,
): Promise<void> {
  onStep('Reading what the import created');
  const created = await readAllCreated(batchId);
  if (created.length > 0) {
    onStep('Taking its vouchers out of Tally');
    await removeFromTally(created, (done, of) => onStep(`Taking vouchers out of Tally: ${done} of ${of}`));
    onStep('Undoing the import');
    await ipc.bulkImportUndo(batchId);
    await waitForUndo(batchId, onStep, wait);
  }
  onStep('Deleting the upload');
  const reply = (await ipc.uploadsBulkOperation({ operation: 'delete', ids: [uploadId] })) as BulkReply | null;
  // A delete the cloud passed over is no delete: the upload is still there.
  const processed = Array.isArray(reply?.processed_ids) ? reply.processed_ids : null;
  if (!reply?.async && (reply?.skipped_ids?.includes(uploadId) || (processed && !processed.includes(uploadId))))
    throw new Error(reply?.message?.trim() || 'The cloud kept the upload, so it was not deleted.');
}

interface BulkReply {
  async?: boolean;
  message?: string | null;
  processed_ids?: number[];
  skipped_ids?: number[];
}

async function waitForUndo(batchId: string, onStep: (words: string) => void, wait: (ms: number) => Promise<void>) {
  for (let read = 0; read < UNDO_READS_AT_MOST; read += 1) {
    const { data } = await ipc.bulkImportGet<{ data: ImportBatch & { totals?: BatchTotals } }>(batchId);
    if (data?.status === 'undone') return;
    if (data?.status === 'undo_failed') throw new Error('The undo failed, so the upload was kept. Open the import to see what is left.');
    onStep(undoProgress(data?.totals));
    await wait(UNDO_READ_MS);
  }
  throw new Error('The undo is still running, so the upload was kept. Delete it again once the import reads as undone.');
}
