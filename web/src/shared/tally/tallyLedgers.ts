// Tally's ledger list, one cache for every picker: the options as "tally_ledgers" answers them
// under one key, each reader taking the part it needs (a names reader selects the names), so
// whichever screen reads first, the cache holds the same shape.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../lib/commands';
import type { TallyLedgerOption } from '../lib/agentRecords';

export const TALLY_LEDGERS_KEY = ['tally-ledgers'] as const;

const read = {
  queryKey: TALLY_LEDGERS_KEY,
  queryFn: () => ipc.tallyLedgers(),
  staleTime: 60_000,
  retry: false,
} as const;

/** Tally's ledgers (name, group, recommended), read only while `enabled`. */
export function useTallyLedgers(enabled = true) {
  return useQuery({ ...read, enabled });
}

const namesOf = (all: TallyLedgerOption[]) => all.map((l) => l.name);

/** Tally's ledger names, read only while `enabled`. */
export function useTallyLedgerNameList(enabled = true) {
  return useQuery({ ...read, enabled, select: namesOf });
}
