// The sections of the matching rule editor: the keywords with their one line each, the amount
// range, and the notice shown when the rule changed or went away while it was being edited.
import type { Dispatch, KeyboardEvent, SetStateAction } from 'react';
import { Button } from '../../../shared/ui/controls';
import { currencySymbol } from '../core/bankingFormat';
import { keywordLines, sanitizeDecimal, type RuleFormValues } from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';

const ALL_ENTRIES_TIP =
  "All entries books every open bank line that meets this rule's other conditions (Type, Bank account, Amount) to the ledger, with no keywords. Lines already matched to an invoice or bill are never touched.";

type SetValues = Dispatch<SetStateAction<RuleFormValues>>;

export function KeywordsField({
  values,
  setValues,
  typed,
  setTyped,
  enter,
  onKeyDown,
  notice,
  error,
  allLines,
  onAllLines,
}: {
  values: RuleFormValues;
  setValues: SetValues;
  typed: string;
  setTyped: Dispatch<SetStateAction<string>>;
  enter: (text: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => void;
  notice: string | null;
  error: string | null;
  allLines: boolean;
  onAllLines: (all: boolean) => void;
}) {
  return (
    <>
      <div className="text-body-sm font-medium">
        Keywords{' '}
        <span className="font-normal text-ink-muted">
          {values.matchAll ? 'Not needed with All entries' : 'Checks the narration and reference'}
        </span>
      </div>
      <div className="mt-1 flex flex-wrap items-center gap-1 rounded border border-border p-1">
        {values.matchAll ? (
          <span className="rounded bg-[#EEF1F6] px-2 py-0.5 text-body-sm" title={ALL_ENTRIES_TIP}>
            ✱ All entries
            <button
              type="button"
              className="ml-1"
              aria-label="Turn off All entries"
              onClick={() => setValues((v) => ({ ...v, matchAll: false }))}
            >
              ×
            </button>
          </span>
        ) : (
          <>
            {values.keywords.map((k) => (
              <span key={k} className="rounded bg-[#EEF1F6] px-2 py-0.5 font-mono text-body-sm">
                {k}
                <button
                  type="button"
                  className="ml-1"
                  aria-label={`Remove ${k}`}
                  onClick={() => setValues((v) => ({ ...v, keywords: v.keywords.filter((x) => x !== k) }))}
                >
                  ×
                </button>
              </span>
            ))}
            <input
              aria-label="Keywords"
              className="min-w-[8rem] flex-1 px-1 py-0.5 outline-none"
              value={typed}
              maxLength={100}
              placeholder={values.keywords.length ? 'Add another' : 'e.g. SALARY, BESCOM, rent'}
              onChange={(e) => {
                const t = e.target.value;
                const cut = t.lastIndexOf(',');
                if (cut >= 0) {
                  enter(t.slice(0, cut));
                  setTyped((left) => [left, t.slice(cut + 1).trimStart()].filter(Boolean).join(', '));
                } else setTyped(t);
              }}
              onKeyDown={onKeyDown}
              onBlur={() => typed.trim() && enter(typed)}
            />
            <button
              type="button"
              className="rounded border border-dashed px-2 text-body-xs"
              title={ALL_ENTRIES_TIP}
              onClick={() => setValues((v) => ({ ...v, matchAll: true }))}
            >
              ✱ All entries
            </button>
          </>
        )}
      </div>
      {notice && <p className="mt-1 text-body-xs text-amber-800">{notice}</p>}
      {values.matchAll ? (
        <p className="mt-1 text-body-xs text-ink-muted">
          Matches every open line, whatever the narration says. Use <b>Type</b>, <b>Bank account</b> and <b>amount</b> to narrow it.
        </p>
      ) : (
        (() => {
          const kl = keywordLines(values.keywords, typed, allLines);
          const realLines = [...values.keywords, ...(typed.trim() ? [typed.trim()] : [])].some((k) => k.trim() !== '*');
          return (
            <>
              {kl.shown.map((l, i) => (
                <p key={`${l.keyword}-${i}`} className={`text-body-xs ${l.error ? 'text-red-700' : 'text-ink-muted'}`}>
                  {l.text}
                  {i === kl.shown.length - 1 && kl.hiddenErrors > 0
                    ? kl.hiddenErrors === 1
                      ? ' · 1 needs fixing'
                      : ` · ${kl.hiddenErrors} need fixing`
                    : ''}
                </p>
              ))}
              {kl.total >= 2 && (
                <button type="button" className="text-body-xs text-[#2b4c9b] underline" onClick={() => onAllLines(!allLines)}>
                  {allLines ? 'Show less' : `View all ${kl.total}`}
                </button>
              )}
              {values.keywords.length === 0 && !typed.trim() ? (
                <p className="mt-1 text-body-xs text-ink-muted">
                  A line matches when its narration or reference contains any of these, ignoring case. Use * for anything in between, e.g.
                  NEFT*SALARY.
                </p>
              ) : realLines ? (
                <p className="mt-1 flex text-body-xs text-ink-muted">
                  <span>A line matches when any one of these matches.</span>
                  <span className="ml-auto tabular-nums">{values.keywords.length}/20</span>
                </p>
              ) : null}
            </>
          );
        })()
      )}
      {error && <p className="mt-1 text-body-sm text-red-700">{error}</p>}
    </>
  );
}

export function AmountFields({
  values,
  setValues,
  currency,
  error,
}: {
  values: RuleFormValues;
  setValues: SetValues;
  currency: string;
  error: string | null;
}) {
  return (
    <>
      <div className="mt-2 flex flex-wrap gap-3">
        <label className="text-body-sm">
          Min amount
          <span className="ml-1 text-ink-muted">{currencySymbol(currency)}</span>
          <input
            className="ml-1 w-24 rounded border border-border px-1"
            inputMode="decimal"
            placeholder="Any"
            value={values.amountMin}
            onChange={(e) => setValues((v) => ({ ...v, amountMin: sanitizeDecimal(e.target.value) }))}
          />
        </label>
        <label className="text-body-sm">
          Max amount
          <span className="ml-1 text-ink-muted">{currencySymbol(currency)}</span>
          <input
            className="ml-1 w-24 rounded border border-border px-1"
            inputMode="decimal"
            placeholder="Any"
            value={values.amountMax}
            onChange={(e) => setValues((v) => ({ ...v, amountMax: sanitizeDecimal(e.target.value) }))}
          />
        </label>
      </div>
      {error ? (
        <p className="mt-1 text-body-sm text-red-700">{error}</p>
      ) : (
        <p className="mt-1 text-body-xs text-ink-muted">
          On the line&apos;s own amount, both ends included. A range alone is enough to pick out lines.
        </p>
      )}
    </>
  );
}

export type RuleConflict = { kind: 'stale'; message: string; theirs: MatchingRule | null } | { kind: 'deleted' };

export function ConflictNotice({
  conflict,
  saving,
  onLoadTheirs,
  onSaveMine,
  onSaveAsNew,
}: {
  conflict: RuleConflict;
  saving: boolean;
  onLoadTheirs: () => void;
  onSaveMine: () => void;
  onSaveAsNew: () => void;
}) {
  return (
    <section role="alert" aria-label="Conflict" className="mt-3 rounded border border-amber-300 bg-amber-50 p-2 text-body-sm">
      {conflict.kind === 'stale' ? (
        <>
          <p className="font-semibold">This rule changed while you were editing</p>
          <p>{conflict.message} Save mine replaces their version; Load theirs drops your changes.</p>
          <div className="mt-2 flex gap-2">
            <Button variant="secondary" onClick={onLoadTheirs} disabled={saving}>
              Load theirs
            </Button>
            <Button onClick={onSaveMine} disabled={saving}>
              Save mine
            </Button>
          </div>
        </>
      ) : (
        <>
          <p className="font-semibold">This rule was deleted</p>
          <p>Save it as a new rule instead, or cancel.</p>
          <div className="mt-2">
            <Button onClick={onSaveAsNew} disabled={saving}>
              Save as a new rule
            </Button>
          </div>
        </>
      )}
    </section>
  );
}
