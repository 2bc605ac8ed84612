// What the Tally send dialogs share: the words of a refusal and the ledger names Tally holds.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';

export const SEND_FALLBACK = 'Tally did not take it. Try again.';
export const wording = (e: unknown, fallback: string) => describeError(e).message || fallback;

/** Tally's ledger names, read only while `enabled` (a dialog is open and Tally is ready). */
export function useTallyLedgerNames(enabled: boolean) {
  const q = useQuery({
    queryKey: ['tally-ledgers'],
    queryFn: async () => (await ipc.tallyLedgers()).map((l) => l.name),
    enabled,
    staleTime: 60_000,
    retry: false,
  });
  return { names: q.data ?? null, refetch: q.refetch };
}
