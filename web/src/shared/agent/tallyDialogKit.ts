// What the Tally send dialogs share: the words of a refusal and the ledger names Tally holds.
import { useMemo } from 'react';
import { reviewErrorMessage } from '../tally/reviewErrors';
import { useTallyLedgers } from '../tally/tallyLedgers';

export { SEND_FALLBACK } from './legCore';
export const wording = (e: unknown, fallback: string) => reviewErrorMessage(e, fallback);

/** Tally's ledgers and their names, read only while `enabled` (a dialog is open and Tally is
 *  ready); none until the list is read. */
export function useTallyLedgerNames(enabled: boolean) {
  const q = useTallyLedgers(enabled);
  const options = q.data ?? null;
  const names = useMemo(() => (options ? options.map((l) => l.name) : null), [options]);
  return { names, options, loading: enabled && q.isPending, refetch: q.refetch };
}
