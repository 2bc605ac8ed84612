// The bank account sheet's worked-out pieces: one statement's row in its statements table (its
// link, period, lines, reconciled share and next action), and the pager's keys.
import { formatDay, formatDayShort } from '../core/bankingFormat';
import { nextAction, statementOpensIn, statusInfo, type BankStatementItem } from '../core/statementStatus';

/** Where a statement of the sheet opens: its review while a draft, its reconciliation once approved. */
export function statementPath(s: Pick<BankStatementItem, 'id' | 'vasp_upload_id'>, where: 'review' | 'reconciliation'): string {
  return where === 'review' ? `/bank-statements/${s.vasp_upload_id}/review?statement=${s.id}` : `/bank-reconciliation?statement=${s.id}`;
}

export interface SheetStatementRow {
  /** The file name's link, none while the statement is being deleted. */
  link: string | null;
  uploaded: string;
  period: string;
  lines: number;
  reconciled: string;
  action: { label: string; path: string; primary: boolean } | null;
}

/** One row of the sheet's statements table. */
export function sheetStatementRow(s: BankStatementItem, accountId: number, canUpdate: boolean): SheetStatementRow {
  const opens = s.status === 'deleting' ? null : statementOpensIn(s.status);
  const start = s.period?.start ?? null;
  const end = s.period?.end ?? null;
  const period = start && end ? `${formatDayShort(start)} to ${formatDayShort(end)}` : start || end ? formatDayShort(start ?? end) : '-';
  const info = statusInfo(s.status);
  const pct = s.progress?.reconciliation_percent;
  const reconciled = !info.approved || pct == null || !Number.isFinite(Number(pct)) ? '-' : `${Math.round(Number(pct))}%`;
  // The next action as the statements list offers it; Retry opens the account's statements and
  // Start reconciliation opens the statement's reconciliation from here.
  const next = nextAction(s.status, { canRead: true, canCreate: false, canUpdate, canDelete: false, canUseVaspUploads: true });
  let action: SheetStatementRow['action'] = null;
  if (next?.kind === 'retry') action = { label: 'Open', path: `/bank-statements?bank=${accountId}`, primary: false };
  else if (next?.kind === 'start') action = { label: 'Reconcile', path: statementPath(s, 'reconciliation'), primary: true };
  else if (next)
    action = { label: next.label, path: statementPath(s, next.kind === 'review' ? 'review' : 'reconciliation'), primary: next.primary };
  return {
    link: opens ? statementPath(s, opens) : null,
    uploaded: `${s.uploaded_at ? `Uploaded ${formatDay(s.uploaded_at)}` : ''}${s.uploaded_by?.name ? `${s.uploaded_at ? '' : 'Uploaded'} by ${s.uploaded_by.name}` : ''}`,
    period,
    lines: s.imported_lines_count ?? s.lines_count ?? 0,
    reconciled,
    action,
  };
}

/** The pager's step for a key press: j or Alt+Down the next account, k or Alt+Up the previous. */
export function pagerStep(e: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey'>): 1 | -1 | null {
  if (e.ctrlKey || e.metaKey) return null;
  if (e.altKey) return e.key === 'ArrowDown' ? 1 : e.key === 'ArrowUp' ? -1 : null;
  return e.key === 'j' ? 1 : e.key === 'k' ? -1 : null;
}

/** Whether a key press lands in a text field (the pager's keys then type). */
export function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable === true;
}
