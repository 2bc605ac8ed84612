// Small pieces every statements screen shares: the status pill, the four steps, the statement
// notice, the row actions with their menu, and the start-reconciliation and read-again runs.
import { useRef, useState, type ReactNode } from 'react';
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

/** Starts matching of a statement or reads its file again, with the toasts of each outcome. */
export function useStatementRuns(refresh: () => void) {
  const [busy, setBusy] = useState<number | null>(null);
  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  const run = async (id: number, call: () => Promise<string>, fallback: string) => {
    setBusy(id);
    try {
      toast.success(await call());
      refresh();
    } catch (e) {
      if (isCancelled(e)) return;
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        clearTimeout(later.current);
        later.current = setTimeout(refresh, 4000);
      } else {
        toast.error(bankingErrorMessage(e, fallback));
      }
    } finally {
      setBusy(null);
    }
  };
  return {
    busy,
    start: (s: BankStatementItem) => run(s.id, () => startStatementReconciliation(s.id), 'Could not start matching.'),
    retry: (s: BankStatementItem) => run(s.id, () => retryStatementRead(s.vasp_upload_id), 'Could not read the file again.'),
  };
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
