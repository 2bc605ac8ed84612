// Raw blocks of the auditor (a tool's data, an interactive card, a stored render part) read into
// typed visual blocks. A block that cannot be read is a plain card or nothing; never the raw
// data, and never a failure that hides the rest of a message.

type Obj = Record<string, unknown>;

export interface Evidence {
  verified: boolean;
  method?: string;
}

export interface TableColumn {
  key: string;
  label: string;
  money: boolean;
}

export interface SchedulePayload {
  title?: string;
  description?: string;
  instructions?: string;
  scheduleKind?: 'cron' | 'once' | 'interval';
  cronExpression?: string;
  runAt?: string;
  frequency?: string;
  timezone?: string;
  nextRunAt?: string;
  runNow?: boolean;
  deliveryMethod?: 'email' | 'in_app';
}

export type Viz =
  | {
      type: 'chart';
      id: string;
      chartType: 'bar' | 'line' | 'pie' | 'doughnut';
      title?: string;
      xAxis?: string;
      yAxis?: string;
      rows: Obj[];
      currency?: string;
      evidence?: Evidence;
    }
  | {
      type: 'table';
      id: string;
      title?: string;
      columns: TableColumn[];
      rows: Obj[];
      currency?: string;
      evidence?: Evidence;
      sourceTable?: string;
    }
  | { type: 'report_file'; id: string; artifactId: string; title?: string; filename?: string; format?: string; fileSize?: number }
  | { type: 'upload_review'; id: string; rows: { uploadId: string; fileName: string; status: string; invoiceCount: number }[] }
  | {
      type: 'schedule_proposal';
      id: string;
      cardId?: string;
      summary?: string;
      cronDescription?: string;
      payload: SchedulePayload;
      decision?: 'scheduled' | 'cancelled';
      waiting: boolean;
    }
  | {
      type: 'email_preview';
      id: string;
      cardId?: string;
      html: string;
      subject?: string;
      scheduleTitle?: string;
      decision?: 'approved' | 'edit_requested';
    }
  | { type: 'schedule_created'; id: string; scheduleId: string; title?: string; schedule: Obj }
  | { type: 'invoice_review_permission'; id: string; cardId?: string; summary?: string; items: string[] }
  | { type: 'unknown'; id: string; kind: string; label: string };

const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);
const str = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);
const idText = (v: unknown): string | undefined => (typeof v === 'number' && Number.isFinite(v) ? String(v) : str(v));
const objs = (v: unknown): Obj[] => (Array.isArray(v) ? v.filter(isObj) : []);

/** Kinds drawn elsewhere (questions, drafts) or that are not content. */
const NOT_CONTENT = new Set([
  'question',
  'questions',
  'mcq',
  'mcq_batch',
  'staged_draft',
  'sales_invoice_draft',
  'activity_timeline',
  'review_event',
]);

const PLAIN_CARDS: Record<string, string> = {
  report_workspace: 'Financial report',
  financial_report_workspace: 'Financial report',
  report_export: 'Financial report export',
  financial_report_export: 'Financial report export',
  party_detail: 'Party details',
  google_drive: 'Google Drive',
};

const INTERACTIVE = new Set(['schedule_proposal', 'email_preview', 'schedule_created', 'invoice_review_permission']);

function unwrap(payload: unknown): Obj | undefined {
  if (!isObj(payload)) return undefined;
  const inner = payload.data;
  if (isObj(inner) && !('response' in payload) && !('chart' in payload) && !('table' in payload) && !('report_type' in payload))
    return inner;
  return payload;
}

const kindOf = (p: Obj): string | undefined => str(p.interactive) ?? str(p.widget_type) ?? str(p.type);

function evidenceOf(p: Obj): Evidence | undefined {
  const e = isObj(p.evidence) ? p.evidence : isObj(p.data_evidence) ? p.data_evidence : undefined;
  if (!e) return undefined;
  const window =
    str(e.window) ?? (isObj(e.window) ? [str(e.window.from), str(e.window.to)].filter(Boolean).join(' – ') || undefined : undefined);
  const filters = Array.isArray(e.filters) ? e.filters.filter((f) => typeof f === 'string').join(', ') || undefined : str(e.filters);
  const method = [str(e.formula), window, filters].filter(Boolean).join(' · ');
  return { verified: e.reconciled === true, method: method || undefined };
}

function chartOf(p: Obj, id: string): Viz | undefined {
  const c = p.chart;
  if (!isObj(c) || c.show === false) return undefined;
  const t = str(c.chart_type) ?? str(c.type);
  const chartType = t === 'line' || t === 'pie' || t === 'doughnut' ? t : 'bar';
  const rows = objs(p.response).length ? objs(p.response) : objs(isObj(p.response) ? (p.response as Obj).rows : c.rows);
  return {
    type: 'chart',
    id,
    chartType,
    title: str(c.title),
    xAxis: str(c.x_axis) ?? str(c.x),
    yAxis: str(c.y_axis) ?? str(c.y),
    rows,
    currency: str(p.currency) ?? str(c.currency),
    evidence: evidenceOf(p),
  };
}

function tableOf(p: Obj, id: string): Viz | undefined {
  const t = p.table;
  if (!isObj(t) || t.show === false) return undefined;
  const rows = objs(t.rows).length ? objs(t.rows) : objs(p.response);
  const money = new Set(
    Array.isArray(p.money_related_columns)
      ? p.money_related_columns
      : Array.isArray(t.money_related_columns)
        ? t.money_related_columns
        : [],
  );
  let columns: TableColumn[] = [];
  if (Array.isArray(t.columns))
    columns = t.columns.flatMap((c): TableColumn[] => {
      if (typeof c === 'string') return [{ key: c, label: c, money: money.has(c) }];
      if (isObj(c)) {
        const key = str(c.key) ?? str(c.name) ?? str(c.label);
        if (key) return [{ key, label: str(c.label) ?? str(c.name) ?? key, money: money.has(key) || c.money === true }];
      }
      return [];
    });
  if (columns.length === 0 && rows.length > 0) columns = Object.keys(rows[0]).map((k) => ({ key: k, label: k, money: money.has(k) }));
  return {
    type: 'table',
    id,
    title: str(t.title),
    columns,
    rows,
    currency: str(p.currency),
    evidence: evidenceOf(p),
    sourceTable: str(t.source_table),
  };
}

function reportOf(p: Obj, id: string): Viz | undefined {
  const r = isObj(p.report) && p.report.generated !== false ? p.report : p.report_type === 'report.generated' ? p : undefined;
  if (!r) return undefined;
  const artifactId = idText(r.artifact_id);
  if (!artifactId) return undefined; // a report's address expires; only a stored artifact can be opened again
  return {
    type: 'report_file',
    id,
    artifactId,
    title: str(r.title),
    filename: str(r.filename),
    format: str(r.format),
    fileSize: typeof r.file_size === 'number' ? r.file_size : undefined,
  };
}

function uploadReviewOf(p: Obj, id: string): Viz {
  const items = objs(p.items).length ? objs(p.items) : objs(p.uploads);
  const order = Array.isArray(p.attachment_ids) ? p.attachment_ids.map(idText).filter((x): x is string => !!x) : [];
  const byId = new Map(items.map((it) => [idText(it.attachment_id) ?? idText(it.id) ?? idText(it.upload_id) ?? '', it]));
  const picked = order.length ? order.map((o) => byId.get(o)).filter((x): x is Obj => !!x) : items;
  const rows = picked.map((it) => {
    const summary = isObj(it.summary) ? it.summary : {};
    const review = str(it.review_status);
    return {
      uploadId: idText(it.vasp_upload_id) ?? idText(it.upload_id) ?? idText(it.id) ?? '',
      fileName: str(it.file_name) ?? str(it.name) ?? 'File',
      status: review === 'pending' ? 'pending_review' : (review ?? str(it.outcome) ?? 'processing'),
      invoiceCount:
        typeof summary.invoice_count === 'number' ? summary.invoice_count : Array.isArray(summary.invoices) ? summary.invoices.length : 0,
    };
  });
  return { type: 'upload_review', id, rows };
}

function schedulePayload(p: Obj, preview?: Obj): SchedulePayload {
  const out: SchedulePayload = {};
  const put = <K extends keyof SchedulePayload>(k: K, v: SchedulePayload[K] | undefined) => {
    if (v !== undefined) out[k] = v;
  };
  put('title', str(p.title));
  put('description', str(p.description));
  put('instructions', str(p.instructions));
  const kind = str(p.schedule_kind);
  put('scheduleKind', kind === 'cron' || kind === 'once' || kind === 'interval' ? kind : undefined);
  put('cronExpression', str(p.cron_expression));
  put('runAt', str(p.run_at));
  put('frequency', str(p.frequency));
  put('timezone', str(p.timezone));
  put('nextRunAt', str(p.next_run_at) ?? (preview ? str(preview.next_run_at) : undefined));
  put('runNow', typeof p.run_now === 'boolean' ? p.run_now : undefined);
  const d = str(p.delivery_method);
  put('deliveryMethod', d === 'email' || d === 'in_app' ? d : undefined);
  return out;
}

function interactiveOf(kind: string, b: Obj, id: string, cardId: string | undefined, waiting: boolean): Viz | undefined {
  switch (kind) {
    case 'schedule_proposal': {
      const payload = isObj(b.payload) ? b.payload : isObj(b.schedule) ? b.schedule : undefined;
      if (!payload) return undefined;
      const d = str(b.decision) ?? str(b.status);
      const decision = d === 'scheduled' || d === 'cancelled' ? d : undefined;
      return {
        type: 'schedule_proposal',
        id,
        cardId,
        summary: str(b.summary),
        cronDescription: str(b.cron_description),
        payload: schedulePayload(payload, isObj(b.preview) ? b.preview : undefined),
        decision,
        waiting: waiting && !decision,
      };
    }
    case 'email_preview': {
      const html = str(b.html) ?? str(b.template_html) ?? str(b.body_html);
      if (!html) return undefined;
      const d = str(b.decision);
      return {
        type: 'email_preview',
        id,
        cardId,
        html,
        subject: str(b.subject),
        scheduleTitle: str(b.schedule_title),
        decision: d === 'approved' || d === 'edit_requested' ? d : undefined,
      };
    }
    case 'schedule_created': {
      const schedule = isObj(b.schedule) ? b.schedule : b;
      const scheduleId = idText(b.schedule_id) ?? idText(schedule.id);
      if (!scheduleId) return undefined;
      return { type: 'schedule_created', id, scheduleId, title: str(schedule.title) ?? str(b.title), schedule };
    }
    case 'invoice_review_permission': {
      const items = (Array.isArray(b.items) ? b.items : [])
        .map((x) => (typeof x === 'string' ? x : isObj(x) ? (str(x.name) ?? str(x.file_name)) : undefined))
        .filter((x): x is string => !!x);
      return { type: 'invoice_review_permission', id, cardId, summary: str(b.summary), items };
    }
    default:
      return undefined;
  }
}

function labelOfKind(kind: string): string {
  return kind
    .split('_')
    .filter(Boolean)
    .map((w, i) => (i === 0 ? w[0].toUpperCase() + w.slice(1) : w))
    .join(' ');
}

/** A block from a payload; `stored` says a stored part, whose known-but-unread kinds are plain cards. */
function classify(payload: unknown, id: string, stored: boolean, cardId?: string, waiting = false): Viz | undefined {
  const p = unwrap(payload);
  if (!p) return undefined;
  const kind = kindOf(p);
  if (kind && NOT_CONTENT.has(kind)) return undefined;
  if (kind === 'upload_review') return uploadReviewOf(p, id);
  if (kind && INTERACTIVE.has(kind))
    return interactiveOf(kind, p, id, cardId ?? str(p.card_id), waiting) ?? { type: 'unknown', id, kind, label: labelOfKind(kind) };
  const reportKind = str(p.report_type);
  if (reportKind === 'financial_report_workspace' || reportKind === 'financial_report_export')
    return { type: 'unknown', id, kind: reportKind, label: PLAIN_CARDS[reportKind] };
  if (kind && PLAIN_CARDS[kind]) return { type: 'unknown', id, kind, label: PLAIN_CARDS[kind] };
  const viz = chartOf(p, id) ?? tableOf(p, id) ?? reportOf(p, id);
  if (viz) return viz;
  if (stored && kind) return { type: 'unknown', id, kind, label: labelOfKind(kind) };
  return undefined;
}

function guarded<T>(fn: () => T): T | undefined {
  try {
    return fn();
  } catch {
    return undefined;
  }
}

/** A live tool_data frame: its step's block, or nothing for a tool's own data. */
export function classifyToolData(frame: Obj): Viz | undefined {
  const tool = str(frame.tool) ?? 'tool';
  return guarded(() => classify(frame.data, str(frame.step_id) ?? `${tool}-data`, false));
}

/** A live interactive frame: the card's block. */
export function classifyInteractive(frame: Obj): Viz | undefined {
  const kind = str(frame.kind) ?? 'card';
  const cardId = str(frame.card_id);
  const block = isObj(frame.block) ? { ...frame.block, interactive: kind } : { interactive: kind };
  return guarded(() => classify(block, cardId ?? `${kind}-card`, true, cardId, frame.waiting === true));
}

/** A stored message's render parts; ids "{prefix}:{index}" stay the same across reloads. */
export function normalizeParts(parts: unknown, prefix: string): Viz[] {
  if (!Array.isArray(parts)) return [];
  const out: Viz[] = [];
  parts.forEach((part, index) => {
    if (!isObj(part) || part.type !== 'visualization' || !isObj(part.data)) return;
    const viz = guarded(() => classify(part.data, `${prefix}:${index}`, true, undefined, part.waiting === true));
    if (viz) out.push(viz);
  });
  return out;
}
