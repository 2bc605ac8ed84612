// The words of a rules pass on the Matching Rules page: what a finished pass did, and the page's
// last-run line.
export interface RulePass {
  id?: number;
  status?: string;
  trigger?: string;
  counts?: Partial<Record<'scanned' | 'assigned' | 'confirmed' | 'suggested' | 'posted' | 'post_failed' | 'post_queued', number>>;
  error?: string | null;
  started_at?: string | null;
  finished_at?: string | null;
}
export interface LastApplication {
  latest?: RulePass | null;
  manual_running?: boolean;
  rules_change_pending?: boolean;
}

const n = (v: number | undefined) => v ?? 0;

export function passSummary(p: RulePass): string {
  const c = p.counts ?? {};
  if (n(c.scanned) === 0) return 'No open lines to check';
  const matched = n(c.assigned) + n(c.confirmed);
  if (matched === 0 && n(c.suggested) === 0) return `Checked ${c.scanned} open lines, nothing to do`;
  return [
    matched ? `${matched} matched` : '',
    c.suggested ? `${c.suggested} suggested` : '',
    c.posted ? `${c.posted} posted` : '',
    c.post_queued ? `${c.post_queued} being posted` : '',
    c.post_failed ? `${c.post_failed} could not be posted` : '',
  ]
    .filter(Boolean)
    .join(' · ');
}

/** A pass is running: by hand, waiting after a rule change, or the latest still going. */
export const passRunning = (a: LastApplication | null | undefined) =>
  !!a && (a.manual_running === true || a.rules_change_pending === true || a.latest?.status === 'running');

export function lastRunDisplay(
  a: LastApplication | null | undefined,
  when: (iso: string) => string,
): { text: string; tone: 'muted' | 'danger'; running: boolean; tooltip?: string } {
  const latest = a?.latest ?? null;
  if (a?.manual_running) return { text: 'Applying rules…', tone: 'muted', running: true };
  if (a?.rules_change_pending || (latest?.status === 'running' && latest.trigger === 'rules_changed'))
    return { text: 'Applying your rule changes…', tone: 'muted', running: true };
  if (latest?.status === 'running') return { text: 'Applying rules…', tone: 'muted', running: true };
  if (!latest) return { text: 'Last run never', tone: 'muted', running: false };
  const at = latest.finished_at ?? latest.started_at;
  const head = `Last run ${at ? when(at) : ''}`.trim();
  if (latest.status === 'failed') return { text: latest.error ? `${head} · ${latest.error}` : head, tone: 'danger', running: false };
  const c = latest.counts ?? {};
  const by = latest.trigger === 'manual' ? 'by hand' : latest.trigger === 'rules_changed' ? 'after a rule change' : 'after matching';
  const parts = [
    head,
    `${n(c.assigned) + n(c.confirmed)} matched`,
    `${n(c.suggested)} suggested`,
    ...(c.posted ? [`${c.posted} posted`] : []),
    by,
  ];
  const lines = (k: number) => `${k} open ${k === 1 ? 'line' : 'lines'}`;
  const checked = [
    `Checked ${lines(n(c.scanned))}: ${n(c.assigned)} given a ledger`,
    ...(c.posted ? [`${c.posted} posted to your books`] : []),
    ...(c.post_failed ? [`${c.post_failed} could not be posted`] : []),
    `${n(c.confirmed)} AI suggestions confirmed`,
    `${n(c.suggested)} ledgers suggested`,
  ].join(', ');
  const how =
    latest.trigger === 'manual'
      ? 'Run by hand from this page.'
      : latest.trigger === 'rules_changed'
        ? 'Run after a change to the rules.'
        : 'Run after a matching run.';
  return { text: parts.join(' · '), tone: 'muted', running: false, tooltip: `${checked}. ${how}` };
}

/** A rule's move in a pass event: lines that went from one rule to another, or were released
 *  (no rule fits them any more) when there is no target. */
export interface PassMove {
  from_rule_id?: number | null;
  from_rule_name?: string | null;
  to_rule_id?: number | null;
  to_rule_name?: string | null;
  count?: number;
}

const lines = (k: number) => `${k} ${k === 1 ? 'line' : 'lines'}`;

/** What a pass queued by a rule change moved between the rules: up to two moves by name, more
 *  as one total, then the lines no rule fits any more; empty when it moved and released nothing. */
export function passMovesSummary(moves: PassMove[] | undefined, counts: { moved?: number; released?: number } = {}): string {
  const all = moves ?? [];
  const toRules = all.filter((m) => m.to_rule_id != null && n(m.count) > 0);
  const parts: string[] = [];
  if (toRules.length > 0 && toRules.length <= 2)
    for (const m of toRules)
      parts.push(`${lines(n(m.count))} moved${m.from_rule_name ? ` from ${m.from_rule_name}` : ''} to ${m.to_rule_name || 'another rule'}`);
  else if (toRules.length > 2) parts.push(`${lines(toRules.reduce((s, m) => s + n(m.count), 0))} moved to other rules`);
  else if (n(counts.moved) > 0) parts.push(`${lines(n(counts.moved))} moved to other rules`);
  const released = counts.released ?? all.filter((m) => m.to_rule_id == null).reduce((s, m) => s + n(m.count), 0);
  if (released > 0) parts.push(`${lines(released)} released: no rule fits ${released === 1 ? 'it' : 'them'} any more`);
  return parts.length ? `${parts.join('. ')}.` : '';
}

/** The words of a pass that a change to the rules queued, from its live event: what it moved,
 *  else what it did when it matched or suggested anything; null when there is nothing to say. */
export function ruleChangePassText(event: {
  counts?: RulePass['counts'] & { moved?: number; released?: number };
  moves?: PassMove[];
}): string | null {
  const moved = passMovesSummary(event.moves, event.counts ?? {});
  if (moved) return moved;
  const c = event.counts ?? {};
  if (n(c.assigned) + n(c.confirmed) + n(c.suggested) > 0) return `Your rule change is applied. ${passSummary({ counts: c })}.`;
  return null;
}
