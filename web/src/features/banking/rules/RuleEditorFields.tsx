// The sections of the matching rule editor: the keywords with their one line each, the amount
// range, and the notice shown when the rule changed or went away while it was being edited.
import { useEffect, useRef, type ClipboardEvent, type Dispatch, type KeyboardEvent, type SetStateAction } from 'react';
import { Button } from '../../../shared/ui/controls';
import { QxaiBasicTooltip } from '../../../shared/ui/chipsTooltipsKpis';
import { currencySymbol } from '../core/bankingFormat';
import { keywordLines, keywordProblem, normalKeyword, sanitizeDecimal, splitKeywords, type RuleFormValues } from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';

const ALL_ENTRIES_TIP =
  "All entries books every open bank line that meets this rule's other conditions (Type, Bank account, Amount) to the ledger, with no keywords. Lines already matched to an invoice or bill are never touched.";
// After a tap the tip stays up this long.
const ALL_ENTRIES_TIP_HOLD_MS = 6000;

type SetValues = Dispatch<SetStateAction<RuleFormValues>>;

export function KeywordsField({
  values,
  setValues,
  typed,
  setTyped,
  enter,
  disabled,
  notice,
  error,
  allLines,
  onAllLines,
}: {
  values: RuleFormValues;
  setValues: SetValues;
  typed: string;
  setTyped: Dispatch<SetStateAction<string>>;
  /** Enters the keywords in the text; true when a lone * among them turned All entries on. */
  enter: (text: string) => boolean;
  disabled?: boolean;
  notice: string | null;
  error: string | null;
  allLines: boolean;
  onAllLines: (all: boolean) => void;
}) {
  const inputRef = useRef<HTMLInputElement>(null);
  const chipRef = useRef<HTMLSpanElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);
  // Where the focus goes once All entries has been turned on or off from this field.
  const focusNext = useRef<'chip' | 'input' | null>(null);
  useEffect(() => {
    const want = focusNext.current;
    if (want === 'chip' && values.matchAll) chipRef.current?.focus();
    else if (want === 'input' && !values.matchAll) inputRef.current?.focus();
    else return;
    focusNext.current = null;
  });
  const enterText = (text: string) => {
    if (enter(text)) focusNext.current = 'chip';
  };
  const allEntriesOff = () => {
    focusNext.current = 'input';
    setValues((v) => ({ ...v, matchAll: false }));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      // Enter never submits the form.
      e.preventDefault();
      enterText(typed);
    } else if (e.key === 'Tab' && !e.shiftKey) {
      // Tab enters what would enter something and stays; a refused keyword is left typed.
      if (splitKeywords(typed).some((k) => k === '*' || !keywordProblem(k))) {
        e.preventDefault();
        enterText(typed);
      }
    } else if (e.key === 'Backspace' && typed === '' && values.keywords.length) {
      setValues((v) => ({ ...v, keywords: v.keywords.slice(0, -1) }));
    }
  };
  const onPaste = (e: ClipboardEvent<HTMLInputElement>) => {
    const text = e.clipboardData.getData('text');
    if (typed.trim() === '' && normalKeyword(text) === '*') {
      e.preventDefault();
      enterText('*');
    } else if (/[,;\r\n]/.test(text)) {
      // A list pasted from a sheet is entered together with what was typed around it.
      e.preventDefault();
      const box = e.currentTarget;
      const from = box.selectionStart ?? typed.length;
      const to = box.selectionEnd ?? from;
      enterText(typed.slice(0, from) + text + typed.slice(to));
    }
  };
  return (
    <>
      <div className="text-body-sm font-medium">
        Keywords{' '}
        <span className="font-normal text-ink-muted">
          {values.matchAll ? 'Not needed with All entries' : 'Checks the narration and reference'}
        </span>
      </div>
      <div className={`mt-1 flex flex-wrap items-center gap-1 rounded border border-border p-1 ${values.matchAll ? 'bg-[#F3F6FB]' : ''}`}>
        {values.matchAll ? (
          <QxaiBasicTooltip title={ALL_ENTRIES_TIP} tapHoldMs={ALL_ENTRIES_TIP_HOLD_MS}>
            <span
              ref={chipRef}
              data-rule-field="keywords"
              tabIndex={disabled ? -1 : 0}
              className="rounded bg-[#DCE3EF] px-2 py-0.5 text-body-sm"
              onKeyDown={(e) => {
                if (!disabled && (e.key === 'Backspace' || e.key === 'Delete')) {
                  e.preventDefault();
                  allEntriesOff();
                }
              }}
            >
              ✱ All entries
              <button type="button" className="ml-1" aria-label="Turn off All entries" disabled={disabled} onClick={allEntriesOff}>
                ×
              </button>
            </span>
          </QxaiBasicTooltip>
        ) : (
          <>
            {values.keywords.map((k) => (
              <span key={k} className="rounded bg-[#EEF1F6] px-2 py-0.5 font-mono text-body-sm">
                {k}
                <button
                  type="button"
                  className="ml-1"
                  aria-label={`Remove ${k}`}
                  disabled={disabled}
                  onClick={() => setValues((v) => ({ ...v, keywords: v.keywords.filter((x) => x !== k) }))}
                >
                  ×
                </button>
              </span>
            ))}
            <input
              ref={inputRef}
              data-rule-field="keywords"
              aria-label="Keywords"
              className="min-w-[8rem] flex-1 px-1 py-0.5 outline-none"
              value={typed}
              maxLength={100}
              disabled={disabled}
              placeholder={values.keywords.length ? 'Add another' : 'e.g. SALARY, BESCOM, rent'}
              onChange={(e) => {
                const t = e.target.value;
                const cut = t.lastIndexOf(',');
                if (cut >= 0) {
                  enterText(t.slice(0, cut));
                  setTyped((left) => [left, t.slice(cut + 1).trimStart()].filter(Boolean).join(', '));
                } else setTyped(t);
              }}
              onKeyDown={onKeyDown}
              onPaste={onPaste}
              onBlur={(e) => {
                // Moving to the All entries toggle is not leaving the field.
                if (e.relatedTarget && e.relatedTarget === toggleRef.current) return;
                if (typed.trim()) enterText(typed);
              }}
            />
            <QxaiBasicTooltip title={ALL_ENTRIES_TIP} tapHoldMs={ALL_ENTRIES_TIP_HOLD_MS}>
              <button
                ref={toggleRef}
                type="button"
                className="rounded border border-dashed px-2 text-body-xs"
                aria-disabled={disabled || undefined}
                onClick={() => {
                  if (disabled) return;
                  if (typed.trim()) enter(typed);
                  focusNext.current = 'chip';
                  setValues((v) => ({ ...v, matchAll: true }));
                }}
              >
                ✱ All entries
              </button>
            </QxaiBasicTooltip>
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
            aria-label="Min amount"
            data-rule-field="amounts"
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
            aria-label="Max amount"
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
