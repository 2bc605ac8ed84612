// The Ready for Tally tab's line about automatic posting: the switch, what it does now, and the
// invoices of the page that wait for a person to choose their ledger.
import { AutoPostSwitch } from './AutoPostBar';
import { restartAutoPost, useAutoPost } from './autoPost';
import { useAutoPostSwitch } from './autoPostSwitch';

export function waitingForLedgerWords(n: number): { lead: string; body: string } {
  return n === 1
    ? {
        lead: '1 invoice on this page waits for a ledger.',
        body: 'Nobody chose its accounts and the party has no ledger on record, so automatic posting leaves it here. Open each, choose its ledger on the Voucher tab, and post it.',
      }
    : {
        lead: `${n} invoices on this page wait for a ledger.`,
        body: 'Nobody chose their accounts and the party has no ledger on record, so automatic posting leaves them here. Open each, choose its ledger on the Voucher tab, and post it.',
      };
}

export function AutoPostLine({ companyId, pageIds }: { companyId: number | null; pageIds: number[] }) {
  const [on] = useAutoPostSwitch(companyId);
  const s = useAutoPost();
  const mine = s.companyId === companyId;
  const stopped = on && mine && s.phase === 'stopped';
  const waiting = on && mine ? pageIds.filter((id) => s.needLedgerIds.includes(id)).length : 0;
  const words = waiting > 0 ? waitingForLedgerWords(waiting) : null;
  return (
    <div className="my-3 flex flex-col gap-2 text-body-sm">
      <div className="flex flex-wrap items-center gap-3">
        <AutoPostSwitch companyId={companyId} />
        <span className="text-ink-muted">
          {!on ? (
            'Off on this computer: tick invoices and press Post to send them.'
          ) : stopped ? (
            <>
              Stopped until you start it again.{' '}
              <button type="button" className="font-semibold text-qx-navy underline" onClick={restartAutoPost}>
                Start again
              </button>
            </>
          ) : (
            'Booked invoices post by themselves, one at a time, whenever Tally is ready. Each needs a ledger chosen for it or its party.'
          )}
        </span>
      </div>
      {words && (
        <div role="note" className="rounded-control border border-amber-300 bg-amber-50 px-3 py-2 text-qx-ink-warning">
          <strong>{words.lead}</strong> {words.body}
        </div>
      )}
    </div>
  );
}
