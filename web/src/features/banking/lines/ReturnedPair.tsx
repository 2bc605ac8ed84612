// Money that went out and came back: the row's badge, the strip under it with both lines, and
// the drawer where the pair is set aside or said not to be a return.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { formatDay, money } from '../core/bankingFormat';
import { lineActions, useLineActions } from './lineActions';
import { pairBadge, pairTimeline, type PairCard } from './returnedPair';
import { statusDisplay, type BankReconciliationEntry } from '../core/reconciliationDisplay';
import { fetchEntry } from '../core/linesApi';

export function PairBadge({ line, currency, onToggle }: { line: BankReconciliationEntry; currency: string; onToggle: () => void }) {
  const b = pairBadge(line, currency);
  return (
    <button
      type="button"
      title={b.title}
      aria-label={`${b.label}: show the linked line`}
      className="ml-1 rounded bg-amber-50 px-1 text-body-xs text-amber-800"
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
      {b.label}
    </button>
  );
}

/** The other line: the page's row when listed (always the fresher), else read once by id. */
function useOtherLine(line: BankReconciliationEntry, rows: BankReconciliationEntry[], active: boolean) {
  const id = line.returned_pair?.entry_id ?? null;
  const listed = id != null ? (rows.find((r) => r.id === id) ?? null) : null;
  const [read, setRead] = useState<BankReconciliationEntry | null>(null);
  const [done, setDone] = useState(id == null);
  useEffect(() => {
    if (!active || id == null || listed) return;
    let live = true;
    fetchEntry<{ data?: BankReconciliationEntry }>(id)
      .then((data) => live && setRead(data.data ?? null))
      .catch(() => undefined)
      .finally(() => live && setDone(true));
    return () => {
      live = false;
    };
  }, [active, id, listed]);
  return { other: listed ?? read, loaded: listed != null || done };
}

function Card({ card, currency }: { card: PairCard; currency: string }) {
  return (
    <div className="min-w-0 flex-1 rounded border border-border bg-white p-2 text-body-sm">
      <div className="flex items-center gap-2 text-body-xs">
        <span className="font-semibold">{card.label}</span>
        {card.mine && <span className="rounded bg-[#EEF1F6] px-1">This line</span>}
        {card.line && <span className="text-ink-muted">{statusDisplay(card.line).label}</span>}
      </div>
      <div className="truncate">{card.narration}</div>
      <div className="text-body-xs text-ink-muted">
        {formatDay(card.day)} · {money(currency, card.amount)} {card.side}
      </div>
    </div>
  );
}

export function PairStrip({
  line,
  rows,
  currency,
  onCheck,
}: {
  line: BankReconciliationEntry;
  rows: BankReconciliationEntry[];
  currency: string;
  onCheck: () => void;
}) {
  const { other, loaded } = useOtherLine(line, rows, true);
  const { cards, gap } = pairTimeline(line, other, loaded);
  return (
    <div
      role="group"
      aria-label="The linked line of this returned pair"
      className="flex flex-wrap items-center gap-2"
      onClick={(e) => e.stopPropagation()}
    >
      <Card card={cards[0]} currency={currency} />
      <div className="shrink-0 text-center text-body-xs text-ink-muted">
        <div>{gap}</div>
        <div>same bank reference</div>
      </div>
      <Card card={cards[1]} currency={currency} />
      <Button size="sm" variant="secondary" onClick={onCheck}>
        Check the pair
      </Button>
    </div>
  );
}

export function ReturnedPairDrawer({
  line,
  rows,
  currency,
  canEdit,
  onClose,
}: {
  line: BankReconciliationEntry | null;
  rows: BankReconciliationEntry[];
  currency: string;
  canEdit: boolean;
  onClose: () => void;
}) {
  const [note, setNote] = useState('');
  const busy = useLineActions((s) => (line ? s.busy[line.id] : undefined));
  useEffect(() => {
    if (line) setNote('');
  }, [line?.id]); // eslint-disable-line react-hooks/exhaustive-deps
  const { other, loaded } = useOtherLine(line ?? ({ id: -1 } as BankReconciliationEntry), rows, line !== null);
  if (!line) return null;
  const { cards, gap } = pairTimeline(line, other, loaded);
  const aside = line.reconciliation_status === 'ignored';
  const act = async (go: () => Promise<boolean>) => {
    if (await go()) onClose();
  };
  return (
    <Drawer
      open
      onClose={() => busy === undefined && onClose()}
      busy={busy !== undefined}
      width={560}
      label="Money that came back"
      title={
        <div>
          <div className="flex items-center gap-2">
            Money that came back
            <span className="rounded bg-[#EEF1F6] px-1 text-body-xs font-normal">{aside ? 'Set aside' : 'To decide'}</span>
          </div>
          <div className="text-body-sm font-normal text-ink-muted">Two lines with the same bank reference and amount</div>
        </div>
      }
      footer={
        canEdit ? (
          aside ? (
            <Button loading={busy === 'restore'} disabled={busy !== undefined} onClick={() => void act(() => lineActions.restore(line))}>
              Restore both lines
            </Button>
          ) : (
            <>
              <Button
                variant="secondary"
                loading={busy === 'dismiss_returned'}
                disabled={busy !== undefined}
                onClick={() => void act(() => lineActions.dismissReturned(line))}
              >
                Not a return
              </Button>
              <Button
                loading={busy === 'set_aside'}
                disabled={busy !== undefined}
                onClick={() => void act(() => lineActions.setAsideReturned(line, note))}
              >
                Set both aside
              </Button>
            </>
          )
        ) : undefined
      }
    >
      <div className="space-y-3 text-body-sm">
        <section aria-label="The two lines" className="space-y-1">
          <h3 className="font-semibold">The two lines</h3>
          <Card card={cards[0]} currency={currency} />
          <div className="text-center text-body-xs text-ink-muted">{gap}, same bank reference</div>
          <Card card={cards[1]} currency={currency} />
        </section>
        <section>
          <h3 className="font-semibold">Why they are paired</h3>
          <p>
            The second line carries the first one&apos;s bank reference and amount, in the other direction: a payment that bounced, a
            transfer the bank sent back, or a cheque that was returned.
          </p>
        </section>
        {aside ? (
          <div role="note" className="rounded bg-[#EEF4FF] p-2">
            <div className="font-semibold">Both lines are set aside as returned money</div>
            <p>
              {line.ignored_note?.trim() ? `${line.ignored_note.trim()}. ` : ''}They are left out of matching and every total. Restore them
              to match them normally.
            </p>
          </div>
        ) : (
          <>
            <div role="note" className="rounded bg-amber-50 p-2">
              <div className="font-semibold">Decide the pair before matching either line</div>
              <p>
                Matching the first line to an invoice would mark it paid while the money never stayed. Set both aside to leave them out, or
                say they are not a return to match each one normally.
              </p>
            </div>
            {canEdit && (
              <label className="block">
                Note for setting aside
                <input
                  className="mt-0.5 block w-full rounded border border-border px-2 py-1"
                  placeholder="e.g. Cheque bounced, payment taken again on 20 Jun"
                  value={note}
                  onChange={(e) => setNote(e.target.value)}
                />
              </label>
            )}
          </>
        )}
      </div>
    </Drawer>
  );
}
