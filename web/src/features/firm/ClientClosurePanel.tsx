// One client's books closure: the verdict, each entry stream with its cadence and months, and
// the dated actions that close the gaps. Pinning a cadence, snoozing an action and confirming
// or taking back a month with no entries each answer the client's new health row.
import { useState } from 'react';
import { date, MONTHS } from '../../shared/lib/format';
import { Button } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { Drawer } from '../../shared/ui/overlays';
import type { ClientHealth, ClosureAction, ClosureStream } from '../../shared/lib/firmRecords';
import { useClosureWrites, type ClosureWrite } from './useClosureWrites';
import { weekAhead } from './workQueue';

const STREAMS: Record<string, string> = {
  sales: 'Sales',
  purchases: 'Purchases',
  payments: 'Payments',
  journals: 'Journals',
  bank: 'Bank statements',
};
export const streamName = (key: string) => STREAMS[key] ?? key.replace(/[_-]+/g, ' ');

const STATES: Record<string, string> = {
  day_zero: 'Not started',
  behind: 'Behind',
  blocking: 'Blocking a return',
  up_to_date: 'Up to date',
};

const CADENCES = [
  { value: 'daily', label: 'Daily' },
  { value: 'weekly', label: 'Weekly' },
  { value: 'monthly', label: 'Monthly' },
];

/** "2026-10" as "Oct 2026"; any other text as it is. */
export function monthName(ym: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(ym.trim());
  const i = m ? Number(m[2]) - 1 : -1;
  return m && i >= 0 && i < 12 ? `${MONTHS[i]} ${m[1]}` : ym;
}

export { weekAhead };

/** Months the server lists with no entries that nobody has confirmed yet. */
export const quietMonths = (s: ClosureStream) => (s.months ?? []).filter((m) => m.count === 0 && !m.empty).map((m) => m.month);

const dayOrDash = (v: string | null | undefined) => (v ? date(v) : '—');

type Write = (w: ClosureWrite) => void;

function CadencePick({
  stream,
  label,
  cadence,
  pinned,
  busy,
  write,
}: {
  stream: string;
  label: string;
  cadence: string;
  pinned: boolean;
  busy: boolean;
  write: Write;
}) {
  return (
    <label className="flex items-center gap-2 text-body-sm text-qx-navy">
      <span className="font-semibold">Cadence</span>
      <select
        aria-label={`Cadence of ${label}`}
        disabled={busy}
        className="h-8 rounded-control border border-border px-2"
        value={pinned ? cadence : ''}
        onChange={(e) => write({ kind: 'pin', stream, cadence: e.target.value || null })}
      >
        <option value="">Learn from entries{!pinned && cadence ? ` (${cadence})` : ''}</option>
        {CADENCES.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </label>
  );
}

function StreamBlock({ s, busy, write }: { s: ClosureStream; busy: boolean; write: Write }) {
  const name = streamName(s.key);
  const quiet = quietMonths(s);
  const [month, setMonth] = useState('');
  return (
    <li className="flex flex-col gap-2 rounded-panel border border-border p-3" aria-label={name}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h4 className="text-body font-bold text-qx-navy">{name}</h4>
        <CadencePick stream={s.key} label={name} cadence={s.cadence} pinned={s.cadence_source === 'pinned'} busy={busy} write={write} />
      </div>
      <p className="text-body-sm text-ink-muted">
        Booked through {dayOrDash(s.booked_through)} · expected through {dayOrDash(s.expected_through)}
        {s.gap_days > 0 ? ` · ${s.gap_days} ${s.gap_days === 1 ? 'day' : 'days'} behind` : ''}
        {s.quiet ? ' · quiet' : ''}
      </p>
      {(s.months ?? []).length > 0 && (
        <ul className="flex flex-col gap-1">
          {s.months.map((m) => (
            <li key={m.month} className="flex items-center justify-between gap-2 text-body-sm">
              <span>{monthName(m.month)}</span>
              {m.empty ? (
                <span className="flex items-center gap-2">
                  <span className="text-ink-muted">Confirmed: no entries</span>
                  <Button
                    size="sm"
                    variant="ghost"
                    disabled={busy}
                    aria-label={`Take back ${monthName(m.month)} of ${name}`}
                    onClick={() => write({ kind: 'withdraw', stream: s.key, month: m.month })}
                  >
                    Take back
                  </Button>
                </span>
              ) : m.count === 0 ? (
                <Button
                  size="sm"
                  variant="secondary"
                  disabled={busy}
                  aria-label={`No entries this month: ${monthName(m.month)} of ${name}`}
                  onClick={() => write({ kind: 'confirm', stream: s.key, months: [m.month] })}
                >
                  No entries this month
                </Button>
              ) : (
                <span className="text-ink-muted">
                  {m.count} {m.count === 1 ? 'entry' : 'entries'}
                </span>
              )}
            </li>
          ))}
        </ul>
      )}
      {quiet.length > 1 && (
        <div>
          <Button size="sm" variant="secondary" disabled={busy} onClick={() => write({ kind: 'confirm', stream: s.key, months: quiet })}>
            Confirm all {quiet.length} months had no {name.toLowerCase()} entries
          </Button>
        </div>
      )}
      <form
        className="flex items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (month) write({ kind: 'confirm', stream: s.key, months: [month] });
        }}
      >
        <label className="flex flex-col gap-1 text-caption font-semibold text-qx-navy">
          Another month with no {name.toLowerCase()} entries
          <input
            type="month"
            className="h-8 rounded-control border border-border px-2 text-body-sm font-normal"
            value={month}
            aria-label={`Month with no entries of ${name}`}
            onChange={(e) => setMonth(e.target.value)}
          />
        </label>
        <Button size="sm" variant="secondary" type="submit" disabled={busy || !month}>
          Confirm month
        </Button>
      </form>
    </li>
  );
}

function ActionRow({ a, busy, write }: { a: ClosureAction; busy: boolean; write: Write }) {
  const [until, setUntil] = useState(weekAhead);
  const span = a.from || a.to ? ` · ${dayOrDash(a.from)} to ${dayOrDash(a.to)}` : '';
  return (
    <li className="flex flex-wrap items-end justify-between gap-2 rounded-panel border border-border p-3">
      <span className="min-w-0">
        <span className="block text-body font-semibold text-qx-navy">{a.label || a.key}</span>
        <span className="block text-body-sm text-ink-muted">
          {streamName(a.stream)}
          {span}
          {a.snoozed_until ? ` · snoozed until ${dayOrDash(a.snoozed_until)}` : ''}
        </span>
      </span>
      <form
        className="flex items-end gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          if (until) write({ kind: 'snooze', actionKey: a.key, until });
        }}
      >
        <label className="flex flex-col gap-1 text-caption font-semibold text-qx-navy">
          Snooze until
          <input
            type="date"
            className="h-8 rounded-control border border-border px-2 text-body-sm font-normal"
            value={until}
            aria-label={`Snooze ${a.label || a.key} until`}
            onChange={(e) => setUntil(e.target.value)}
          />
        </label>
        <Button size="sm" variant="secondary" type="submit" disabled={busy || !until}>
          Snooze
        </Button>
      </form>
    </li>
  );
}

export function ClientClosurePanel({
  companyId,
  name,
  health,
  onClose,
}: {
  companyId: number | null;
  name: string;
  health: ClientHealth | null;
  onClose: () => void;
}) {
  return (
    <Drawer open={companyId != null} onClose={onClose} title={`Books closure · ${name}`} width={560} keepShellVisible>
      {companyId != null && <ClosureBody companyId={companyId} health={health} />}
    </Drawer>
  );
}

function ClosureBody({ companyId, health }: { companyId: number; health: ClientHealth | null }) {
  const writes = useClosureWrites(companyId);
  const write: Write = (w) => writes.mutate(w);
  const busy = writes.isPending;
  const c = health?.closure;
  if (!health || !c) {
    return (
      <p className="text-body text-ink-muted">
        {health?.error ? `The server could not work out this client's health: ${health.error}` : 'No closure figures for this client yet.'}
      </p>
    );
  }
  const hasBank = (c.bank ?? []).length > 0 && !c.streams.some((s) => s.key === 'bank');
  return (
    <div className="flex flex-col gap-4">
      {health.error && <InlineAlert tone="warning" compact message={health.error} />}
      <section aria-label="Verdict" className="flex flex-wrap gap-x-6 gap-y-1 text-body">
        <span>
          <span className="text-ink-muted">State </span>
          <b>{STATES[c.state] ?? c.state}</b>
        </span>
        <span>
          <span className="text-ink-muted">Closed through </span>
          <b>{dayOrDash(c.closed_through)}</b>
        </span>
        {c.days_behind != null && (
          <span>
            <span className="text-ink-muted">Days behind </span>
            <b>{c.days_behind}</b>
          </span>
        )}
      </section>
      <section aria-label="Entry streams" className="flex flex-col gap-2">
        <h3 className="text-body font-bold text-qx-navy">Entry streams</h3>
        {c.streams.length === 0 ? (
          <p className="text-body-sm text-ink-muted">No entry streams yet.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {c.streams.map((s) => (
              <StreamBlock key={s.key} s={s} busy={busy} write={write} />
            ))}
          </ul>
        )}
        {hasBank && (
          <div className="flex items-center justify-between gap-2 rounded-panel border border-border p-3">
            <h4 className="text-body font-bold text-qx-navy">Bank statements</h4>
            <CadencePick stream="bank" label="Bank statements" cadence="" pinned={false} busy={busy} write={write} />
          </div>
        )}
      </section>
      <section aria-label="Actions" className="flex flex-col gap-2">
        <h3 className="text-body font-bold text-qx-navy">Actions</h3>
        {c.actions.length === 0 ? (
          <p className="text-body-sm text-ink-muted">Nothing to do for now.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {c.actions.map((a) => (
              <ActionRow key={a.key} a={a} busy={busy} write={write} />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
