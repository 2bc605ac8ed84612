// The reconciliation page's matching controls: Run AI matching (which turns into the progress of
// the runs going), Run rule matching, and the strip under the toolbar that says what is running
// and what each finished run found. The matcher reports no progress inside a run, so nothing
// here shows a percentage.
import { useEffect, useRef, useState } from 'react';
import { Button, Spinner } from '../../../shared/ui/controls';
import { Menu } from '../../../shared/ui/overlays';
import { plural } from '../core/bankingFormat';
import { elapsedText } from './matchingCorner';
import { useHold } from './MatchingCorner';
import {
  RESULT_STRIP_SECONDS,
  newLinesStrip,
  oldestStart,
  resultStrip,
  ruleButtonView,
  runButtonView,
  runPanelFoot,
  runRow,
  runningStrip,
} from './matchingRuns';
import { eventMessage, type ActiveRun, type RunNotice } from '../core/reconciliationStore';

/** Now, ticking every second while `on`. */
function useNow(on: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 1_000);
    return () => clearInterval(t);
  }, [on]);
  return on ? now : Date.now();
}

export function RunMatchingButton(p: {
  canUpdate: boolean;
  runs: ActiveRun[];
  starting: boolean;
  matchable: string[];
  outOfYear: string[];
  onRun: () => void;
}) {
  const now = useNow(p.runs.length > 0);
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const view = runButtonView({ ...p, now });
  // The panel closes by itself when no run is left.
  useEffect(() => {
    if (view.kind !== 'running') setOpen(false);
  }, [view.kind]);
  if (view.kind === 'none') return null;
  if (view.kind === 'starting')
    return (
      <Button disabled loading>
        Starting…
      </Button>
    );
  if (view.kind === 'run')
    return (
      <Button onClick={p.onRun} disabled={view.disabled} title={view.tip} aria-description={view.tip}>
        Run AI matching
      </Button>
    );
  return (
    <>
      <Button ref={anchor} variant="secondary" aria-label={view.label} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <Spinner size="sm" />
        <span className="ml-1">AI matching</span>
        <span className="ml-1 tabular-nums">{view.elapsed}</span>
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" role="dialog" label={view.title} minWidth={320}>
        <div className="space-y-2 p-3 text-body-sm">
          <div className="flex items-center font-semibold">
            {view.title}
            <span className="ml-auto tabular-nums text-ink-muted">{view.elapsed}</span>
          </div>
          <ul className="space-y-1">
            {p.runs.map((r) => {
              const row = runRow(r, now);
              return (
                <li key={r.run_id} className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 truncate">{row.label}</span>
                  <span className="tabular-nums text-ink-muted">{row.detail}</span>
                  <span className="rounded bg-[#EEF1F6] px-1 text-body-xs">{row.state}</span>
                </li>
              );
            })}
          </ul>
          <p className="text-body-xs text-ink-muted">{runPanelFoot(p.runs)}</p>
        </div>
      </Menu>
    </>
  );
}

export function RunRuleMatchingButton(p: {
  canUpdate: boolean;
  enabled: number | null;
  running: boolean;
  account: string | null;
  onApply: () => void;
}) {
  const view = ruleButtonView(p);
  if (view.kind === 'none') return null;
  if (view.kind === 'applying')
    return (
      <Button variant="secondary" loading disabled>
        Applying rules…
      </Button>
    );
  return (
    <Button variant="secondary" onClick={p.onApply} disabled={view.disabled} title={view.tip} aria-description={view.tip}>
      Run rule matching
    </Button>
  );
}

function ResultRow({
  notice,
  canRetry,
  onReview,
  onRetry,
  onDismiss,
}: {
  notice: RunNotice;
  canRetry: boolean;
  onReview: (n: RunNotice) => void;
  onRetry: (n: RunNotice) => void;
  onDismiss: (id: string) => void;
}) {
  const strip = resultStrip(notice);
  const { paused, hold } = useHold();
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (paused) return;
    const t = setTimeout(() => dismiss.current(notice.id), RESULT_STRIP_SECONDS * 1000);
    return () => clearTimeout(t);
  }, [notice.id, paused]);
  if (!strip) return null;
  const tone = { red: 'bg-red-50 text-red-900', navy: 'bg-[#EEF4FF] text-[#1f3a7a]', green: 'bg-green-50 text-green-900' }[strip.tone];
  return (
    <div role="status" className={`flex flex-wrap items-center gap-2 rounded px-2 py-1 ${tone}`} {...hold}>
      <span className="min-w-0 flex-1">{eventMessage(notice.event)}</span>
      {strip.review > 0 && (
        <Button
          size="sm"
          variant="secondary"
          onClick={() => {
            onDismiss(notice.id);
            onReview(notice);
          }}
        >
          Review {plural(strip.review, 'line')}
        </Button>
      )}
      {strip.failed && notice.event.bank_detail_id != null && canRetry && (
        <Button size="sm" variant="secondary" onClick={() => onRetry(notice)}>
          Try again
        </Button>
      )}
      <Button size="sm" variant="ghost" onClick={() => onDismiss(notice.id)}>
        Dismiss
      </Button>
    </div>
  );
}

export function MatchingRunsBanner(p: {
  runs: ActiveRun[];
  startingLabels: string[];
  notices: RunNotice[];
  newLines: { count: number; action: React.ReactNode } | null;
  canRetry: boolean;
  onDismiss: (id: string) => void;
  onReview: (n: RunNotice) => void;
  onRetry: (n: RunNotice) => void;
}) {
  const going = p.runs.length > 0 || p.startingLabels.length > 0;
  const now = useNow(p.runs.length > 0);
  const results = p.notices.filter((n) => resultStrip(n) !== null);
  const prompt = !going && p.newLines && p.newLines.count > 0 ? p.newLines : null;
  if (!going && results.length === 0 && !prompt) return null;
  return (
    <section aria-label="Matching runs" className="mb-3 space-y-1 text-body-sm">
      {going && (
        <div role="status" className="relative flex items-center gap-2 overflow-hidden rounded bg-[#EEF4FF] px-2 py-1">
          <span className="min-w-0 flex-1">{runningStrip(p.runs, p.startingLabels)}</span>
          {p.runs.length > 0 && <span className="tabular-nums text-ink-muted">{elapsedText(oldestStart(p.runs, now), now)}</span>}
          <span aria-hidden className="absolute bottom-0 left-0 h-0.5 w-1/3 animate-pulse bg-[#2b4c9b]" />
        </div>
      )}
      {results.map((n) => (
        <ResultRow key={n.id} notice={n} canRetry={p.canRetry} onReview={p.onReview} onRetry={p.onRetry} onDismiss={p.onDismiss} />
      ))}
      {prompt && (
        <div className="flex flex-wrap items-center gap-2 rounded bg-[#F8F9FB] px-2 py-1">
          <span className="min-w-0 flex-1">{newLinesStrip(prompt.count)}</span>
          {prompt.action}
        </div>
      )}
    </section>
  );
}
