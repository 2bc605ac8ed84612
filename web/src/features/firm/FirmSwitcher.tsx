// The firm switcher of a user with seats in more than one CA firm. A second switch waits for
// the first; after a switch everything held of the old firm is dropped and the signed-in
// screens load the new firm from nothing.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { useAuth, useFirmSwitch } from '../../shared/session/authStore';

export function FirmSwitcher({ activeId }: { activeId: number | undefined }) {
  const firms = useAuth((s) => s.firms);
  const qc = useQueryClient();
  const change = useMutation({
    mutationFn: (firmId: number) => ipc.firmSetActive(firmId),
    onSuccess: () => {
      qc.clear();
      useFirmSwitch.getState().bump();
    },
    onError: (e) => toast.error(describeError(e).message),
  });
  if (firms.length < 2 || activeId === undefined) return null;
  return (
    <label className="flex items-center gap-2 text-body-sm font-semibold text-qx-navy">
      Firm
      <select
        className="h-9 rounded-control border border-border px-2 font-normal"
        value={activeId}
        disabled={change.isPending}
        onChange={(e) => change.mutate(Number(e.target.value))}
      >
        {firms.map((f) => (
          <option key={f.id} value={f.id}>
            {f.name ?? `Firm ${f.id}`}
          </option>
        ))}
      </select>
    </label>
  );
}
