// Whether a matching rule can ever act, worked out from the whole ordered list the screens hold,
// in the service's terms: rules are tried top to bottom and the first enabled rule that fits a
// line wins, so an All entries rule above takes every line it could. Only the three ledger
// outcomes compete for lines; a rule that matching skips (it has a problem) shadows nothing.
import { isLedgerOutcome, type MatchingRuleInput } from './matchingRules';
import type { MatchingRule, RuleDirection, RuleOutcome } from '../core/ruleRecord';
import { confidenceText, ruleProblems } from './ruleWording';

export interface OrderRule {
  id: number | null;
  name: string;
  position: number;
  enabled: boolean;
  outcome: RuleOutcome;
  matchAll: boolean;
  keywords: string[];
  direction: RuleDirection | null;
  bankDetailId: number | null;
  amountMin: number | null;
  amountMax: number | null;
  minAiConfidence: number | null;
  ledgerId: number | null;
  broken: boolean;
}

export function orderRuleOf(rule: MatchingRule): OrderRule {
  return {
    id: rule.id,
    name: rule.name,
    position: rule.position,
    enabled: rule.enabled,
    outcome: rule.outcome,
    matchAll: rule.match_all,
    keywords: rule.match_all ? [] : rule.keywords,
    direction: rule.direction,
    bankDetailId: rule.bank_detail?.id ?? null,
    amountMin: rule.amount_min,
    amountMax: rule.amount_max,
    minAiConfidence: rule.min_ai_confidence,
    ledgerId: rule.ledger?.id ?? null,
    broken: ruleProblems(rule).length > 0,
  };
}

/** The rule being written, as the order sees it; it takes the saved rule's switch, on when new. */
export function orderRuleOfInput(input: MatchingRuleInput, id: number | null, position: number, enabled = true): OrderRule {
  return {
    id,
    name: input.name,
    position,
    enabled,
    outcome: input.outcome,
    matchAll: input.match_all,
    keywords: input.match_all ? [] : input.keywords,
    direction: input.direction,
    bankDetailId: input.bank_detail_id,
    amountMin: input.amount_min,
    amountMax: input.amount_max,
    minAiConfidence: input.min_ai_confidence,
    ledgerId: input.account_id,
    broken: false,
  };
}

const inOrder = (rules: OrderRule[]) => [...rules].sort((a, b) => a.position - b.position);
const isCatchAll = (r: OrderRule) => r.enabled && !r.broken && r.matchAll && isLedgerOutcome(r.outcome);

function covers(a: OrderRule, r: OrderRule, ignoreDirection = false): boolean {
  return (
    (ignoreDirection || a.direction == null || a.direction === r.direction) &&
    (a.bankDetailId == null || a.bankDetailId === r.bankDetailId) &&
    (a.amountMin == null || (r.amountMin != null && r.amountMin >= a.amountMin)) &&
    (a.amountMax == null || (r.amountMax != null && r.amountMax <= a.amountMax))
  );
}

/** The first catch-all above index i that takes every line the rule there could. */
export function shadowerAt(order: OrderRule[], i: number): OrderRule | null {
  const r = order[i];
  if (!r || !isLedgerOutcome(r.outcome)) return null;
  for (let j = 0; j < i; j += 1) if (order[j] !== r && isCatchAll(order[j]) && covers(order[j], r)) return order[j];
  return null;
}

/** A catch-all above that takes one side's lines of a rule with no direction. */
export function partShadowerAt(order: OrderRule[], i: number): { rule: OrderRule; direction: RuleDirection } | null {
  const r = order[i];
  if (!r || !isLedgerOutcome(r.outcome) || r.direction != null) return null;
  for (let j = 0; j < i; j += 1) {
    const a = order[j];
    if (a !== r && isCatchAll(a) && a.direction != null && covers(a, r, true)) return { rule: a, direction: a.direction };
  }
  return null;
}

const counts = (r: OrderRule) => r.enabled && !r.broken;

export function shadowedRules(rules: OrderRule[]): Map<number, OrderRule> {
  const order = inOrder(rules);
  const out = new Map<number, OrderRule>();
  order.forEach((r, i) => {
    const by = counts(r) && r.id != null ? shadowerAt(order, i) : null;
    if (by && r.id != null) out.set(r.id, by);
  });
  return out;
}

export function partlyShadowedRules(rules: OrderRule[]): Map<number, { rule: OrderRule; direction: RuleDirection }> {
  const order = inOrder(rules);
  const out = new Map<number, { rule: OrderRule; direction: RuleDirection }>();
  order.forEach((r, i) => {
    if (!counts(r) || r.id == null || shadowerAt(order, i)) return;
    const part = partShadowerAt(order, i);
    if (part) out.set(r.id, part);
  });
  return out;
}

const keyOf = (r: OrderRule) => (r.id == null ? 'new' : String(r.id));

/** Rules shadowed after a change that were not before, each with what would shadow it. */
export function newlyShadowed(before: OrderRule[], after: OrderRule[]): Array<{ rule: OrderRule; by: OrderRule }> {
  const was = new Set<string>();
  const b = inOrder(before);
  b.forEach((r, i) => {
    if (shadowerAt(b, i)) was.add(keyOf(r));
  });
  const a = inOrder(after);
  const out: Array<{ rule: OrderRule; by: OrderRule }> = [];
  a.forEach((r, i) => {
    const by = counts(r) ? shadowerAt(a, i) : null;
    if (by && !was.has(keyOf(r))) out.push({ rule: r, by });
  });
  return out;
}

function signature(r: OrderRule): string {
  return JSON.stringify([
    r.outcome,
    r.direction,
    r.bankDetailId,
    r.amountMin,
    r.amountMax,
    r.matchAll,
    r.matchAll ? [] : r.keywords.map((k) => k.trim().toLowerCase()).sort(),
    r.outcome === 'confirm_ai' ? r.minAiConfidence : null,
    isLedgerOutcome(r.outcome) ? r.ledgerId : null,
  ]);
}

export function duplicateOf(rule: OrderRule, rules: OrderRule[]): OrderRule | null {
  const mine = signature(rule);
  return inOrder(rules).find((o) => o.id !== rule.id && signature(o) === mine) ?? null;
}

/** Where the service puts a new rule: above the first enabled All entries rule, else the bottom. */
export function newRulePlace(rule: Pick<OrderRule, 'matchAll'>, rules: OrderRule[]): { position: number; above: OrderRule | null } {
  const order = inOrder(rules);
  if (!rule.matchAll) {
    const i = order.findIndex((r) => r.enabled && r.matchAll);
    if (i >= 0) return { position: i + 1, above: order[i] };
  }
  return { position: order.length + 1, above: null };
}

export interface OrderCheck {
  position: number;
  above: OrderRule | null;
  bottom: boolean;
  shadowedBy: OrderRule | null;
  partShadow: { rule: OrderRule; direction: RuleDirection } | null;
  blocks: OrderRule[];
  duplicate: OrderRule | null;
}

export function checkRuleOrder(saved: MatchingRule[], written: OrderRule, position?: number | null): OrderCheck {
  const current = inOrder(saved.map(orderRuleOf));
  let proposed: OrderRule[];
  let index: number;
  let above: OrderRule | null = null;
  const editing = written.id != null && current.some((r) => r.id === written.id);
  if (editing) {
    index = current.findIndex((r) => r.id === written.id);
    proposed = current.map((r) => (r.id === written.id ? { ...written, enabled: r.enabled, position: r.position } : r));
  } else {
    let place = position ?? null;
    if (place == null) {
      const auto = newRulePlace(written, current);
      place = auto.position;
      above = auto.above;
    }
    index = Math.min(Math.max(place - 1, 0), current.length);
    proposed = [...current];
    proposed.splice(index, 0, { ...written, id: null });
    proposed = proposed.map((r, i) => ({ ...r, position: i + 1 }));
  }
  const shadowedBy = shadowerAt(proposed, index);
  const me = proposed[index];
  // The rules it would stop, as the saved list has them (their places there, not after the insert).
  const blocks = newlyShadowed(current, proposed)
    .filter(({ rule, by }) => rule !== me && by === me)
    .map(({ rule }) => current.find((c) => c.id === rule.id) ?? rule);
  return {
    position: index + 1,
    above,
    bottom: index === proposed.length - 1,
    shadowedBy,
    partShadow: shadowedBy ? null : partShadowerAt(proposed, index),
    blocks,
    duplicate: duplicateOf(me, current),
  };
}

/** "NEFT SALARY -> Salaries", made unique among the other rules' names. */
export function autoRuleName(rule: OrderRule, ledgerName: string | null, others: string[]): string {
  let what: string;
  if (rule.matchAll) what = rule.direction === 'debit' ? 'All debits' : rule.direction === 'credit' ? 'All credits' : 'All lines';
  else {
    what = (rule.keywords[0] ?? '').replace(/[*/]+/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 32).trim();
    if (!what)
      what = rule.amountMin != null || rule.amountMax != null ? 'Amount range' : rule.outcome === 'confirm_ai' ? 'Confirm AI' : 'Rule';
  }
  let where: string | null;
  if (rule.outcome === 'confirm_ai') where = rule.minAiConfidence != null ? `≥ ${confidenceText(rule.minAiConfidence)}` : 'AI suggestion';
  else where = ledgerName?.trim() || null;
  const base = where ? `${what} -> ${where}` : what;
  const taken = new Set(others.map((n) => n.trim().toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base} (${n})`.toLowerCase())) return `${base} (${n})`;
}

/** A name that ends with its old ledger follows the new one. */
export function followLedgerName(name: string, from: string | null, to: string | null): string {
  if (!from || !to || from === to) return name;
  for (const arrow of [' -> ', ' → ']) {
    const end = `${arrow}${from}`;
    if (name.toLowerCase().endsWith(end.toLowerCase())) return `${name.slice(0, name.length - end.length)}${arrow}${to}`;
  }
  return name;
}
