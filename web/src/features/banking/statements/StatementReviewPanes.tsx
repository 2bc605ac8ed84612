// The review's sections: the statement's pane (its account, summary and lines), the two panes
// side by side with the original file, and the drawers the review opens.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { Tabs } from '../../../shared/ui/navigation';
import { plural } from '../core/bankingFormat';
import { accountLabel, statusInfo, type BankStatementItem } from '../core/statementStatus';
import { StatementNotice } from './StatementBits';
import { ReviewAccountCard } from './ReviewAccountCard';
import { ReviewLines, type LinesFocus } from './ReviewLines';
import { ReviewCategories, ReviewSummary } from './ReviewSummary';
import { SPLIT, nextShare, shareAt } from './reviewSplit';
import { issueCounts, type ReviewIssue } from './reviewPanels';
import { DuplicateHooks, ProcessingPanel, DuplicatePanel, LockedPanel, FailedPanel } from './StatementStatusPanels';

export function StatementPane({
  statement,
  detailsLoading,
  detailsError,
  refreshError,
  onRetry,
  editable,
  currency,
  tab,
  setTab,
  linesVersion,
  onUnlocked,
  canRetryRead,
  canUpdate,
  focus,
  onDetails,
  onUnsaved,
  onJump,
  onShowIssues,
  issues,
  onOpenDrawer,
}: {
  statement: BankStatementItem;
  detailsLoading: boolean;
  detailsError: string | null;
  refreshError: string | null;
  onRetry: () => void;
  editable: boolean;
  currency: string;
  tab: 'account' | 'lines';
  setTab: (t: 'account' | 'lines') => void;
  linesVersion: number;
  onUnlocked: (password?: string) => void;
  canRetryRead: boolean;
  canUpdate: boolean;
  focus: LinesFocus | null;
  onDetails: (d: BankStatementItem) => void;
  onUnsaved: (unsaved: boolean) => void;
  onJump: (lineId: number) => void;
  onShowIssues: () => void;
  issues: ReviewIssue[];
  onOpenDrawer: (which: 'warnings' | 'status') => void;
}) {
  const s = statement;
  if (detailsError)
    return (
      <StatementNotice
        tone="danger"
        title="Could not load this statement"
        body={detailsError}
        action={
          <Button size="sm" variant="secondary" onClick={onRetry}>
            Retry
          </Button>
        }
      />
    );
  if (s.status === 'processing') return <ProcessingPanel statement={s} />;
  if (s.status === 'locked') return <LockedPanel statement={s} editable={canUpdate} onUnlocked={onUnlocked} />;
  if (s.status === 'failed') return <FailedPanel statement={s} canRetry={canRetryRead} onQueued={onRetry} />;
  if (s.status === 'deleting') return <StatementNotice tone="info" title="This statement is being deleted" />;
  const reviewable = statusInfo(s.status).reviewable;
  const lineCount = (s.lines_count ?? 0) + (reviewable ? (s.excluded_lines_count ?? 0) : 0);
  const standing =
    s.status === 'duplicate'
      ? 'Already in Quorvane'
      : s.status === 'importing'
        ? 'Adding the lines to your books'
        : s.status === 'ready'
          ? 'In your books'
          : null;
  return (
    <section className="flex min-w-0 flex-col gap-3">
      {refreshError && (
        <StatementNotice
          tone="warn"
          title="Couldn't refresh this statement"
          body={`${refreshError} What you see may be out of date.`}
          action={
            <Button size="sm" variant="secondary" onClick={onRetry}>
              Retry
            </Button>
          }
        />
      )}
      <div className="flex flex-wrap items-center justify-between gap-2">
        <Tabs
          label="Statement"
          value={tab}
          onChange={(t) => setTab(t as 'account' | 'lines')}
          items={[
            { id: 'account', label: 'Account & summary' },
            { id: 'lines', label: `Lines (${lineCount})` },
          ]}
        />
        <div className="flex items-center gap-2">
          {standing && (
            <Button size="sm" variant="secondary" onClick={() => onOpenDrawer('status')}>
              {s.status === 'duplicate' && <span aria-hidden="true" className="mr-1 inline-block h-2 w-2 rounded-full bg-amber-500" />}
              {standing}
            </Button>
          )}
          <Button
            size="sm"
            variant="secondary"
            title={issues.length ? `${issueCounts(issues)}. Show them` : undefined}
            className={issues.some((i) => i.kind === 'error') ? 'text-red-700' : undefined}
            onClick={() => onOpenDrawer('warnings')}
          >
            {issues.length ? (
              <>
                Warnings
                <span className="ml-1 rounded-full bg-[#EEF1F6] px-1.5 text-body-xs">{issues.length > 99 ? '99+' : issues.length}</span>
              </>
            ) : (
              'Nothing to check'
            )}
          </Button>
        </div>
      </div>
      <div hidden={tab !== 'account'}>
        <ReviewAccountCard
          statement={s}
          editable={editable}
          currency={currency}
          loading={detailsLoading}
          onDetails={onDetails}
          onUnsaved={onUnsaved}
        />
        <ReviewSummary statement={s} currency={currency} loading={detailsLoading} onJump={onJump} onShowIssues={onShowIssues} />
        <ReviewCategories statement={s} currency={currency} />
      </div>
      <div hidden={tab !== 'lines'}>
        <ReviewLines
          statement={s}
          currency={currency}
          version={linesVersion}
          reviewable={reviewable}
          canChange={editable}
          focus={focus}
          onDetails={onDetails}
        />
      </div>
    </section>
  );
}

export function ReviewDrawers({
  statement: s,
  which,
  issues,
  onClose,
  onLines,
  onAccount,
  duplicate,
  currency,
  canUpdate,
}: {
  statement: BankStatementItem;
  which: 'warnings' | 'status' | null;
  issues: ReviewIssue[];
  onClose: () => void;
  onLines: () => void;
  onAccount: () => void;
  duplicate: DuplicateHooks;
  currency: string;
  canUpdate: boolean;
}) {
  const label = accountLabel(s.account);
  const standing =
    s.status === 'duplicate' ? 'Already in Quorvane' : s.status === 'importing' ? 'Adding the lines to your books' : 'In your books';
  const groups: Array<[ReviewIssue['kind'], string]> = [
    ['error', 'Errors'],
    ['mismatch', 'Mismatches'],
    ['warning', 'Warnings'],
  ];
  const reviewable = statusInfo(s.status).reviewable;
  return (
    <>
      <Drawer open={which === 'warnings'} onClose={onClose} title="Warnings and errors" width={520}>
        <p className="mb-3 text-body-sm text-ink-muted">
          {issues.length ? `${plural(issues.length, 'thing')} to check on ${label}` : `Nothing to check on ${label}`}
        </p>
        {issues.length === 0 ? (
          <StatementNotice
            tone="ok"
            title="Nothing to check"
            body="The reader raised no errors, mismatches or warnings for this account."
          />
        ) : (
          <div className="flex flex-col gap-4">
            {groups.map(([kind, title]) => {
              const mine = issues.filter((i) => i.kind === kind);
              if (!mine.length) return null;
              return (
                <section key={kind} aria-label={title} className="flex flex-col gap-2">
                  <h3 className="text-body-md font-semibold text-qx-navy">
                    {title} ({mine.length})
                  </h3>
                  {mine.map((i, n) => (
                    <StatementNotice
                      key={n}
                      tone={kind === 'error' ? 'danger' : 'warn'}
                      title={i.title}
                      body={i.body}
                      action={
                        i.leads === 'lines' ? (
                          <Button size="sm" variant="secondary" onClick={onLines}>
                            Show lines
                          </Button>
                        ) : i.leads === 'account' ? (
                          <Button size="sm" variant="secondary" onClick={onAccount}>
                            Check account
                          </Button>
                        ) : undefined
                      }
                    />
                  ))}
                </section>
              );
            })}
          </div>
        )}
      </Drawer>
      <Drawer open={which === 'status'} onClose={onClose} title={standing} label={`${standing} ${label}`} width={640}>
        <p className="mb-3 text-body-sm text-ink-muted">{label}</p>
        {s.status === 'duplicate' && reviewable ? (
          <DuplicatePanel statement={s} currency={currency} canUpdate={canUpdate} hooks={duplicate} />
        ) : s.status === 'importing' ? (
          <StatementNotice
            tone="info"
            title="Adding the lines to your books"
            body="A long statement takes a moment. This page updates when it is done."
          />
        ) : (
          <StatementNotice
            tone="ok"
            title="In your books"
            body="Start reconciliation to match its lines with your invoices and bills, or add more statements first."
          />
        )}
      </Drawer>
    </>
  );
}

/** Below 1,100 pixels the panes stack. */
export function useNarrow(): boolean {
  const query = '(max-width: 1099px)';
  const [narrow, setNarrow] = useState(() => typeof window !== 'undefined' && !!window.matchMedia?.(query).matches);
  useEffect(() => {
    const m = window.matchMedia?.(query);
    if (!m) return;
    const on = () => setNarrow(m.matches);
    m.addEventListener('change', on);
    return () => m.removeEventListener('change', on);
  }, []);
  return narrow;
}

/** The original file beside what was read. Dragging changes only the container's columns, once
 *  a frame; the page takes the new share on release. */
export function SplitPanes({
  share,
  onShare,
  stacked,
  left,
  right,
}: {
  share: number;
  onShare: (n: number) => void;
  stacked: boolean;
  left: ReactNode;
  right: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const frame = useRef(0);
  const dragged = useRef(share);
  if (!left || stacked)
    return (
      <div className="flex min-w-0 flex-col gap-4">
        {left && <div className="h-[70vh] min-h-[360px]">{left}</div>}
        {right}
      </div>
    );
  const columns = (n: number) => `minmax(0, ${n}fr) 8px minmax(0, ${100 - n}fr)`;
  return (
    <div ref={box} className="grid min-w-0 items-start gap-0" style={{ gridTemplateColumns: columns(share) }}>
      <div className="sticky top-0 h-[calc(100vh-180px)] min-h-[420px] min-w-0 pr-2">{left}</div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Original file width"
        aria-valuenow={share}
        aria-valuemin={SPLIT.min}
        aria-valuemax={SPLIT.max}
        tabIndex={0}
        className="h-full min-h-[420px] cursor-col-resize rounded bg-[#EEEEEE] hover:bg-[#D0D5DD] focus:outline focus:outline-2 focus:outline-qx-navy"
        onKeyDown={(e) => {
          const n = nextShare(share, e.key);
          if (n == null) return;
          e.preventDefault();
          onShare(n);
        }}
        onPointerDown={(e) => {
          const el = box.current;
          if (!el) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          const rect = el.getBoundingClientRect();
          const move = (ev: PointerEvent) => {
            dragged.current = shareAt(ev.clientX, rect.left, rect.width);
            if (frame.current) return;
            frame.current = requestAnimationFrame(() => {
              frame.current = 0;
              el.style.gridTemplateColumns = columns(dragged.current);
            });
          };
          const up = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
            cancelAnimationFrame(frame.current);
            frame.current = 0;
            onShare(Math.round(dragged.current));
          };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
        }}
      />
      <div className="min-w-0 pl-2">{right}</div>
    </div>
  );
}
