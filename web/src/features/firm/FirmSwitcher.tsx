// The firm switcher of a user with seats in more than one CA firm. A second switch waits for
// the first; after a switch everything held of the old firm is dropped and the signed-in
// screens load the new firm from nothing.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import { useAuth, useFirmSwitch } from '../../shared/session/authStore';
import { MenuItem } from '../../shared/ui/overlays';
import { useFirmHome } from './useFirm';

/** Switches the signed-in user to another of their firms; a refusal is said in a toast. */
function useFirmChange() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (firmId: number) => ipc.firmSetActive(firmId),
    onSuccess: () => {
      qc.clear();
      useFirmSwitch.getState().bump();
    },
    onError: (e) => toast.error(describeError(e).message),
  });
}

const firmName = (f: { id: number; name?: string | null }) => f.name ?? `Firm ${f.id}`;

export function FirmSwitcher({ activeId }: { activeId: number | undefined }) {
  const firms = useAuth((s) => s.firms);
  const change = useFirmChange();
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
            {firmName(f)}
          </option>
        ))}
      </select>
    </label>
  );
}

/** The account menu's firm entries, for a user with seats in more than one firm: each firm,
 *  the open one checked; picking another switches to it. */
export function FirmSwitchItems() {
  const firms = useAuth((s) => s.firms);
  const firmUser = useAuth((s) => s.workspace === 'ca_firm');
  if (!firmUser || firms.length < 2) return null;
  return <FirmEntries />;
}

function FirmEntries() {
  const firms = useAuth((s) => s.firms);
  const active = useFirmHome().data?.firm.id;
  const change = useFirmChange();
  return (
    <div role="group" aria-label="Firm" className="border-b border-border pb-1">
      {firms.map((f) => (
        <MenuItem
          key={f.id}
          checked={f.id === active}
          disabled={change.isPending || active === undefined}
          onSelect={() => f.id !== active && change.mutate(f.id)}
        >
          {firmName(f)}
        </MenuItem>
      ))}
    </div>
  );
}
