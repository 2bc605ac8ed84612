// The review's statement summary and its categories card, every figure the server's own.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { fetchStatementCategories, type StatementCategories } from '../core/bankingApi';
import { formatDay, money, moneySigned, plural } from '../core/bankingFormat';
import { bankingNavigate } from '../core/bankingNav';
import { StatementNotice } from './StatementBits';
import { statusInfo, type BankStatementItem, type LargestLine } from '../core/statementStatus';

function Row({ label, value, under }: { label: string; value: string; under?: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-body-xs text-ink-muted">{label}</dt>
      <dd className="truncate text-body-sm font-medium tabular-nums" title={value}>
        {value}
      </dd>
      {under && <dd className="text-body-xs text-ink-muted">{under}</dd>}
    </div>
  );
}

/** "{start} to {end}", one day alone, or "-". */
function periodWords(p: BankStatementItem['period']): string {
  if (p?.start && p?.end) return `${formatDay(p.start)} to ${formatDay(p.end)}`;
  return p?.start || p?.end ? formatDay(p.start ?? p.end) : '-';
}

export function ReviewSummary({
  statement: s,
  currency,
  loading,
  onJump,
  onShowIssues,
}: {
  statement: BankStatementItem;
  currency: string;
  loading: boolean;
  onJump: (lineId: number) => void;
  onShowIssues: () => void;
}) {
  const v = (text: string) => (loading ? '…' : text);
  const missing = new Set(s.details_missing ?? []);
  const approved = statusInfo(s.status).approved;
  const breaks = s.tally?.chain_breaks ?? 0;
  const tally = s.tally;
  const check = !tally
    ? null
    : tally.status === 'balanced'
      ? 'Balances tally: opening plus credits minus debits equals the closing balance'
      : tally.status === 'mismatch'
        ? `Balances are ${money(currency, Math.abs(tally.difference ?? 0))} off the closing balance`
        : 'The balances cannot be checked: a balance is missing';
  const largest = (title: string, l: LargestLine | null | undefined) => (
    <button
      type="button"
      disabled={!l}
      onClick={() => l && onJump(l.line_id)}
      className="flex min-w-0 flex-col items-start rounded border border-[#EEEEEE] p-2 text-left enabled:hover:bg-[#F8F9FB]"
    >
      <span className="text-body-xs text-ink-muted">{title}</span>
      {l ? (
        <>
          <span className="w-full truncate text-body-sm font-medium" title={l.description ?? ''}>
            {l.description || 'No description'}
          </span>
          <span className="text-body-xs text-ink-muted">
            {formatDay(l.date)} · {money(currency, l.amount)}
          </span>
        </>
      ) : (
        <span className="text-body-sm text-ink-muted">None on this statement</span>
      )}
    </button>
  );
  return (
    <section aria-label="Statement summary" className="mb-3 rounded-md border border-[#EEEEEE] p-4">
      <h2 className="mb-2 text-body-md font-semibold text-qx-navy">Statement summary</h2>
      <dl className="grid grid-cols-2 gap-3 md:grid-cols-3">
        <Row
          label="Statement period"
          value={v(periodWords(s.period))}
          under={s.period?.source === 'transactions' ? 'from the first and last line dates' : undefined}
        />
        <Row
          label="Opening balance"
          value={v(s.opening_balance == null || missing.has('opening_balance') ? 'Could not read' : money(currency, s.opening_balance))}
          under={s.opening_balance_source === 'first_line' ? 'from the first line' : undefined}
        />
        <Row
          label="Closing balance"
          value={v(s.closing_balance == null || missing.has('closing_balance') ? 'Could not read' : money(currency, s.closing_balance))}
          under={s.closing_balance_source === 'last_line' ? 'from the last line' : undefined}
        />
        <Row label="Credits" value={v(`${money(currency, s.credits?.amount)} (${s.credits?.count ?? 0})`)} />
        <Row label="Debits" value={v(`${money(currency, s.debits?.amount)} (${s.debits?.count ?? 0})`)} />
        <Row
          label="Lines"
          value={v(`${s.lines_count ?? 0}${(s.excluded_lines_count ?? 0) > 0 ? ` (+${s.excluded_lines_count} excluded)` : ''}`)}
        />
        {approved && s.imported_lines_count != null && (
          <Row
            label="Added to your books"
            value={`${plural(s.imported_lines_count, 'line')}${(s.skipped_lines_count ?? 0) > 0 ? `, ${s.skipped_lines_count} already there` : ''}`}
            under={s.approved_at ? `on ${formatDay(s.approved_at)}` : undefined}
          />
        )}
      </dl>
      {!loading && (
        <div className="mt-3 grid grid-cols-2 gap-2">
          {largest('Largest credit', s.largest_lines?.credit)}
          {largest('Largest debit', s.largest_lines?.debit)}
        </div>
      )}
      {!loading && check && (
        <div className="mt-3 flex flex-wrap items-center gap-2 text-body-sm">
          <span
            className={tally?.status === 'balanced' ? 'text-green-700' : tally?.status === 'mismatch' ? 'text-amber-700' : 'text-ink-muted'}
          >
            {check}
          </span>
          {breaks > 0 && (
            <Button size="sm" variant="secondary" onClick={onShowIssues}>
              {plural(breaks, 'balance break')}
            </Button>
          )}
        </div>
      )}
    </section>
  );
}

export function ReviewCategories({ statement: s, currency }: { statement: BankStatementItem; currency: string }) {
  const [data, setData] = useState<StatementCategories | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ask, setAsk] = useState(0);
  const key = [s.id, s.status, s.lines_count, s.edited_lines_count, s.excluded_lines_count, s.added_lines_count, ask].join('|');
  const shownFor = useRef<number | null>(null);
  useEffect(() => {
    let live = true;
    if (shownFor.current !== s.id) setData(null);
    fetchStatementCategories(s.id).then(
      (d) => {
        if (!live) return;
        shownFor.current = s.id;
        setData(d);
        setError(null);
      },
      (e) => live && !isCancelled(e) && setError(bankingErrorMessage(e, 'Could not group these lines.')),
    );
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!data && error)
    return (
      <StatementNotice
        tone="danger"
        title="Couldn't group these lines"
        body={error}
        action={
          <Button size="sm" variant="secondary" aria-label="Retry grouping these lines" onClick={() => setAsk((n) => n + 1)}>
            Retry
          </Button>
        }
      />
    );
  const groups: Array<{ name: string; hover: string; n: number; inn: number; out: number; total: number; tag?: string; muted?: boolean }> =
    [];
  for (const c of data?.categories ?? [])
    groups.push({
      name: c.ledger_name,
      hover: c.rules?.length ? `By ${c.rules.map((r) => r.name).join(', ')}` : '',
      n: c.lines_count,
      inn: c.money_in,
      out: c.money_out,
      total: c.total,
    });
  if (data?.documents && data.documents.lines_count > 0)
    groups.push({
      name: 'Matched to documents',
      hover: data.documents.estimated
        ? 'Before matching, this is a forecast against your open invoices and bills.'
        : 'Lines linked to an invoice, bill or journal by matching.',
      n: data.documents.lines_count,
      inn: data.documents.money_in,
      out: data.documents.money_out,
      total: data.documents.total,
      tag: data.documents.estimated ? 'Estimated' : undefined,
    });
  if (data?.not_covered && data.not_covered.lines_count > 0)
    groups.push({
      name: 'Other movements',
      hover: 'No matching rule or document covers these lines yet.',
      n: data.not_covered.lines_count,
      inn: data.not_covered.money_in,
      out: data.not_covered.money_out,
      total: data.not_covered.total,
      muted: true,
    });
  const top = Math.max(0, ...groups.map((g) => Math.abs(g.total)));
  const rules = data?.rules_count ?? 0;
  return (
    <section aria-label="What these transactions are" className="rounded-md border border-[#EEEEEE] p-4">
      <div className="mb-2 flex flex-wrap items-baseline justify-between gap-2">
        <h2 className="text-body-md font-semibold text-qx-navy">What these transactions are</h2>
        {data && (
          <span className="text-body-xs text-ink-muted">{rules ? `From ${plural(rules, 'matching rule')}` : 'No matching rules yet'}</span>
        )}
      </div>
      {!data ? (
        <p className="text-body-sm text-ink-muted">Grouping the lines…</p>
      ) : groups.length === 0 ? (
        <div className="text-body-sm">
          <div className="font-medium">No lines to group</div>
          <div className="text-ink-muted">Lines this statement imports are counted here by ledger.</div>
        </div>
      ) : (
        <ul className="flex flex-col gap-2">
          {groups.map((g) => (
            <li key={g.name} title={g.hover || undefined} className={`flex flex-col gap-1 ${g.muted ? 'text-ink-muted' : ''}`}>
              <div className="flex flex-wrap items-center justify-between gap-2 text-body-sm">
                <span className="min-w-0 truncate font-medium">
                  {g.name}
                  {g.tag && <span className="ml-2 rounded bg-[#EEF1F6] px-1.5 text-body-xs text-qx-navy">{g.tag}</span>}
                </span>
                <span className="tabular-nums text-ink-muted">
                  {[plural(g.n, 'line'), g.inn > 0 ? moneySigned(currency, g.inn) : '', g.out > 0 ? moneySigned(currency, -g.out) : '']
                    .filter(Boolean)
                    .join(' · ')}
                </span>
              </div>
              <div className="h-1.5 rounded bg-[#EEF1F6]">
                <div
                  className={`h-1.5 rounded ${g.muted ? 'bg-[#B0B8C4]' : 'bg-qx-navy'}`}
                  style={{ width: `${top ? Math.max(2, Math.round((Math.abs(g.total) / top) * 100)) : 2}%` }}
                />
              </div>
            </li>
          ))}
        </ul>
      )}
      {data && (data.categories ?? []).length === 0 && (
        <p className="mt-2 text-body-sm text-ink-muted">
          Matching rules group lines by the ledger they book to, such as salaries or rent.{' '}
          <button type="button" className="text-qx-navy underline" onClick={() => bankingNavigate('/bank-matching-rules')}>
            Matching rules
          </button>
        </p>
      )}
    </section>
  );
}
