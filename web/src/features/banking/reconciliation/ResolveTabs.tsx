// The resolve panel's other tabs: a rule, a ledger to assign, a record to create, a split, and
// ignoring the line.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { EmptyState } from '../../../shared/ui/feedback';
import { HintTip } from '../../../shared/ui/hints';
import { bankingErrorMessage } from '../core/bankingClient';
import { money } from '../core/bankingFormat';
import { lineActions, type CreateKind } from '../lines';
import { LedgerPicker, type PickedParty } from '../ledgers';
import { IGNORE_REASONS, lineDirection, type BankReconciliationEntry } from '../core/reconciliationDisplay';
import {
  createHandOff,
  firstSplitRows,
  lineRuleSentence,
  lineRulesKey,
  nextSplitAmount,
  splitAllocation,
  splitBody,
  type LineRule,
  type SplitRow,
  type ResolvePanelProps,
  amountOf,
} from './resolvePanel';
import { fetchLineRules } from '../core/linesApi';

// ---- Matching rules

export function RulesTab({ line, busy, rights, onSaveAsRule }: ResolvePanelProps) {
  const key = lineRulesKey(line);
  const [rules, setRules] = useState<LineRule[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [again, setAgain] = useState(0);
  const [pressed, setPressed] = useState<number | null>(null);
  const lineRef = useRef(line);
  lineRef.current = line;
  useEffect(() => {
    let live = true;
    setLoading(true);
    fetchLineRules<LineRule>(lineRef.current.id)
      .then((rules) => {
        if (!live) return;
        setRules(rules);
        setError(null);
      })
      .catch((e) => live && setError(bankingErrorMessage(e, 'The matching rules for this line could not be loaded.')))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [key, again]);
  useEffect(() => {
    if (busy === undefined) setPressed(null);
  }, [busy]);

  const saveAsRule = rights.canUpdate ? (
    <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
      Save as rule
    </Button>
  ) : null;
  if (error && !loading)
    return (
      <div role="alert" className="space-y-2 text-body-sm">
        <p className="text-red-700">{error}</p>
        <div className="flex gap-2">
          <Button size="sm" variant="secondary" onClick={() => setAgain((n) => n + 1)}>
            Try again
          </Button>
          {saveAsRule}
        </div>
      </div>
    );
  if (rules === null)
    return (
      <div role="status" aria-label="Loading matching rules" className="space-y-1">
        <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
        <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
      </div>
    );
  if (rules.length === 0)
    return (
      <EmptyState
        title="No matching rule fits this line"
        help={rights.canUpdate ? 'Save as rule makes one from this line, so lines like it are handled the same way.' : undefined}
        action={saveAsRule ?? undefined}
      />
    );
  return (
    <div className="space-y-2">
      <ul aria-label="Rules that fit this line" className={`space-y-1 ${loading ? 'opacity-60' : ''}`}>
        {rules.map((r) => (
          <li key={r.id} aria-label={r.name} className="flex flex-wrap items-center gap-2 rounded border border-border bg-white p-2">
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-medium">{r.name}</span>
                <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{OUTCOME_BADGE[r.outcome] ?? r.outcome}</span>
                {r.ledger?.name && <span className="text-body-xs text-ink-muted">→ {r.ledger.name}</span>}
              </div>
              <div className="text-body-xs text-ink-muted">{lineRuleSentence(r)}</div>
            </div>
            {rights.canUpdate && r.ledger?.usable && (
              <Button
                size="sm"
                variant="secondary"
                loading={pressed === r.id && busy === 'assign'}
                disabled={busy !== undefined}
                onClick={() => {
                  setPressed(r.id);
                  void lineActions.assign(line, { id: r.ledger!.id, name: r.ledger!.name });
                }}
              >
                Book to {r.ledger.name}
              </Button>
            )}
          </li>
        ))}
      </ul>
      {saveAsRule}
    </div>
  );
}

const OUTCOME_BADGE: Record<string, string> = {
  auto_assign: 'Assign',
  auto_post: 'Assign and post',
  suggest: 'Suggest',
  confirm_ai: 'Confirm AI',
};

// ---- Assign ledger

export function AssignTab({ line, account, currency, busy, onSaveAsRule, onCreateLedger, onClose }: ResolvePanelProps) {
  const suggested = line.suggested_ledger;
  const [ledgerId, setLedgerId] = useState<number | null>(suggested?.account_id ?? null);
  const [ledgerName, setLedgerName] = useState<string | null>(suggested?.name ?? null);
  const [party, setParty] = useState<PickedParty | null>(null);
  const [narration, setNarration] = useState(line.narration ?? '');
  const [missing, setMissing] = useState(false);
  const dir = lineDirection(line);
  return (
    <div className="space-y-2 text-body-sm">
      {suggested?.name && (
        <p className="flex flex-wrap items-center gap-2 rounded bg-[#F8F9FB] p-1">
          <span>
            Suggested: {suggested.name}
            {suggested.reason ? ` · ${suggested.reason}` : ''}
            {suggested.confidence != null ? ` · ${Math.round(suggested.confidence * 100)}% of similar lines went here` : ''}
          </span>
          <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{suggested.source === 'rule' ? 'Rule' : 'History'}</span>
        </p>
      )}
      <div className="grid grid-cols-[8rem_1fr] items-center gap-2">
        <span>Ledger</span>
        <div>
          <LedgerPicker
            ariaLabel="Ledger"
            value={party ? null : ledgerId}
            leaveOut={account?.account_id ?? null}
            fallbackLabel={ledgerName}
            onCreateRequest={onCreateLedger ? (typed) => onCreateLedger(typed) : undefined}
            allowCreate={!!onCreateLedger}
            onChange={(l) => {
              // A ledger clears a picked party, and the reverse.
              setLedgerId(l?.id ?? null);
              setLedgerName(l?.name ?? null);
              setParty(null);
              setMissing(false);
            }}
            party={{
              kinds: [dir === 'Cr' ? 'client' : 'vendor'],
              chosen: party,
              onPick: (p) => {
                setParty(p);
                setLedgerId(null);
                setMissing(false);
              },
            }}
          />
          {missing && <div className="text-body-xs text-red-700">Pick the ledger this line is booked to.</div>}
        </div>
        <span>Amount</span>
        <span className="tabular-nums">
          {money(currency, line.transaction_amount)} {dir}
        </span>
        {/* A party booking carries no narration of its own: the server words its voucher. */}
        {!party && (
          <>
            <label htmlFor={`narration-${line.id}`}>Narration</label>
            <input
              id={`narration-${line.id}`}
              className="rounded border border-border px-2 py-1"
              placeholder="What this payment was for"
              value={narration}
              onChange={(e) => setNarration(e.target.value)}
            />
          </>
        )}
      </div>
      <div className="flex flex-wrap items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
          Save as rule
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'assign'}
          disabled={busy !== undefined}
          onClick={() => {
            if (party) {
              void lineActions.assignParty(line, party);
              return;
            }
            if (ledgerId == null) {
              setMissing(true);
              return;
            }
            void lineActions.assign(line, { id: ledgerId, name: ledgerName }, narration.trim());
          }}
        >
          {party ? 'Book on account' : 'Assign ledger'}
        </Button>
      </div>
    </div>
  );
}

// ---- Create

export function CreateTab({
  kind,
  line,
  onCreate,
}: {
  kind: CreateKind;
  line: BankReconciliationEntry;
  onCreate: (k: CreateKind) => void;
}) {
  const words = createHandOff(kind, lineDirection(line));
  return (
    <div className="space-y-2 text-body-sm">
      <p>{words.text}</p>
      <Button size="sm" onClick={() => onCreate(kind)}>
        {words.button}
      </Button>
    </div>
  );
}

// ---- Split

export function SplitTab({ line, account, currency, busy, onClose }: ResolvePanelProps) {
  const [rows, setRows] = useState<SplitRow[]>(() => firstSplitRows(line));
  const [problem, setProblem] = useState<string | null>(null);
  const total = amountOf(line);
  const allocation = splitAllocation(total, rows, (n) => money(currency, n));
  const change = (key: number, patch: Partial<SplitRow>) => {
    setProblem(null);
    setRows((rs) => rs.map((r) => (r.key === key ? { ...r, ...patch } : r)));
  };
  const tone = { green: 'text-green-700', amber: 'text-amber-700', red: 'text-red-700' }[allocation.tone];
  return (
    <div className="space-y-2 text-body-sm">
      <table className="w-full" aria-label="Split lines">
        <thead className="text-left text-ink-muted">
          <tr>
            <th className="font-normal">Ledger</th>
            <th className="w-36 font-normal">Amount</th>
            <th className="font-normal">Narration</th>
            <th className="w-8">
              <span className="sr-only">Remove</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={r.key}>
              <td className="pr-2">
                <LedgerPicker
                  ariaLabel={`Ledger ${i + 1}`}
                  value={r.accountId}
                  leaveOut={account?.account_id ?? null}
                  fallbackLabel={line.splits?.find((x) => x.account_id != null && x.account_id === r.accountId)?.account_name ?? null}
                  allowCreate={false}
                  onChange={(l) => change(r.key, { accountId: l?.id ?? null })}
                />
              </td>
              <td className="pr-2">
                <input
                  aria-label={`Amount ${i + 1}`}
                  inputMode="decimal"
                  className="w-full rounded border border-border px-2 py-1 text-right tabular-nums"
                  value={r.amount}
                  onChange={(e) => change(r.key, { amount: e.target.value })}
                />
              </td>
              <td className="pr-2">
                <input
                  aria-label={`Narration ${i + 1}`}
                  placeholder="Optional"
                  className="w-full rounded border border-border px-2 py-1"
                  value={r.narration}
                  onChange={(e) => change(r.key, { narration: e.target.value })}
                />
              </td>
              <td>
                {rows.length > 2 && (
                  <button
                    type="button"
                    aria-label={`Remove line ${i + 1}`}
                    className="text-ink-muted"
                    onClick={() => setRows((rs) => rs.filter((x) => x.key !== r.key))}
                  >
                    ×
                  </button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          size="sm"
          variant="ghost"
          onClick={() =>
            setRows((rs) => [
              ...rs,
              { key: Math.max(...rs.map((x) => x.key)) + 1, accountId: null, amount: nextSplitAmount(total, rs), narration: '' },
            ])
          }
        >
          Add a line
        </Button>
        <span role="status" className={tone}>
          {allocation.text}
        </span>
      </div>
      {problem && (
        <p role="alert" className="text-red-700">
          {problem}
        </p>
      )}
      <div className="flex items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'split'}
          disabled={busy !== undefined}
          onClick={() => {
            const b = splitBody(rows);
            if (typeof b === 'string') setProblem(b);
            else void lineActions.split(line, b.lines);
          }}
        >
          Apply split
        </Button>
      </div>
    </div>
  );
}

// ---- Ignore

export function IgnoreTab({ line, busy, onClose }: ResolvePanelProps) {
  const [reason, setReason] = useState('personal');
  const [note, setNote] = useState('');
  return (
    <div className="space-y-2 text-body-sm">
      <p>An ignored line is left out of every total, never sent to the matcher and never touched by a rule. Restore it any time.</p>
      <div role="radiogroup" aria-label="Reason" className="flex flex-wrap gap-2">
        {IGNORE_REASONS.map((r) => (
          <HintTip key={r.code} hint={r.hint}>
            <label
              className={`cursor-pointer rounded-full border px-2 py-0.5 ${reason === r.code ? 'border-[#2b4c9b] bg-[#EEF4FF]' : 'border-border'}`}
            >
              <input
                type="radio"
                name={`ignore-${line.id}`}
                className="sr-only"
                checked={reason === r.code}
                onChange={() => setReason(r.code)}
              />
              {r.name}
            </label>
          </HintTip>
        ))}
      </div>
      <input
        aria-label="Note"
        className="w-full rounded border border-border px-2 py-1"
        placeholder={reason === 'other' ? 'Say why' : 'Optional'}
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <div className="flex items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'ignore'}
          disabled={busy !== undefined}
          onClick={() => void lineActions.ignore(line, reason, note)}
        >
          Ignore line
        </Button>
      </div>
    </div>
  );
}
