// Small pieces every statements screen shares: the status pill, the four steps, the statement
// notice, the row actions with their menu, and the start-reconciliation and read-again runs.
import { useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { useLiveEvents } from '../../../shared/lib/liveEvents';
import { Button } from '../../../shared/ui/controls';
import { Menu, MenuItem } from '../../../shared/ui/overlays';
import { StatusBadge } from '../../../shared/ui/tables/badges';
import type { StatusTone } from '../../../shared/ui/tables/core';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingErrorMessage, isCancelled, isTimedOut, BANKING_TEXTS } from '../core/bankingClient';
import { retryStatementRead, saveStatementOriginal, startStatementReconciliation } from '../core/bankingApi';
import {
  STATEMENT_STEPS,
  chipTone,
  rowActions,
  statusHover,
  statusInfo,
  type BankStatementItem,
  type RowAction,
  type StatementPermissions,
  type StatementTone,
} from '../core/statementStatus';

const TONE: Record<StatementTone, StatusTone> = {
  muted: 'gray',
  amber: 'amber',
  danger: 'red',
  orange: 'amber',
  navy: 'blue',
  green: 'green',
};

export function StatementStatusPill({ statement, chip, plain }: { statement: BankStatementItem; chip?: boolean; plain?: boolean }) {
  const info = statusInfo(statement.status);
  const tone = chip ? chipTone(info.tone) : info.tone;
  return (
    <StatusBadge tone={TONE[tone]} title={plain ? undefined : statusHover(statement) || undefined}>
      {info.label}
    </StatusBadge>
  );
}

export function StatementSteps({ status, loading }: { status: string | null; loading?: boolean }) {
  const step = status && !loading ? statusInfo(status).step : null;
  return (
    <ol aria-label="Steps" className="flex flex-wrap items-center gap-2 text-body-sm">
      {STATEMENT_STEPS.map((label, i) => {
        const done = step !== null && i < step.index;
        const current = step !== null && i === step.index;
        const cls = done
          ? 'text-green-700'
          : current
            ? step.state === 'blocked'
              ? 'font-semibold text-amber-700'
              : 'font-semibold text-qx-navy'
            : 'text-ink-muted';
        return (
          <li key={label} className={`flex items-center gap-1 ${cls}`} aria-current={current ? 'step' : undefined}>
            <span aria-hidden="true">{done ? '✓' : `${i + 1}.`}</span>
            {label}
            {i < STATEMENT_STEPS.length - 1 && (
              <span aria-hidden="true" className="ml-1 text-ink-muted">
                ›
              </span>
            )}
          </li>
        );
      })}
    </ol>
  );
}

const NOTICE_TONE = {
  info: 'border-blue-200 bg-blue-50',
  warn: 'border-amber-200 bg-amber-50',
  danger: 'border-red-200 bg-red-50',
  ok: 'border-green-200 bg-green-50',
} as const;

export function StatementNotice({
  tone,
  title,
  body,
  action,
}: {
  tone: keyof typeof NOTICE_TONE;
  title: string;
  body?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div
      role={tone === 'danger' ? 'alert' : 'status'}
      className={`flex items-start justify-between gap-3 rounded-md border p-3 ${NOTICE_TONE[tone]}`}
    >
      <div className="min-w-0">
        <div className="text-body-md font-semibold text-qx-navy">{title}</div>
        {body && <div className="mt-1 text-body-sm text-ink-muted">{body}</div>}
      </div>
      {action}
    </div>
  );
}

export const RUN_WAIT_MS = 60_000;
export const TIMED_OUT_REFRESH_MS = 4_000;
const RUN_OUTCOMES = ['run_created', 'run_completed', 'run_failed', 'run_skipped'] as const;

const idOf = (v: unknown): number | null => {
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  return typeof n === 'number' && Number.isFinite(n) ? n : null;
};

interface StartTarget {
  statement: number;
  account: number | null;
}

/** Whether a run event settles the start of `t`: an event naming a statement settles only that
 *  statement's start; one naming none settles the start on its account. */
function settles(frame: Record<string, unknown>, t: StartTarget): boolean {
  const statement = idOf(frame.bank_statement_id);
  if (statement !== null) return statement === t.statement;
  const account = idOf(frame.bank_detail_id);
  return account !== null && account === t.account;
}

/** Starts matching of a statement or reads its file again, with the toasts of each outcome. A
 *  start keeps its statement busy until its run is heard of (or 60 s pass), so the same lines are
 *  not started twice; everything it waits on ends with the screen. */
export function useStatementRuns(refresh: () => void) {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const refreshNow = useRef(refresh);
  refreshNow.current = refresh;
  const state = useRef({
    closed: false,
    reading: null as number | null,
    // The starts whose request is out, each with whether its run was heard of meanwhile.
    starting: new Map<number, StartTarget & { heard: boolean }>(),
    waiting: null as (StartTarget & { timer: ReturnType<typeof setTimeout> }) | null,
    later: undefined as ReturnType<typeof setTimeout> | undefined,
  }).current;

  useEffect(() => {
    state.closed = false;
    return () => {
      state.closed = true;
      clearTimeout(state.later);
      if (state.waiting) clearTimeout(state.waiting.timer);
      state.waiting = null;
    };
  }, [state]);

  const stopWaiting = () => {
    if (state.waiting) clearTimeout(state.waiting.timer);
    state.waiting = null;
  };
  useLiveEvents('BankReconciliationChannel', RUN_OUTCOMES, (data) => {
    const frame = (data && typeof data === 'object' ? data : {}) as Record<string, unknown>;
    for (const t of state.starting.values()) if (settles(frame, t)) t.heard = true;
    if (state.waiting && settles(frame, state.waiting)) {
      stopWaiting();
      redraw();
    }
  });

  // A write that timed out may still land: the screen looks again once, 4 s later.
  const refreshLater = () => {
    clearTimeout(state.later);
    if (!state.closed) state.later = setTimeout(() => refreshNow.current(), TIMED_OUT_REFRESH_MS);
  };

  const start = async (s: BankStatementItem) => {
    if (isBusy(s.id)) return;
    const target = { statement: s.id, account: idOf(s.account?.bank_detail_id), heard: false };
    state.starting.set(s.id, target);
    redraw();
    let wait = false;
    try {
      toast.success(await startStatementReconciliation(s.id));
      // A screen closed meanwhile has nothing left to show again.
      if (!state.closed) refreshNow.current();
      wait = true;
    } catch (e) {
      if (isCancelled(e)) return;
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        refreshLater();
        wait = true;
      } else {
        toast.error(bankingErrorMessage(e, 'Could not start matching.'));
      }
    } finally {
      state.starting.delete(s.id);
      if (wait && !target.heard && !state.closed) {
        stopWaiting();
        const timer = setTimeout(() => {
          if (state.waiting?.timer !== timer) return;
          state.waiting = null;
          redraw();
        }, RUN_WAIT_MS);
        state.waiting = { statement: target.statement, account: target.account, timer };
      }
      if (!state.closed) redraw();
    }
  };

  const retry = async (s: BankStatementItem) => {
    if (isBusy(s.id)) return;
    state.reading = s.id;
    redraw();
    try {
      toast.success(await retryStatementRead(s.vasp_upload_id));
      if (!state.closed) refreshNow.current();
    } catch (e) {
      if (isCancelled(e)) return;
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        refreshLater();
      } else {
        toast.error(bankingErrorMessage(e, 'Could not read the file again.'));
      }
    } finally {
      if (state.reading === s.id) state.reading = null;
      if (!state.closed) redraw();
    }
  };

  /** The statement's buttons are busy: its start is out or its run not heard of yet, or its file
   *  is being read again. */
  function isBusy(id: number): boolean {
    return state.reading === id || state.starting.has(id) || state.waiting?.statement === id;
  }
  return { isBusy, start, retry };
}

export async function saveOriginal(s: BankStatementItem): Promise<void> {
  try {
    const saved = await saveStatementOriginal(s);
    if (saved) toast.success(`Saved ${saved.path}`);
  } catch (e) {
    toast.error(bankingErrorMessage(e, 'The original file is not available.'));
  }
}

export function StatementRowActions({
  statement,
  can,
  busy,
  onAction,
}: {
  statement: BankStatementItem;
  can: StatementPermissions;
  busy?: boolean;
  onAction: (key: RowAction['key'], s: BankStatementItem) => void;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const actions = rowActions(statement, can, busy);
  const buttons = actions.filter((a) => !a.menu);
  const menu = actions.filter((a) => a.menu);
  // The row's buttons never open the row itself.
  const stop = (e: { stopPropagation(): void }) => e.stopPropagation();
  return (
    <div className="flex items-center justify-end gap-2" onClick={stop}>
      {buttons.map((a) => (
        <Button
          key={a.key}
          size="sm"
          variant={a.key === 'delete-failed' ? 'dangerGhost' : a.primary ? 'primary' : 'secondary'}
          loading={a.busy}
          onClick={() => onAction(a.key, statement)}
        >
          {a.label}
        </Button>
      ))}
      <Button
        ref={anchor}
        size="sm"
        variant="ghost"
        aria-label={`More actions for ${statement.file_name}`}
        onClick={() => setOpen((o) => !o)}
      >
        ⋯
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label="Statement actions">
        {menu.map((a) => (
          <MenuItem key={a.key} destructive={a.destructive} disabled={a.disabled} onSelect={() => onAction(a.key, statement)}>
            {a.label}
          </MenuItem>
        ))}
      </Menu>
    </div>
  );
}
