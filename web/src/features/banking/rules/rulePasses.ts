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
