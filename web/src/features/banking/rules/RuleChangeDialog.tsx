// The one question asked before a change to the rules: what it would do to open lines (from the
// service's dry run), what stays, and whether it leaves a rule never running. A rule that posts
// by itself is saved only with the consent box ticked.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Dialog } from '../../../shared/ui/overlays';
import { bankingClient, bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { formatDayShort, moneySide } from '../core/bankingFormat';
import type { MatchingRule } from '../core/ruleRecord';
import {
  changeTitle,
  changeWords,
  impactLines,
  impactRequest,
  needsConsent,
  noChangeText,
  orderWarnings,
  postedNow,
  readImpact,
  staysText,
  turnsPostingOn,
  type RawImpact,
  type RuleChange,
  type RuleImpact,
} from './ruleChange';

type ImpactState =
  | { phase: 'loading' }
  | { phase: 'done'; impact: RuleImpact }
  | { phase: 'failed'; error: string }
  | { phase: 'unavailable' }
  | { phase: 'deleted' };

function useRuleImpact(change: RuleChange | null, open: boolean): { state: ImpactState; retry: () => void } {
  const [state, setState] = useState<ImpactState>({ phase: 'loading' });
  const [again, setAgain] = useState(0);
  const key = change ? JSON.stringify(impactRequest(change)) : '';
  useEffect(() => {
    if (!open || !key) return;
    const ctl = new AbortController();
    setState({ phase: 'loading' });
    bankingClient
      .post<{ data?: RawImpact }>('/bank_matching_rules/impact', { change: JSON.parse(key) }, { signal: ctl.signal })
      .then(({ data }) => setState({ phase: 'done', impact: readImpact(data.data) }))
      .catch((e) => {
        if (isCancelled(e)) return;
        const status = (e as { status?: number }).status;
        const body = (e as { data?: { success?: boolean } }).data;
        if (status === 404 && body?.success === false && JSON.parse(key).id != null) setState({ phase: 'deleted' });
        else if (status === 404) setState({ phase: 'unavailable' });
        else setState({ phase: 'failed', error: bankingErrorMessage(e, 'Please try again, or make the change anyway.') });
      });
    return () => ctl.abort();
  }, [open, key, again]);
  return { state, retry: () => setAgain((n) => n + 1) };
}

export function RuleChangeDialog({
  change,
  open,
  rules,
  currency,
  busy,
  stale,
  error,
  onConfirm,
  onClose,
  onReload,
  reloadLabel = 'Reload',
}: {
  change: RuleChange | null;
  open: boolean;
  rules: MatchingRule[];
  currency: string;
  busy: boolean;
  stale: string | null;
  error: string | null;
  onConfirm: (consented: boolean) => void;
  onClose: () => void;
  onReload?: () => void;
  reloadLabel?: string;
}) {
  // The change is kept while the dialog closes, so its words do not change under the user.
  const kept = useRef<RuleChange | null>(null);
  if (change) kept.current = change;
  const c = change ?? kept.current;
  const [consent, setConsent] = useState(false);
  useEffect(() => {
    if (open) setConsent(false);
  }, [open, change]);
  const { state, retry } = useRuleImpact(c, open);
  if (!c) return null;
  const t = changeTitle(c);
  const asks = needsConsent(c);
  const warnings = orderWarnings(c, rules);
  const posting = turnsPostingOn(c);
  const said = state.phase === 'done' ? impactLines(state.impact) : [];
  const nothing = state.phase === 'done' && (state.impact.changed === 0 || said.length === 0);
  const blocked = stale !== null || state.phase === 'deleted';
  const ready = !blocked && state.phase !== 'loading' && (!asks || consent) && !busy;
  const posts = state.phase === 'done' ? postedNow(state.impact) : null;
  return (
    <Dialog
      open={open}
      onClose={() => !busy && onClose()}
      title={t.title}
      busy={busy}
      footer={
        <div className="flex justify-end gap-2" onKeyDown={(e) => e.stopPropagation()}>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          {blocked ? (
            onReload && <Button onClick={onReload}>{reloadLabel}</Button>
          ) : (
            <Button variant={t.danger ? 'danger' : 'primary'} loading={busy} disabled={!ready} onClick={() => onConfirm(asks && consent)}>
              {state.phase === 'failed' ? 'Change anyway' : t.button}
            </Button>
          )}
        </div>
      }
    >
      <div className="space-y-2 text-body-sm" onKeyDown={(e) => e.stopPropagation()}>
        <p>{changeWords(c, rules).map((p, i) => (p.bold ? <strong key={i}>{p.text}</strong> : <span key={i}>{p.text}</span>))}</p>
        {stale !== null ? (
          <div role="alert" className="rounded bg-amber-50 p-2">
            <div className="font-semibold">{c.kind === 'move' ? 'Someone else changed the rules' : 'Someone else changed this rule'}</div>
            <p>{stale}</p>
          </div>
        ) : state.phase === 'deleted' ? (
          <div role="alert" className="rounded bg-amber-50 p-2">
            <div className="font-semibold">This rule was deleted</div>
            <p>Someone deleted it while you were looking.</p>
          </div>
        ) : (
          <>
            {warnings.map((w) => (
              <p key={w} role="note" className="rounded bg-amber-50 p-1 text-amber-900">
                {w}
              </p>
            ))}
            {posting && (
              <div className="rounded border border-amber-200 p-2">
                <div className="font-semibold">
                  {posts == null
                    ? 'Posts to your books straight away'
                    : posts === 0
                      ? 'Posts nothing to your books now'
                      : posts === 1
                        ? 'Posts 1 line to your books now'
                        : `Posts ${posts} lines to your books now`}
                </div>
                <p>Lines this rule takes are posted without review, now and as statements come in.</p>
              </div>
            )}
            {state.phase === 'loading' && (
              <div role="status" aria-label="Working out which lines change…" className="space-y-1">
                <p className="text-ink-muted">Working out which lines change…</p>
                {[0, 1, 2].map((i) => (
                  <div key={i} className="h-3 animate-pulse rounded bg-[#EEF1F6]" />
                ))}
              </div>
            )}
            {state.phase === 'failed' && (
              <p className="text-red-700">
                Couldn&apos;t work out the effect. {state.error}{' '}
                <button type="button" className="underline" onClick={retry}>
                  Try again
                </button>
              </p>
            )}
            {state.phase === 'done' && (
              <section aria-label="What happens to lines">
                <div className="font-semibold">What happens to lines</div>
                <p role="status" className="sr-only">
                  {`What happens to lines: ${nothing ? noChangeText(c) : `${said.map((s) => s.text).join('; ')}.`}`}
                </p>
                {nothing ? (
                  <p>{noChangeText(c)}</p>
                ) : (
                  <>
                    <ul className="list-disc pl-5">
                      {said.map((s) => (
                        <li key={s.text} className={s.warn ? 'text-amber-800' : ''}>
                          {s.text}
                        </li>
                      ))}
                    </ul>
                    {state.impact.sample.length > 0 && (
                      <ul className="mt-1 space-y-0.5 text-body-xs">
                        {state.impact.sample.slice(0, 6).map((l) => (
                          <li key={l.id} className="flex gap-2">
                            <span className="min-w-0 flex-1 truncate">
                              {formatDayShort(l.date)} · {l.narration || 'No narration'}
                            </span>
                            <span className="tabular-nums">{moneySide(currency, l.amount, l.direction === 'debit' ? 'Dr' : 'Cr')}</span>
                            <span className="text-ink-muted">
                              {l.from_rule_name ?? 'Open'} → {l.to_rule_name ?? 'Needs review'}
                              {l.to_outcome === 'auto_post' ? ' (posted)' : ''}
                            </span>
                          </li>
                        ))}
                      </ul>
                    )}
                  </>
                )}
                <p className="mt-1 text-ink-muted">{staysText(state.impact)}</p>
              </section>
            )}
            {state.phase === 'unavailable' && !asks && (
              <p className="text-ink-muted">Posted lines and lines you changed by hand stay as they are.</p>
            )}
            {asks && (
              <label className="flex items-center gap-2">
                <input
                  type="checkbox"
                  checked={consent}
                  disabled={state.phase === 'loading'}
                  onChange={(e) => setConsent(e.target.checked)}
                />
                I understand these entries are posted without review.
              </label>
            )}
          </>
        )}
        {error && (
          <p role="alert" className="text-red-700">
            {error}
          </p>
        )}
      </div>
    </Dialog>
  );
}
