// The push panel's picture of a run: the phases line (masters, then vouchers) and the flow bar
// from Tally to Quorvane.
import { cn } from '../../shared/lib/cn';
import type { PushGroup } from '../../shared/lib/tallyRecords';
import { formatDuration, secondsBetween } from './syncWords';

export type PhaseState = 'done' | 'now' | 'waiting';

export interface Phase {
  name: 'Masters' | 'Vouchers';
  state: PhaseState;
  /** Done: first send to last finish; now: first send until `nowMs`; waiting: none. */
  seconds: number | null;
}

const earliest = (times: (string | undefined)[]) =>
  times.filter((t): t is string => !!t && Number.isFinite(Date.parse(t))).sort((a, b) => Date.parse(a) - Date.parse(b))[0];
const latest = (times: (string | undefined)[]) =>
  times.filter((t): t is string => !!t && Number.isFinite(Date.parse(t))).sort((a, b) => Date.parse(b) - Date.parse(a))[0];

function phaseOf(name: Phase['name'], groups: PushGroup[], nowMs: number): Phase {
  const pushing = groups.filter((g) => g.state === 'pushing');
  const firstSent = earliest(groups.map((g) => g.sent_at));
  if (pushing.length === 0) {
    return { name, state: 'done', seconds: secondsBetween(firstSent, latest(groups.map((g) => g.finished_at))) };
  }
  if (pushing.some((g) => !!g.sent_at)) {
    return { name, state: 'now', seconds: secondsBetween(firstSent, new Date(nowMs).toISOString()) };
  }
  return { name, state: 'waiting', seconds: null };
}

/** The two phases of a run, or null for a run of one phase or one that has sent nothing yet. */
export function phasesOf(groups: PushGroup[], nowMs: number): Phase[] | null {
  const masters = groups.filter((g) => g.master);
  const vouchers = groups.filter((g) => !g.master);
  if (masters.length === 0 || vouchers.length === 0) return null;
  if (!groups.some((g) => !!g.sent_at)) return null;
  return [phaseOf('Masters', masters, nowMs), phaseOf('Vouchers', vouchers, nowMs)];
}

export function PhasesLine({ phases }: { phases: Phase[] }) {
  return (
    <ol aria-label="Sync phases" className="mb-2 flex items-center gap-2 text-body-sm">
      {phases.map((p, i) => (
        <li key={p.name} data-phase={p.state} className="flex items-center gap-2">
          {i > 0 && (
            <span aria-hidden="true" className="text-ink-dim">
              →
            </span>
          )}
          <span
            className={cn(
              'flex items-center gap-1',
              p.state === 'now' ? 'font-semibold text-qx-navy' : p.state === 'done' ? 'text-qx-ink-success' : 'text-ink-muted',
            )}
          >
            {p.state === 'done' && <span aria-hidden="true">✓</span>}
            {p.state === 'now' && <span aria-hidden="true" className="qx-flow-pulse size-2 rounded-full bg-sky-500" />}
            {p.name}
            {p.state === 'now' && <span className="sr-only">, now</span>}
            {p.state === 'waiting' && <span className="sr-only">, waiting</span>}
            {p.seconds != null && p.state !== 'waiting' && (
              <span className="text-[12px] font-normal text-ink-muted">{formatDuration(p.seconds)}</span>
            )}
          </span>
        </li>
      ))}
    </ol>
  );
}

function Logo({ text, label, className }: { text: string; label: string; className?: string }) {
  return (
    <span
      title={label}
      className={cn('relative flex size-7 shrink-0 items-center justify-center rounded-control text-[12px] font-bold', className)}
    >
      <span aria-hidden="true">{text}</span>
    </span>
  );
}

export type FlowTone = 'accent' | 'warning' | 'success';

/**
 * From the Tally logo to the product logo. While running (and not paused) the bar is `pct` wide
 * (at least 3, at most 100) with a moving pattern and a pulsing dot at its edge; otherwise full,
 * with a check or a warning mark on the product logo.
 */
export function FlowBar({ pct, running, paused, tone }: { pct: number; running: boolean; paused: boolean; tone: FlowTone }) {
  const moving = running && !paused;
  const width = moving ? Math.max(3, Math.min(100, pct)) : 100;
  const fill = { accent: 'bg-sky-500', warning: 'bg-qx-warning', success: 'bg-qx-success' }[tone];
  return (
    <div className="mb-3 flex items-center gap-2" data-testid="flow-bar">
      <Logo text="T" label="Tally" className="bg-canvas-muted text-qx-navy" />
      <div
        role="progressbar"
        aria-label="Records answered"
        aria-valuenow={pct}
        aria-valuemin={0}
        aria-valuemax={100}
        className="relative h-2 flex-1 rounded bg-canvas-muted"
      >
        <div className={cn('relative h-2 rounded', fill, moving && 'qx-flow-stripes')} style={{ width: `${width}%` }}>
          {moving && (
            <span
              aria-hidden="true"
              className="qx-flow-pulse absolute top-1/2 right-0 size-3 -translate-y-1/2 translate-x-1/2 rounded-full bg-sky-500"
            />
          )}
        </div>
      </div>
      <Logo text="Q" label="Quorvane" className="bg-qx-navy text-white" />
      {!running && (
        <span
          aria-hidden="true"
          data-testid="flow-mark"
          className={cn(
            '-ml-3 -mt-5 flex size-4 items-center justify-center rounded-full text-[10px] font-bold text-qx-navy',
            tone === 'warning' ? 'bg-qx-warning' : 'bg-qx-success',
          )}
        >
          {tone === 'warning' ? '!' : '✓'}
        </span>
      )}
    </div>
  );
}
