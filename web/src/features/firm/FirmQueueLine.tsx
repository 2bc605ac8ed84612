// The line under the sidebar's practice panel: how many closure actions the practice owes and how
// many fall due this week; a press opens the practice home at its work queue.
import { useFirmClients, useFirmUi } from './firmUi';
import { useClientHealth } from './useFirm';
import { queueCounts } from './workQueue';

export function FirmQueueLine() {
  const clients = useFirmClients();
  const health = useClientHealth();
  if (!clients.data || !health.data) return null;
  const by = new Map(health.data.clients.map((h) => [h.company_id, h]));
  const { owed, due } = queueCounts(clients.data.map((c) => ({ id: c.id, name: c.name, health: by.get(c.id) ?? null })));
  if (owed === 0) return null;
  return (
    <button
      type="button"
      onClick={() => useFirmUi.getState().openQueue()}
      className="mx-3 mt-2 rounded-control px-2 py-1.5 text-left text-body-sm text-white/80 hover:bg-white/10"
    >
      {`${owed} ${owed === 1 ? 'action' : 'actions'} · ${due} due this week`}
    </button>
  );
}
