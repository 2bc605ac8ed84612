// What the agent did during an answer: the agents that worked and their steps, built the same
// from live frames and from the events stored with a message. Every builder returns a new tree
// and ignores what it cannot read.

export type AgentStatus = 'running' | 'waiting' | 'completed' | 'failed' | 'stopped';

export interface ToolStep {
  stepId: string;
  tool: string;
  label: string;
  status: 'running' | 'done' | 'error';
  seq?: number;
  ts?: number;
  durationMs?: number;
}

export interface SubAgentNode {
  subagentId: string;
  agent: string;
  displayName: string;
  status: AgentStatus;
  steps: ToolStep[];
  lastSeq: number;
  task?: string;
  taskTitle?: string;
  ts?: number;
  durationMs?: number;
  statusNote?: string;
}

export interface ActivityTimeline {
  phases: SubAgentNode[];
}

export type ActivityEvent = Record<string, unknown>;

const TOOL_LABELS: Record<string, string> = {
  ask_user_question: 'Asking you a question',
  ask_user_questions: 'Asking you a few questions',
  propose_schedule: 'Drafting a schedule',
  create_schedule: 'Creating the schedule',
  manage_schedule: 'Updating the schedule',
  run_schedule_sample: 'Running a sample',
  preview_email: 'Previewing the email',
  compose_email: 'Composing the email',
  metric_lookup: 'Looking up metrics',
  find_party: 'Looking up a client or vendor',
  draft_sales_invoices: 'Drafting invoices',
  draft_purchase_invoices: 'Drafting bills',
  draft_clients: 'Drafting a client',
  draft_vendors: 'Drafting a vendor',
  read_draft: 'Reading the draft',
  get_sales_invoice_source: 'Reading an existing invoice',
  update_draft: 'Updating the draft',
  sql_query: 'Analyzing your data',
  list_tables: 'Exploring your data',
  describe_table: 'Exploring your data',
  profit_and_loss: 'Building the P&L',
  financial_report: 'Building the report',
  prediction: 'Forecasting',
  gst_calculation: 'Calculating GST',
  generate_pdf: 'Generating the PDF',
  read_attachment: 'Reading the file',
  find_records: 'Looking up records',
  create_report: 'Building the report',
  fetch_report: 'Preparing the report',
  fetch_observation: 'Reading more results',
  ledger_reconciliation: 'Reconciling the ledger',
  review_invoices: 'Preparing the posting',
  remember_fact: 'Saving a note',
  get_email_template: 'Loading the email template',
  read_files: 'Reading your files',
};

/** Tools that are the agent's own plumbing, never shown as steps. */
const HIDDEN_TOOLS = new Set(['report_status', 'tool_search', 'hand_back']);

export function toolLabel(tool: string): string {
  return (
    TOOL_LABELS[tool] ??
    tool
      .split('_')
      .filter((w) => w !== '')
      .map((w) => w[0].toUpperCase() + w.slice(1))
      .join(' ')
  );
}

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A time stamp in milliseconds: numbers in seconds (the service's) or ISO text. */
function timeOf(v: unknown): number | undefined {
  const n = num(v);
  if (n !== undefined) return n < 1e11 ? n * 1000 : n;
  if (typeof v === 'string') {
    const t = Date.parse(v);
    return Number.isFinite(t) ? t : undefined;
  }
  return undefined;
}

export const emptyTimeline = (): ActivityTimeline => ({ phases: [] });

const agentIdOf = (e: ActivityEvent): string | undefined => text(e.subagent_id) ?? text(e.agent_id);

function withAgent(tree: ActivityTimeline, id: string, change: (n: SubAgentNode) => SubAgentNode): ActivityTimeline {
  return { phases: tree.phases.map((n) => (n.subagentId === id ? change(n) : n)) };
}

export function applyAgentStart(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  const id = agentIdOf(e);
  if (!id) return tree;
  const name = text(e.display_name);
  const task = text(e.task);
  const taskTitle = text(e.task_title);
  const ts = timeOf(e.ts);
  if (tree.phases.some((n) => n.subagentId === id))
    return withAgent(tree, id, (n) => ({
      ...n,
      status: 'running',
      displayName: name ?? n.displayName,
      task: task ?? n.task,
      taskTitle: taskTitle ?? n.taskTitle,
      ts: n.ts ?? ts,
    }));
  const node: SubAgentNode = {
    subagentId: id,
    agent: text(e.agent) ?? text(e.specialist) ?? id,
    displayName: name ?? 'Agent',
    status: 'running',
    steps: [],
    lastSeq: num(e.seq) ?? 0,
    task,
    taskTitle,
    ts,
  };
  return { phases: [...tree.phases, node] };
}

/** The agent a tool event belongs to: its own, else the master's phase (made on first use). */
function ensureAgent(tree: ActivityTimeline, e: ActivityEvent): [ActivityTimeline, string] {
  const id = agentIdOf(e) ?? 'master';
  if (tree.phases.some((n) => n.subagentId === id)) return [tree, id];
  return [applyAgentStart(tree, { subagent_id: id, display_name: id === 'master' ? 'VaspAuditor' : undefined }), id];
}

export function applyToolStart(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  const tool = text(e.tool);
  if (!tool) return tree;
  const [t, id] = ensureAgent(tree, e);
  const seq = num(e.seq);
  const node = t.phases.find((n) => n.subagentId === id)!;
  if (seq !== undefined && seq < node.lastSeq) return tree;
  return withAgent(t, id, (n) => {
    const stepId = text(e.step_id) ?? `${tool}-${n.steps.length}`;
    const lastSeq = Math.max(n.lastSeq, seq ?? 0);
    if (n.steps.some((s) => s.stepId === stepId)) return { ...n, lastSeq };
    const step: ToolStep = { stepId, tool, label: text(e.label)?.trim() || toolLabel(tool), status: 'running', seq, ts: timeOf(e.ts) };
    return { ...n, lastSeq, steps: [...n.steps, step] };
  });
}

export function applyToolResult(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  const tool = text(e.tool);
  if (!tool) return tree;
  const [t, id] = ensureAgent(tree, e);
  const seq = num(e.seq);
  const at = timeOf(e.ts);
  const failed = e.success === false;
  return withAgent(t, id, (n) => {
    const lastSeq = Math.max(n.lastSeq, seq ?? 0);
    const stepId = text(e.step_id);
    let index = stepId ? n.steps.findIndex((s) => s.stepId === stepId) : -1;
    if (index < 0) {
      for (let i = n.steps.length - 1; i >= 0; i -= 1)
        if (n.steps[i].tool === tool && n.steps[i].status === 'running') {
          index = i;
          break;
        }
    }
    const status = failed ? 'error' : 'done';
    const given = num(e.duration_ms);
    if (index < 0) {
      const step: ToolStep = {
        stepId: stepId ?? `${tool}-${n.steps.length}`,
        tool,
        label: toolLabel(tool),
        status,
        seq,
        ts: at,
        durationMs: given,
      };
      return { ...n, lastSeq, steps: [...n.steps, step] };
    }
    const steps = n.steps.map((s, i) => {
      if (i !== index) return s;
      const durationMs = given ?? (at !== undefined && s.ts !== undefined ? Math.max(0, at - s.ts) : undefined);
      return { ...s, status, durationMs } as ToolStep;
    });
    return { ...n, lastSeq, steps };
  });
}

export function applyAgentStatus(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  const id = agentIdOf(e);
  if (!id || !tree.phases.some((n) => n.subagentId === id)) return tree;
  const note = text(e.content) ?? text(e.text);
  return withAgent(tree, id, (n) => ({ ...n, statusNote: note }));
}

export function applyAgentEnd(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  const id = agentIdOf(e);
  if (!id || !tree.phases.some((n) => n.subagentId === id)) return tree;
  const given = text(e.status);
  const status: AgentStatus =
    given === 'paused' ? 'waiting' : given === 'failed' ? 'failed' : given === 'stopped' ? 'stopped' : 'completed';
  const end = timeOf(e.ts);
  return withAgent(tree, id, (n) => {
    const ts = n.ts ?? timeOf(e.started_at);
    const durationMs = num(e.duration_ms) ?? (end !== undefined && ts !== undefined ? Math.max(0, end - ts) : undefined);
    const settle = status === 'failed' ? 'error' : 'done';
    const steps = n.steps.map((s) => (s.status === 'running' ? { ...s, status: settle as ToolStep['status'] } : s));
    return { ...n, status, ts, durationMs, steps, lastSeq: Math.max(n.lastSeq, num(e.seq) ?? 0) };
  });
}

const settleSteps = (n: SubAgentNode): ToolStep[] => n.steps.map((s) => (s.status === 'running' ? { ...s, status: 'done' } : s));

/** The turn paused for the user: the named agent, else the last running or paused one, waits. */
export function applyWaiting(tree: ActivityTimeline, agent?: string): ActivityTimeline {
  let id = agent && tree.phases.some((n) => n.subagentId === agent) ? agent : undefined;
  if (!id) id = [...tree.phases].reverse().find((n) => n.status === 'running' || n.status === 'waiting')?.subagentId;
  if (!id) return tree;
  return withAgent(tree, id, (n) => ({ ...n, status: 'waiting', steps: settleSteps(n) }));
}

export function finalizeTimeline(tree: ActivityTimeline, opts: { pendingInteractive?: boolean } = {}): ActivityTimeline {
  const lastRunning = [...tree.phases].reverse().find((n) => n.status === 'running')?.subagentId;
  return {
    phases: tree.phases.map((n) => {
      if (n.status !== 'running') return n;
      if (opts.pendingInteractive && n.subagentId === lastRunning) return { ...n, status: 'waiting', steps: settleSteps(n) };
      return { ...n, status: 'completed', steps: settleSteps(n) };
    }),
  };
}

/** One stored event of a message, in the stored names (specialist_* are older names). */
export function applyEvent(tree: ActivityTimeline, e: ActivityEvent): ActivityTimeline {
  switch (e.type) {
    case 'agent_start':
    case 'specialist_start':
      return applyAgentStart(tree, e);
    case 'agent_status':
    case 'specialist_status':
    case 'status':
      return applyAgentStatus(tree, e);
    case 'tool_start':
      return applyToolStart(tree, e);
    case 'tool_result':
      return applyToolResult(tree, e);
    case 'agent_end':
    case 'specialist_end':
      return applyAgentEnd(tree, e);
    default:
      return tree;
  }
}

export function fromEvents(events: unknown): ActivityTimeline | undefined {
  if (!Array.isArray(events)) return undefined;
  let tree = emptyTimeline();
  for (const e of events) if (e && typeof e === 'object') tree = applyEvent(tree, e as ActivityEvent);
  tree = finalizeTimeline(tree);
  return hasWork(tree) ? tree : undefined;
}

/** The steps as shown: plumbing dropped, retries of one label merged into one step. */
export function displaySteps(steps: ToolStep[]): ToolStep[] {
  const out: ToolStep[] = [];
  for (const s of steps) {
    if (HIDDEN_TOOLS.has(s.tool)) continue;
    const same = out.findIndex((o) => o.label === s.label);
    if (same < 0) {
      out.push(s);
      continue;
    }
    const o = out[same];
    const running = o.status === 'running' || s.status === 'running';
    const done = o.status === 'done' || s.status === 'done';
    const durationMs = o.durationMs === undefined && s.durationMs === undefined ? undefined : (o.durationMs ?? 0) + (s.durationMs ?? 0);
    out[same] = { ...o, status: running ? 'running' : done ? 'done' : 'error', durationMs };
  }
  return out;
}

export function hasWork(tree: ActivityTimeline | undefined): boolean {
  if (!tree) return false;
  return tree.phases.some((n) => n.subagentId !== 'master' || displaySteps(n.steps).length > 0);
}

/** One node per agent across the runs of one answer (an answer that paused and went on). */
export function mergePhases(phases: SubAgentNode[]): SubAgentNode[] {
  const out: SubAgentNode[] = [];
  for (const p of phases) {
    const i = out.findIndex((o) => o.subagentId === p.subagentId);
    if (i < 0) {
      out.push(p);
      continue;
    }
    const o = out[i];
    out[i] = {
      ...o,
      status: p.status,
      steps: [...o.steps, ...p.steps],
      lastSeq: Math.max(o.lastSeq, p.lastSeq),
      ts: o.ts === undefined ? p.ts : p.ts === undefined ? o.ts : Math.min(o.ts, p.ts),
      durationMs: o.durationMs === undefined && p.durationMs === undefined ? undefined : (o.durationMs ?? 0) + (p.durationMs ?? 0),
      task: p.task ?? o.task,
      taskTitle: p.taskTitle ?? o.taskTitle,
    };
  }
  return out;
}

export interface ActivitySummary {
  tree: ActivityTimeline;
  elapsedMs?: number;
  steps: number;
  failedSteps: number;
  asked: number;
  skipped: number;
}

export function summarize(tree: ActivityTimeline, opts: { asked?: number; skipped?: number; elapsedMs?: number } = {}): ActivitySummary {
  return {
    tree,
    elapsedMs: opts.elapsedMs,
    steps: tree.phases.reduce((n, p) => n + displaySteps(p.steps).length, 0),
    failedSteps: tree.phases.filter((p) => p.status === 'failed').length,
    asked: opts.asked ?? 0,
    skipped: opts.skipped ?? 0,
  };
}

export function formatDuration(ms: number | undefined | null): string | undefined {
  if (ms == null || !Number.isFinite(ms) || ms < 0) return undefined;
  if (ms < 1000) return `${Math.round(ms)}ms`;
  const s = Math.round(ms / 1000);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const rest = s % 60;
  return rest === 0 ? `${m}m` : `${m}m ${rest}s`;
}

const plural = (n: number, one: string) => `${n} ${one}${n === 1 ? '' : 's'}`;

export function activityLabel(summary: ActivitySummary, elapsedMs?: number): string {
  const time = formatDuration(elapsedMs ?? summary.elapsedMs);
  const steps = plural(summary.steps, 'step');
  const names = summary.tree.phases.filter((p) => p.subagentId !== 'master').map((p) => p.displayName);
  let work: string;
  if (summary.failedSteps > 0) work = `${plural(summary.failedSteps, 'step')} failed · ${steps}`;
  else if (time) work = `Worked for ${time} · ${steps}`;
  else if (names.length > 0) work = `${steps} · ${names.join(', ')}`;
  else work = steps;
  if (summary.asked > 0) {
    if (summary.skipped >= summary.asked) work += ` · ${plural(summary.skipped, 'question')} skipped`;
    else work += ` · asked you ${plural(summary.asked, 'question')}`;
  }
  return work;
}
