// The four closure writes of one client. Each answers the client's fresh health row, which
// replaces the row with the same company id in the held health list; a failure is a notice and
// the old row stays.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import type { ClientHealth, FirmHealth } from '../../shared/lib/firmRecords';
import { firmKeys } from './useFirm';

export type ClosureWrite =
  | { kind: 'pin'; stream: string; cadence: string | null }
  | { kind: 'snooze'; actionKey: string; until: string }
  | { kind: 'confirm'; stream: string; months: string[] }
  | { kind: 'withdraw'; stream: string; month: string };

/** The health list with one client's row replaced (or added when the list lacked it). */
export function withHealthRow(list: FirmHealth | undefined, row: ClientHealth): FirmHealth {
  const clients = list?.clients ?? [];
  const at = clients.findIndex((c) => c.company_id === row.company_id);
  return {
    as_of: list?.as_of ?? null,
    clients: at < 0 ? [...clients, row] : clients.map((c, i) => (i === at ? row : c)),
  };
}

function send(companyId: number, w: ClosureWrite): Promise<ClientHealth> {
  switch (w.kind) {
    case 'pin':
      return ipc.firmPinCadence(companyId, w.stream, w.cadence);
    case 'snooze':
      return ipc.firmSnoozeAction(companyId, w.actionKey, w.until);
    case 'confirm':
      return ipc.firmConfirmEmptyMonths(companyId, w.stream, w.months);
    case 'withdraw':
      return ipc.firmWithdrawEmptyMonth(companyId, w.stream, w.month);
  }
}

const DONE: Record<ClosureWrite['kind'], string> = {
  pin: 'Cadence saved',
  snooze: 'Action snoozed',
  confirm: 'Marked as a month with no entries',
  withdraw: 'Month taken back',
};

export function useClosureWrites(companyId: number) {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (w: ClosureWrite) => send(companyId, w),
    onSuccess: (row, w) => {
      qc.setQueryData<FirmHealth>(firmKeys.health, (list) => withHealthRow(list, row));
      toast.success(DONE[w.kind]);
    },
    onError: (e) => toast.error(describeError(e).message),
  });
}
