// What the Tally leg sends and takes back: a created journal entry sent with the ledgers the
// confirmation showed, and the undo of a created journal entry (its voucher out of Tally first,
// then the record reversed in the cloud's books and its draft pending again).
import type { QueryClient } from '@tanstack/react-query';
import type { DraftRow, PushOutcome } from '../../shared/lib/agentRecords';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { normaliseLedgerName, useTallySends } from '../tally/tallyLeg';
import { runSend } from './legCore';
import { legKey } from './recordKinds';
import { picksForPlan, type TallyLinePick } from './voucherMath';

export const PICKS_DIFFER = 'The entry Quorvane made does not read as the draft you confirmed, so nothing was sent to Tally.';
export const NOT_POSTED = 'This entry is not posted, so it cannot go to Tally.';

/** Sends the created journal entry: ledgers Tally lacks are made first (once per name), then the
 *  voucher, each line to the ledger the user confirmed. */
export async function sendApprovedJournal(
  qc: QueryClient,
  companyId: number,
  uploadId: number | string,
  journalEntryId: number,
  picks: TallyLinePick[],
): Promise<{ outcome: PushOutcome }> {
  const plan = await ipc.agentJournalPlan(companyId, journalEntryId);
  if (!plan.postable) throw new Error(plan.refusal || NOT_POSTED);
  const matched = picksForPlan(plan.lines, picks);
  if (!matched) throw new Error(PICKS_DIFFER);
  return runSend(qc, companyId, uploadId, 'journal_entry', journalEntryId, async () => {
    const made = new Set<string>();
    for (const p of matched) {
      if (!p.createUnder) continue;
      const key = normaliseLedgerName(p.ledger);
      if (made.has(key)) continue;
      made.add(key);
      await ipc.tallyCreateLedger(p.ledger.trim(), p.createUnder);
    }
    return ipc.agentPushJournal(companyId, {
      journalEntryId,
      lines: plan.lines.map((l, i) => ({ index: l.index, side: l.side, amountPaise: l.amount_paise, ledger: matched[i].ledger.trim() })),
    });
  });
}

export const UNDOABLE = new Set(['journal_entry']);
export const canUndo = (row: DraftRow) => !!row.created && UNDOABLE.has(row.kind);

/** The voucher could not be taken out of Tally; the cloud's books were not touched. */
export class TallyStepError extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = 'TallyStepError';
  }
}

const COMPANY_MOVED = 'The active company changed, so nothing was undone.';

async function sameCompany(companyId: number): Promise<void> {
  if ((await ipc.tallyActiveCompany())?.id !== companyId) throw new Error(COMPANY_MOVED);
}

/** Takes a journal entry's voucher out of Tally; false when Tally does not hold it. A voucher
 *  sent from here counts as in Tally even before the cloud's state says so: its registration
 *  may still be on its way, and reversing the books alone would leave the voucher behind. */
export async function removeJournal(companyId: number, entryId: number, sentHere = false): Promise<boolean> {
  const [state] = await ipc.agentTallyStates(companyId, [{ kind: 'journal_entry', resourceId: entryId }]);
  if (state?.state !== 'in_tally' && !sentHere) return false;
  await sameCompany(companyId);
  await ipc.agentRemoveJournalFromTally(companyId, entryId);
  return true;
}

export async function undoCreatedRecord(
  companyId: number,
  uploadId: number | string,
  row: DraftRow,
  cloudOnly: boolean,
): Promise<{ removedFromTally: boolean }> {
  if (!canUndo(row) || !row.created) throw new Error('This record cannot be undone here.');
  const key = legKey(companyId, uploadId, row.kind, row.created.id);
  const forget = () =>
    useTallySends.setState((s) => {
      const sends = { ...s.sends };
      delete sends[key];
      return { sends };
    });
  if (cloudOnly) {
    await ipc.agentDraftUndo(companyId, row.draft_id, true);
    forget();
    return { removedFromTally: false };
  }
  let removed: boolean;
  try {
    removed = await removeJournal(companyId, row.created.id, useTallySends.getState().sends[key] === 'sent');
  } catch (e) {
    const d = describeError(e);
    throw new TallyStepError(d.message || 'Tally could not be reached.');
  }
  if (removed) forget();
  await ipc.agentDraftUndo(companyId, row.draft_id, false);
  forget();
  return { removedFromTally: removed };
}

export const UNDO_WORDS = {
  undo: 'Undo',
  undoTitle: (noun: string, title: string) => `Undo ${noun.toLowerCase()} ${title}`.trimEnd() + '?',
  undoManyTitle: (n: number) => `Undo ${n} entries?`,
  undoAll: (n: number) => `Undo all ${n}`,
  undoBody:
    'It is reversed in Quorvane: the reversal is dated today and the number is not used again. If its voucher is in Tally, that is deleted from Tally first.',
  undoAfter: 'The draft comes back, so you can change it and approve it again.',
  undoYes: 'Yes, undo',
  undoKeep: 'Keep it',
  undone: (noun: string) => `${noun} undone. Its draft is open again.`,
  undoneBoth: (noun: string) => `${noun} undone, and its voucher removed from Tally. Its draft is open again.`,
  undoneMany: (n: number) => `${n} ${n === 1 ? 'entry' : 'entries'} undone. ${n === 1 ? 'Its draft is' : 'Their drafts are'} open again.`,
  undoStoppedAt: (done: number, total: number) => `${done} of ${total} undone before this.`,
  tallyStepFailed: 'Its voucher could not be removed from Tally.',
  undoHereOnly: 'Undo in Quorvane only',
  undoHereOnlyWarning:
    'You can undo in Quorvane only. The voucher stays in Tally: delete it there yourself later, when Tally is open on this company, or the two books will disagree.',
  undoneHereOnly: (n: number) =>
    `${n === 1 ? 'Undone' : `${n} undone`} in Quorvane only. Remove ${n === 1 ? 'its voucher' : 'the vouchers'} in Tally later.`,
  anotherRun: 'Another Tally run is in progress. Wait for it to finish, then try again.',
  tryAgain: 'Try again',
  fallback: 'It could not be undone. Try again.',
};
