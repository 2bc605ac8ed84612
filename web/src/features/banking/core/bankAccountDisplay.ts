// The values a bank account's row, card and sheet show, worked out from the row alone.
import type { BankDetailItem } from './bankingApi';
import { formatDay, plural } from './bankingFormat';

/** The values an account's row shows, worked out from the row alone. */
export function bankAccountDisplay(a: BankDetailItem) {
  const number = (a.account_number ?? '').trim();
  const masked = number ? `••${number.slice(-4)}` : '';
  const name = a.bank_name?.trim() || a.account_name?.trim() || 'Unnamed account';
  const label = masked ? `${name} ${masked}` : name;
  const sub = [a.bank_name?.trim() ? a.account_name?.trim() : '', a.branch?.trim()].filter(Boolean).join(' · ');
  const num = (v: unknown) => (v === null || v === undefined || v === '' ? NaN : Number(v));
  const closing = num(a.closing_balance);
  const opening = num(a.opening_balance);
  const balance = Number.isFinite(closing) && closing !== 0 ? closing : Number.isFinite(opening) ? opening : 0;
  const lines = a.bank_transactions_count ?? 0;
  const open = Math.min(lines, a.open_items_count ?? 0);
  const state: 'none' | 'open' | 'done' = lines === 0 ? 'none' : (a.open_items_count ?? 0) > 0 ? 'open' : 'done';
  return {
    masked,
    name,
    label,
    sub,
    balance,
    asOn: a.last_transaction_date ? formatDay(a.last_transaction_date) : null,
    archived: !!a.archived_at,
    linesSummary: open > 0 ? `${plural(lines, 'line')} · ${open} open` : plural(lines, 'line'),
    upToDate: a.open_items_count === 0 && lines > 0,
    noStatements: (a.statements_count ?? 0) === 0 && lines === 0,
    state,
    stateLabel: { open: 'Lines to reconcile', done: 'Up to date', none: 'No lines yet' }[state],
    reconciled: lines - open,
    open,
    lines,
    share: lines ? (lines - open) / lines : 0,
  };
}
