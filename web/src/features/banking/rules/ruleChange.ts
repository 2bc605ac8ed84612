// A change to the matching rules asked about first: its words, the dry run's request, what it
// does to open lines (from the service's dry run), what stays, and whether it leaves a rule never
// running. Pure, so one table tests it.
import { plural } from '../core/bankingFormat';
import type { MatchingRule } from '../core/ruleRecord';
import type { MatchingRuleInput } from './matchingRules';
import { newlyShadowed, orderRuleOf, orderRuleOfInput, type OrderRule } from './ruleOrder';
import { problemSentence, ruleProblems } from './ruleWording';

export type RuleChange =
  | { kind: 'move'; rule: MatchingRule; to: number }
  | { kind: 'enable' | 'disable' | 'delete' | 'restore'; rule: MatchingRule }
  | {
      kind: 'save';
      rule: MatchingRule | null;
      input: MatchingRuleInput;
      position: number | null;
      overwrite?: boolean;
      undoing?: boolean;
    };

export interface RuleImpact {
  changed: number;
  moves: Array<{
    from_rule_id: number | null;
    from_rule_name: string | null;
    to_rule_id: number | null;
    to_rule_name: string | null;
    count: number;
  }>;
  takes: Array<{ rule_id: number; rule_name: string; outcome: string; count: number }>;
  posts: Array<{ rule_id: number; rule_name: string; count: number }>;
  sample: Array<{
    id: number;
    date: string;
    narration: string | null;
    amount: number;
    direction: string;
    from_rule_name: string | null;
    to_rule_name: string | null;
    to_outcome: string | null;
  }>;
  untouched: { posted: number; manual: number };
  counts: { assigned: number; suggested: number; confirmed: number; posted: number; moved: number; released: number };
}

/** Absent lists read as empty, absent counts as 0. */
export type RawImpact = Omit<Partial<RuleImpact>, 'counts' | 'untouched'> & {
  counts?: Partial<RuleImpact['counts']>;
  untouched?: Partial<RuleImpact['untouched']>;
};
export function readImpact(raw: RawImpact | null | undefined): RuleImpact {
  const c = raw?.counts ?? {};
  return {
    changed: raw?.changed ?? 0,
    moves: raw?.moves ?? [],
    takes: raw?.takes ?? [],
    posts: raw?.posts ?? [],
    sample: raw?.sample ?? [],
    untouched: { posted: raw?.untouched?.posted ?? 0, manual: raw?.untouched?.manual ?? 0 },
    counts: {
      assigned: c.assigned ?? 0,
      suggested: c.suggested ?? 0,
      confirmed: c.confirmed ?? 0,
      posted: c.posted ?? 0,
      moved: c.moved ?? 0,
      released: c.released ?? 0,
    },
  };
}

export function impactRequest(change: RuleChange): Record<string, unknown> {
  switch (change.kind) {
    case 'move':
      return { kind: 'move', id: change.rule.id, position: change.to };
    case 'restore': {
      const r = change.rule;
      return {
        kind: 'save',
        position: r.position,
        rule: {
          name: r.name,
          outcome: r.outcome,
          keywords: r.keywords,
          match_all: r.match_all,
          direction: r.direction,
          bank_detail_id: r.bank_detail?.id ?? null,
          amount_min: r.amount_min,
          amount_max: r.amount_max,
          min_ai_confidence: r.min_ai_confidence,
          account_id: r.ledger?.id ?? null,
          enabled: r.enabled,
        },
      };
    }
    case 'save': {
      const rule = { ...(change.input as unknown as Record<string, unknown>) };
      delete rule.confirm_auto_post;
      return {
        kind: 'save',
        ...(change.rule ? { id: change.rule.id } : {}),
        ...(change.position != null && change.position !== change.rule?.position ? { position: change.position } : {}),
        rule,
      };
    }
    default:
      return { kind: change.kind, id: change.rule.id };
  }
}

export function changeTitle(change: RuleChange): { title: string; button: string; danger: boolean } {
  switch (change.kind) {
    case 'move':
      return { title: 'Change the order?', button: 'Move', danger: false };
    case 'enable':
      return { title: 'Turn this rule on?', button: 'Turn on', danger: false };
    case 'disable':
      return { title: 'Pause this rule?', button: 'Pause', danger: false };
    case 'delete':
      return { title: 'Delete this rule?', button: 'Delete', danger: true };
    case 'restore':
      return { title: 'Bring this rule back?', button: 'Bring back', danger: false };
    case 'save':
      if (change.undoing) return { title: 'Undo your changes to this rule?', button: 'Undo changes', danger: false };
      return change.rule
        ? { title: 'Save changes to this rule?', button: 'Save changes', danger: false }
        : { title: 'Add this rule?', button: 'Add rule', danger: false };
  }
}

/** The change in words, as parts: the rule names are the bold ones. */
export type WordPart = { text: string; bold?: boolean };
export function changeWords(change: RuleChange, rules: readonly MatchingRule[]): WordPart[] {
  const name = (text: string): WordPart => ({ text, bold: true });
  switch (change.kind) {
    case 'move': {
      const from = change.rule.position;
      const other = rules.find((r) => r.position === change.to && r.id !== change.rule.id);
      const tail = other
        ? change.to < from
          ? `, so it is tried before “${other.name}”.`
          : `, so it is tried after “${other.name}”.`
        : '.';
      return [name(change.rule.name), { text: ` moves from #${from} to #${change.to}${tail}` }];
    }
    case 'enable':
      return [{ text: 'Turn on ' }, name(change.rule.name), { text: `. It is tried at #${change.rule.position}.` }];
    case 'disable':
      return [{ text: 'Pause ' }, name(change.rule.name), { text: '. Matching skips it until you turn it on again.' }];
    case 'delete':
      return [{ text: 'Delete ' }, name(change.rule.name), { text: '. The rules below it move up one place.' }];
    case 'restore':
      return [{ text: 'Bring back ' }, name(change.rule.name), { text: ` at #${change.rule.position}.` }];
    case 'save': {
      const who = change.input.name?.trim() || change.rule?.name || '';
      const moves = change.rule != null && change.position != null && change.position !== change.rule.position;
      if (change.undoing)
        return [{ text: 'Put ' }, name(who), { text: moves ? ` back as it was, at #${change.position}.` : ' back as it was.' }];
      if (change.rule)
        return [{ text: 'Save your changes to ' }, name(who), { text: moves ? ` and move it to #${change.position}, the bottom.` : '.' }];
      return [
        { text: 'Add ' },
        who ? name(who) : { text: 'this rule' },
        { text: `${change.position != null ? ` at #${change.position}` : ''}.` },
      ];
    }
  }
}

const lines = (n: number) => plural(n, 'line');
const verb = (n: number, one: string, many: string) => (n === 1 ? one : many);

/** What happens to lines, one sentence a part; `warn` marks what reaches the books. */
export function impactLines(impact: RuleImpact): Array<{ text: string; warn: boolean }> {
  const out: Array<{ text: string; warn: boolean }> = [];
  const say = (text: string, warn = false) => out.push({ text, warn });
  if (!impact.moves.length && !impact.takes.length && !impact.posts.length) {
    const c = impact.counts;
    if (c.moved) say(`${lines(c.moved)} ${verb(c.moved, 'moves', 'move')} to another rule`);
    if (c.assigned) say(`${lines(c.assigned)} ${verb(c.assigned, 'gets', 'get')} a ledger`);
    if (c.suggested) say(`${lines(c.suggested)} ${verb(c.suggested, 'gets', 'get')} a suggested ledger`);
    if (c.confirmed) say(c.confirmed === 1 ? '1 AI suggestion is accepted' : `${c.confirmed} AI suggestions are accepted`);
    if (c.released) say(`${lines(c.released)} ${verb(c.released, 'goes', 'go')} back to Needs review`);
    if (c.posted) say(`${lines(c.posted)} ${verb(c.posted, 'is', 'are')} posted to your books`, true);
    return out;
  }
  for (const m of impact.moves) {
    if (m.to_rule_id == null || m.count <= 0) continue;
    if (m.from_rule_id === m.to_rule_id)
      say(`${lines(m.count)} ${verb(m.count, 'is', 'are')} redone by “${m.to_rule_name ?? 'another rule'}” as changed`);
    else
      say(
        `${lines(m.count)} ${verb(m.count, 'moves', 'move')} from “${m.from_rule_name ?? 'another rule'}” to “${m.to_rule_name ?? 'another rule'}”`,
      );
  }
  for (const t of impact.takes) {
    if (t.count <= 0) continue;
    if (t.outcome === 'auto_post' && impact.posts.some((p) => p.rule_id === t.rule_id && p.rule_name === t.rule_name && p.count > 0))
      continue;
    const n = t.count;
    if (t.outcome === 'auto_assign' || t.outcome === 'auto_post')
      say(`${lines(n)} ${verb(n, 'gets', 'get')} a ledger from “${t.rule_name}”`);
    else if (t.outcome === 'suggest') say(`${lines(n)} ${verb(n, 'gets', 'get')} a suggested ledger from “${t.rule_name}”`);
    else if (t.outcome === 'confirm_ai')
      say(n === 1 ? `1 AI suggestion is accepted by “${t.rule_name}”` : `${n} AI suggestions are accepted by “${t.rule_name}”`);
    else say(`${lines(n)} ${verb(n, 'is', 'are')} taken by “${t.rule_name}”`);
  }
  const released = impact.moves.filter((m) => m.to_rule_id == null).reduce((s, m) => s + m.count, 0);
  if (released > 0) say(`${lines(released)} ${verb(released, 'goes', 'go')} back to Needs review`);
  for (const p of impact.posts)
    if (p.count > 0) say(`${lines(p.count)} ${verb(p.count, 'is', 'are')} posted to your books by “${p.rule_name}”`, true);
  return out;
}

export function postedNow(impact: RuleImpact): number {
  const sum = impact.posts.reduce((s, p) => s + p.count, 0);
  return sum || impact.counts.posted;
}

export function noChangeText(change: RuleChange): string {
  switch (change.kind) {
    case 'move':
      return 'No open line changes now. Future lines are tried in the new order.';
    case 'enable':
    case 'restore':
      return 'No open line changes now. Future lines are tried against it too.';
    case 'disable':
      return 'No open line changes now. Future lines skip it.';
    case 'delete':
      return 'No open line changes now.';
    case 'save':
      return 'No open line changes now. Future lines are tried against it as saved.';
  }
}

export function staysText(impact: RuleImpact): string {
  const parts = [
    impact.untouched.posted > 0 ? `${impact.untouched.posted} posted` : '',
    impact.untouched.manual > 0 ? `${impact.untouched.manual} changed by hand` : '',
  ].filter(Boolean);
  return `Posted lines and lines you changed by hand stay as they are${parts.length ? ` (${parts.join(' · ')})` : ''}.`;
}

/** Whether the change turns posting on: it needs the consent box when it saves such a rule. */
export function turnsPostingOn(change: RuleChange): boolean {
  if (change.kind === 'save') return change.input.outcome === 'auto_post';
  if (change.kind === 'enable') return change.rule.outcome === 'auto_post';
  if (change.kind === 'restore') return change.rule.outcome === 'auto_post' && change.rule.enabled;
  return false;
}
export const needsConsent = (change: RuleChange) => change.kind === 'save' && change.input.outcome === 'auto_post';

/** What the change leaves never running, from the rules held here. */
export function orderWarnings(change: RuleChange, rules: readonly MatchingRule[]): string[] {
  const out: string[] = [];
  if (change.kind === 'enable' || change.kind === 'restore')
    for (const p of ruleProblems(change.rule))
      out.push(`It stays skipped until fixed: ${problemSentence(p.message).replace(/ Skipped until fixed\.$/, '')}`);
  if (change.kind === 'disable' || change.kind === 'delete') return out;
  const before = [...rules].sort((a, b) => a.position - b.position).map(orderRuleOf);
  let after: OrderRule[] = before.map((r) => ({ ...r }));
  const place = (list: OrderRule[]) => list.map((r, i) => ({ ...r, position: i + 1 }));
  if (change.kind === 'move') {
    const moving = after.find((r) => r.id === change.rule.id);
    if (moving) {
      after = after.filter((r) => r.id !== change.rule.id);
      const to = Math.max(1, Math.min(change.to, after.length + 1));
      after.splice(to - 1, 0, moving);
    }
  } else if (change.kind === 'enable') {
    after = after.map((r) => (r.id === change.rule.id ? { ...r, enabled: true } : r));
  } else if (change.kind === 'restore') {
    after = after.filter((r) => r.id !== change.rule.id);
    after.splice(Math.max(0, Math.min(change.rule.position - 1, after.length)), 0, orderRuleOf(change.rule));
  } else if (change.kind === 'save') {
    const written = orderRuleOfInput(change.input, change.rule?.id ?? null, 0, change.rule?.enabled ?? true);
    after = after.filter((r) => r.id !== (change.rule?.id ?? -1));
    const at = change.position ?? change.rule?.position ?? after.length + 1;
    after.splice(Math.max(0, Math.min(at - 1, after.length)), 0, written);
  }
  const changedId = change.rule?.id ?? null;
  const placeOf = (r: OrderRule) => (r.id == null ? '?' : String(rules.find((x) => x.id === r.id)?.position ?? '?'));
  for (const { rule, by } of newlyShadowed(before, place(after))) {
    if (rule.id === changedId || (changedId === null && rule.id === null))
      out.push(`Rule #${placeOf(by)} “${by.name}” takes all its lines first, so it would never run.`);
    else out.push(`This stops #${placeOf(rule)} “${rule.name}” from ever running.`);
  }
  return out;
}
