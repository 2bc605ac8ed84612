// The Bank Accounts list drawn two ways: the table (its columns, sortable headers, the four
// columns hidden until picked, each row's next action and its menu) and the cards.
import { useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Menu, MenuItem } from '../../../shared/ui/overlays';
import { StatusBadge } from '../../../shared/ui/tables/badges';
import type { Density } from '../../../shared/ui/tables/core';
import type { BankDetailItem } from '../core/bankingApi';
import { formatDay, money, plural } from '../core/bankingFormat';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { BankLogo } from '../core/bankLogos';
import type { BankStatementItem } from '../core/statementStatus';
import {
  BANK_ACCOUNT_COLUMNS,
  accountStatus,
  reviewTooltip,
  rowButton,
  rowMenuItems,
  toggleBankAccountColumn,
  type BankAccountColumnKey,
  type BankAccountsQuery,
  type BankAccountsSort,
  type RowMenuKey,
} from './bankAccountsList';

/** What the list's controls do with an account; the page owns the navigation and the dialogs. */
export interface AccountHandlers {
  open: (a: BankDetailItem) => void;
  review: (a: BankDetailItem, waiting: BankStatementItem[]) => void;
  reconcile: (a: BankDetailItem) => void;
  importInto: (a: BankDetailItem) => void;
  statements: (a: BankDetailItem) => void;
  edit: (a: BankDetailItem) => void;
  archive: (a: BankDetailItem) => void;
  restore: (a: BankDetailItem) => void;
}

export interface AccountsListProps {
  rows: BankDetailItem[];
  currency: string;
  pending: Map<number, BankStatementItem[]>;
  openId: number | null;
  busyIds: ReadonlySet<number>;
  canImport: boolean;
  canUpdate: boolean;
  slugKnown: boolean;
  handlers: AccountHandlers;
}

function StatusChip({ a, waiting }: { a: BankDetailItem; waiting: number }) {
  const s = accountStatus(a, waiting);
  return (
    <StatusBadge tone={s.tone} title={s.tooltip}>
      {s.label}
    </StatusBadge>
  );
}

/** The columns menu: the columns shown, the locked ones left out. */
export function AccountColumnsMenu({ shown, onShown }: { shown: BankAccountColumnKey[]; onShown: (next: BankAccountColumnKey[]) => void }) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button ref={anchor} size="sm" variant="secondary" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen(true)}>
        Columns
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label="Columns shown">
        {BANK_ACCOUNT_COLUMNS.filter((c) => !c.locked).map((c) => (
          <MenuItem key={c.key} keepOpen checked={shown.includes(c.key)} onSelect={() => onShown(toggleBankAccountColumn(shown, c.key))}>
            {c.header}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

/** A row's next action, then its menu "More account actions". */
export function BankAccountRowActions({ a, p }: { a: BankDetailItem; p: AccountsListProps }) {
  const waiting = p.pending.get(a.id) ?? [];
  const busy = p.busyIds.has(a.id);
  const button = rowButton(a, waiting.length, p.canUpdate);
  const items = rowMenuItems(a, waiting.length, { canImport: p.canImport, canUpdate: p.canUpdate, slugKnown: p.slugKnown, busy });
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const h = p.handlers;
  const label = bankAccountDisplay(a).label;
  const run: Record<RowMenuKey, () => void> = {
    details: () => h.open(a),
    reconcile: () => h.reconcile(a),
    import: () => h.importInto(a),
    statements: () => h.statements(a),
    edit: () => h.edit(a),
    archive: () => h.archive(a),
  };
  return (
    <div className="flex justify-end gap-1">
      {button?.kind === 'restore' && (
        <Button size="sm" variant="secondary" loading={busy} onClick={() => h.restore(a)}>
          Restore
        </Button>
      )}
      {button?.kind === 'review' && (
        <Button size="sm" title={button.tooltip} onClick={() => h.review(a, waiting)}>
          {button.label}
        </Button>
      )}
      {button?.kind === 'reconcile' && (
        <Button
          size="sm"
          variant={button.label === 'Up to date' ? 'secondary' : 'primary'}
          title={button.tooltip}
          onClick={() => h.reconcile(a)}
        >
          {button.label}
        </Button>
      )}
      {items.length > 0 && (
        <>
          <Button
            ref={anchor}
            size="sm"
            variant="ghost"
            aria-label={`More account actions for ${label}`}
            aria-haspopup="menu"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            ⋯
          </Button>
          <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label="More account actions">
            {items.map((it) => (
              <MenuItem
                key={it.key}
                destructive={it.danger}
                disabled={it.disabled}
                onSelect={() => {
                  setOpen(false);
                  run[it.key]();
                }}
              >
                <span className="flex flex-col">
                  <span>{it.label}</span>
                  {it.hint && <span className="text-body-xs font-normal text-ink-muted">{it.hint}</span>}
                </span>
              </MenuItem>
            ))}
          </Menu>
        </>
      )}
    </div>
  );
}

function cell(key: BankAccountColumnKey, a: BankDetailItem, p: AccountsListProps, standard: boolean) {
  const d = bankAccountDisplay(a);
  const waiting = p.pending.get(a.id)?.length ?? 0;
  switch (key) {
    case 'account':
      return (
        <>
          <div className="flex min-w-0 items-center gap-2">
            <BankLogo name={a.bank_name} ifsc={a.ifsc} fallback={d.name} size={24} />
            <span className="truncate font-medium text-qx-navy" title={d.label}>
              {d.label}
            </span>
            {a.is_primary && (
              <StatusBadge tone="blue" title="The primary account, printed on invoices and quotes">
                Primary
              </StatusBadge>
            )}
          </div>
          {standard && d.sub && <div className="truncate text-body-xs text-ink-muted">{d.sub}</div>}
        </>
      );
    case 'ifsc':
      return a.ifsc?.toUpperCase() || '-';
    case 'balance':
      return (
        <>
          {d.noStatements ? '-' : money(p.currency, d.balance)}
          {standard && (
            <div className="text-body-xs text-ink-muted">{d.noStatements ? 'No statement yet' : d.asOn ? `as on ${d.asOn}` : ''}</div>
          )}
        </>
      );
    case 'reconciliation':
      return (
        <>
          {d.state === 'none' ? 'No lines yet' : d.state === 'done' ? 'All reconciled' : `${d.open} to reconcile`}
          {standard && d.lines > 0 && (
            <>
              <div className="mt-1 h-1.5 overflow-hidden rounded bg-[#EEEEEE]" aria-hidden>
                <div className="h-full bg-green-600" style={{ width: `${Math.round(d.share * 100)}%` }} />
              </div>
              <div className="text-body-xs text-ink-muted">{`${d.reconciled} of ${plural(d.lines, 'line')}`}</div>
            </>
          )}
        </>
      );
    case 'statements': {
      const n = a.statements_count ?? 0;
      if (n === 0) return '-';
      return p.slugKnown ? (
        <button
          type="button"
          className="font-medium text-qx-navy hover:underline"
          aria-label={`${plural(n, 'statement')} for ${d.label}`}
          onClick={(e) => {
            e.stopPropagation();
            p.handlers.statements(a);
          }}
        >
          {n}
        </button>
      ) : (
        String(n)
      );
    }
    case 'status':
      return <StatusChip a={a} waiting={waiting} />;
    case 'type':
      return a.account_type || '-';
    case 'ledger':
      return a.bank_ledger_name || <span className="text-amber-700">Not linked</span>;
    case 'last_line':
      return a.last_transaction_date ? formatDay(a.last_transaction_date) : '-';
    case 'holder':
      return a.account_holder_name || '-';
    case 'action':
      return <BankAccountRowActions a={a} p={p} />;
  }
}

// A balance, a code or a state reads on one line; the account's name is cut instead.
const NOWRAP = new Set<BankAccountColumnKey>(['ifsc', 'balance', 'status', 'last_line', 'action']);

export function BankAccountsTable({
  p,
  shown,
  query,
  onSort,
  loading,
  density = 'standard',
}: {
  p: AccountsListProps;
  density?: Density;
  shown: BankAccountColumnKey[];
  query: BankAccountsQuery;
  onSort: (key: BankAccountsSort) => void;
  loading: boolean;
}) {
  const columns = BANK_ACCOUNT_COLUMNS.filter((c) => shown.includes(c.key));
  // Account stays at the left and Action at the right while a narrow window scrolls the rest;
  // their cells take the row's own background.
  const pinned = (key: BankAccountColumnKey) => (key === 'account' ? 'sticky left-0' : key === 'action' ? 'sticky right-0' : '');
  return (
    <table className="w-full text-body-sm" aria-label="Bank accounts">
      <thead className="bg-[#F8F9FB] text-left text-ink-muted">
        <tr>
          {columns.map((c) => {
            const sorted = c.sort && query.sort === c.sort;
            return (
              <th
                key={c.key}
                scope="col"
                aria-sort={sorted ? (query.descending ? 'descending' : 'ascending') : undefined}
                title={c.tooltip}
                className={`whitespace-nowrap bg-[#F8F9FB] px-3 py-2 font-medium ${pinned(c.key)} ${c.right ? 'text-right' : ''}`}
              >
                {c.key === 'action' ? (
                  <span className="sr-only">{c.header}</span>
                ) : c.sort ? (
                  <button type="button" className="hover:text-qx-navy" onClick={() => onSort(c.sort!)}>
                    {c.header}
                    {sorted ? (query.descending ? ' ↓' : ' ↑') : ''}
                  </button>
                ) : (
                  c.header
                )}
              </th>
            );
          })}
        </tr>
      </thead>
      <tbody>
        {p.rows.map((a) => {
          const archived = !!a.archived_at;
          return (
            <tr
              key={a.id}
              aria-label={a.bank_name || a.account_name || `account ${a.id}`}
              aria-selected={p.openId === a.id || undefined}
              className={`cursor-pointer border-t border-[#EEEEEE] align-top hover:bg-[#F8F9FB] ${p.openId === a.id ? 'bg-[#F1F4FA]' : 'bg-white'}`}
              onClick={() => p.handlers.open(a)}
            >
              {columns.map((c) => (
                <td
                  key={c.key}
                  className={`px-3 ${density === 'standard' ? 'py-2' : 'py-1'} ${pinned(c.key) ? `${pinned(c.key)} bg-inherit` : ''} ${c.key === 'account' ? 'max-w-[16rem]' : ''} ${NOWRAP.has(c.key) ? 'whitespace-nowrap' : ''} ${c.right ? 'text-right tabular-nums' : ''} ${archived && c.key !== 'action' ? 'opacity-60' : ''}`}
                  onClick={c.key === 'action' ? (e) => e.stopPropagation() : undefined}
                >
                  {cell(c.key, a, p, density === 'standard')}
                </td>
              ))}
            </tr>
          );
        })}
        {loading && p.rows.length === 0 && (
          <tr>
            <td colSpan={columns.length} className="px-3 py-6 text-center text-ink-muted">
              Loading bank accounts…
            </td>
          </tr>
        )}
      </tbody>
    </table>
  );
}

/** A card's actions; its clicks never reach the card. */
function BankAccountActions({ a, p }: { a: BankDetailItem; p: AccountsListProps }) {
  const d = bankAccountDisplay(a);
  const waiting = p.pending.get(a.id) ?? [];
  const h = p.handlers;
  const busy = p.busyIds.has(a.id);
  return (
    <div className="mt-3 flex flex-wrap items-center gap-1" onClick={(e) => e.stopPropagation()}>
      {!d.archived && waiting.length > 0 && (
        <Button size="sm" title={reviewTooltip(waiting.length)} onClick={() => h.review(a, waiting)}>
          {waiting.length > 1 ? `Review (${waiting.length})` : 'Review'}
        </Button>
      )}
      <Button
        size="sm"
        variant={d.upToDate ? 'secondary' : 'primary'}
        disabled={d.archived}
        title={d.archived ? 'Restore this account to reconcile it' : d.upToDate ? 'Every line is in your books' : undefined}
        onClick={() => h.reconcile(a)}
      >
        {d.upToDate ? 'Up to date' : 'Reconcile'}
      </Button>
      {p.canImport && (
        <Button
          size="sm"
          variant="ghost"
          aria-label="Import a statement"
          disabled={d.archived}
          title={d.archived ? 'Restore this account to import into it' : 'Import a statement into this account'}
          onClick={() => h.importInto(a)}
        >
          ⤓
        </Button>
      )}
      {p.canUpdate && (
        <>
          <Button size="sm" variant="ghost" aria-label="Edit" title="Edit" onClick={() => h.edit(a)}>
            ✎
          </Button>
          {d.archived ? (
            <Button size="sm" variant="ghost" aria-label="Restore" title="Restore" disabled={busy} onClick={() => h.restore(a)}>
              ↺
            </Button>
          ) : (
            <Button size="sm" variant="dangerGhost" aria-label="Archive" title="Archive" disabled={busy} onClick={() => h.archive(a)}>
              ⊟
            </Button>
          )}
        </>
      )}
    </div>
  );
}

export function BankAccountsCards({ p }: { p: AccountsListProps }) {
  return (
    <>
      {p.rows.map((a) => {
        const d = bankAccountDisplay(a);
        return (
          <div
            key={a.id}
            role="listitem"
            aria-label={d.label}
            className={`cursor-pointer rounded-md border border-[#EEEEEE] p-3 hover:bg-[#F8F9FB] ${p.openId === a.id ? 'bg-[#F1F4FA]' : ''} ${d.archived ? 'opacity-60' : ''}`}
            onClick={() => p.handlers.open(a)}
          >
            <div className="flex min-w-0 items-center gap-2">
              <BankLogo name={a.bank_name} ifsc={a.ifsc} fallback={d.name} size={28} />
              <span className="truncate font-medium text-qx-navy" title={d.label}>
                {d.label}
              </span>
              <span className="ml-auto flex shrink-0 gap-1">
                {d.archived ? <StatusBadge tone="gray">Archived</StatusBadge> : <StatusBadge tone="green">Active</StatusBadge>}
                {a.is_primary && (
                  <StatusBadge tone="blue" title="The primary account, printed on invoices and quotes">
                    Primary
                  </StatusBadge>
                )}
              </span>
            </div>
            {d.sub && <div className="truncate text-body-xs text-ink-muted">{d.sub}</div>}
            <div className="mt-2 text-title-md font-semibold tabular-nums text-qx-navy">
              {d.noStatements ? '-' : money(p.currency, d.balance)}
            </div>
            <div className="text-body-xs text-ink-muted">{d.asOn ? `Bank balance as on ${d.asOn}` : 'Bank balance'}</div>
            <dl className="mt-2 grid grid-cols-3 gap-2 text-body-sm">
              <div>
                <dt className="text-body-xs text-ink-muted">IFSC</dt>
                <dd className="truncate">{a.ifsc?.toUpperCase() || '-'}</dd>
              </div>
              <div>
                <dt className="text-body-xs text-ink-muted">Lines</dt>
                <dd className="truncate">{d.linesSummary}</dd>
              </div>
              <div>
                <dt className="text-body-xs text-ink-muted">Statements</dt>
                <dd>{a.statements_count ?? 0}</dd>
              </div>
            </dl>
            <BankAccountActions a={a} p={p} />
          </div>
        );
      })}
    </>
  );
}
