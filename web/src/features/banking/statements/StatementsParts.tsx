// The Statements page's pieces: the remembered columns and density, the filter menus, the
// reading bar and one statement's row.
import { useRef, useState, type ReactNode } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Menu } from '../../../shared/ui/overlays';
import { readPref, v9Key, visibleColumns, writePref } from '../../../shared/ui/tables/core';
import { money, plural } from '../core/bankingFormat';
import {
  accountLabel,
  attentionSummary,
  fileKindTag,
  gapSentence,
  periodText,
  uploadedText,
  type BankStatementItem,
} from '../core/statementStatus';
import { StatementStatusPill } from './StatementBits';
import { STATEMENTS_TABLE_KEY, STATEMENT_COLUMNS, reconciliationCell } from './statementsList';
import { BankLogo } from '../core/bankLogos';

export type Density = 'comfortable' | 'compact';
export const COLUMNS_PREF = v9Key(STATEMENTS_TABLE_KEY, 'columns');
export const KNOWN_PREF = v9Key(STATEMENTS_TABLE_KEY, 'known');
export const DENSITY_PREF = v9Key(STATEMENTS_TABLE_KEY, 'density');

/** The shown columns and the density, remembered for the next visit. */
export function useColumnMemory() {
  const [shown, setShown] = useState<string[]>(() =>
    visibleColumns(STATEMENT_COLUMNS, readPref<string[]>(COLUMNS_PREF), readPref<string[]>(KNOWN_PREF)),
  );
  const [density, setDensityState] = useState<Density>(() => (readPref<Density>(DENSITY_PREF) === 'compact' ? 'compact' : 'comfortable'));
  const toggle = (key: string) =>
    setShown((was) => {
      const next = STATEMENT_COLUMNS.filter((c) => c.locked || (c.key === key ? !was.includes(key) : was.includes(c.key))).map(
        (c) => c.key,
      );
      writePref(COLUMNS_PREF, next);
      writePref(
        KNOWN_PREF,
        STATEMENT_COLUMNS.map((c) => c.key),
      );
      return next;
    });
  const setDensity = (d: Density) => {
    setDensityState(d);
    writePref(DENSITY_PREF, d);
  };
  return { shown, toggle, density, setDensity };
}

/** A filter button with its menu of ticks. */
export function FilterMenu({ label, summary, children }: { label: string; summary: string; children: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <Button ref={anchor} size="sm" variant="secondary" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
        {summary ? `: ${summary}` : ''}
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} label={label} minWidth={220}>
        {children(() => setOpen(false))}
      </Menu>
    </>
  );
}

/** What a Reconciliation cell's bar measures: reading the file, adding its lines, or the share of
 *  its lines reconciled (posted or ignored; a match not yet confirmed is not counted). */
export function barLabel(s: Pick<BankStatementItem, 'status' | 'file_name'>): string {
  const file = s.file_name || 'the statement';
  if (s.status === 'processing') return `Reading ${file}`;
  if (s.status === 'importing') return `Adding the lines of ${file}`;
  return `Lines of ${file} reconciled`;
}

export function Bar({ value, label }: { value: number | 'indeterminate'; label: string }) {
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={value === 'indeterminate' ? undefined : value}
      className="mt-1 h-1.5 w-full max-w-[120px] overflow-hidden rounded bg-[#EEF1F6]"
    >
      <div
        className={`h-full bg-qx-navy ${value === 'indeterminate' ? 'w-1/3 animate-pulse' : ''}`}
        style={value === 'indeterminate' ? undefined : { width: `${value}%` }}
      />
    </div>
  );
}

export function StatementRow({
  s,
  show,
  compact,
  currency,
  open,
  onOpen,
  actions,
}: {
  s: BankStatementItem;
  show: (key: string) => boolean;
  compact: boolean;
  currency: string;
  open: boolean;
  onOpen: () => void;
  actions: ReactNode;
}) {
  const cur = s.account?.currency?.toLowerCase() || currency;
  const noFigures = s.status === 'processing' || s.status === 'locked' || s.status === 'failed';
  const read = accountLabel(s.account) !== 'Account not read yet';
  const cell = reconciliationCell(s);
  const worth = [
    (!s.deletion?.in_progress && s.deletion?.error) || (!s.approval?.in_progress && s.approval?.error) || '',
    attentionSummary(s),
  ]
    .filter(Boolean)
    .join('. ');
  const second = (text: ReactNode) => (!compact && text ? <div className="truncate text-body-xs text-ink-muted">{text}</div> : null);
  const tag = fileKindTag(s.file_name);
  const bg = open ? 'bg-[#EEF4FF]' : 'bg-white';
  return (
    <tr
      aria-selected={open || undefined}
      className={`cursor-pointer border-t border-[#EEEEEE] hover:bg-[#F8F9FB] ${open ? 'bg-[#EEF4FF]' : ''} ${
        s.status === 'deleting' ? 'opacity-60' : ''
      }`}
      onClick={onOpen}
    >
      {show('file') && (
        <td className={`sticky left-0 max-w-[260px] px-3 py-2 ${bg}`}>
          <div className="flex min-w-0 items-center gap-2">
            {tag && <span className="shrink-0 rounded bg-[#EEF1F6] px-1 text-body-xs text-ink-muted">{tag}</span>}
            <span className="truncate font-medium text-qx-navy" title={s.file_name}>
              {s.file_name}
            </span>
          </div>
          {second(uploadedText(s) ? `Uploaded ${uploadedText(s)}` : '')}
        </td>
      )}
      {show('account') && (
        <td className="max-w-[240px] px-3 py-2">
          {read ? (
            <div className="flex min-w-0 items-center gap-2">
              <BankLogo name={s.account?.bank_name ?? null} ifsc={s.account?.ifsc ?? null} fallback={accountLabel(s.account)} size={20} />
              <span className="truncate">{accountLabel(s.account)}</span>
              {s.account?.mismatch && (
                <span
                  className="shrink-0 text-amber-700"
                  title="This file belongs to a different account than the one it was imported into."
                >
                  ⚠<span className="sr-only">This file belongs to a different account than the one it was imported into.</span>
                </span>
              )}
            </div>
          ) : (
            <span className="text-ink-muted">{s.status === 'processing' ? 'Read with the lines' : 'Account not read yet'}</span>
          )}
          {!compact && (s.account?.resolution === 'new' || s.account?.account_holder_name) && (
            <div className="flex min-w-0 items-center gap-1 text-body-xs text-ink-muted">
              {s.account?.resolution === 'new' && (
                <span
                  className="rounded bg-sky-50 px-1 text-sky-800"
                  title="No account in Quorvane has this number yet. Adding the statement creates it."
                >
                  New
                </span>
              )}
              <span className="truncate">{s.account?.account_holder_name}</span>
            </div>
          )}
        </td>
      )}
      {show('period') && (
        <td className="whitespace-nowrap px-3 py-2">
          <span title={s.period?.source === 'transactions' ? 'From the first and last line dates' : undefined}>{periodText(s.period)}</span>
          {!compact && gapSentence(s.gap_months_before) && (
            <div className="truncate text-body-xs text-amber-700">{gapSentence(s.gap_months_before)}</div>
          )}
        </td>
      )}
      {show('lines') && (
        <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">
          {noFigures ? '-' : plural(s.lines_count ?? 0, 'line')}
          {!noFigures &&
            second(
              s.credits || s.debits ? (
                <span title={`Money in ${money(cur, s.credits?.amount)}, money out ${money(cur, s.debits?.amount)}`}>
                  {s.credits?.count ?? 0} in · {s.debits?.count ?? 0} out
                </span>
              ) : null,
            )}
        </td>
      )}
      {show('credits') && (
        <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">{noFigures ? '-' : money(cur, s.credits?.amount)}</td>
      )}
      {show('debits') && (
        <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">{noFigures ? '-' : money(cur, s.debits?.amount)}</td>
      )}
      {show('opening') && <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">{money(cur, s.opening_balance)}</td>}
      {show('closing') && <td className="whitespace-nowrap px-3 py-2 text-right tabular-nums">{money(cur, s.closing_balance)}</td>}
      {show('reconciliation') && (
        <td className="max-w-[200px] px-3 py-2">
          <div className="truncate">{cell.text}</div>
          {cell.bar !== undefined && <Bar value={cell.bar} label={barLabel(s)} />}
          {second(cell.sub)}
        </td>
      )}
      {show('status') && (
        <td className="whitespace-nowrap px-3 py-2">
          <StatementStatusPill statement={s} chip />
          {worth && (
            <span className="ml-1 text-amber-700" title={`Worth a look: ${worth}.`}>
              ⚠<span className="sr-only">Worth a look: {worth}.</span>
            </span>
          )}
        </td>
      )}
      {show('action') && <td className={`sticky right-0 px-3 py-2 ${bg}`}>{actions}</td>}
    </tr>
  );
}
