// The bulk drawer's pieces: its folding sections, the money totals, one line, the results, and
// what posting or unposting the lines would change; the action form.
import { useMemo, type ReactNode } from 'react';
import type { BankDetailItem } from '../core/bankingApi';
import { LedgerPicker, type PickedParty } from '../ledgers';
import { formatDayShort, money, plural } from '../core/bankingFormat';
import { byRuleNote, postSummary, postTiles, unpostSummary, unpostTiles, type BulkOutcome, type Mode } from './bulkWorkflow';
import type { BulkKind } from '../lines';
import { IGNORE_REASONS, lineDirection, statusDisplay, type BankReconciliationEntry } from '../core/reconciliationDisplay';

export function Folding({
  title,
  open,
  totals,
  currency,
  children,
}: {
  title: string;
  open: boolean;
  totals?: { moneyIn: number; moneyOut: number };
  currency: string;
  children: ReactNode;
}) {
  return (
    <details open={open} className="rounded border border-border">
      <summary className="cursor-pointer px-2 py-1 font-semibold">
        {title}
        {totals && <MoneyTotals totals={totals} currency={currency} />}
      </summary>
      <ul className="divide-y divide-[#EEEEEE] px-2">{children}</ul>
    </details>
  );
}

export function MoneyTotals({ totals, currency }: { totals: { moneyIn: number; moneyOut: number }; currency: string }) {
  const parts = [
    totals.moneyIn > 0 ? (
      <span key="in" className="text-green-700">
        {money(currency, totals.moneyIn)} in
      </span>
    ) : null,
    totals.moneyOut > 0 ? (
      <span key="out" className="text-red-700">
        {money(currency, totals.moneyOut)} out
      </span>
    ) : null,
  ].filter(Boolean);
  if (!parts.length) return null;
  return (
    <span className="ml-2 font-normal">
      {parts.map((p, i) => (
        <span key={i}>
          {i > 0 ? ' · ' : ''}
          {p}
        </span>
      ))}
    </span>
  );
}

export function LineItem({
  line,
  currency,
  note,
  noteTone,
  children,
  hideStatus,
}: {
  line: BankReconciliationEntry;
  currency: string;
  note: string | null;
  noteTone?: string;
  children?: ReactNode;
  hideStatus?: boolean;
}) {
  const name = line.bank_transaction?.description?.trim() || 'Bank line';
  return (
    <li aria-label={name} className="flex items-center gap-2 py-1">
      {children}
      <span className="w-20 shrink-0 text-ink-muted">{formatDayShort(line.bank_transaction?.transaction_date)}</span>
      <span className="min-w-0 flex-1">
        <span className="block truncate">{name}</span>
        {note && <span className={`block truncate text-body-xs ${noteTone ?? 'text-ink-muted'}`}>{note}</span>}
      </span>
      {!hideStatus && <span className="shrink-0 text-body-xs">{statusDisplay(line).label}</span>}
      <span className="w-32 shrink-0 text-right tabular-nums">
        {money(currency, line.transaction_amount)} {lineDirection(line)}
      </span>
    </li>
  );
}

export function Results({ result, byId, currency }: { result: BulkOutcome; byId: Map<number, BankReconciliationEntry>; currency: string }) {
  const item = (id: number, text: string | null, tone?: string) => {
    const l = byId.get(id);
    if (!l)
      return (
        <li key={id} className="py-1">
          Line #{id}: {text}
        </li>
      );
    return <LineItem key={id} line={l} currency={currency} note={text} noteTone={tone} hideStatus />;
  };
  return (
    <div className="space-y-3 text-body-sm">
      <section role="status" className={`rounded p-2 ${result.refused.length ? 'bg-amber-50' : 'bg-green-50'}`}>
        <div className="font-semibold">{result.headline}</div>
        <p>
          {result.refused.length
            ? `${plural(result.refused.length, 'line')} refused: each is listed with the reason.`
            : 'Everything went through.'}
        </p>
      </section>
      {result.done.length > 0 && (
        <details open={result.done.length <= 12} className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Done ({result.done.length})</summary>
          <ul className="px-2">{result.done.map((d) => item(d.id, d.note))}</ul>
        </details>
      )}
      {result.refused.length > 0 && (
        <details open className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Refused ({result.refused.length})</summary>
          <ul className="px-2">{result.refused.map((r) => item(r.id, r.reason, 'text-red-700'))}</ul>
        </details>
      )}
      {result.skipped.length > 0 && (
        <details className="rounded border border-border">
          <summary className="cursor-pointer px-2 py-1 font-semibold">Skipped ({result.skipped.length})</summary>
          <ul className="px-2">{result.skipped.map((r) => item(r.id, r.reason))}</ul>
        </details>
      )}
    </div>
  );
}

function Tiles({ tiles }: { tiles: Array<{ label: string; count: number }> }) {
  return (
    <div className="flex flex-wrap gap-2">
      {tiles.map((t) => (
        <div key={t.label} className="min-w-[8rem] rounded border border-border bg-[#F8F9FB] px-2 py-1">
          <div className="text-body-lg font-semibold tabular-nums">{t.count}</div>
          <div className="text-body-xs text-ink-muted">{t.label}</div>
        </div>
      ))}
    </div>
  );
}

/** What posting the included lines creates, and every ledger it moves, added up. */
export function PostEffect({
  lines,
  accounts,
  currency,
}: {
  lines: BankReconciliationEntry[];
  accounts: BankDetailItem[];
  currency: string;
}) {
  const summary = useMemo(
    () => postSummary(lines, (l) => accounts.find((a) => a.id === l.bank_detail_id) ?? null, currency),
    [lines, accounts, currency],
  );
  const tiles = postTiles(summary);
  if (tiles.length === 0) return null;
  return (
    <section aria-label="What gets created" className="space-y-2">
      <div className="font-semibold">What gets created</div>
      <Tiles tiles={tiles} />
      {summary.ledgers.length > 0 && (
        <table className="w-full" aria-label="Every ledger it moves, added up">
          <caption className="text-left font-semibold">Every ledger it moves, added up</caption>
          <thead className="text-left text-ink-muted">
            <tr>
              <th className="font-normal">Ledger</th>
              <th className="text-right font-normal">Debit</th>
              <th className="text-right font-normal">Credit</th>
            </tr>
          </thead>
          <tbody>
            {summary.ledgers.map((r) => (
              <tr key={r.ledger}>
                <td>
                  {r.ledger}
                  {r.note && <div className="text-body-xs text-ink-muted">{r.note}</div>}
                </td>
                <td className="text-right tabular-nums">{r.debit ? money(currency, r.debit) : '-'}</td>
                <td className="text-right tabular-nums">{r.credit ? money(currency, r.credit) : '-'}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function UnpostEffect({ lines }: { lines: BankReconciliationEntry[] }) {
  const summary = unpostSummary(lines);
  return (
    <section aria-label="What gets removed" className="space-y-2">
      <div className="font-semibold">What gets removed</div>
      <Tiles tiles={unpostTiles(summary)} />
      <p className="text-ink-muted">
        The lines go back to ready to post. Records that already existed stay in your books as they are.{byRuleNote(summary.byRule)}
      </p>
    </section>
  );
}

export function ActionForm(p: {
  action: BulkKind;
  count: number;
  ledgerId: number | null;
  setLedgerId: (id: number | null) => void;
  party: PickedParty | null;
  setParty: (p: PickedParty) => void;
  missingLedger: boolean;
  narration: string;
  setNarration: (s: string) => void;
  reason: string;
  setReason: (s: string) => void;
  note: string;
  setNote: (s: string) => void;
  mode: Mode;
  setMode: (m: Mode) => void;
  ack: boolean;
  setAck: (b: boolean) => void;
  accounts: BankDetailItem[];
}) {
  const bankLedgers = new Set(p.accounts.map((a) => a.account_id).filter((x) => x != null));
  switch (p.action) {
    case 'set_ledger':
      return (
        <fieldset className="space-y-2">
          <legend className="font-semibold">Ledger for every line</legend>
          <LedgerPicker
            ariaLabel="Ledger"
            label="Ledger"
            hint="Or a customer or supplier, on account"
            value={p.party ? null : p.ledgerId}
            allowCreate={false}
            filter={(l) => !bankLedgers.has(l.id)}
            error={p.missingLedger ? 'Pick a ledger, or a customer or supplier.' : null}
            onChange={(l) => p.setLedgerId(l?.id ?? null)}
            party={{ kinds: ['client', 'vendor'], chosen: p.party, onPick: p.setParty }}
          />
          {p.party && (
            <p className="text-ink-muted">
              A customer is taken by the lines where money came in, a supplier by those where it went out. The other lines are left as they
              are.
            </p>
          )}
          <input
            aria-label="Narration"
            className="w-full rounded border border-border px-2 py-1"
            placeholder="e.g. Bank charges for June"
            value={p.narration}
            onChange={(e) => p.setNarration(e.target.value)}
          />
          <p className="text-ink-muted">
            The lines are given this ledger and become ready to post. Nothing reaches your books until they are posted.
          </p>
        </fieldset>
      );
    case 'ignore':
      return (
        <fieldset className="space-y-2">
          <legend className="font-semibold">Why they are left out</legend>
          <div role="radiogroup" aria-label="Reason" className="space-y-1">
            {IGNORE_REASONS.map((r) => (
              <label key={r.code} className="flex items-baseline gap-2">
                <input type="radio" name="bulk-ignore" checked={p.reason === r.code} onChange={() => p.setReason(r.code)} />
                <span>
                  {r.name} <span className="text-body-xs text-ink-muted">{r.hint}</span>
                </span>
              </label>
            ))}
          </div>
          <input
            aria-label="Note"
            className="w-full rounded border border-border px-2 py-1"
            placeholder={p.reason === 'other' ? 'Say why' : 'Optional'}
            value={p.note}
            onChange={(e) => p.setNote(e.target.value)}
          />
        </fieldset>
      );
    case 'post':
      return (
        <fieldset className="space-y-1">
          <legend className="font-semibold">How to post</legend>
          <label className="flex gap-2">
            <input type="radio" name="bulk-mode" checked={p.mode === 'post'} onChange={() => p.setMode('post')} />
            Post entries
          </label>
          <label className="flex gap-2">
            <input type="radio" name="bulk-mode" checked={p.mode === 'draft'} onChange={() => p.setMode('draft')} />
            Create drafts
          </label>
          <p className="text-ink-muted">
            {p.mode === 'post'
              ? 'Every line goes into your books now. Undo posting on a line reverses what it created.'
              : 'Drafts are journal vouchers you post later, here or in Accounting. Payments on invoices cannot be drafts: those lines are skipped.'}
          </p>
        </fieldset>
      );
    case 'unpost':
      return null;
    case 'delete':
      return (
        <div role="note" className="space-y-1 rounded border border-red-200 bg-red-50 p-2">
          <div className="font-semibold">{plural(p.count, 'bank line')} will be deleted</div>
          <p>
            They leave reconciliation and every total, and cannot be brought back from here. Nothing in your books changes: posted lines are
            skipped.
          </p>
          <label className="flex gap-2">
            <input type="checkbox" checked={p.ack} onChange={(e) => p.setAck(e.target.checked)} />I understand these lines are removed
          </label>
        </div>
      );
    case 'restore':
      return <p className="text-ink-muted">The lines go back to Needs review, with the suggestion they had.</p>;
    default:
      return null;
  }
}
