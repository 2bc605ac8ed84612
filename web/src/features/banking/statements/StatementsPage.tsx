// The Statements page: one row per account per imported file, with the status views and the
// Status and Bank account filters, the figures over the list, the attention notice, the row
// actions, the remembered columns and the import.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { EmptyState, StatCard } from '../../../shared/ui/feedback';
import { MenuItem } from '../../../shared/ui/overlays';
import { Tabs } from '../../../shared/ui/navigation';
import { PageHeader } from '../../../shared/ui/pageHeader';
import { ModuleStarterSkeleton, helpCentreSection, openStarterHref } from '../../../shared/ui/starters';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { fetchActiveBankAccounts, fetchStatements, type BankDetailItem } from '../core/bankingApi';
import { formatInstant } from '../core/bankingFormat';
import { bankingNavigate, setBankingSearch, useBankingNav } from '../core/bankingNav';
import { useBankingPermissions } from '../core/bankingAccess';
import { STATUS_FILTERS, statusFilterLabel, statusInfo, type BankStatementItem, type RowAction } from '../core/statementStatus';
import { StatementRowActions, saveOriginal, useStatementRuns } from './StatementBits';
import { ImportStatementsButton, StatementImportHost } from './StatementImport';
import { openStatementImport } from './statementImport';
import { DeleteStatementDialog, RenameStatementDialog } from './StatementDialogs';
import { StatementSheet } from './StatementSheet';
import { usePreviewPager } from '../../../shared/ui/recordPager';
import { useAppCurrency } from '../core/companySettings';
import {
  ALL_STATEMENTS,
  PAGE_SIZES,
  STATEMENT_COLUMNS,
  STATEMENT_VIEWS,
  attentionNotice,
  choiceFromLink,
  committedSearch,
  emptyWords,
  pageAfterEmpty,
  searchHint,
  searchSettled,
  statusFilterMenu,
  summaryFigures,
  tabOf,
  toggleStatus,
  type StatementsStats,
  type StatusChoice,
} from './statementsList';
import { useBankingCable, useRetryFocus } from '../core/bankingLive';
import { useRecordPresence } from '../core/recordPresence';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { useColumnMemory, FilterMenu, StatementRow } from './StatementsParts';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';

export { STATEMENT_VIEWS };

const rowQuery = (c: StatusChoice, accounts: number[], term: string, page: number, perPage: number) =>
  JSON.stringify([c.values, accounts, term, page, perPage]);

export function StatementsPage() {
  const search = useBankingNav((s) => s.search);
  const can = useBankingPermissions();
  const currency = useAppCurrency();
  const [choice, setChoice] = useState<StatusChoice>(() => choiceFromLink(search.status));
  const [accountIds, setAccountIds] = useState<number[]>(() => (typeof search.bank === 'number' ? [search.bank] : []));
  const [rows, setRows] = useState<BankStatementItem[] | null>(null);
  const [stats, setStats] = useState<StatementsStats | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshError, setRefreshError] = useState<string | null>(null);
  const [loadedAt, setLoadedAt] = useState<Date | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const [renaming, setRenaming] = useState<BankStatementItem | null>(null);
  const [deleting, setDeleting] = useState<BankStatementItem | null>(null);
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  const [page, setPage] = useState(1);
  const [perPage, setPerPage] = useState(25);
  const [total, setTotal] = useState(0);
  const [accounts, setAccounts] = useState<BankDetailItem[] | null>(null);
  const [accountsFailed, setAccountsFailed] = useState(false);
  // Whether the company has any statement, for the first paint, and any account, for the starter.
  const statementsPresence = useRecordPresence('/bank_statements');
  const accountsPresence = useRecordPresence('/bank_details');
  const seq = useRef(0);
  const inFlight = useRef<AbortController | null>(null);
  const shownQuery = useRef<string | null>(null);
  const queuedDeletes = useRef(new Set<number>());
  const columns = useColumnMemory();
  const { ref: listRegion, withFocus } = useRetryFocus<HTMLDivElement>();

  // The link's status and bank are read at opening and whenever they change; never written back.
  const linkStatus = search.status;
  const linkBank = search.bank;
  const firstLink = useRef(true);
  useEffect(() => {
    if (firstLink.current) {
      firstLink.current = false;
      return;
    }
    setChoice(choiceFromLink(linkStatus));
    setAccountIds(typeof linkBank === 'number' ? [linkBank] : []);
    setPage(1);
  }, [linkStatus, linkBank]);

  useEffect(() => {
    const t = setTimeout(() => {
      const next = committedSearch(typed);
      setTerm((was) => {
        if (was !== next) setPage(1);
        return next;
      });
    }, 300);
    return () => clearTimeout(t);
  }, [typed]);
  const settled = searchSettled(typed, term);

  const loadAccounts = useCallback(() => {
    setAccountsFailed(false);
    fetchActiveBankAccounts().then(
      (a) => setAccounts(a),
      (e) => {
        if (!isCancelled(e)) setAccountsFailed(true);
      },
    );
  }, []);
  useEffect(() => {
    loadAccounts();
  }, [loadAccounts]);

  const load = useCallback(
    async (quiet = false) => {
      if (!settled) return;
      const mine = ++seq.current;
      inFlight.current?.abort();
      const ctl = new AbortController();
      inFlight.current = ctl;
      const query = rowQuery(choice, accountIds, term, page, perPage);
      if (!quiet) setRefreshing(true);
      try {
        const answer = await fetchStatements(
          { status: choice.values.join(','), bank_detail_id: accountIds.join(','), term, page, per_page: perPage },
          ctl.signal,
        );
        if (mine !== seq.current) return;
        const count = answer.total_count ?? answer.meta?.total_count ?? answer.data.length;
        const moveTo = pageAfterEmpty(page, answer.data.length, count, perPage);
        if (moveTo != null && moveTo !== page) return setPage(moveTo);
        shownQuery.current = query;
        setRows(answer.data);
        setTotal(count);
        setStats((answer as unknown as { stats?: StatementsStats }).stats ?? {});
        setError(null);
        setRefreshError(null);
        setLoadedAt(new Date());
      } catch (e) {
        if (mine !== seq.current || isCancelled(e)) return;
        const sentence = bankingErrorMessage(e, 'Could not load statements.');
        // A refresh of the rows on screen keeps them; a new query drops rows that no longer fit.
        if (shownQuery.current === query) setRefreshError(sentence);
        else {
          shownQuery.current = null;
          setRows(null);
          setError(sentence);
        }
      } finally {
        if (mine === seq.current) setRefreshing(false);
      }
    },
    [choice, accountIds, term, page, perPage, settled],
  );

  useEffect(() => {
    void load();
  }, [load]);
  useEffect(() => () => inFlight.current?.abort(), []);

  // A link asking for the import opens it once, then drops the ask from the link.
  useEffect(() => {
    if (!search.import || !can.canImport) return;
    openStatementImport();
    const { import: _drop, ...rest } = search;
    void _drop;
    setBankingSearch(rest);
  }, [search, can.canImport]);

  // Quiet refresh while any row waits on a job (live events missed while away are not replayed).
  const waiting = rows?.some((r) => r.status === 'processing' || r.status === 'importing' || r.status === 'deleting');
  useEffect(() => {
    if (!waiting) return;
    const t = setInterval(() => void load(true), 20_000);
    return () => clearInterval(t);
  }, [waiting, load]);

  // Live events: one quiet refresh 800 ms after a burst, and the words of a run that named a row.
  const soon = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(soon.current), []);
  const refreshSoon = () => {
    clearTimeout(soon.current);
    soon.current = setTimeout(() => void load(true), 800);
  };
  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(later.current), []);
  useBankingCable({
    onReconciliation: (f) => {
      const id = typeof f.bank_statement_id === 'number' ? f.bank_statement_id : typeof f.statement_id === 'number' ? f.statement_id : null;
      const onPage = id != null && rows?.some((r) => r.id === id);
      if (f.event === 'run_failed' && onPage)
        toast.error(typeof f.error_message === 'string' && f.error_message ? f.error_message : 'Matching could not finish. Try again.');
      if (f.event === 'run_skipped' && onPage && typeof f.message === 'string' && f.message) toast.info(f.message);
      if (id != null && queuedDeletes.current.has(id)) {
        if (f.event === 'statement_deleted') {
          queuedDeletes.current.delete(id);
          toast.success('Statement deleted.');
        } else if (f.event === 'statement_deletion_failed') {
          queuedDeletes.current.delete(id);
          const words = [f.error, f.message].find((w) => typeof w === 'string' && w) as string | undefined;
          toast.error(words ?? 'Could not delete this statement.');
        }
      }
      if (f.event.startsWith('run_') || f.event.startsWith('statement_')) refreshSoon();
    },
    onUpload: (f) => f.event.startsWith('parsing_') && refreshSoon(),
    onResync: () => void load(true),
  });

  const runs = useStatementRuns(() => void load(true));
  const act = (key: RowAction['key'], s: BankStatementItem) => {
    if (key === 'next') {
      const next =
        s.status === 'ready'
          ? 'start'
          : s.status === 'failed'
            ? 'retry'
            : ['reconciling', 'matching_failed', 'reconciled'].includes(s.status)
              ? 'reconcile'
              : 'review';
      if (next === 'start') void runs.start(s);
      else if (next === 'retry') void runs.retry(s);
      else if (next === 'reconcile') bankingNavigate(`/bank-reconciliation?statement=${s.id}`);
      else bankingNavigate(`/bank-statements/${s.vasp_upload_id}/review?statement=${s.id}`);
    } else if (key === 'download') void saveOriginal(s);
    else if (key === 'rename') setRenaming(s);
    else if (key === 'show-lines') bankingNavigate(`/bank-reconciliation?statement=${s.id}`);
    else setDeleting(s);
  };

  const tab = tabOf(choice);
  const chooseView = (key: string) => {
    const view = STATEMENT_VIEWS.find((v) => v.key === key);
    setChoice(view && view.values.length ? { values: view.values, view: view.key } : ALL_STATEMENTS);
    setPage(1);
  };
  const narrowed = term !== '' || accountIds.length > 0 || tab === null;
  const clearFilters = () => {
    setTyped('');
    setTerm('');
    setAccountIds([]);
    if (tab === null) setChoice(ALL_STATEMENTS);
    setPage(1);
  };
  const refresh = () => {
    if (accountsFailed) loadAccounts();
    void load();
  };

  const notice = attentionNotice(tab, stats ?? {});
  const figures = summaryFigures(stats);
  const statusMenu = statusFilterMenu(choice.view === null ? choice.values : [], STATUS_FILTERS, statusFilterLabel);
  const accountName = (id: number) => {
    const a = accounts?.find((x) => x.id === id);
    return a ? bankAccountDisplay(a).label : `Account #${id}`;
  };
  const accountChoices = useMemo(() => {
    const ids = (accounts ?? []).map((a) => a.id);
    for (const id of accountIds) if (!ids.includes(id)) ids.push(id);
    return ids;
  }, [accounts, accountIds]);
  const show = (key: string) => columns.shown.includes(key);
  const compact = columns.density === 'compact';
  const colCount = STATEMENT_COLUMNS.filter((c) => show(c.key)).length;

  const starter = rows !== null && total === 0 && !narrowed && tab === 'all' && !error;
  const firstPaint = rows === null && !error && (statementsPresence === 'checking' || statementsPresence === 'none');
  const header = (
    <PageHeader title="Statements" sub="Find imported bank statement files, see which lines they added, and remove them.">
      <Button variant="secondary" onClick={() => bankingNavigate('/bank-reconciliation')}>
        Open reconciliation
      </Button>
      {can.canImport && <ImportStatementsButton />}
    </PageHeader>
  );
  const pager = usePreviewPager(
    (rows ?? []).map((r) => r.id),
    search.statement ?? null,
    (id) => setBankingSearch({ ...search, statement: id }),
  );
  if (starter || firstPaint) {
    return (
      <>
        <StatementImportHost onFileRead={() => void load(true)} />
        {firstPaint ? (
          <div role="status" aria-busy="true" aria-label="Loading statements">
            <PageHeader title="Statements" sub="Find imported bank statement files, see which lines they added, and remove them." />
            <ModuleStarterSkeleton cards={3} />
          </div>
        ) : (
          <section aria-label="No statements yet" className="mx-auto max-w-3xl py-8">
            <h1 className="text-title-lg font-bold text-qx-navy">No statements yet</h1>
            <p className="mt-1 text-body-sm text-ink-muted">
              Import your bank statements as PDF, photo or spreadsheet. Quorvane reads every line, you check them, and approved lines are
              ready to reconcile.
            </p>
            {can.canImport && (
              <div className="mt-4">
                <ImportStatementsButton />
              </div>
            )}
            <div className="mt-6 grid gap-3 sm:grid-cols-3">
              {can.canCreate && accountsPresence !== 'some' && (
                <StatCard
                  label="Add the account first"
                  value=""
                  caption="So each statement lands on the right account. Or let the import add it for you."
                  onClick={() => bankingNavigate('/bank-accounts')}
                />
              )}
              <StatCard
                label="Match it in Bank Reconciliation"
                value=""
                caption="Each approved line is matched to an invoice, bill or payment, and recorded."
                onClick={() => bankingNavigate('/bank-reconciliation')}
              />
              <StatCard
                label="Guide: Statements"
                value=""
                caption="What Quorvane reads, checking the balances, and approving."
                onClick={() => openStarterHref(helpCentreSection('statements'))}
              />
            </div>
          </section>
        )}
      </>
    );
  }

  const empty = rows !== null && rows.length === 0 ? emptyWords(tab, term !== '' || accountIds.length > 0) : null;
  return (
    <>
      <StatementImportHost onFileRead={() => void load(true)} />
      {header}
      <section aria-label="Statement figures" className="mb-3 grid grid-cols-2 gap-3 lg:grid-cols-4">
        {figures.map((f) => (
          <div key={f.title} title={f.hint}>
            <StatCard
              label={f.title}
              value={f.value === undefined ? <span className="inline-block h-6 w-12 animate-pulse rounded bg-[#F2F4F7]" /> : f.value}
              caption={f.caption ?? undefined}
              tone={f.title === 'Needs attention' && (f.value ?? 0) > 0 ? 'warning' : 'neutral'}
            />
          </div>
        ))}
      </section>
      {notice && (
        <div
          role={notice.tone === 'warning' ? 'alert' : 'status'}
          className={`mb-3 flex flex-wrap items-center gap-3 rounded-panel border px-3 py-2 text-body-sm ${
            notice.tone === 'warning' ? 'border-amber-200 bg-amber-50' : 'border-sky-200 bg-sky-50'
          }`}
        >
          <div className="min-w-0 flex-1">
            <strong className="block text-qx-navy">{notice.title}</strong>
            {notice.text}
          </div>
          <Button size="sm" variant="secondary" onClick={() => chooseView(notice.button === 'Review' ? 'attention' : 'all')}>
            {notice.button}
          </Button>
        </div>
      )}
      <Tabs
        label="Statement views"
        value={tab ?? ''}
        onChange={chooseView}
        items={STATEMENT_VIEWS.map((v) => ({
          id: v.key,
          label: v.label,
          count: v.key === tab && tab !== 'all' ? total : v.count(stats ?? {}),
        }))}
      />
      <div className="mt-3 flex flex-wrap items-center gap-2" role="toolbar" aria-label="Statement filters">
        <input
          type="search"
          aria-label="Search statements"
          placeholder="Search file, bank or account number"
          className="w-72 max-w-full rounded border border-[#D0D5DD] px-2 py-1.5 text-body-sm"
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {searchHint(typed) && <span className="text-body-xs text-ink-muted">{searchHint(typed)}</span>}
        <FilterMenu label="Status" summary={choice.view === null ? choice.values.map(statusFilterLabel).join(', ') : ''}>
          {() =>
            statusMenu.map(([value, label]) => (
              <MenuItem
                key={value}
                keepOpen
                checked={choice.view === null && choice.values.includes(value)}
                onSelect={() => {
                  setChoice((c) => toggleStatus(c, value));
                  setPage(1);
                }}
              >
                <span aria-hidden="true" className="w-4">
                  {choice.view === null && choice.values.includes(value) ? '✓' : ''}
                </span>
                {label}
              </MenuItem>
            ))
          }
        </FilterMenu>
        <FilterMenu label="Bank account" summary={accountIds.map(accountName).join(', ')}>
          {() =>
            accounts === null && !accountsFailed ? (
              <p className="px-3 py-2 text-body-sm text-ink-muted">Loading your accounts…</p>
            ) : accountChoices.length === 0 ? (
              <p className="px-3 py-2 text-body-sm text-ink-muted">
                {accountsFailed ? 'Couldn’t load your accounts. Use Refresh to try again.' : 'No bank accounts yet.'}
              </p>
            ) : (
              accountChoices.map((id) => (
                <MenuItem
                  key={id}
                  keepOpen
                  checked={accountIds.includes(id)}
                  onSelect={() => {
                    setAccountIds((was) => (was.includes(id) ? was.filter((x) => x !== id) : [...was, id]));
                    setPage(1);
                  }}
                >
                  <span aria-hidden="true" className="w-4">
                    {accountIds.includes(id) ? '✓' : ''}
                  </span>
                  {accountName(id)}
                </MenuItem>
              ))
            )
          }
        </FilterMenu>
        {(term !== '' || typed !== '' || accountIds.length > 0 || tab === null) && (
          <Button size="sm" variant="ghost" onClick={clearFilters}>
            Clear filters
          </Button>
        )}
        <span className="flex-1" />
        <FilterMenu label="Columns" summary="">
          {() => (
            <>
              {STATEMENT_COLUMNS.filter((c) => !c.locked).map((c) => (
                <MenuItem key={c.key} keepOpen checked={show(c.key)} onSelect={() => columns.toggle(c.key)}>
                  <span aria-hidden="true" className="w-4">
                    {show(c.key) ? '✓' : ''}
                  </span>
                  {c.header}
                </MenuItem>
              ))}
              <div role="separator" className="my-1 border-t border-[#EEEEEE]" />
              {(['comfortable', 'compact'] as const).map((d) => (
                <MenuItem key={d} keepOpen checked={columns.density === d} onSelect={() => columns.setDensity(d)}>
                  <span aria-hidden="true" className="w-4">
                    {columns.density === d ? '✓' : ''}
                  </span>
                  {d === 'compact' ? 'Compact rows' : 'Comfortable rows'}
                </MenuItem>
              ))}
            </>
          )}
        </FilterMenu>
        <Button size="sm" variant="secondary" disabled={refreshing} onClick={refresh}>
          Refresh
        </Button>
      </div>
      <div role="group" ref={listRegion} aria-label="Statement list" className="outline-none">
        {error && (
          <div role="alert" className="my-3 flex items-center gap-3 text-body-sm text-red-700">
            {error}
            <Button size="sm" variant="secondary" onClick={withFocus(() => load())}>
              Retry
            </Button>
          </div>
        )}
        {refreshError && rows && (
          <div role="alert" className="my-3 flex items-center gap-3 text-body-sm text-red-700">
            {refreshError} {loadedAt ? `Loaded at ${formatInstant(loadedAt.toISOString())}.` : ''}
            <Button size="sm" variant="secondary" onClick={withFocus(() => load())}>
              Retry
            </Button>
          </div>
        )}
        {!error && (
          <ScrollRegion
            label="Statements table"
            className={`mt-3 rounded-md border border-[#EEEEEE] transition-opacity ${refreshing && rows ? 'opacity-60' : ''}`}
          >
            <table className="w-full min-w-[880px] text-body-sm" aria-label="Statements" aria-busy={refreshing || undefined}>
              <thead className="bg-[#F8F9FB] text-left text-ink-muted">
                <tr>
                  {show('file') && <th className="sticky left-0 bg-[#F8F9FB] px-3 py-2">File</th>}
                  {show('account') && <th className="px-3 py-2">Account</th>}
                  {show('period') && <th className="px-3 py-2">Period</th>}
                  {show('lines') && (
                    <th className="px-3 py-2 text-right" title="Lines read from the statement, and how many are money in and money out.">
                      Lines
                    </th>
                  )}
                  {show('credits') && <th className="px-3 py-2 text-right">Money in</th>}
                  {show('debits') && <th className="px-3 py-2 text-right">Money out</th>}
                  {show('opening') && <th className="px-3 py-2 text-right">Opening balance</th>}
                  {show('closing') && <th className="px-3 py-2 text-right">Closing balance</th>}
                  {show('reconciliation') && (
                    <th className="px-3 py-2" title="How far matching got for an approved statement, or what is happening to a draft.">
                      Reconciliation
                    </th>
                  )}
                  {show('status') && <th className="px-3 py-2">Status</th>}
                  {show('action') && (
                    <th className="sticky right-0 bg-[#F8F9FB] px-3 py-2 text-right">
                      <span className="sr-only">Action</span>
                    </th>
                  )}
                </tr>
              </thead>
              <tbody>
                {(rows ?? []).map((s) => (
                  <StatementRow
                    key={s.id}
                    s={s}
                    show={show}
                    compact={compact}
                    currency={currency}
                    open={search.statement === s.id}
                    onOpen={() => setBankingSearch({ ...search, statement: s.id })}
                    actions={<StatementRowActions statement={s} can={can} busy={runs.isBusy(s.id)} onAction={act} />}
                  />
                ))}
                {rows === null && (
                  <tr>
                    <td colSpan={colCount} className="px-3 py-6 text-center text-ink-muted">
                      Loading statements…
                    </td>
                  </tr>
                )}
              </tbody>
            </table>
            {empty && (
              <EmptyState
                title={empty.title}
                help={empty.text}
                action={tab === 'all' && term === '' && accountIds.length === 0 && can.canImport ? <ImportStatementsButton /> : undefined}
              />
            )}
          </ScrollRegion>
        )}
      </div>
      {total > 0 && (
        <nav aria-label="Pages" className="mt-2 flex flex-wrap items-center justify-end gap-2 text-body-sm text-ink-muted">
          <label className="flex items-center gap-1">
            Rows per page
            <select
              className="rounded border border-[#D0D5DD] px-1 py-0.5"
              value={perPage}
              onChange={(e) => {
                setPerPage(Number(e.target.value));
                setPage(1);
              }}
            >
              {PAGE_SIZES.map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </label>
          <span>
            {(page - 1) * perPage + 1}–{Math.min(total, page * perPage)} of {total}
          </span>
          <Button size="sm" variant="ghost" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
            ‹
          </Button>
          <Button size="sm" variant="ghost" aria-label="Next page" disabled={page * perPage >= total} onClick={() => setPage((p) => p + 1)}>
            ›
          </Button>
        </nav>
      )}
      <StatementSheet
        row={rows?.find((r) => r.id === search.statement) ?? null}
        openId={typeof search.statement === 'number' ? search.statement : null}
        pager={pager}
        paused={renaming !== null || deleting !== null}
        onClose={() => {
          const { statement: _open, ...rest } = search;
          void _open;
          setBankingSearch(rest);
        }}
        can={can}
        busy={typeof search.statement === 'number' && runs.isBusy(search.statement)}
        currency={currency}
        onAction={(key, s) =>
          key === 'open-review' ? bankingNavigate(`/bank-statements/${s.vasp_upload_id}/review?statement=${s.id}`) : act(key, s)
        }
      />
      <RenameStatementDialog
        statement={renaming}
        onClose={() => setRenaming(null)}
        onRenamed={(s) => {
          toast.success(`Renamed to ${s.file_name}.`);
          void load(true);
        }}
      />
      <DeleteStatementDialog
        statement={deleting}
        onClose={() => setDeleting(null)}
        onDeleted={(message, queued) => {
          const gone = deleting;
          if (gone && search.statement === gone.id) {
            const { statement: _open, ...rest } = search;
            void _open;
            setBankingSearch(rest);
          }
          if (queued && gone) queuedDeletes.current.add(gone.id);
          if (queued) toast.info(message);
          else toast.success(message);
          void load(true);
        }}
        onTimedOut={(s) => {
          // An approved statement's delete goes on in the background; its live end is awaited.
          if (statusInfo(s.status).approved) queuedDeletes.current.add(s.id);
          clearTimeout(later.current);
          later.current = setTimeout(() => void load(true), 4000);
        }}
      />
    </>
  );
}
