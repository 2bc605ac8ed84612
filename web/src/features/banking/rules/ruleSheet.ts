// A saved rule's sheet: its header words, what its preview says it acts on, a copy of it as a
// draft, the Undo of an edit, and the tester that tries a pasted narration against it. The
// service does the matching; these word its answers.
import { useEffect, useRef, useState } from 'react';
import { bankingClient, bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { plural } from '../core/bankingFormat';
import { amountValue, changedRuleFields, ruleInputFromRule, type MatchingRuleDraft, type MatchingRuleInput } from './matchingRules';
import type { MatchingRule } from '../core/ruleRecord';
import type { MatchingRulePreview, PreviewMatch } from './rulePreview';

/** "Used on 3 lines · Edited 14:02", the edit shown only when it came over a second after the rule was made. */
export function sheetUsage(rule: MatchingRule, when: (iso: string) => string): string {
  const used = rule.hits_count ? `Used on ${plural(rule.hits_count, 'line')}` : 'Not used yet';
  const made = rule.created_at ? Date.parse(rule.created_at) : NaN;
  const edited = rule.updated_at ? Date.parse(rule.updated_at) : NaN;
  return Number.isFinite(made) && Number.isFinite(edited) && edited - made > 1000 ? `${used} · Edited ${when(rule.updated_at!)}` : used;
}

/** What the sheet says of the saved rule's preview, or the empty pool's sentence. */
export function sheetActs(
  p: MatchingRulePreview,
  rule: Pick<MatchingRule, 'enabled' | 'outcome'>,
): { text: string; empty: boolean; none: string | null } {
  const confirmAi = rule.outcome === 'confirm_ai';
  if (p.open_lines_count <= 0)
    return {
      text: confirmAi
        ? 'No suggested lines right now. The counts fill in as statements are matched.'
        : 'No open lines right now. The counts fill in once statements are imported.',
      empty: true,
      none: null,
    };
  const pool = plural(p.open_lines_count, confirmAi ? 'suggested line' : 'open line');
  const head = rule.enabled ? `Acts on ${p.would_act_count} of ${pool}.` : `Would act on ${p.would_act_count} of ${pool} once on.`;
  const taken = p.taken_by_earlier_rule_count > 0 ? ` ${p.taken_by_earlier_rule_count} already taken by an earlier rule.` : '';
  const none =
    p.sample_lines.length === 0 && !(p.errors ?? []).length
      ? p.fits_count > 0
        ? 'Every line it fits is taken by an earlier rule first.'
        : 'No open line fits this rule right now.'
      : null;
  return { text: head + taken, empty: false, none };
}

/** A saved rule as a draft for the editor: its copy, named so, at its place. */
export function duplicateDraft(rule: MatchingRule): MatchingRuleDraft {
  const ledger = rule.outcome === 'confirm_ai' ? null : rule.ledger;
  return {
    name: `Copy of ${rule.name}`.slice(0, 120),
    outcome: rule.outcome,
    keywords: rule.match_all ? ['*'] : [...rule.keywords],
    direction: rule.direction,
    bank_detail_id: rule.bank_detail?.id ?? null,
    account_id: ledger?.id ?? null,
    account_name: ledger?.name ?? null,
    amount_min: rule.amount_min,
    amount_max: rule.amount_max,
    min_ai_confidence: rule.min_ai_confidence,
    position: rule.position,
  };
}

/**
 * The Undo of an edit: the fields the save changed, back as the previous version had them; and
 * whether putting them back turns posting on again, which is asked through the change dialog.
 */
export function editUndo(
  previous: MatchingRule,
  saved: MatchingRule,
): { fields: Partial<MatchingRuleInput>; body: MatchingRuleInput; postsAgain: boolean } {
  const body = ruleInputFromRule(previous);
  const fields = changedRuleFields(body, saved);
  return { fields, body, postsAgain: previous.outcome === 'auto_post' && saved.outcome !== 'auto_post' };
}

// ---- The tester

export interface RuleTestResult {
  fits: boolean;
  taken_by: { id: number; position: number; name: string; untested?: boolean } | null;
  matches: PreviewMatch[];
  matched_keywords: string[];
  all_entries: boolean;
  failed: Array<{ condition: string; message: string; untested?: boolean }>;
}

/** The answer under `data` or bare; absent lists read as empty, absent `taken_by` as none. */
export function readTestResult(raw: unknown): RuleTestResult {
  const o = (
    raw && typeof raw === 'object' && 'data' in (raw as object) ? (raw as { data: unknown }).data : raw
  ) as Partial<RuleTestResult> | null;
  return {
    fits: o?.fits === true,
    taken_by: o?.taken_by ?? null,
    matches: o?.matches ?? [],
    matched_keywords: o?.matched_keywords ?? [],
    all_entries: o?.all_entries === true,
    failed: o?.failed ?? [],
  };
}

export type Verdict =
  | { tone: 'green'; lead: string; does: string; ledger: string | null; after: string; warn: string | null }
  | { tone: 'amber'; text: string; rule: { id: number; position: number; name: string } }
  | { tone: 'danger'; text: string };

/** The result card's verdict: fits (and what the rule would do), taken by a rule above, or no fit. */
export function testVerdict(r: RuleTestResult, rule: Pick<MatchingRule, 'outcome' | 'ledger'>): Verdict {
  if (!r.fits) return { tone: 'danger', text: "Doesn't fit." };
  if (r.taken_by) {
    const t = r.taken_by;
    return {
      tone: 'amber',
      text: `Fits, but rule #${t.position} “${t.name}” above it ${t.untested ? 'may take' : 'takes'} this line first.`,
      rule: t,
    };
  }
  const ledger = rule.ledger?.name?.trim() || 'its ledger';
  const all = r.all_entries ? ' All entries matches any narration.' : '';
  switch (rule.outcome) {
    case 'auto_post':
      return { tone: 'green', lead: 'Fits.', does: 'This rule would book it to ', ledger, after: all, warn: 'and post it.' };
    case 'suggest':
      return {
        tone: 'green',
        lead: 'Fits.',
        does: 'This rule would suggest ',
        ledger,
        after: `; the line waits in Needs review.${all}`,
        warn: null,
      };
    case 'confirm_ai':
      return { tone: 'green', lead: 'Fits.', does: "This rule would accept the AI's suggestion.", ledger: null, after: all, warn: null };
    default:
      return { tone: 'green', lead: 'Fits.', does: 'This rule would book it to ', ledger, after: `, ready to post.${all}`, warn: null };
  }
}

/** The verdict as one sentence, for tests and for readers. */
export function verdictText(v: Verdict): string {
  if (v.tone !== 'green') return v.text;
  const ledger = v.ledger ?? '';
  if (v.warn) return `${v.lead} ${v.does}${ledger} ${v.warn}${v.after}`;
  return `${v.lead} ${v.does}${ledger}${v.after}`;
}

export const TEST_MAX = 500;
// A service without the tester answers a bare 404; once heard, no sheet asks again this run.
let testingUnavailable = false;
export const testerUnavailable = () => testingUnavailable;

export interface RuleTestState {
  result: RuleTestResult | null;
  testedText: string;
  loading: boolean;
  error: string | null;
  deleted: boolean;
  unavailable: boolean;
  retry: () => void;
}

/** The tester's request, sent 400 ms after the last change; a newer one cancels it. */
export function useRuleTest(ruleId: number | null, text: string, direction: 'debit' | 'credit', amountText: string): RuleTestState {
  const narration = text.trim().slice(0, TEST_MAX);
  const amount = amountValue(amountText);
  const key = JSON.stringify({ ruleId, narration, direction, amount });
  const [state, setState] = useState<Omit<RuleTestState, 'retry' | 'unavailable'>>({
    result: null,
    testedText: '',
    loading: false,
    error: null,
    deleted: false,
  });
  const [again, setAgain] = useState(0);
  const [unavailable, setUnavailable] = useState(testingUnavailable);
  const seq = useRef(0);
  useEffect(() => {
    const mine = ++seq.current;
    if (ruleId == null || narration === '' || testingUnavailable) {
      setState({ result: null, testedText: '', loading: false, error: null, deleted: false });
      return;
    }
    const ctl = new AbortController();
    setState((s) => ({ ...s, loading: true }));
    const t = setTimeout(() => {
      bankingClient
        .post<unknown>(
          `/bank_matching_rules/${ruleId}/test`,
          { narration, direction, ...(amount != null ? { amount } : {}) },
          { signal: ctl.signal },
        )
        .then(({ data }) => {
          if (mine !== seq.current) return;
          setState({ result: readTestResult(data), testedText: narration, loading: false, error: null, deleted: false });
        })
        .catch((e: unknown) => {
          if (mine !== seq.current || isCancelled(e)) return;
          const status = (e as { status?: number }).status;
          const body = (e as { data?: { success?: boolean } | null }).data;
          if (status === 404 && body?.success === false)
            setState({
              result: null,
              testedText: '',
              loading: false,
              error: 'This rule was deleted. Someone deleted it while you were looking.',
              deleted: true,
            });
          else if (status === 404) {
            testingUnavailable = true;
            setUnavailable(true);
            setState({ result: null, testedText: '', loading: false, error: null, deleted: false });
          } else
            setState((s) => ({ ...s, loading: false, error: bankingErrorMessage(e, 'Could not test this narration.'), deleted: false }));
        });
    }, 400);
    return () => {
      clearTimeout(t);
      ctl.abort();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, again]);
  return { ...state, unavailable, retry: () => setAgain((n) => n + 1) };
}
