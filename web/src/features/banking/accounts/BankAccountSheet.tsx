// The bank account sheet: the bank's balance, how far the lines are reconciled, the latest
// statements with their next action, the ledger in the books with its figures, the details, and
// what the account still needs (the months of the year without a statement among it).
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer, Menu, MenuItem } from '../../../shared/ui/overlays';
import { bankingToast as toast } from '../core/bankingToast';
import { StatusBadge } from '../../../shared/ui/tables/badges';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { fetchStatements, type BankDetailItem, type StatementsAnswer } from '../core/bankingApi';
import { formatDay, money, plural } from '../core/bankingFormat';
import { bankingNavigate } from '../core/bankingNav';
import { getCurrentCompanySeo } from '../core/bankingStore';
import { useRetryFocus } from '../core/bankingLive';
import { BankLogo } from '../core/bankLogos';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import type { BankStatementItem } from '../core/statementStatus';
import { inTextField, pagerStep, sheetStatementRow } from './bankAccountSheetParts';
import { StatementStatusPill } from '../statements';
import { fetchStatementCoverage, monthRuns, type StatementCoverage } from './statementCoverage';
import { fetchLedgerSummary, ledgerTransactionsPath, type BankLedgerSummary } from './ledgerFigures';

// copyText: the text to the clipboard, and a toast saying whether it went.
function copyText(value: string, what: string) {
  void Promise.resolve()
    .then(() => navigator.clipboard.writeText(value))
    .then(
      () => toast.success(`${what} copied`),
      () => toast.error(`${what} couldn’t be copied. Your browser blocked the clipboard.`),
    );
}

export interface SheetAction {
  reconcile: (a: BankDetailItem) => void;
  importInto: (a: BankDetailItem) => void;
  archive: (a: BankDetailItem) => void;
  restore: (a: BankDetailItem) => void;
  edit: (a: BankDetailItem) => void;
}

function Cell({ label, value, hint, tone }: { label: string; value: string; hint?: string; tone?: 'warning' | 'green' }) {
  const cls = tone === 'warning' ? 'text-amber-700' : tone === 'green' ? 'text-green-700' : 'text-qx-navy';
  return (
    <div className="min-w-0 rounded border border-[#EEEEEE] p-2">
      <div className="text-body-xs text-ink-muted">{label}</div>
      <div className={`truncate text-body-md font-semibold ${cls}`}>{value}</div>
      {hint && <div className="truncate text-body-xs text-ink-muted">{hint}</div>}
    </div>
  );
}

function Fact({ label, value, copy }: { label: string; value: string; copy?: string }) {
  return (
    <div className="flex justify-between gap-3 py-1 text-body-sm">
      <dt className="text-ink-muted">{label}</dt>
      <dd className="flex min-w-0 items-center justify-end gap-1 text-right font-medium" title={value}>
        <span className="truncate">{value}</span>
        {copy && value !== '-' && (
          <button
            type="button"
            aria-label={`Copy ${copy === 'Account number' ? 'account number' : copy}`}
            title={`Copy ${copy === 'Account number' ? 'account number' : copy}`}
            className="rounded px-1 text-body-xs text-qx-navy hover:bg-[#F1F4FA]"
            onClick={() => copyText(value, copy)}
          >
            Copy
          </button>
        )}
      </dd>
    </div>
  );
}

/** The pager over the accounts on screen: where this one stands, and a step either way. */
export interface SheetPager {
  index: number;
  count: number;
  step: (by: 1 | -1) => void;
}

export function BankAccountSheet({
  account,
  onClose,
  currency,
  pendingReviews,
  busy,
  canUpdate,
  canImport,
  canReadAccounts = true,
  canReadLedgers = true,
  pager,
  actions,
}: {
  account: BankDetailItem | null;
  onClose: () => void;
  currency: string;
  pendingReviews: number;
  busy: boolean;
  canUpdate: boolean;
  canImport: boolean;
  /** May read the chart of accounts: the ledger's figures are read and shown. */
  canReadAccounts?: boolean;
  /** May read ledgers or their transactions: the ledger's name links to its transactions. */
  canReadLedgers?: boolean;
  /** Steps to the previous or next account in the order on screen. */
  pager?: SheetPager;
  actions: SheetAction;
}) {
  // The statements read, held with the account it answers: another account's is never shown.
  const [statementsRead, setStatements] = useState<{
    account: number;
    rows: BankStatementItem[];
    total: number;
    stats: StatementsAnswer['stats'] | null;
  } | null>(null);
  const [failed, setError] = useState<{ account: number; error: string } | null>(null);
  const [attempt, setAttempt] = useState(0);
  const { ref: statementsRegion, withFocus } = useRetryFocus<HTMLElement>();
  // The reads are asked again whenever the account's row changes: its counts, its update time or
  // the ledger it posts to.
  const key = account
    ? `${account.id}:${account.statements_count}:${account.bank_transactions_count}:${account.open_items_count}:${account.updated_at ?? ''}:${account.account_id ?? ''}`
    : '';
  useEffect(() => {
    if (!account) return;
    let live = true;
    const id = account.id;
    setError(null);
    fetchStatements({ bank_detail_id: id, per_page: 5 }).then(
      (a) =>
        live &&
        setStatements({ account: id, rows: a.data, total: a.total_count ?? a.meta?.total_count ?? a.data.length, stats: a.stats ?? null }),
      (e) => live && !isCancelled(e) && setError({ account: id, error: bankingErrorMessage(e, "The statements couldn't be loaded.") }),
    );
    return () => {
      live = false;
    };
  }, [key, attempt]); // eslint-disable-line react-hooks/exhaustive-deps
  // The months of this financial year without a statement, for an active account only.
  const [coverage, setCoverage] = useState<{ key: string; data: StatementCoverage | null; error: string | null } | null>(null);
  const [coverageAttempt, setCoverageAttempt] = useState(0);
  const active = account != null && !account.archived_at;
  useEffect(() => {
    if (!account || !active) return;
    let live = true;
    fetchStatementCoverage(account.id).then(
      (data) => live && setCoverage({ key, data, error: null }),
      (e) =>
        live &&
        !isCancelled(e) &&
        setCoverage({ key, data: null, error: bankingErrorMessage(e, "The statement months couldn't be checked.") }),
    );
    return () => {
      live = false;
    };
  }, [key, active, coverageAttempt]); // eslint-disable-line react-hooks/exhaustive-deps
  // The linked ledger's figures in the books, for a user who may read the chart of accounts.
  const ledgerId = account?.account_id ?? null;
  const [ledger, setLedger] = useState<{ key: string; data: BankLedgerSummary | null; error: string | null } | null>(null);
  const [ledgerAttempt, setLedgerAttempt] = useState(0);
  const ledgerKey = `${key}:${ledgerId ?? ''}`;
  useEffect(() => {
    if (ledgerId == null || !canReadAccounts) return;
    let live = true;
    fetchLedgerSummary(ledgerId).then(
      (data) => live && setLedger({ key: ledgerKey, data, error: null }),
      (e) =>
        live &&
        !isCancelled(e) &&
        setLedger({ key: ledgerKey, data: null, error: bankingErrorMessage(e, "The ledger couldn't be loaded.") }),
    );
    return () => {
      live = false;
    };
  }, [ledgerKey, canReadAccounts, ledgerAttempt]); // eslint-disable-line react-hooks/exhaustive-deps
  const [moreOpen, setMoreOpen] = useState(false);
  const moreRef = useRef<HTMLButtonElement>(null);
  // j or Alt+Down steps to the next account, k or Alt+Up to the previous, unless a text field
  // has focus or the More menu is open.
  const step = pager?.step;
  useEffect(() => {
    if (!account || !step || moreOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || inTextField(e.target)) return;
      const by = pagerStep(e);
      if (by == null) return;
      e.preventDefault();
      step(by);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [account, step, moreOpen]);
  // A sheet stepped to another account starts afresh: its menu closed, the last one's reads gone.
  const accountId = account?.id ?? null;
  useEffect(() => {
    setMoreOpen(false);
    setStatements(null);
    setError(null);
  }, [accountId]);
  if (!account) return null;
  const statements = statementsRead?.account === account.id ? statementsRead : null;
  const error = failed?.account === account.id ? failed.error : null;
  // A read still out for this account: nothing of it is known yet.
  const statementsPending = !statements && !error;
  const held = coverage && coverage.key.split(':')[0] === String(account.id) ? coverage : null;
  // An answer for another account or ledger is not this one's.
  const figures =
    ledger && ledger.key.split(':')[0] === String(account.id) && ledger.key.split(':').pop() === String(account.account_id ?? '')
      ? ledger
      : null;
  const books = figures?.data ?? null;
  const booksFailed = figures?.error != null;
  const ledgerName = books?.name || account.bank_ledger_name || 'Bank ledger';
  const seo = getCurrentCompanySeo();
  const yearLabel = held?.data?.financialYear?.label ?? null;
  const missing = held?.data?.missingMonths ?? [];
  const d = bankAccountDisplay(account);
  const sub = [
    account.account_type && `${account.account_type} account`,
    account.ifsc && `IFSC ${account.ifsc.toUpperCase()}`,
    account.branch,
    account.account_holder_name,
  ]
    .filter(Boolean)
    .join(' · ');
  const act = (fn: (a: BankDetailItem) => void) => () => {
    onClose();
    fn(account);
  };
  const attention: Array<{
    title: string;
    detail: string;
    tone: 'warn' | 'danger' | 'navy';
    action?: { label: string; run: () => void };
  }> = [];
  if (!d.archived) {
    if (missing.length > 0)
      attention.push({
        title: `No statement for ${monthRuns(missing)}`,
        detail: `${yearLabel ? `Financial year ${yearLabel}, ` : ''}${plural(missing.length, 'month')} with no statement or line in this account. Their lines can't be reconciled until they are imported.`,
        tone: 'warn',
        action: canImport ? { label: 'Import statement', run: act(actions.importInto) } : undefined,
      });
    // The page's waiting count or the statements read's, whichever knows of more.
    const toReview = Math.max(pendingReviews, statements?.stats?.pending_review_count ?? 0);
    const aLook = statements?.stats?.needs_attention_count ?? 0;
    const onStatements = (status: string) =>
      seo ? { label: 'Show on Statements', run: () => bankingNavigate(`/bank-statements?bank=${account.id}&status=${status}`) } : undefined;
    if (toReview > 0)
      attention.push({
        title: `${plural(toReview, 'statement')} waiting for review`,
        detail: `Nothing from ${toReview === 1 ? 'it' : 'them'} reaches your books until the review is confirmed. Review each from the list above.`,
        tone: 'warn',
        action: onStatements('pending_review'),
      });
    if (aLook > 0)
      attention.push({
        title: `${plural(aLook, 'statement')} ${aLook === 1 ? 'needs' : 'need'} a look`,
        detail: 'Duplicates, files that could not be read, missing months or warnings worth checking.',
        tone: 'danger',
        action: onStatements('attention'),
      });
    if (d.open > 0)
      attention.push({
        title: `${plural(d.open, 'line')} not reconciled yet`,
        detail: `${d.reconciled} of ${plural(d.lines, 'line')} are in your books.`,
        tone: 'navy',
        action: { label: 'Reconcile', run: () => actions.reconcile(account) },
      });
    if (account.account_id == null)
      attention.push({
        title: 'No bank ledger linked',
        detail: 'Its lines have no ledger to post to.',
        tone: 'danger',
        action: canUpdate ? { label: 'Edit account', run: act(actions.edit) } : undefined,
      });
  }
  return (
    <Drawer open onClose={onClose} title={d.label} label={`Bank account ${d.label}`} width={560}>
      <div className="flex flex-col gap-4">
        <header className="flex items-start gap-3">
          <BankLogo name={account.bank_name} ifsc={account.ifsc} fallback={d.name} size={28} />
          <div className="min-w-0">
            <div className="text-body-xs text-ink-muted">Bank account</div>
            <div className="flex flex-wrap items-center gap-2">
              {d.archived ? <StatusBadge tone="gray">Archived</StatusBadge> : <StatusBadge tone="green">Active</StatusBadge>}
              {account.is_primary && (
                <StatusBadge tone="blue" title="Printed on invoices and quotes">
                  Primary
                </StatusBadge>
              )}
              {!d.archived && pendingReviews > 0 && <StatusBadge tone="amber">{`${pendingReviews} to review`}</StatusBadge>}
            </div>
            {sub && <div className="mt-1 truncate text-body-sm text-ink-muted">{sub}</div>}
          </div>
          {pager && pager.count > 1 && (
            <div
              role="group"
              aria-label="Step through accounts"
              className="ml-auto flex shrink-0 items-center gap-1 text-body-xs text-ink-muted"
            >
              <Button
                size="sm"
                variant="ghost"
                aria-label="Previous account"
                title="Previous account (k)"
                disabled={pager.index <= 0}
                onClick={() => pager.step(-1)}
              >
                ‹
              </Button>
              <span>{`${pager.index + 1} of ${pager.count}`}</span>
              <Button
                size="sm"
                variant="ghost"
                aria-label="Next account"
                title="Next account (j)"
                disabled={pager.index >= pager.count - 1}
                onClick={() => pager.step(1)}
              >
                ›
              </Button>
            </div>
          )}
        </header>
        <div role="toolbar" aria-label="Account actions" className="flex flex-wrap gap-2">
          {d.archived ? (
            canUpdate && (
              <Button size="sm" loading={busy} onClick={() => actions.restore(account)}>
                Restore
              </Button>
            )
          ) : (
            <>
              <Button size="sm" onClick={() => actions.reconcile(account)} title={d.upToDate ? 'Every line is in your books' : undefined}>
                {d.upToDate ? 'Open reconciliation' : 'Reconcile'}
              </Button>
              {canImport && (
                <Button size="sm" variant="secondary" onClick={act(actions.importInto)}>
                  Import statement
                </Button>
              )}
            </>
          )}
          {canUpdate && (
            <Button size="sm" variant="secondary" onClick={act(actions.edit)}>
              Edit
            </Button>
          )}
          {seo && (account.statements_count ?? 0) > 0 && (
            <Button size="sm" variant="secondary" onClick={() => bankingNavigate(`/bank-statements?bank=${account.id}`)}>
              View statements
            </Button>
          )}
          {(account.account_number || account.ifsc || (!d.archived && canUpdate)) && (
            <>
              <Button
                ref={moreRef}
                size="sm"
                variant="ghost"
                aria-label="More account actions"
                aria-haspopup="menu"
                aria-expanded={moreOpen}
                onClick={() => setMoreOpen((o) => !o)}
              >
                More
              </Button>
              <Menu open={moreOpen} onClose={() => setMoreOpen(false)} anchor={moreRef} align="end" label="More account actions">
                {account.account_number && (
                  <MenuItem onSelect={() => copyText(account.account_number, 'Account number')}>Copy account number</MenuItem>
                )}
                {account.ifsc && <MenuItem onSelect={() => copyText(account.ifsc!.toUpperCase(), 'IFSC')}>Copy IFSC</MenuItem>}
                {!d.archived && canUpdate && (
                  <>
                    {(account.account_number || account.ifsc) && <div role="separator" className="my-1 border-t border-[#EEEEEE]" />}
                    <MenuItem destructive disabled={busy} onSelect={act(actions.archive)}>
                      Archive account
                    </MenuItem>
                  </>
                )}
              </Menu>
            </>
          )}
        </div>
        <div className="grid grid-cols-2 gap-2">
          <Cell
            label="Bank balance"
            value={d.noStatements ? 'No statement yet' : money(currency, d.balance)}
            hint={d.asOn ? `As on ${d.asOn}` : undefined}
          />
          <Cell
            label="Balance in your books"
            value={
              account.account_id == null
                ? 'No ledger'
                : !canReadAccounts || booksFailed || !books
                  ? '-'
                  : books.closingBalance == null
                    ? 'Nothing posted'
                    : money(currency, books.closingBalance)
            }
            tone={account.account_id == null ? 'warning' : undefined}
            hint={books?.lastEntryDate ? `As on ${formatDay(books.lastEntryDate)}` : undefined}
          />
          <Cell
            label="To reconcile"
            value={d.lines === 0 ? 'No lines yet' : d.open > 0 ? plural(d.open, 'line') : 'Nothing'}
            tone={d.lines === 0 ? undefined : d.open > 0 ? 'warning' : 'green'}
            hint={d.lines ? `${d.reconciled} of ${plural(d.lines, 'line')} reconciled` : undefined}
          />
          <Cell
            label="Statements"
            value={String(account.statements_count ?? 0)}
            tone={!d.archived && pendingReviews > 0 ? 'warning' : undefined}
            hint={
              !d.archived && pendingReviews > 0
                ? `${pendingReviews} waiting for review`
                : account.last_transaction_date
                  ? `Latest line ${formatDay(account.last_transaction_date)}`
                  : undefined
            }
          />
        </div>
        {d.archived && (
          <p role="status" className="rounded border border-[#EEEEEE] bg-[#F8F9FB] p-3 text-body-sm">
            <strong>{account.archived_at ? `Archived on ${formatDay(account.archived_at)}` : 'Archived'}</strong> Its lines stay in your
            books. Restore it to import statements or reconcile it again.
          </p>
        )}
        <section aria-label="Reconciliation">
          <h3 className="mb-1 flex justify-between text-body-md font-semibold text-qx-navy">
            Reconciliation
            {d.lines > 0 && <span className="text-body-sm font-normal text-ink-muted">{`${Math.round(d.share * 100)}% reconciled`}</span>}
          </h3>
          {d.lines === 0 && (account.statements_count ?? 0) === 0 ? (
            <div className="text-body-sm">
              <div className="font-semibold">No statements yet</div>
              <p className="text-ink-muted">Import a statement to see its lines and how many are reconciled.</p>
              {!d.archived && canImport && (
                <Button size="sm" className="mt-1" onClick={act(actions.importInto)}>
                  Import statement
                </Button>
              )}
            </div>
          ) : (
            <>
              <div
                role="meter"
                aria-label="Lines reconciled"
                aria-valuemin={0}
                aria-valuemax={d.lines}
                aria-valuenow={d.reconciled}
                aria-valuetext={`${d.reconciled} of ${plural(d.lines, 'line')} reconciled`}
                className="h-2 overflow-hidden rounded bg-[#EEEEEE]"
              >
                <div className="h-full bg-green-600" style={{ width: `${Math.round(d.share * 100)}%` }} />
              </div>
              <div className="mt-1 flex gap-3 text-body-xs text-ink-muted">
                <span>{`${d.reconciled} reconciled`}</span>
                <span>{`${d.open} still open`}</span>
              </div>
              <dl>
                <Fact label="Lines imported" value={String(d.lines)} />
                <Fact
                  label="Not reconciled yet"
                  value={d.lines === 0 ? '-' : d.open > 0 ? plural(d.open, 'line') : 'Every line is in your books'}
                />
                <Fact label="Latest line" value={account.last_transaction_date ? formatDay(account.last_transaction_date) : '-'} />
                <Fact
                  label="Statements reconciled"
                  value={
                    error || !statements?.stats
                      ? '-'
                      : `${statements.stats.reconciled_count ?? 0} of ${statements.stats.approved_count ?? 0}`
                  }
                />
              </dl>
            </>
          )}
        </section>
        <section ref={statementsRegion} aria-label="Statements of this account" className="outline-none">
          <h3 className="mb-1 flex justify-between text-body-md font-semibold text-qx-navy">
            Statements
            {statements &&
              statements.total > 0 &&
              (getCurrentCompanySeo() && statements.total > statements.rows.length ? (
                <button
                  type="button"
                  className="text-body-sm font-semibold text-qx-navy hover:underline"
                  onClick={() => bankingNavigate(`/bank-statements?bank=${account.id}`)}
                >
                  View all {statements.total}
                </button>
              ) : (
                <span className="text-body-sm font-normal text-ink-muted">{plural(statements.total, 'statement')}</span>
              ))}
          </h3>
          {error ? (
            <p className="text-body-sm text-red-700">
              {error}{' '}
              <Button size="sm" variant="secondary" onClick={withFocus(() => setAttempt((n) => n + 1))}>
                Try again
              </Button>
            </p>
          ) : !statements ? (
            <p className="text-body-sm text-ink-muted">Loading the statements…</p>
          ) : statements.rows.length === 0 ? (
            <p className="text-body-sm text-ink-muted">No statements imported into this account yet.</p>
          ) : (
            <table className="w-full table-fixed text-body-sm" aria-label="Latest statements">
              <thead className="text-left text-body-xs text-ink-muted">
                <tr>
                  <th className="w-[34%] py-1 font-medium">Statement</th>
                  <th className="w-[22%] py-1 font-medium">Period</th>
                  <th className="w-[9%] py-1 text-right font-medium">Lines</th>
                  <th className="w-[14%] py-1 pl-2 font-medium">Status</th>
                  <th className="w-[10%] py-1 text-right font-medium">Reconciled</th>
                  <th className="w-[11%] py-1 text-right font-medium">
                    <span className="sr-only">Action</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {statements.rows.map((s) => {
                  const row = sheetStatementRow(s, account.id, canUpdate);
                  return (
                    <tr key={s.id} className="border-t border-[#EEEEEE] align-top">
                      <td className="min-w-0 py-1.5 pr-2">
                        {row.link ? (
                          <button
                            type="button"
                            className="block max-w-full truncate text-left font-medium text-qx-navy hover:underline"
                            title={s.file_name}
                            onClick={() => bankingNavigate(row.link!)}
                          >
                            {s.file_name}
                          </button>
                        ) : (
                          <span className="block truncate" title={s.file_name}>
                            {s.file_name}
                          </span>
                        )}
                        {row.uploaded && <span className="block truncate text-body-xs text-ink-muted">{row.uploaded}</span>}
                      </td>
                      <td className="py-1.5 pr-2">{row.period}</td>
                      <td className="py-1.5 text-right tabular-nums">{row.lines}</td>
                      <td className="py-1.5 pl-2">
                        <StatementStatusPill statement={s} chip />
                      </td>
                      <td className="py-1.5 text-right tabular-nums">{row.reconciled}</td>
                      <td className="py-1.5 text-right">
                        {row.action && (
                          <Button
                            size="sm"
                            variant={row.action.primary ? 'secondary' : 'ghost'}
                            aria-label={`${row.action.label} ${s.file_name}`}
                            onClick={() => bankingNavigate(row.action!.path)}
                          >
                            {row.action.label}
                          </Button>
                        )}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
        </section>
        <section aria-label="In your books">
          <h3 className="mb-1 flex justify-between text-body-md font-semibold text-qx-navy">
            In your books
            {account.account_id != null && books?.code && (
              <span className="text-body-sm font-normal text-ink-muted">{`Code ${books.code}`}</span>
            )}
          </h3>
          {account.account_id == null ? (
            <p className="text-body-sm">
              <strong>No bank ledger linked.</strong>{' '}
              {canUpdate ? (
                <>
                  Its lines have no ledger to post to.{' '}
                  <button type="button" className="font-semibold text-qx-navy hover:underline" onClick={act(actions.edit)}>
                    Edit the account
                  </button>{' '}
                  to pick one.
                </>
              ) : (
                'Its lines have no ledger to post to. Ask someone who can edit it to pick one.'
              )}
            </p>
          ) : (
            <>
              <dl>
                <div className="flex justify-between gap-3 py-1 text-body-sm">
                  <dt className="text-ink-muted">Bank ledger</dt>
                  <dd className="min-w-0 truncate text-right font-medium" title={ledgerName}>
                    {canReadLedgers && seo ? (
                      <button
                        type="button"
                        className="text-qx-navy hover:underline"
                        onClick={() => bankingNavigate(ledgerTransactionsPath(seo, ledgerName))}
                      >
                        {ledgerName}
                      </button>
                    ) : (
                      ledgerName
                    )}
                  </dd>
                </div>
                {canReadAccounts && (
                  <>
                    {(!figures || books?.parentName) && <Fact label="Filed under" value={books?.parentName ?? '…'} />}
                    <Fact
                      label="Ledger balance"
                      value={
                        booksFailed || !figures
                          ? '-'
                          : books?.closingBalance == null
                            ? 'Nothing posted yet'
                            : money(currency, books.closingBalance)
                      }
                    />
                    <Fact label="Latest entry" value={books?.lastEntryDate ? formatDay(books.lastEntryDate) : '-'} />
                    <Fact label="Entries this year" value={books ? String(books.entriesThisYear) : '-'} />
                  </>
                )}
              </dl>
              {booksFailed ? (
                <p className="mt-1 text-body-sm text-red-700">
                  The ledger&rsquo;s figures couldn&rsquo;t be loaded.{' '}
                  <Button size="sm" variant="secondary" onClick={() => setLedgerAttempt((n) => n + 1)}>
                    Try again
                  </Button>
                </p>
              ) : (
                canReadAccounts && (
                  <p className="mt-1 text-body-xs text-ink-muted">
                    {`The bank's balance is as on its latest statement line${d.asOn ? ` (${d.asOn})` : ''}; your books' as on the ledger's latest entry. Reconciling the open lines brings the two together.`}
                  </p>
                )
              )}
            </>
          )}
        </section>
        <section aria-label="Account details">
          <h3 className="mb-1 text-body-md font-semibold text-qx-navy">Account details</h3>
          <dl>
            <Fact label="Account holder" value={account.account_holder_name || '-'} />
            <Fact label="Account number" value={account.account_number || '-'} copy="Account number" />
            <Fact label="IFSC" value={account.ifsc?.toUpperCase() || '-'} copy="IFSC" />
            <Fact label="Bank" value={account.bank_name || '-'} />
            <Fact label="Branch" value={account.branch || '-'} />
            <Fact label="Account type" value={account.account_type || '-'} />
            {account.bank_name && account.account_name && <Fact label="Nickname" value={account.account_name} />}
            {account.swift && <Fact label="SWIFT" value={account.swift} />}
            <Fact label="Primary account" value={account.is_primary ? 'Yes, printed on invoices and quotes' : 'No'} />
            <Fact label="Statement password" value={account.statement_password_saved ? 'Saved' : 'Not saved'} />
          </dl>
        </section>
        {!d.archived && (
          <section aria-label="Needs your attention">
            <h3 className="mb-1 flex justify-between text-body-md font-semibold text-qx-navy">
              Needs your attention
              {yearLabel && <span className="text-body-sm font-normal text-ink-muted">{`Financial year ${yearLabel}`}</span>}
            </h3>
            {attention.length === 0 && (!held || statementsPending) ? (
              <p className="text-body-sm text-ink-muted">Checking what this account needs…</p>
            ) : attention.length === 0 ? (
              !held?.error && (
                <p className="text-body-sm text-ink-muted">
                  {yearLabel
                    ? `Nothing needs your attention. Every month of ${yearLabel} so far has its statement, and every line is reconciled.`
                    : 'Nothing needs your attention. Every line is reconciled.'}
                </p>
              )
            ) : (
              <ul className="flex flex-col gap-2">
                {attention.map((a) => (
                  <li
                    key={a.title}
                    className={`rounded border p-2 text-body-sm ${a.tone === 'danger' ? 'border-red-200 bg-red-50' : a.tone === 'warn' ? 'border-amber-200 bg-amber-50' : 'border-blue-200 bg-blue-50'}`}
                  >
                    <div className="font-semibold">{a.title}</div>
                    <div className="text-ink-muted">{a.detail}</div>
                    {a.action && (
                      <Button size="sm" className="mt-1" onClick={a.action.run}>
                        {a.action.label}
                      </Button>
                    )}
                  </li>
                ))}
              </ul>
            )}
            {held?.error && (
              <p className="mt-1 text-body-sm text-red-700">
                The months without a statement couldn&rsquo;t be loaded.{' '}
                <Button size="sm" variant="secondary" onClick={() => setCoverageAttempt((n) => n + 1)}>
                  Try again
                </Button>
              </p>
            )}
          </section>
        )}
      </div>
    </Drawer>
  );
}
