// The schedule dialog's form: read from a schedule, checked, and written as the body that
// creates or changes it (only the keys that are set; the service checks the values).
import type { ScheduleBody, ScheduleItem } from '../../shared/lib/auditorRecords';

export const FREQUENCIES = [
  { id: 'hourly', label: 'Every hour' },
  { id: 'daily', label: 'Every day' },
  { id: 'weekly', label: 'Every week' },
  { id: 'weekdays', label: 'Every weekday' },
  { id: 'manual', label: 'Only when run by hand' },
] as const;

export const KINDS = [
  { id: 'interval', label: 'Repeats' },
  { id: 'cron', label: 'Cron expression' },
  { id: 'once', label: 'Once' },
] as const;

export interface ScheduleForm {
  title: string;
  description: string;
  instructions: string;
  kind: 'interval' | 'cron' | 'once';
  frequency: string;
  cron: string;
  /** The run time of a one-off run, as a date-time field holds it (local time). */
  runAt: string;
  timezone: string;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export const localZone = () => {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
  } catch {
    return 'UTC';
  }
};

/** A time the service sent, as a local date-time field shows it ("2026-12-20T09:00"). */
export function localInput(iso: string): string {
  const d = new Date(iso);
  if (!iso || Number.isNaN(d.getTime())) return '';
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;
}

export function formOf(s: ScheduleItem | null, zone = localZone()): ScheduleForm {
  const kind = text(s?.schedule_kind);
  return {
    title: s?.title ?? '',
    description: text(s?.description),
    instructions: text(s?.instructions),
    kind: kind === 'cron' || kind === 'once' ? kind : 'interval',
    frequency: text(s?.frequency) || 'daily',
    cron: text(s?.cron_expression),
    runAt: localInput(text(s?.run_at)),
    timezone: text(s?.timezone) || zone,
  };
}

/** The form can be saved: a title, a time zone and the timing its kind needs. */
export function formReady(f: ScheduleForm): boolean {
  if (!f.title.trim() || !f.timezone.trim()) return false;
  if (f.kind === 'cron') return f.cron.trim() !== '';
  if (f.kind === 'once') return !Number.isNaN(new Date(f.runAt).getTime()) && f.runAt !== '';
  return f.frequency !== '';
}

/** The body sent: trimmed texts, empty ones left out, and only the timing of the chosen kind. */
export function scheduleBody(f: ScheduleForm): ScheduleBody {
  const body: ScheduleBody = {};
  const put = (key: keyof ScheduleBody, v: string) => {
    const t = v.trim();
    if (t) body[key] = t;
  };
  put('title', f.title);
  put('description', f.description);
  put('instructions', f.instructions);
  body.schedule_kind = f.kind;
  if (f.kind === 'interval') put('frequency', f.frequency);
  if (f.kind === 'cron') put('cron_expression', f.cron);
  if (f.kind === 'once' && f.runAt) {
    const at = new Date(f.runAt);
    if (!Number.isNaN(at.getTime())) body.run_at = at.toISOString();
  }
  put('timezone', f.timezone);
  return body;
}

/** A schedule that can be paused now, or resumed; a finished one neither. */
export const pauseAction = (status: string): 'pause' | 'resume' | null =>
  status === 'active' ? 'pause' : status === 'paused' ? 'resume' : null;
