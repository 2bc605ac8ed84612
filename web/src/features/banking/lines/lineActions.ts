// Every write the reconciliation page makes on its lines: each marks the line busy under its
// kind, sends one banking call, shows the server's own sentence when refused, and refreshes; a
// line stays busy until the list shows its new state, so nothing invites a second click on a row
// still drawn in its old state. Posting, undoing a posting and deleting ask first.
import { create } from 'zustand';
import { bankingToast as toast } from '../core/bankingToast';
import { removeJournal, removePayment } from '../../../shared/agent/legSends';
import { BANKING_TEXTS, bankingCompanyId, bankingErrorMessage, isTimedOut } from '../core/bankingClient';
import {
  assignEntry,
  assignEntryToParty,
  bulkAction,
  deleteEntry,
  dismissReturned,
  fetchEntry,
  ignoreEntry,
  matchEntry,
  postEntries,
  restoreEntry,
  setAsideReturned,
  setDifferenceTreatment,
  splitEntry,
  unmatchEntry,
  unpostEntry,
  type LinesTarget,
} from '../core/linesApi';
import { forgetLineSends, lineSentHere, sendAfterPost, tallyRecordOf } from './bankLineTally';
import type { TallyLedgerChoices } from '../../../shared/tally/tallyLeg';
import {
  booksAction,
  confirmableCandidate,
  lineDirection,
  unlinkWords,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';
import { useReconciliation } from '../core/reconciliationStore';
import { useBankingStore } from '../core/bankingStore';
import { plural } from '../core/bankingFormat';

/** An action the bulk workflow runs on many lines at once. */
export type BulkKind = 'accept_ai' | 'post' | 'unpost' | 'set_ledger' | 'ignore' | 'restore' | 'delete';

export type BusyKind =
  | 'confirm'
  | 'match'
  | 'unmatch'
  | 'assign'
  | 'split'
  | 'ignore'
  | 'restore'
  | 'post'
  | 'unpost'
  | 'delete'
  | 'set_aside'
  | 'dismiss_returned'
  | 'difference';
export type PendingKind = 'post' | 'confirm_post' | 'unpost' | 'unmatch' | 'delete';

export const SETTLE_MS = 8_000;
// The request name of the lines list read (its loading flag in the banking store).
const ENTRIES_READ = 'FETCH_BANK_RECONCILIATION_ENTRIES';
export const LINE_GONE = 'This line no longer exists. Refresh the list.';

interface ActionsState {
  busy: Record<number, BusyKind>;
  pending: { kind: PendingKind; line: BankReconciliationEntry } | null;
  /** The bulk action in flight: bulk actions run one at a time. */
  bulkBusy: BulkBusy | null;
}
export const useLineActions = create<ActionsState>()(() => ({ busy: {}, pending: null, bulkBusy: null }));

const settling = new Map<number, ReturnType<typeof setTimeout>>();
// The reads queued after a timed-out write.
const rereads = new Set<ReturnType<typeof setTimeout>>();
// Which showing of the page an action belongs to: an action answered after its page has gone
// touches nothing of the page and starts no timers.
let pageShown = 0;
const current = (page: number) => page === pageShown;

/** Marks the line busy under the action's kind; answers the page the action belongs to. */
function markBusy(id: number, kind: BusyKind): number {
  clearTimeout(settling.get(id));
  settling.delete(id);
  useLineActions.setState((s) => ({ busy: { ...s.busy, [id]: kind } }));
  return pageShown;
}
function free(id: number, page = pageShown) {
  if (!current(page)) return;
  clearTimeout(settling.get(id));
  settling.delete(id);
  useLineActions.setState((s) => {
    const busy = { ...s.busy };
    delete busy[id];
    return { busy };
  });
}
/** Frees the line after the settle wait, unless the list is reloading or failed to reload. */
function settle(id: number, page = pageShown) {
  if (!current(page)) return;
  clearTimeout(settling.get(id));
  const timer = setTimeout(() => {
    if (settling.get(id) !== timer) return;
    // A list still being read again may show the line as it was: the new list frees it.
    if (useBankingStore.getState().loading[ENTRIES_READ]) return;
    if (!useReconciliation.getState().entriesError) free(id);
  }, SETTLE_MS);
  settling.set(id, timer);
}
// A new list frees every settling line at once.
useReconciliation.subscribe((s, prev) => {
  if (s.entries !== prev.entries && s.entries) for (const id of [...settling.keys()]) free(id);
});

export interface PageHooks {
  refresh: () => void;
  /** The line was decided: on a status tab its row leaves the list, so its panel folds. */
  decided: (line: BankReconciliationEntry) => void;
  /** An undo posting or a false match was confirmed: the line's record drawer has nothing left to show. */
  unlinked?: () => void;
}

const NO_PAGE: PageHooks = { refresh: () => undefined, decided: () => undefined };
let hooks: PageHooks = NO_PAGE;
/** The page shows: its hooks take the actions' outcomes. The returned function is called when
 *  the page goes: every timer stops, the lines' busy marks and a pending confirmation go with it,
 *  and an action answered later changes nothing on screen. */
export function setPageHooks(h: PageHooks): () => void {
  pageShown += 1;
  hooks = h;
  const page = pageShown;
  return () => {
    if (!current(page)) return;
    pageShown += 1;
    hooks = NO_PAGE;
    for (const timer of settling.values()) clearTimeout(timer);
    settling.clear();
    for (const timer of rereads) clearTimeout(timer);
    rereads.clear();
    useLineActions.setState({ busy: {}, pending: null, bulkBusy: null });
  };
}

/** The hooks of the page an action belongs to: none once that page has gone. */
const hooksOf = (page: number): PageHooks => (current(page) ? hooks : NO_PAGE);

const refusalWords = (e: unknown, fallback: string) => bankingErrorMessage(e, fallback);

/** The common failure handling: a time-out may still land, so it is read again later. */
function fail(e: unknown, fallback: string, page = pageShown) {
  if (isTimedOut(e)) {
    toast.info(BANKING_TEXTS.timeout);
    if (!current(page)) return;
    for (const ms of [5_000, 30_000]) {
      const timer = setTimeout(() => {
        rereads.delete(timer);
        hooks.refresh();
      }, ms);
      rereads.add(timer);
    }
  } else {
    toast.error(refusalWords(e, fallback));
  }
}

async function run(
  line: BankReconciliationEntry,
  kind: BusyKind,
  send: () => Promise<unknown>,
  success: string | null,
  fallback: string,
  decides: boolean,
): Promise<boolean> {
  const page = markBusy(line.id, kind);
  try {
    await send();
  } catch (e) {
    if (isTimedOut(e)) settle(line.id, page);
    else free(line.id, page);
    fail(e, fallback, page);
    return false;
  }
  if (success) toast.success(success);
  if (decides) hooksOf(page).decided(line);
  settle(line.id, page);
  hooksOf(page).refresh();
  return true;
}

interface LineResult {
  id: number;
  ok: boolean;
  error?: string;
  skipped?: boolean;
}
interface ManyAnswer {
  data?: { results?: LineResult[]; not_found_ids?: number[]; posted?: number; drafted?: number; succeeded?: number };
}

/** The first error of a bulk or post answer for one line, or the line-gone sentence. */
export function lineError(answer: ManyAnswer['data'], id: number): string | null {
  const results = answer?.results ?? [];
  if ((answer?.not_found_ids ?? []).includes(id) || results.length === 0) return LINE_GONE;
  const bad = results.find((r) => !r.ok);
  return bad ? bad.error || 'Refused.' : null;
}

export function postedSentence(line: BankReconciliationEntry): string {
  const action = booksAction(line);
  if (!action) return 'Posted to your books.';
  switch (action.kind) {
    case 'create_journal':
      return lineDirection(line) === 'Dr' ? 'Payment voucher created.' : 'Receipt voucher created.';
    case 'record_receipt':
      return 'Receipt voucher created.';
    case 'record_payment':
      return 'Payment voucher created.';
    case 'move_to_bank':
      return 'Moved to the bank.';
    case 'post_draft':
      return 'Draft journal voucher posted.';
    default:
      return 'Match confirmed.';
  }
}

// ---- Undo posting, with the voucher taken out of Tally first

export interface UndoSteps {
  /** Takes the line's voucher out of Tally; true when one was removed. Throws Tally's reason. */
  removeFromTally: () => Promise<boolean>;
  /** Tells the cloud the posting is undone. */
  unpost: () => Promise<unknown>;
  /** Reads the line again from the cloud (its `in_tally` as the cloud now has it). */
  reread: () => Promise<BankReconciliationEntry | null>;
  /** Shows the line as read (its row and its Tally chip). */
  show: (line: BankReconciliationEntry | null) => void;
}

export class UndoRefused extends Error {}

/** The voucher leaves Tally first; the undo is sent only when it did. When the cloud's step then
 *  fails, the line is read again so it shows the true state: no longer in Tally, still posted. */
export async function undoPosting(steps: UndoSteps): Promise<void> {
  let removed: boolean;
  try {
    removed = await steps.removeFromTally();
  } catch (e) {
    const why = e instanceof Error && e.message ? e.message : 'Tally could not be reached.';
    throw new UndoRefused(`Not undone. Its voucher is still in Tally: ${why}`);
  }
  try {
    await steps.unpost();
  } catch (e) {
    if (removed) steps.show(await steps.reread().catch(() => null));
    throw e;
  }
}

/** The line's voucher out of Tally, when it has one there. */
export async function takeOutOfTally(line: BankReconciliationEntry): Promise<boolean> {
  const company = bankingCompanyId();
  const record = tallyRecordOf(line);
  if (company == null || !record) return false;
  // A voucher sent from here, by the line's row, its panel or a batch, counts as in Tally before
  // the cloud says so.
  const sent = lineSentHere(company, line.id);
  let removed: boolean;
  try {
    // Whether Tally holds it is read afresh, not taken from the list (which may be minutes old),
    // and the active company is checked before anything is deleted. A payment's vouchers are
    // found part by part from the payment itself.
    removed =
      record.kind === 'payment'
        ? await removePayment(company, record.voucherId)
        : await removeJournal(company, record.journalEntryId, sent);
  } catch (e) {
    throw new Error(e instanceof Error && e.message ? e.message : 'Tally could not be reached.');
  }
  // The voucher left Tally: the line's sent marks are no longer true.
  if (removed) forgetLineSends(company, line.id);
  return removed;
}

function showReread(line: BankReconciliationEntry | null) {
  if (!line) return;
  useReconciliation.setState((s) =>
    s.entries ? { entries: { ...s.entries, data: s.entries.data.map((r) => (r.id === line.id ? line : r)) } } : s,
  );
}

// ---- The actions

export const lineActions = {
  isBusy: (id: number, kind?: BusyKind) => {
    const b = useLineActions.getState().busy[id];
    return kind ? b === kind : b !== undefined;
  },

  async confirm(line: BankReconciliationEntry): Promise<boolean> {
    const page = markBusy(line.id, 'confirm');
    try {
      const data = await bulkAction<ManyAnswer>('accept_ai', { ids: [line.id] });
      const error = lineError(data.data, line.id);
      if (error) {
        free(line.id, page);
        toast.error(error);
        if (error === LINE_GONE) hooksOf(page).refresh();
        return false;
      }
    } catch (e) {
      if (isTimedOut(e)) settle(line.id, page);
      else free(line.id, page);
      fail(e, 'Could not confirm this suggestion.', page);
      return false;
    }
    toast.success('Suggestion confirmed.');
    hooksOf(page).decided(line);
    settle(line.id, page);
    hooksOf(page).refresh();
    return true;
  },

  /** Takes the AI's pick and records the receipt or payment it settles in one go. A match that
   *  went through stays, even when the recording is refused. */
  async confirmAndRecord(line: BankReconciliationEntry): Promise<void> {
    const record = confirmableCandidate(line)?.record_type === 'SalesInvoice' ? 'receipt' : 'payment';
    const page = markBusy(line.id, 'confirm');
    let matched = false;
    try {
      const accepted = await bulkAction<ManyAnswer>('accept_ai', { ids: [line.id] });
      const error = lineError(accepted.data, line.id);
      if (error) {
        toast.error(error);
        if (error === LINE_GONE) hooksOf(page).refresh();
        free(line.id, page);
        return;
      }
      matched = true;
      const posted = await postEntries<ManyAnswer>({ ids: [line.id] }, 'post');
      const postError = lineError(posted.data, line.id);
      if (postError) toast.info(`Matched, but the ${record} was not recorded: ${postError}`);
      else toast.success(`Confirmed, and the ${record} recorded.`);
    } catch (e) {
      if (isTimedOut(e)) {
        settle(line.id, page);
        fail(e, 'Could not confirm this suggestion.', page);
        return;
      }
      if (!matched) {
        free(line.id, page);
        fail(e, 'Could not confirm this suggestion.', page);
        return;
      }
      toast.info(`Matched, but the ${record} was not recorded: ${refusalWords(e, 'Try again.')}`);
    }
    hooksOf(page).decided(line);
    settle(line.id, page);
    hooksOf(page).refresh();
  },

  match: (line: BankReconciliationEntry, c: ReconciliationCandidate) =>
    run(line, 'match', () => matchEntry(line.id, c, c.reason), 'Transaction matched.', 'Could not match this line.', true),

  unmatch: (line: BankReconciliationEntry) =>
    run(line, 'unmatch', () => unmatchEntry(line.id), unlinkWords(line).done, 'Could not unmatch this line.', false),

  assign: (line: BankReconciliationEntry, ledger: { id: number; name?: string | null }, narration?: string) =>
    run(
      line,
      'assign',
      () => assignEntry(line.id, ledger.id, narration),
      ledger.name ? `Given to ${ledger.name}.` : 'Ledger assigned.',
      'Could not assign this ledger.',
      line.reconciliation_status !== 'assigned',
    ),

  /** Books the line on account: a customer takes money in, a supplier money out. */
  assignParty: (line: BankReconciliationEntry, party: { kind: 'vendor' | 'client'; id: number; name: string }) =>
    run(
      line,
      'assign',
      () => assignEntryToParty(line.id, { party_type: party.kind, party_id: party.id }),
      `Booked to ${party.name}, on account.`,
      party.kind === 'vendor' ? 'Could not book this line to the supplier.' : 'Could not book this line to the customer.',
      line.reconciliation_status !== 'assigned',
    ),

  split: (line: BankReconciliationEntry, lines: Array<{ account_id: number; amount: number; narration?: string }>) =>
    run(line, 'split', () => splitEntry(line.id, lines), 'Line split across ledgers.', 'Could not split this line.', true),

  ignore: (line: BankReconciliationEntry, reason: string, note: string) =>
    run(line, 'ignore', () => ignoreEntry(line.id, reason, note.trim()), 'Line ignored.', 'Could not ignore this line.', true),

  setAsideReturned: (line: BankReconciliationEntry, note: string) =>
    run(
      line,
      'set_aside',
      () => setAsideReturned(line.id, note.trim()),
      'Both lines set aside as returned money.',
      'Could not set these lines aside.',
      true,
    ),

  dismissReturned: (line: BankReconciliationEntry) =>
    run(
      line,
      'dismiss_returned',
      () => dismissReturned(line.id),
      'Marked as not a return. Both lines match normally again.',
      'Could not change this pair.',
      false,
    ),

  restore: (line: BankReconciliationEntry) =>
    run(line, 'restore', () => restoreEntry(line.id), 'Line restored to Needs review.', 'Could not restore this line.', false),

  // The difference between the bank and the document booked as bank charges at posting, or cleared.
  difference: (line: BankReconciliationEntry, treatment: 'bank_charges' | '') =>
    run(
      line,
      'difference',
      () => setDifferenceTreatment(line.id, treatment),
      treatment ? 'The difference will be booked as bank charges when posted.' : 'Difference cleared.',
      'Could not book the difference.',
      false,
    ),

  remove: (line: BankReconciliationEntry) =>
    run(line, 'delete', () => deleteEntry(line.id), 'Line deleted.', 'Could not delete this line.', true),

  /** Posts one line; with `tally`, what the posting created then goes on to Tally with those
   *  ledger choices (null: the send asks for them). */
  async post(line: BankReconciliationEntry, tally?: { ledgers: TallyLedgerChoices | null }): Promise<void> {
    const page = markBusy(line.id, 'post');
    try {
      const data = await postEntries<ManyAnswer>({ ids: [line.id] }, 'post');
      const error = lineError(data.data, line.id);
      if (error) toast.error(error === 'Refused.' ? 'This line could not be posted.' : error);
      else {
        toast.success(postedSentence(line));
        if (tally) sendAfterPost(line.id, tally.ledgers);
      }
    } catch (e) {
      if (isTimedOut(e)) settle(line.id, page);
      else free(line.id, page);
      fail(e, 'This line could not be posted.', page);
      return;
    }
    hooksOf(page).decided(line);
    settle(line.id, page);
    hooksOf(page).refresh();
  },

  async unpost(line: BankReconciliationEntry): Promise<boolean> {
    const page = markBusy(line.id, 'unpost');
    try {
      await undoPosting({
        removeFromTally: () => takeOutOfTally(line),
        unpost: () => unpostEntry(line.id),
        reread: async () => (await fetchEntry<{ data?: BankReconciliationEntry }>(line.id)).data ?? null,
        show: (fresh) => showReread(fresh),
      });
      // Undone: whatever was sent of this posting is gone with it.
      forgetLineSends(bankingCompanyId(), line.id);
    } catch (e) {
      if (isTimedOut(e)) settle(line.id, page);
      else free(line.id, page);
      if (e instanceof UndoRefused) toast.error(e.message);
      else fail(e, 'Could not undo this posting.', page);
      hooksOf(page).refresh();
      return false;
    }
    toast.success('Posting undone.');
    settle(line.id, page);
    hooksOf(page).refresh();
    return true;
  },

  // Confirmations: posting writes to the books, undoing and deleting take something away.
  requestPost(line: BankReconciliationEntry) {
    if (booksAction(line)?.kind === 'confirm') void lineActions.post(line);
    else useLineActions.setState({ pending: { kind: 'post', line } });
  },
  requestUnmatch(line: BankReconciliationEntry) {
    if (line.reconciliation_status === 'posted' || line.reconciliation_status === 'drafted')
      useLineActions.setState({ pending: { kind: 'unmatch', line } });
    else void lineActions.unmatch(line);
  },
  requestConfirmPost: (line: BankReconciliationEntry) => useLineActions.setState({ pending: { kind: 'confirm_post', line } }),
  requestUnpost: (line: BankReconciliationEntry) => useLineActions.setState({ pending: { kind: 'unpost', line } }),
  requestDelete: (line: BankReconciliationEntry) => useLineActions.setState({ pending: { kind: 'delete', line } }),
  cancelPending: () => useLineActions.setState({ pending: null }),
  async confirmPending(tally?: { ledgers: TallyLedgerChoices | null }) {
    const p = useLineActions.getState().pending;
    if (!p) return;
    const page = pageShown;
    if (p.kind === 'post') await lineActions.post(p.line, tally);
    else if (p.kind === 'confirm_post') await lineActions.confirmAndRecord(p.line);
    else if (p.kind === 'unpost') await lineActions.unpost(p.line);
    else if (p.kind === 'unmatch') await lineActions.unmatch(p.line);
    else await lineActions.remove(p.line);
    if (!current(page)) return;
    useLineActions.setState({ pending: null });
    if (p.kind === 'unpost' || p.kind === 'unmatch') hooks.unlinked?.();
  },
};

// ---- Many lines at once: one request each, one at a time; the server decides every line.

export type BulkBusy = Exclude<BulkKind, 'post'> | 'post';
/** The picked lines, or every line matching the list's filters. */
export type BulkTarget = { ids: number[] } | { allMatching: Record<string, unknown> };
export interface BulkFields {
  account_id?: number | null;
  party_type?: 'client' | 'vendor';
  party_id?: number | null;
  narration?: string;
  reason?: string;
  note?: string;
}
export interface BulkOptions {
  /** The caller reports the answer itself (the bulk drawer, line by line). */
  silent?: boolean;
  /** The app stopped waiting; the write may still land. */
  onTimedOut?: () => void;
  /** A refusal's sentence, shown by the caller in place of the toast. */
  onFailed?: (sentence: string) => void;
}
export interface BulkAnswer {
  results?: LineResult[];
  succeeded?: number;
  failed?: number;
  not_found_ids?: number[];
  success?: boolean;
}
export interface PostAnswer {
  results?: Array<{ entry_id: number; ok: boolean; skipped?: boolean; error?: string; note?: string }>;
  posted?: number;
  drafted?: number;
}

export const BULK_TITLES: Record<Exclude<BulkKind, 'post'>, string> = {
  accept_ai: 'Accept AI matches',
  ignore: 'Ignore',
  restore: 'Restore',
  delete: 'Delete',
  set_ledger: 'Set ledger',
  unpost: 'Undo posting',
};

/** "Undo posting: 2 lines done, 1 skipped.": a warning when any line was refused. */
export function bulkToast(
  action: Exclude<BulkKind, 'post'>,
  answer: BulkAnswer | undefined,
): { type: 'success' | 'warning'; message: string } {
  const results = answer?.results ?? [];
  const done = answer?.succeeded ?? results.filter((r) => r.ok).length;
  const skipped = results.filter((r) => !r.ok && r.skipped).length;
  const refused = results.filter((r) => !r.ok && !r.skipped).length;
  const message = `${BULK_TITLES[action]}: ${plural(done, 'line')} done${skipped ? `, ${skipped} skipped` : ''}${refused ? `, ${refused} refused` : ''}.`;
  return { type: refused ? 'warning' : 'success', message };
}

const linesTarget = (target: BulkTarget): LinesTarget =>
  'ids' in target ? { ids: target.ids } : { all_matching: true, ...target.allMatching };

/** An answer without its per-line results says nothing about the lines: it is no success. */
class NoResults extends Error {}

async function many<T extends { results?: unknown }>(
  kind: BulkBusy,
  send: () => Promise<{ data?: T }>,
  fallback: string,
  options: BulkOptions,
): Promise<T | null> {
  useLineActions.setState({ bulkBusy: kind });
  const page = pageShown;
  try {
    const data = await send();
    hooksOf(page).refresh();
    if (!Array.isArray(data.data?.results)) throw new NoResults();
    return data.data;
  } catch (e) {
    if (isTimedOut(e)) {
      options.onTimedOut?.();
      fail(e, fallback, page);
    } else if (options.onFailed) options.onFailed(refusalWords(e, fallback));
    else fail(e, fallback, page);
    return null;
  } finally {
    if (current(page)) useLineActions.setState({ bulkBusy: null });
  }
}

export const bulkActions = {
  /** One bulk action over the target; the answer, or null when the request failed. */
  async bulk(
    action: Exclude<BulkKind, 'post'>,
    target: BulkTarget,
    fields: BulkFields = {},
    options: BulkOptions = {},
  ): Promise<BulkAnswer | null> {
    const answer = await many(
      action,
      () => bulkAction<{ data?: BulkAnswer }>(action, linesTarget(target), fields),
      'The lines could not be updated.',
      options,
    );
    if (!answer) return null;
    if (!options.silent) {
      const t = bulkToast(action, answer);
      if (t.type === 'warning') toast.info(t.message);
      else toast.success(t.message);
    }
    return answer;
  },

  /** Posts the target into the books, or as drafts; the answer, or null when the request failed. */
  async post(target: BulkTarget, mode: 'post' | 'draft', options: BulkOptions = {}): Promise<PostAnswer | null> {
    const answer = await many(
      'post',
      () => postEntries<{ data?: PostAnswer }>(linesTarget(target), mode),
      'The lines could not be posted.',
      options,
    );
    return answer;
  },
};

export const PENDING_BUSY: Record<PendingKind, BusyKind> = {
  post: 'post',
  confirm_post: 'confirm',
  unpost: 'unpost',
  unmatch: 'unmatch',
  delete: 'delete',
};
