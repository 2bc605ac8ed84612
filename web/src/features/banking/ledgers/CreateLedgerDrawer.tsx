// The create-ledger drawer: a new ledger made from one bank line, given to it at once and, in the
// same step, to the other open lines on the page that read like it. Nothing is posted.
import { useEffect, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { bankingToast as toast } from '../core/bankingToast';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { bankingCompanyId, bankingErrorMessage } from '../core/bankingClient';
import { createLedger } from '../core/bankingApi';
import { formatDay, formatDayShort, money, plural } from '../core/bankingFormat';
import { lineActions } from '../lines';
import { addAssignableLedger } from './LedgerPicker';
import { LEDGER_GROUPS, createButtonLabel, createdToast, defaultTicks, firstGroup, otherLines } from './createLedger';
import { ledgerSummary, lineDirection, statusDisplay, type BankReconciliationEntry } from '../core/reconciliationDisplay';
import { bulkAction } from '../core/linesApi';

export function CreateLedgerDrawer({
  target,
  rows,
  currency,
  accountLabel,
  onClose,
}: {
  target: { line: BankReconciliationEntry; typed: string } | null;
  rows: BankReconciliationEntry[];
  currency: string;
  accountLabel: string | null;
  onClose: () => void;
}) {
  const qc = useQueryClient();
  const kept = useRef(target);
  if (target) kept.current = target;
  const t = target ?? kept.current;
  const [name, setName] = useState('');
  const [group, setGroup] = useState('Indirect Expenses');
  const [narration, setNarration] = useState('');
  const [ticks, setTicks] = useState<Set<number>>(new Set());
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const others = t ? otherLines(t.line, rows) : [];

  // Each opening starts from the line, not later refreshes of the page under it.
  const openedFor = target ? `${target.line.id}:${target.typed}` : null;
  useEffect(() => {
    if (!openedFor || !target) return;
    setName(target.typed);
    setGroup(firstGroup(target.line));
    setNarration('');
    setError(null);
    setTicks(defaultTicks(otherLines(target.line, rows)));
    setTimeout(() => nameRef.current?.focus(), 0);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [openedFor]);

  if (!t) return null;
  const { line } = t;
  const alike = others.filter((o) => o.alike).length;

  const submit = async () => {
    if (!name.trim()) {
      setError('Name the ledger.');
      nameRef.current?.focus();
      return;
    }
    const g = LEDGER_GROUPS.find((x) => x.group === group) ?? LEDGER_GROUPS[2];
    setSaving(true);
    setError(null);
    let ledger;
    try {
      ledger = await createLedger(name.trim(), g.account_group, g.account_type);
    } catch (e) {
      setError(bankingErrorMessage(e, 'Could not create the ledger.'));
      setSaving(false);
      return;
    }
    // Every picker on the page lists it at once; the list is read again in the background.
    addAssignableLedger(qc, bankingCompanyId(), ledger);
    const assigned = await lineActions.assign(line, { id: ledger.id, name: ledger.name }, narration.trim());
    const ids = [...ticks];
    if (ids.length) {
      let refused = ids.length;
      try {
        const data = await bulkAction<{ data?: { results?: Array<{ ok?: boolean }> } }>(
          'set_ledger',
          { ids },
          { account_id: ledger.id, narration: narration.trim() },
        );
        refused = (data.data?.results ?? []).filter((r) => !r.ok).length;
      } catch {
        // Every ticked line counts as refused.
      }
      const words = createdToast(ledger.name, assigned, ids.length, refused);
      if (words.tone === 'success') toast.success(words.text);
      else toast.info(words.text);
    }
    setSaving(false);
    onClose();
  };

  const booked = [
    ledgerSummary(line) ? `Booked to ${ledgerSummary(line)}` : '',
    line.posted_at ? `${line.reconciliation_status === 'drafted' ? 'drafted' : 'posted'} ${formatDay(line.posted_at)}` : '',
  ]
    .filter(Boolean)
    .join(', ');
  return (
    <Drawer
      open={target !== null}
      onClose={() => !saving && onClose()}
      busy={saving}
      width={560}
      label="Create a ledger"
      title={
        <div>
          <div>Create a ledger</div>
          <div className="text-body-sm font-normal text-ink-muted">For this line, and any other line it fits</div>
        </div>
      }
      footer={
        <>
          <Button variant="secondary" disabled={saving} onClick={onClose}>
            Cancel
          </Button>
          <Button loading={saving} onClick={() => void submit()}>
            {createButtonLabel(ticks.size)}
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-body-sm">
        <section className="rounded border border-border bg-[#F8F9FB] p-2">
          <div className="font-semibold">Creating the ledger for this bank line</div>
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1">
              <div className="truncate">{line.bank_transaction?.description?.trim() || 'Bank line'}</div>
              <div className="text-body-xs text-ink-muted">
                {[
                  statusDisplay(line).label,
                  formatDay(line.bank_transaction?.transaction_date),
                  accountLabel ?? '',
                  line.bank_transaction?.reference ? `Ref ${line.bank_transaction.reference}` : '',
                ]
                  .filter(Boolean)
                  .join(' · ')}
              </div>
              {booked && <div className="text-body-xs text-ink-muted">{booked}</div>}
            </div>
            <div className="shrink-0 tabular-nums">
              {money(currency, line.transaction_amount)} {lineDirection(line)}
            </div>
          </div>
        </section>
        <section className="space-y-2">
          <h3 className="font-semibold">The ledger</h3>
          <label className="block">
            Name
            <input
              ref={nameRef}
              aria-label="New ledger name"
              className="mt-0.5 block w-full rounded border border-border px-2 py-1"
              placeholder="e.g. Office supplies"
              value={name}
              onChange={(e) => {
                setName(e.target.value);
                setError(null);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void submit();
                }
              }}
            />
            {error && (
              <span role="alert" className="block text-red-700">
                {error}
              </span>
            )}
          </label>
          <label className="block">
            Under group
            <select
              className="mt-0.5 block w-full rounded border border-border px-2 py-1"
              value={group}
              onChange={(e) => setGroup(e.target.value)}
            >
              {LEDGER_GROUPS.filter((g) => g.group !== 'Sundry Debtors' && g.group !== 'Sundry Creditors').map((g) => (
                <option key={g.group} value={g.group}>
                  {g.group} · {g.kind}
                </option>
              ))}
            </select>
          </label>
          <label className="block">
            Narration on every line <span className="text-ink-muted">Optional</span>
            <input
              className="mt-0.5 block w-full rounded border border-border px-2 py-1"
              placeholder="What these payments were for"
              value={narration}
              onChange={(e) => setNarration(e.target.value)}
            />
          </label>
        </section>
        <section className="space-y-1">
          <div className="flex items-center gap-2">
            <h3 className="font-semibold">Give it to other lines too{others.length > 0 ? ` (${ticks.size} of ${others.length})` : ''}</h3>
            {others.length > 0 && (
              <Button
                size="sm"
                variant="ghost"
                onClick={() => setTicks(ticks.size === others.length ? new Set() : new Set(others.map((o) => o.line.id)))}
              >
                {ticks.size === others.length ? 'Untick all' : 'Tick all'}
              </Button>
            )}
          </div>
          {others.length === 0 ? (
            <div className="text-ink-muted">
              <div>No other open lines on this page</div>
              <div>Only this line gets the new ledger. Lines on other pages keep theirs.</div>
            </div>
          ) : (
            <>
              {alike > 0 && (
                <p className="text-ink-muted">{plural(alike, 'line')} read like this one; those going the same way are ticked.</p>
              )}
              <ul className="divide-y divide-[#EEEEEE] rounded border border-border px-2">
                {others.map((o) => (
                  <li key={o.line.id} className="flex items-center gap-2 py-1">
                    <input
                      type="checkbox"
                      aria-label={`Give it to ${o.line.bank_transaction?.description || 'Bank line'}`}
                      checked={ticks.has(o.line.id)}
                      onChange={(e) =>
                        setTicks((s) => {
                          const n = new Set(s);
                          if (e.target.checked) n.add(o.line.id);
                          else n.delete(o.line.id);
                          return n;
                        })
                      }
                    />
                    <span className="w-20 shrink-0 text-ink-muted">{formatDayShort(o.line.bank_transaction?.transaction_date)}</span>
                    <span className="min-w-0 flex-1 truncate">
                      {o.line.bank_transaction?.description?.trim() || 'Bank line'}
                      {o.alike && <span className="ml-2 rounded bg-[#EEF4FF] px-1 text-body-xs">Reads alike</span>}
                    </span>
                    <span className="shrink-0 tabular-nums">
                      {money(currency, o.line.transaction_amount)} {lineDirection(o.line)}
                    </span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </section>
      </div>
    </Drawer>
  );
}
