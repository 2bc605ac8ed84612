// What the Tally send dialogs share: the words of a refusal and the ledger names Tally holds.
import { describeError } from '../lib/ipc';
import { useTallyLedgerNameList } from '../tally/tallyLedgers';

export const SEND_FALLBACK = 'Tally did not take it. Try again.';
export const wording = (e: unknown, fallback: string) => describeError(e).message || fallback;

/** Tally's ledger names, read only while `enabled` (a dialog is open and Tally is ready). */
export function useTallyLedgerNames(enabled: boolean) {
  const q = useTallyLedgerNameList(enabled);
  return { names: q.data ?? null, refetch: q.refetch };
}
