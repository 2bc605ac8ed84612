// The Bank Accounts page: every account of the company, active and archived, with the bank's own
// balance, how far its lines are reconciled, its statements and what it still needs; adding an
// account, importing a statement into one, archiving and restoring.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Dialog, Drawer } from '../../../shared/ui/overlays';
import { StatCard } from '../../../shared/ui/feedback';
import { ActiveFilterChips, FilterButton, MoreFiltersButton } from '../../../shared/ui/tables/filters';
import { PaginationFooter } from '../../../shared/ui/tables/DataTableV8';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';
import { isFilterActive, type FilterValue } from '../../../shared/ui/tables/core';
import { useTablePrefs } from '../../../shared/ui/tables/hooks';
import { DensityToggle } from '../../../shared/ui/tables/v9parts';
import { AddBankAccountModal, BANK_MESSAGES, type BankAccountFormValues } from '../../../shared/ui/forms/BankAccountForm';
import { PageHeader } from '../../../shared/ui/pageHeader';
import { ModuleStarter, ModuleStarterSkeleton, helpCentreSection, type StarterOption } from '../../../shared/ui/starters';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingErrorMessage, bankingRefusalText, isCancelled } from '../core/bankingClient';
import {
  addedToast,
  archiveBankAccount,
  forgetStatementPassword,
  saveBankAccount,
  type SavedBankAccount,
  fetchBankAccount,
  fetchBankAccounts,
  fetchStatements,
  restoreBankAccount,
  type BankAccountsPage as AccountsAnswer,
  type BankDetailItem,
  type LedgerOption,
} from '../core/bankingApi';
import { currencySymbol, formatWhen, money, moneyCompact, plural } from '../core/bankingFormat';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { BankAccountSheet } from './BankAccountSheet';
import { LedgerPicker } from '../ledgers';
import { useRetryFocus } from '../core/bankingLive';
import { useRecordPresence } from '../core/recordPresence';
import { bankingNavigate } from '../core/bankingNav';
import { useBankingPermissions, useCompanyCan } from '../core/bankingAccess';
import { useAppCurrency } from '../core/companySettings';
import { ImportStatementsButton, StatementImportHost, openStatementImport } from '../statements';
import type { BankStatementItem } from '../core/statementStatus';
import { fetchBankDetails, removeBankDetailFromCache } from '../core/reconciliationStore';
import { getCurrentCompanySeo } from '../core/bankingStore';
import { AccountColumnsMenu, BankAccountsCards, BankAccountsTable, type AccountsListProps } from './BankAccountsTable';
import type { SheetPager } from './BankAccountSheet';
import {
  BANK_ACCOUNT_SORTS,
  BANK_ACCOUNT_VIEWS,
  BANK_ACCOUNTS_PAGE_SIZE,
  BANK_ACCOUNTS_SEARCH_PLACEHOLDER,
  BANK_ACCOUNTS_TABLE_KEY,
  BANK_ACCOUNT_PREF_COLUMNS,
  statementsTotal,
  bankAccountsFilterDefs,
  emptyListTexts,
  bankAccountsPage,
  keepBankAccountsLayout,
  listBankAccounts,
  readBankAccountsLayout,
  type BankAccountColumnKey,
  type BankAccountsFilterKey,
  type BankAccountsQuery,
} from './bankAccountsList';

// The filters in the bar; the rest wait under More filters until one is picked.
const BAR_FILTERS = 4;

const bankLedgersOnly = (l: LedgerOption) => l.account_type === 'bank';

export function BankAccountsPage() {
  const can = useBankingPermissions();
  const canReadAccounts = useCompanyCan('accounts', 'read');
  const canReadLedgerList = useCompanyCan('ledgers', 'read');
  const canReadTransactions = useCompanyCan('transactions', 'read');
  const canReadLedgers = canReadLedgerList || canReadTransactions;
  const currency = useAppCurrency();
  const [answer, setAnswer] = useState<AccountsAnswer | null>(null);
  // Whether the company has any account decides the first paint, before the list answers.
  const presence = useRecordPresence('/bank_details');
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<Map<number, BankStatementItem[]>>(new Map());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<BankDetailItem | null>(null);
  const [archiving, setArchiving] = useState<BankDetailItem | null>(null);
  // The accounts with an archive or restore in flight, each once.
  const [busy, setBusy] = useState<ReadonlySet<number>>(() => new Set());
  const [open, setOpen] = useState<number | null>(null);
  const { ref: listRegion, withFocus } = useRetryFocus<HTMLDivElement>();
  const [query, setQuery] = useState<BankAccountsQuery>({
    view: 'all',
    search: '',
    filters: {},
    sort: 'primary_first',
    descending: false,
  });
  const [pageNo, setPageNo] = useState(1);
  const [pageSize, setPageSize] = useState(BANK_ACCOUNTS_PAGE_SIZE);
  // A change of view, search or filter goes back to the first page.
  const narrow = (change: (q: BankAccountsQuery) => BankAccountsQuery) => {
    setQuery(change);
    setPageNo(1);
  };
  const setFilter = (key: string, v: FilterValue | null) =>
    narrow((q) => {
      const filters = { ...q.filters };
      if (v && isFilterActive(v)) filters[key as BankAccountsFilterKey] = v;
      else delete filters[key as BankAccountsFilterKey];
      return { ...q, filters };
    });
  const [loading, setLoading] = useState(false);
  const [loadedAt, setLoadedAt] = useState<Date | null>(null);
  const [layout, setLayout] = useState<'grid' | 'table'>(readBankAccountsLayout);
  const prefs = useTablePrefs(BANK_ACCOUNTS_TABLE_KEY, BANK_ACCOUNT_PREF_COLUMNS);
  const shownColumns = prefs.visible as BankAccountColumnKey[];
  const { density, setDensity, save: setShownColumns } = prefs;
  const switchLayout = (next: 'grid' | 'table') => {
    setLayout(next);
    keepBankAccountsLayout(next);
  };

  const load = useCallback(async () => {
    setLoading(true);
    try {
      setAnswer(await fetchBankAccounts());
      setLoadedAt(new Date());
      setError(null);
    } catch (e) {
      if (!isCancelled(e)) setError(bankingErrorMessage(e, 'Could not load bank accounts'));
    } finally {
      setLoading(false);
    }
    try {
      const waiting = (await fetchStatements({ status: 'pending_review,duplicate', per_page: 100 })).data;
      const map = new Map<number, BankStatementItem[]>();
      for (const s of waiting) {
        const id = s.account?.bank_detail_id;
        if (id != null) map.set(id, [...(map.get(id) ?? []), s]);
      }
      setPending(map);
    } catch {
      // the last map stays
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const openForm = (account: BankDetailItem | null = null) => {
    setEditing(account);
    setAdding(true);
  };
  const save = async (v: BankAccountFormValues) => {
    const fallback = editing ? 'Failed to update bank account' : 'Failed to add bank account';
    let saved: SavedBankAccount;
    try {
      saved = await saveBankAccount(v, editing?.id ?? null);
    } catch (e) {
      toast.error(bankingErrorMessage(e, fallback));
      // The form shows the refusal's own words in its alert line.
      throw new Error(bankingRefusalText(e, fallback));
    }
    setAdding(false);
    toast.success(editing ? 'Bank account updated successfully' : addedToast(saved.ledger));
    setEditing(null);
    void load();
    // The reconciliation page's accounts follow: an added or renamed account is there at once.
    void fetchBankDetails();
  };
  const archive = async (a: BankDetailItem, restore: boolean) => {
    setArchiving(null);
    if (busy.has(a.id)) return;
    setBusy((b) => new Set(b).add(a.id));
    try {
      const saved = await (restore ? restoreBankAccount(a.id) : archiveBankAccount(a.id));
      if (saved?.archived_at) removeBankDetailFromCache(a.id);
      toast.success(restore ? 'Bank account restored' : 'Bank account archived');
      void load();
    } catch (e) {
      toast.error(
        bankingErrorMessage(
          e,
          restore ? 'Could not restore this bank account. Please try again.' : 'Could not archive this bank account. Please try again.',
        ),
      );
    } finally {
      setBusy((b) => {
        const left = new Set(b);
        left.delete(a.id);
        return left;
      });
    }
  };

  const rows = answer?.data ?? [];
  // The open account: its row when the list holds it, else (once the list has settled) read alone.
  const openRow = open != null ? (rows.find((a) => a.id === open) ?? null) : null;
  const settled = answer != null && !loading;
  const [direct, setDirect] = useState<{ id: number; account: BankDetailItem | null; error: string | null } | null>(null);
  const [directAttempt, setDirectAttempt] = useState(0);
  const readAlone = open != null && openRow == null && settled;
  useEffect(() => {
    if (!readAlone || open == null) return;
    let live = true;
    setDirect(null);
    fetchBankAccount(open).then(
      (a) => live && setDirect({ id: open, account: a, error: a ? null : 'This bank account could not be found.' }),
      (e) =>
        live &&
        !isCancelled(e) &&
        setDirect({ id: open, account: null, error: bankingErrorMessage(e, "This bank account couldn't be loaded.") }),
    );
    return () => {
      live = false;
    };
  }, [readAlone, open, directAttempt]);
  const alone = readAlone && direct?.id === open ? direct : null;
  const sheetAccount = openRow ?? alone?.account ?? null;
  const summary = answer?.summary;
  const statementsCount = statementsTotal(summary, rows, answer?.total_count);
  const listed = useMemo(() => listBankAccounts(rows, query, (id) => pending.get(id)?.length ?? 0), [rows, query, pending]);
  const filterDefs = useMemo(() => bankAccountsFilterDefs(rows, currencySymbol(currency)), [rows, currency]);
  const picked = (key: string) => {
    const v = query.filters[key as BankAccountsFilterKey];
    return v != null && isFilterActive(v);
  };
  const barFilters = filterDefs.filter((d, i) => i < BAR_FILTERS || picked(d.key));
  const moreFilters = filterDefs.filter((d, i) => i >= BAR_FILTERS && !picked(d.key));
  // The table shows one page; the cards every matching account.
  const paged = bankAccountsPage(listed.rows, pageNo, pageSize);
  const onScreen = layout === 'grid' ? listed.rows : paged.rows;
  const empty = emptyListTexts(query);
  // The search and the picked filters, said under "No accounts match these filters".
  const narrowedBy = [
    query.search.trim() ? `Search “${query.search.trim()}”` : '',
    ...filterDefs.filter((d) => picked(d.key)).map((d) => d.label),
  ]
    .filter(Boolean)
    .join(' · ');
  const seo = getCurrentCompanySeo();
  const listProps: AccountsListProps = {
    rows: onScreen,
    currency,
    pending,
    openId: open,
    busyIds: busy,
    canImport: can.canImport,
    canUpdate: can.canUpdate,
    slugKnown: !!seo,
    handlers: {
      open: (a) => setOpen(a.id),
      review: (a, waiting) =>
        waiting[0]
          ? bankingNavigate(`/bank-statements/${waiting[0].vasp_upload_id}/review?statement=${waiting[0].id}`)
          : bankingNavigate(`/bank-statements?bank=${a.id}&status=pending_review`),
      reconcile: (a) => bankingNavigate(`/bank-reconciliation?bank=${a.id}`),
      importInto: (a) => openStatementImport({ id: a.id, label: bankAccountDisplay(a).label }),
      statements: (a) => bankingNavigate(`/bank-statements?bank=${a.id}`),
      edit: (a) => openForm(a),
      archive: (a) => setArchiving(a),
      restore: (a) => void archive(a, true),
    },
  };
  // The sheet's pager steps through the accounts in the order on screen.
  const openIndex = open != null ? onScreen.findIndex((a) => a.id === open) : -1;
  const pager: SheetPager | undefined =
    openIndex >= 0
      ? {
          index: openIndex,
          count: onScreen.length,
          step: (by) => {
            const next = onScreen[openIndex + by];
            if (next) setOpen(next.id);
          },
        }
      : undefined;
  const header = (
    <PageHeader
      title="Bank Accounts"
      sub="Connect accounts, open reconciliation for one bank, and import statements against the right ledger."
    >
      <div className="flex gap-2">
        <Button variant="secondary" onClick={() => bankingNavigate('/bank-reconciliation')}>
          Open reconciliation
        </Button>
        {can.canImport && <ImportStatementsButton variant="secondary" />}
        {can.canCreate && <Button onClick={() => openForm()}>Add account</Button>}
      </div>
    </PageHeader>
  );
  const form = (
    <AddBankAccountModal
      key={editing?.id ?? 'new'}
      open={adding}
      editing={editing != null}
      onClose={() => {
        setAdding(false);
        setEditing(null);
      }}
      onSave={save}
      initial={
        editing
          ? {
              bank_name: editing.bank_name ?? '',
              account_number: editing.account_number ?? '',
              account_name: editing.account_name ?? '',
              branch: editing.branch ?? '',
              ifsc: editing.ifsc ?? '',
              account_type: editing.account_type,
              is_primary: editing.is_primary,
              account_id: editing.account_id,
              add_to_chart_of_accounts: false,
            }
          : undefined
      }
      onRemovePassword={
        editing?.statement_password_saved
          ? () =>
              forgetStatementPassword(editing.id).then(
                () => {
                  toast.success(BANK_MESSAGES.passwordRemoved);
                  void load();
                },
                (e) => {
                  toast.error(bankingErrorMessage(e, BANK_MESSAGES.passwordRemoveFailed));
                  throw e;
                },
              )
          : undefined
      }
      renderLedger={
        editing
          ? (value, onChange) => (
              <LedgerPicker
                label="Bank ledger"
                hint="The chart-of-accounts ledger lines post to"
                ariaLabel="Bank ledger"
                placeholder="Linked when you first post a line"
                value={value}
                onChange={(l) => onChange(l?.id ?? null)}
                filter={bankLedgersOnly}
                allowCreate={false}
                fallbackLabel={editing.bank_ledger_name}
                footnote=""
              />
            )
          : undefined
      }
    />
  );

  if (!answer && !error && (presence === 'checking' || presence === 'none'))
    return (
      <div role="status" aria-busy="true" aria-label="Loading bank accounts">
        <PageHeader title="Bank Accounts" />
        <ModuleStarterSkeleton cards={3} />
      </div>
    );

  if (answer && answer.total_count === 0 && !error)
    return (
      <>
        <PageHeader title="Bank Accounts" />
        <BankAccountsStarter
          waiting={answer.summary?.statements_awaiting_review_count ?? 0}
          canCreate={can.canCreate}
          canImport={can.canImport}
          onAdd={() => openForm()}
        />
        {form}
        <StatementImportHost onFileRead={() => void load()} />
      </>
    );

  return (
    <>
      {header}
      <StatementImportHost onFileRead={() => void load()} />
      <div className="mb-4 grid grid-cols-2 gap-3 lg:grid-cols-4">
        <StatCard
          label="Active accounts"
          value={summary ? String(summary.active_count) : '…'}
          caption={summary ? `${summary.total_count} in total` : undefined}
        />
        <StatCard
          label="Total bank balance"
          value={summary ? moneyCompact(currency, summary.total_bank_balance) : '…'}
          caption={summary ? money(currency, summary.total_bank_balance) : 'Across active accounts'}
          title="The latest statement balance of each active account, added up. This is the bank's figure, not the balance in your books."
        />
        <StatCard
          label="Statements"
          value={summary ? String(statementsCount ?? summary.total_transactions) : '…'}
          caption={statementsCount != null ? `Imported files · ${plural(summary?.total_transactions ?? 0, 'line')}` : 'Imported bank lines'}
          title="Statements added to your books. Each account in a file counts once."
          onClick={() => bankingNavigate('/bank-statements')}
        />
        <StatCard
          label="Statements to review"
          value={String(summary?.statements_awaiting_review_count ?? 0)}
          caption={(summary?.statements_awaiting_review_count ?? 0) > 0 ? 'Waiting before they reach your books' : 'Nothing waiting'}
          title="Statements read from imported files that nobody has confirmed yet, across the company."
          onClick={() => bankingNavigate('/bank-statements?status=pending_review,duplicate')}
        />
      </div>
      {error && (
        <div role="alert" className="mb-3 flex items-center gap-3 text-body-sm text-red-700">
          {rows.length === 0
            ? error
            : layout === 'grid'
              ? `The list couldn’t be refreshed. ${error} These are the last accounts loaded.`
              : loadedAt
                ? `${error} Loaded at ${formatWhen(loadedAt.toISOString())}.`
                : error}
          <Button size="sm" variant="secondary" onClick={withFocus(load)}>
            Try again
          </Button>
        </div>
      )}
      {answer && answer.total_count > answer.data.length && (
        <p role="note" className="mb-2 text-body-sm text-ink-muted">
          This list holds the first {answer.data.length} of your {answer.total_count} accounts.
        </p>
      )}
      <div className="mb-2 flex flex-wrap items-center gap-2">
        <div role="group" aria-label="Views" className="flex gap-1">
          {BANK_ACCOUNT_VIEWS.map((v) => (
            <Button
              key={v.id}
              size="sm"
              variant={query.view === v.id ? 'primary' : 'ghost'}
              aria-pressed={query.view === v.id}
              onClick={() => narrow((q) => ({ ...q, view: v.id }))}
            >
              {`${v.label} ${listed.counts[v.id]}`}
            </Button>
          ))}
        </div>
        <input
          type="search"
          aria-label="Search bank accounts"
          placeholder={BANK_ACCOUNTS_SEARCH_PLACEHOLDER}
          value={query.search}
          onChange={(e) => {
            const search = e.target.value;
            narrow((q) => ({ ...q, search }));
          }}
          className="min-w-[16rem] flex-1 rounded border border-[#DDDDDD] px-2 py-1 text-body-sm"
        />
        <div role="group" aria-label="Filters" className="flex flex-wrap gap-1">
          {barFilters.map((d) => (
            <FilterButton key={d.key} def={d} value={query.filters[d.key as BankAccountsFilterKey]} onChange={(v) => setFilter(d.key, v)} />
          ))}
          <MoreFiltersButton defs={moreFilters} values={query.filters as Record<string, FilterValue>} onChange={setFilter} />
        </div>
        <select
          aria-label="Sort by"
          value={query.sort}
          onChange={(e) => setQuery((q) => ({ ...q, sort: e.target.value as BankAccountsQuery['sort'] }))}
          className="rounded border border-[#DDDDDD] px-2 py-1 text-body-sm"
        >
          {BANK_ACCOUNT_SORTS.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
        {query.sort !== 'primary_first' && (
          <Button size="sm" variant="ghost" onClick={() => setQuery((q) => ({ ...q, descending: !q.descending }))}>
            {query.descending ? 'Descending' : 'Ascending'}
          </Button>
        )}
        {layout === 'table' && (
          <>
            <AccountColumnsMenu shown={shownColumns} onShown={setShownColumns} />
            <DensityToggle value={density} onChange={setDensity} />
          </>
        )}
        <div role="group" aria-label="Layout" className="flex gap-1">
          <Button
            size="sm"
            variant={layout === 'table' ? 'primary' : 'ghost'}
            aria-pressed={layout === 'table'}
            onClick={() => switchLayout('table')}
          >
            List view
          </Button>
          <Button
            size="sm"
            variant={layout === 'grid' ? 'primary' : 'ghost'}
            aria-pressed={layout === 'grid'}
            onClick={() => switchLayout('grid')}
          >
            Grid view
          </Button>
        </div>
        <Button size="sm" variant="secondary" disabled={loading} onClick={() => void load()}>
          Refresh
        </Button>
      </div>
      <div className="mb-2">
        <ActiveFilterChips
          defs={filterDefs}
          values={query.filters as Record<string, FilterValue>}
          onChange={setFilter}
          onClearAll={() => narrow((q) => ({ ...q, filters: {} }))}
        />
      </div>
      {listed.rows.length === 0 && answer && !(error && rows.length === 0) && (
        <div role="status" className="mb-3 rounded-md border border-[#EEEEEE] p-6 text-center">
          <div className="text-body-md font-semibold text-qx-navy">{empty.title}</div>
          <p className="mt-1 text-body-sm text-ink-muted">{empty.description}</p>
          {empty.clear === 'filters' && narrowedBy && <p className="mt-1 text-body-xs text-ink-muted">{narrowedBy}</p>}
          <div className="mt-3 flex justify-center gap-2">
            {empty.clear === 'filters' && (
              <Button size="sm" variant="secondary" onClick={() => narrow((q) => ({ ...q, search: '', filters: {} }))}>
                Clear search and filters
              </Button>
            )}
            {empty.clear === 'view' && (
              <Button size="sm" variant="secondary" onClick={() => narrow((q) => ({ ...q, view: 'all' }))}>
                Show all accounts
              </Button>
            )}
            {empty.clear === null && can.canImport && (
              <Button size="sm" variant="secondary" onClick={() => openStatementImport(null)}>
                Import statement
              </Button>
            )}
            {empty.clear === null && can.canCreate && (
              <Button size="sm" onClick={() => openForm()}>
                Add bank account
              </Button>
            )}
          </div>
        </div>
      )}
      {layout === 'grid' ? (
        <div
          ref={listRegion}
          tabIndex={-1}
          role="list"
          aria-label="Bank accounts"
          className="grid gap-3 outline-none"
          style={{ gridTemplateColumns: 'repeat(auto-fill, minmax(380px, 1fr))' }}
        >
          {loading && rows.length === 0 && !error
            ? [0, 1, 2].map((i) => <div key={i} aria-hidden className="h-40 animate-pulse rounded-md bg-[#F1F2F4]" />)
            : null}
          <BankAccountsCards p={listProps} />
        </div>
      ) : (
        <ScrollRegion ref={listRegion} label="Bank accounts table" className="rounded-md border border-[#EEEEEE]">
          <BankAccountsTable
            p={listProps}
            shown={shownColumns}
            density={density}
            query={query}
            loading={!answer && !error}
            onSort={(key) =>
              setQuery((q) => (q.sort === key ? { ...q, descending: !q.descending } : { ...q, sort: key, descending: false }))
            }
          />
          {listed.rows.length > 0 && (
            <PaginationFooter
              page={paged.page}
              pageCount={paged.pageCount}
              pageSize={pageSize}
              onPage={setPageNo}
              onPageSize={(n) => {
                setPageSize(n);
                setPageNo(1);
              }}
            />
          )}
        </ScrollRegion>
      )}
      {form}
      {open != null && !sheetAccount && (
        <Drawer open onClose={() => setOpen(null)} title="Bank account" label="Bank account" width={560}>
          {alone?.error ? (
            <div role="alert" className="flex flex-col items-start gap-2 text-body-sm">
              <strong>This bank account couldn&rsquo;t be shown.</strong>
              <span>{alone.error}</span>
              <Button size="sm" variant="secondary" onClick={() => setDirectAttempt((n) => n + 1)}>
                Try again
              </Button>
            </div>
          ) : (
            <p role="status" className="text-body-sm text-ink-muted">
              Loading the bank account…
            </p>
          )}
        </Drawer>
      )}
      <BankAccountSheet
        account={sheetAccount}
        onClose={() => setOpen(null)}
        currency={currency}
        pendingReviews={open != null ? (pending.get(open)?.length ?? 0) : 0}
        busy={open != null && busy.has(open)}
        canUpdate={can.canUpdate}
        canImport={can.canImport}
        canReadAccounts={canReadAccounts}
        canReadLedgers={canReadLedgers}
        pager={pager}
        actions={{
          reconcile: (a) => bankingNavigate(`/bank-reconciliation?bank=${a.id}`),
          importInto: (a) => openStatementImport({ id: a.id, label: bankAccountDisplay(a).label }),
          archive: (a) => setArchiving(a),
          edit: (a) => openForm(a),
          restore: (a) => void archive(a, true),
        }}
      />
      <ArchiveBankAccountDialog account={archiving} onClose={() => setArchiving(null)} onArchive={(a) => void archive(a, false)} />
    </>
  );
}

/** The archive confirmation; it keeps its account while it closes so its words do not change. */
function ArchiveBankAccountDialog({
  account,
  onClose,
  onArchive,
}: {
  account: BankDetailItem | null;
  onClose: () => void;
  onArchive: (a: BankDetailItem) => void;
}) {
  const [kept, setKept] = useState<BankDetailItem | null>(account);
  if (account && account !== kept) setKept(account);
  const a = account ?? kept;
  const label = a ? bankAccountDisplay(a).label : '';
  if (a?.is_primary)
    return (
      <Dialog open={account !== null} onClose={onClose} title="Primary account can't be archived" size="sm">
        <p className="text-body-sm">
          {`${label} is your primary bank account, printed on invoices and quotes. Edit another account and tick Primary, then archive this one.`}
        </p>
      </Dialog>
    );
  return (
    <Dialog
      open={account !== null}
      onClose={onClose}
      title={`Archive ${label}?`}
      size="sm"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button variant="danger" onClick={() => a && onArchive(a)}>
            Archive
          </Button>
        </>
      }
    >
      <p className="text-body-sm">
        It will be hidden from reconciliation. Its transactions and reconciliation history are kept, and you can restore it at any time.
      </p>
    </Dialog>
  );
}

/** What a company with no bank account sees: a way to add one, the reviews that would bring one
 *  in, and the other ways in. */
function BankAccountsStarter({
  waiting,
  canCreate,
  canImport,
  onAdd,
}: {
  waiting: number;
  canCreate: boolean;
  canImport: boolean;
  onAdd: () => void;
}) {
  const options: StarterOption[] = [
    ...(canImport
      ? [
          {
            key: 'import',
            title: 'Import a statement',
            description: 'Upload a PDF, photo or spreadsheet statement; its account is added when you approve it.',
            link: { onClick: () => openStatementImport(null) },
          },
        ]
      : []),
    {
      key: 'reconcile',
      title: 'Match it in Bank Reconciliation',
      description: 'Each statement line is matched to an invoice, bill or payment, and recorded.',
      link: { onClick: () => bankingNavigate('/bank-reconciliation') },
    },
    {
      key: 'guide',
      title: 'Guide: Bank accounts',
      description: 'Account details, the ledger each one posts to, and statements.',
      link: { href: helpCentreSection('bank-accounts') },
    },
  ];
  return (
    <ModuleStarter
      scene="bank-reconciliation"
      headline="No bank accounts yet"
      description="Add the accounts your business banks with. Each one gets its ledger, its statements and its reconciliation."
      primary={canCreate ? { label: 'Add bank account', onClick: onAdd } : undefined}
      notice={
        waiting > 0 ? (
          <div
            role="note"
            className="mx-auto flex max-w-xl items-center justify-between gap-3 rounded border border-amber-200 bg-amber-50 p-3 text-body-sm"
          >
            <span>
              {waiting === 1
                ? '1 statement is waiting for review. Approve it and the account shows up here.'
                : `${waiting} statements are waiting for review. Approve them and the account shows up here.`}
            </span>
            <Button size="sm" variant="secondary" onClick={() => bankingNavigate('/bank-statements?status=pending_review,duplicate')}>
              Review statements
            </Button>
          </div>
        ) : undefined
      }
      options={options}
    />
  );
}
