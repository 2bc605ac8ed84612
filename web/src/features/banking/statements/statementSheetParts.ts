// The statement sheet's sections drawn from the statement's details: how cleanly it was read,
// the account it belongs to and the file it came in.
import { formatDay, formatInstant, money, plural } from '../core/bankingFormat';
import { fileKindTag, sourceWords, statusInfo, type BankStatementItem } from '../core/statementStatus';

export type Row = { label: string; value: string; under?: string; tone?: 'green' | 'amber' | 'muted'; copy?: boolean };

const lines = (n: number | undefined) => (n ? plural(n, 'line') : 'None');

/** "How it was read": the balance check, then the reader's counts and what changed in review. */
export function howItWasRead(s: BankStatementItem, currency: string): Row[] {
  const t = s.tally;
  const check: Row =
    t?.status === 'balanced'
      ? { label: 'Balance check', value: 'Adds up', under: 'Opening plus credits less debits gives the closing balance.', tone: 'green' }
      : t?.status === 'mismatch'
        ? {
            label: 'Balance check',
            value: 'Does not add up',
            under: `Off by ${money(currency, Math.abs(t.difference ?? 0))}.`,
            tone: 'amber',
          }
        : {
            label: 'Balance check',
            value: 'Not checked',
            under: 'A balance was not read, so the lines could not be added up.',
            tone: 'muted',
          };
  const breaks = t?.chain_breaks ?? 0;
  const changed = [
    s.edited_lines_count ? `${s.edited_lines_count} edited` : '',
    s.excluded_lines_count ? `${s.excluded_lines_count} left out` : '',
    s.added_lines_count ? `${s.added_lines_count} added` : '',
  ]
    .filter(Boolean)
    .join(', ');
  return [
    check,
    { label: 'Running balance breaks', value: breaks ? plural(breaks, 'break') : 'None' },
    { label: 'Dates out of order', value: lines(s.date_order_breaks) },
    { label: 'Unreadable lines', value: lines(s.unreadable_lines_count) },
    { label: 'Possible duplicate lines', value: lines(s.possible_duplicate_lines_count) },
    { label: 'Already in Quorvane', value: lines(s.already_imported_lines_count) },
    { label: 'Changed in review', value: changed || 'Nothing' },
  ];
}

/** "Account": what was read, then the kept account when it joins one. */
export function accountRows(s: BankStatementItem, currency: string): Row[] {
  const a = s.account;
  const read = (v: string | null | undefined) => v?.trim() || 'Not read';
  const out: Row[] = [
    { label: 'Account holder', value: read(a?.account_holder_name) },
    { label: 'Account number', value: read(a?.account_number), copy: !!a?.account_number?.trim() },
    { label: 'IFSC', value: read(a?.ifsc) },
    { label: 'Branch', value: read(a?.branch) },
    { label: 'Account type', value: read(a?.account_type) },
  ];
  if (a?.currency) out.push({ label: 'Currency', value: a.currency.toUpperCase() });
  const k = s.existing_account;
  if (k) {
    const n = (k.account_number ?? '').trim();
    out.push(
      {
        label: 'In Quorvane as',
        value: k.account_name?.trim() || k.bank_name?.trim() || `••${n.slice(-4)}`,
        under: k.archived ? 'Archived' : undefined,
      },
      { label: 'Statements added', value: String(k.statements_count ?? 0) },
      { label: 'Covered up to', value: k.last_period_end ? formatDay(k.last_period_end) : 'Nothing yet' },
      { label: 'Balance in your books', value: k.closing_balance == null ? '-' : money(currency, k.closing_balance) },
    );
  }
  return out;
}

/** "File": its kind, how it came in, when, and the file's other accounts. */
export function fileRows(s: BankStatementItem): Row[] {
  const kind = fileKindTag(s.file_name);
  return [
    { label: 'Type', value: kind ? `${kind} file` : 'Not known' },
    { label: 'Came in as', value: s.source ? sourceWords(s.source) : 'Not recorded' },
    {
      label: 'Uploaded',
      value: s.uploaded_at ? formatInstant(s.uploaded_at) : 'Not recorded',
      under: s.uploaded_by?.name ? `By ${s.uploaded_by.name}` : undefined,
    },
    { label: 'Added to your books', value: s.approved_at ? formatInstant(s.approved_at) : 'Not yet' },
  ];
}

/** "Account 1 ••1234" and where it stands, for each other account of the file. */
export function siblingRows(s: BankStatementItem): Array<{ id: number; link: string; state: string }> {
  return (s.siblings ?? [])
    .filter((x) => x.id !== s.id)
    .map((x) => {
      const n = (x.account_number ?? '').trim();
      const state = statusInfo(x.status).approved ? 'In your books' : x.status === 'discarded' ? 'Discarded' : statusInfo(x.status).label;
      return {
        id: x.id,
        link: `Account ${x.account_index + 1}${n ? ` ••${n.slice(-4)}` : ''}`,
        state: x.selected ? state : `${state}, not ticked`,
      };
    });
}

/** "Statement": the period, the balances, what was added and, from the details, the largest lines. */
export function statementRows(s: BankStatementItem, currency: string, withDetails: boolean): Row[] {
  const p = s.period;
  const out: Row[] = [
    {
      label: 'Period',
      value: p?.start && p?.end ? `${formatDay(p.start)} to ${formatDay(p.end)}` : p?.start || p?.end ? formatDay(p.start ?? p.end) : '-',
      under: p?.source === 'transactions' ? 'From the first and last line dates' : undefined,
    },
  ];
  if (!(s.lines_count ?? 0)) out.push({ label: 'Lines', value: 'None' });
  out.push(
    {
      label: 'Opening balance',
      value: s.opening_balance == null ? 'Not read' : money(currency, s.opening_balance),
      under: s.opening_balance_source === 'first_line' ? 'Worked out from the first line' : undefined,
    },
    {
      label: 'Closing balance',
      value: s.closing_balance == null ? 'Not read' : money(currency, s.closing_balance),
      under: s.closing_balance_source === 'last_line' ? 'Worked out from the last line' : undefined,
    },
  );
  if (statusInfo(s.status).approved && s.imported_lines_count != null)
    out.push({
      label: 'Added to your books',
      value: plural(s.imported_lines_count, 'line'),
      under: (s.skipped_lines_count ?? 0) > 0 ? `${s.skipped_lines_count} already there, skipped` : undefined,
    });
  if (withDetails)
    for (const [label, l] of [
      ['Largest money in', s.largest_lines?.credit],
      ['Largest money out', s.largest_lines?.debit],
    ] as const)
      if (l)
        out.push({
          label,
          value: money(currency, l.amount),
          under: [l.date ? formatDay(l.date) : '', l.description ?? ''].filter(Boolean).join(' · ') || undefined,
        });
  return out;
}

/** "Reconciliation" of an approved statement: how far its lines are, and what is left. */
export function reconciliationPart(s: BankStatementItem): {
  head: string;
  percent: number;
  done: boolean;
  rows: Row[];
} | null {
  const p = s.progress;
  if (!statusInfo(s.status).approved || !p) return null;
  const count = (n: number) => (n ? plural(n, 'line') : 'None');
  const rows: Row[] = [
    { label: 'Still open', value: count(p.open_count) },
    { label: 'Waiting for review', value: count(p.needs_review_count) },
  ];
  if (s.reconciliation_started_at) rows.push({ label: 'Matching started', value: formatInstant(s.reconciliation_started_at) });
  return {
    head: `${p.reconciled_count} of ${plural(p.lines_count, 'line')} reconciled`,
    percent: Math.min(100, Math.round(p.reconciliation_percent)),
    done: s.status === 'reconciled',
    rows,
  };
}
