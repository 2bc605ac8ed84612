// The posting bar above the status bar: what the automatic poster is doing, with its controls.
// Mounting it also runs the poster's driver, which counts Ready for Tally once a minute and
// reports the conditions (company, switch, Tally's readiness, the count) to the poster.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { QxaiSwitch } from '../../../shared/ui/forms/fields';
import { Button, Spinner } from '../../../shared/ui/controls';
import { useTallyState } from '../../../shared/tally/tallyState';
import { useActiveCompany } from '../../../shared/session/companies';
import { useView } from '../../../shared/session/views';
import { useUploadsUi } from '../uploadsUi';
import {
  COUNT_POLL_MS,
  autoPostHeadline,
  dismissAutoPost,
  logAutoPostSwitch,
  needLedgerText,
  pauseAutoPost,
  restartAutoPost,
  resumeAutoPost,
  stopAutoPost,
  tryAgainText,
  updateAutoPost,
  useAutoPost,
} from './autoPost';
import { useAutoPostSwitch } from './autoPostSwitch';

export const READY_COUNT_QUERY = { view: 'ready_for_tally', page: 1, per_page: 1 } as const;

export function useAutoPostDriver() {
  const qc = useQueryClient();
  const companyId = useActiveCompany().data?.id ?? null;
  const [on] = useAutoPostSwitch(companyId);
  const tally = useTallyState();
  const count = useQuery({
    // Under the uploads list's prefix, so every re-read of the list counts again.
    queryKey: ['uploads', companyId, 'ready-for-tally-count'],
    queryFn: async () => {
      const reply = await ipc.uploadsList(READY_COUNT_QUERY);
      const n = Number(reply?.total_count ?? reply?.meta?.total_count);
      return Number.isFinite(n) ? n : 0;
    },
    enabled: companyId != null && on && tally.ready,
    retry: false,
    refetchInterval: COUNT_POLL_MS,
  });
  const n = count.data ?? null;
  const at = count.dataUpdatedAt;
  useEffect(() => {
    updateAutoPost({ qc, companyId, on, tallyReady: tally.ready, tallySentence: tally.sentence ?? null, count: n });
  }, [qc, companyId, on, tally.ready, tally.sentence, n, at]);
}

/** Shows the uploads list's Ready for Tally view. */
export function openReadyForTally() {
  const ui = useUploadsUi.getState();
  ui.closeReview();
  ui.closeBulkImport();
  ui.setListView('ready_for_tally');
  useView.getState().setView('uploads');
}

export function AutoPostSwitch({ companyId }: { companyId: number | null }) {
  const [on, setOn] = useAutoPostSwitch(companyId);
  return (
    <label className="flex shrink-0 items-center gap-2">
      <QxaiSwitch
        small
        checked={on}
        label="Post to Tally automatically"
        disabled={companyId == null}
        onChange={(v) => {
          if (companyId == null) return;
          setOn(v);
          logAutoPostSwitch(companyId, v);
        }}
      />
      <span aria-hidden="true">Post to Tally automatically</span>
    </label>
  );
}

export function AutoPostBar() {
  useAutoPostDriver();
  const companyId = useActiveCompany().data?.id ?? null;
  const [on] = useAutoPostSwitch(companyId);
  const tally = useTallyState();
  const s = useAutoPost();
  const onReview = useUploadsUi((u) => u.review != null);
  if (!on || s.phase === 'idle' || s.dismissed || s.companyId !== companyId) return null;
  const active = s.phase === 'running' || s.phase === 'paused' || s.phase === 'waiting';
  const icon =
    s.phase === 'running' ? (
      <Spinner size="sm" label="Posting" />
    ) : s.phase === 'paused' || s.phase === 'waiting' || s.phase === 'stopped' ? (
      <span aria-hidden="true">⏸</span>
    ) : s.failed > 0 ? (
      <span aria-hidden="true" className="text-qx-ink-error">
        ✕
      </span>
    ) : (
      <span aria-hidden="true" className="text-qx-ink-success">
        ✓
      </span>
    );
  const counts = [s.posted && `${s.posted} posted`, s.failed && `${s.failed} failed`, s.needLedger && needLedgerText(s.needLedger)]
    .filter(Boolean)
    .join(' · ');
  const doneWithFailures = s.phase === 'done' && s.failed > 0;
  const sentence = s.phase === 'waiting' && !tally.ready ? (tally.sentence ?? null) : null;
  return (
    <section
      aria-label="Posting to Tally"
      data-shell="posting-bar"
      className="flex min-h-9 shrink-0 items-center gap-3 border-t border-border bg-canvas-muted px-3 text-body-sm"
    >
      {icon}
      <span role="status" aria-live="polite" className="min-w-0 truncate font-semibold text-qx-navy">
        {autoPostHeadline(s, sentence)}
      </span>
      {counts && (
        <span className="shrink-0 text-ink-muted" title={s.lastFailure ?? undefined}>
          {counts}
        </span>
      )}
      {s.phase === 'running' && s.current && <span className="min-w-0 truncate text-ink-muted">{s.current}</span>}
      <div className="ml-auto flex shrink-0 items-center gap-2">
        {s.phase === 'running' && (
          <Button size="sm" variant="secondary" title="The invoice being posted finishes; the rest wait" onClick={pauseAutoPost}>
            Pause
          </Button>
        )}
        {s.phase === 'paused' && (
          <Button size="sm" variant="secondary" onClick={resumeAutoPost}>
            Resume
          </Button>
        )}
        {active && (
          <Button
            size="sm"
            variant="secondary"
            title="Stops posting by itself until you start it again. What is posted stays posted."
            onClick={stopAutoPost}
          >
            Stop
          </Button>
        )}
        {s.phase === 'stopped' && (
          <Button size="sm" variant="secondary" onClick={restartAutoPost}>
            Start again
          </Button>
        )}
        {doneWithFailures && (
          <Button size="sm" variant="secondary" onClick={restartAutoPost}>
            {tryAgainText(s.failed)}
          </Button>
        )}
        {!onReview && (s.needLedger > 0 || doneWithFailures) && (
          <Button size="sm" variant="secondary" onClick={openReadyForTally}>
            {s.needLedger > 0 ? 'Choose a ledger' : 'Open Ready for Tally'}
          </Button>
        )}
        <AutoPostSwitch companyId={companyId} />
        {!active && (
          <Button size="sm" variant="ghost" aria-label="Close" onClick={dismissAutoPost}>
            ✕
          </Button>
        )}
      </div>
    </section>
  );
}
