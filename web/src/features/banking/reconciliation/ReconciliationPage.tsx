// Bank Reconciliation: the company's bank lines matched to the documents they settle, given
// ledgers and posted, with the totals, the matching runs and the rules over them. Its data comes
// from the reconciliation store; every write is one of the line actions.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { EmptyState } from '../../../shared/ui/feedback';
import { Tabs } from '../../../shared/ui/navigation';
import { bankingToast as toast } from '../core/bankingToast';
import { PageHeader } from '../../../shared/ui/pageHeader';
import { bankingErrorMessage, isTimedOut, BANKING_TEXTS } from '../core/bankingClient';
import { useBankingPermissions, useCompanyCan } from '../core/bankingAccess';
import { formatDay, isBeforeMatchingYear, matchingFinancialYear, periodTouchesMatchingYear, plural } from '../core/bankingFormat';
import { bankingNavigate, useBankingNav } from '../core/bankingNav';
import { useRetryFocus } from '../core/bankingLive';
import { LoadErrorState } from '../../../shared/ui/loading';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { useAppCurrency } from '../core/companySettings';
import { setPageHooks, useLineActions, type BankLineDraftTarget, type BulkKind } from '../lines';
import { type MatchingRuleDraft, RuleEditorDrawer } from '../rules';
import {
  allLinesCount,
  isLockedLine,
  lineDirection,
  parseStatusParam,
  statusQuery,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';
import {
  dismissNotice,
  type RunNotice,
  fetchBankDetails,
  fetchEntries,
  fetchRules,
  fetchSummary,
  hydrateRuns,
  refreshPageData,
  setSelectedBankDetailId,
  useReconciliation,
} from '../core/reconciliationStore';
import { ReconciliationChecklist } from './ReconciliationChecklist';
import { useBankingStore } from '../core/bankingStore';
import { MatchingRunsBanner, RunMatchingButton, RunRuleMatchingButton } from './MatchingRuns';
import { BulkWorkflowDrawer } from './BulkWorkflowDrawer';
import type { BulkSource } from './bulkWorkflow';
import type { PanelRights } from './resolvePanel';
import { ReconciliationSettingsDrawer } from './ReconciliationSettings';
import { ImportStatementsButton, StatementImportHost } from '../statements';
import { LocalDateRangePicker } from '../../../shared/ui/dates/LocalDateRangePicker';
import { ALL_TIME_LABEL, CUSTOM_DATE_LABEL, THIS_FINANCIAL_YEAR_LABEL, type DateRangeValue } from '../../../shared/ui/dates/ranges';
import { getHomeDateSelectionInitialState, getThisFinancialYearRange, persistHomeDateSelection } from '../../../shared/lib/dateRanges';
import { fetchStatement } from '../core/bankingApi';
import { emptyLines, lineViews, periodQuery, pickStatements, type EmptyAction, type StatementPick } from './linesFilters';
import { carryLayoutForward, chartVisible, saveChartVisible, savedDensity, shownColumns, type LinesDensity } from './linesLayout';
import { rememberedPerPage, amountBound, matchingPlan, outOfYearNotice } from './reconciliationPageState';
import { useStatementOptions, useLedgerOptions } from './reconciliationOptions';
import { RulesBanner, SummaryCards, BulkBar, PendingDialog } from './ReconciliationPanels';
import { LinesTable } from './ReconciliationLines';
import { ColumnsMenu, DensityMenu, ExportMenu } from './ReconciliationListMenus';
import { LinesPager } from './ReconciliationPager';
import { useMatchingStarts } from './useMatchingStarts';
import { useLinePresence, useRunsFollow } from './useReconciliationFollow';
import { LineDrawers, type RecordTarget } from './ReconciliationDrawers';
import { LineFilters } from './ReconciliationFilters';
import { applyMatchingRules, fetchRuleDraft } from '../core/rulesApi';
// Companies seen with lines: later visits draw the full page at once while the check runs again.
export function ReconciliationPage() {
  const can = useBankingPermissions();
  const canEdit = can.canUpdate;
  const rights: PanelRights = {
    canUpdate: canEdit,
    createJournal: useCompanyCan('journal_entries', 'create'),
    createPayment: useCompanyCan('invoice_payments', 'create'),
    createPurchaseInvoice: useCompanyCan('purchase_invoices', 'create'),
    createSalesInvoice: useCompanyCan('sales_invoices', 'create'),
  };
  const currency = useAppCurrency();
  const search = useBankingNav((s) => s.search);
  const entries = useReconciliation((s) => s.entries);
  const entriesError = useReconciliation((s) => s.entriesError);
  const summary = useReconciliation((s) => s.summary);
  const summaryFailed = useReconciliation((s) => s.summaryFailed);
  const accounts = useReconciliation((s) => s.bankDetails);
  const accountsFetched = useReconciliation((s) => s.bankDetailsFetched);
  const accountsFailed = useReconciliation((s) => s.bankDetailsFailed);
  const runs = useReconciliation((s) => s.activeReconciliations);
  const notices = useReconciliation((s) => s.completedRunNotifications);
  const rules = useReconciliation((s) => s.rules);
  const rulesFailed = useReconciliation((s) => s.rulesFailed);
  // A pass runs while this page's own does, or while the list reports one started by hand (from
  // another window, or before a reload).
  const rulePass = useReconciliation((s) => s.rulePassRunning || s.rules?.last_application?.manual_running === true);
  const busy = useLineActions((s) => s.busy);
  const listLoading = useBankingStore((s) => s.loading.FETCH_BANK_RECONCILIATION_ENTRIES === true);
  const summaryLoading = useBankingStore((s) => s.loading.FETCH_BANK_RECONCILIATION_SUMMARY === true);
  const pending = useLineActions((s) => s.pending);

  const [groups, setGroups] = useState<string[]>(() => parseStatusParam(typeof search.status === 'string' ? search.status : null));
  // The Bank filter lives in the store, so the pick lasts while the company stays on screen.
  const bank = useReconciliation((s) => s.selectedBankDetailId);
  const setBank = setSelectedBankDetailId;
  const deepBank = typeof search.bank === 'number' || typeof search.bank === 'string' ? String(search.bank) : '';
  useEffect(() => {
    if (deepBank) setSelectedBankDetailId(deepBank);
  }, [deepBank]);
  const [typed, setTyped] = useState('');
  const [types, setTypes] = useState<{ credit: boolean; debit: boolean }>({ credit: false, debit: false });
  const [minAmount, setMinAmount] = useState('');
  const [maxAmount, setMaxAmount] = useState('');
  const [term, setTerm] = useState('');
  const [page, setPage] = useState(1);
  const [perPage, setPerPage] = useState(rememberedPerPage);
  const [sort, setSort] = useState('-transaction_date');
  const [expanded, setExpanded] = useState<number | null>(null);
  const [editor, setEditor] = useState<{ draft: MatchingRuleDraft } | null>(null);
  // The rule editor says while its save runs: meanwhile the page neither closes it nor hands it
  // another line's draft.
  const [editorSaving, setEditorSaving] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [storyId, setStoryId] = useState<number | null>(null);
  const [storyLine, setStoryLine] = useState<BankReconciliationEntry | null>(null);
  // The record drawer's line is re-read from the rows by id, so it shows the line's newest state;
  // a line from the bulk review that is not on this page comes with its own copy.
  const [recordFor, setRecordFor] = useState<RecordTarget | null>(null);
  // The line and kind a create tab hands to the bank-line draft drawer.
  const [picked, setPicked] = useState<Map<number, BankReconciliationEntry>>(new Map());
  const [allMatching, setAllMatching] = useState(false);
  const [setupVersion, setSetupVersion] = useState(0);
  const [density, setDensity] = useState<LinesDensity>(savedDensity);
  const [chartShown, setChartShown] = useState(() => chartVisible());
  const [moreFilters, setMoreFilters] = useState(false);
  const periodTrigger = useRef<HTMLButtonElement>(null);
  const [bulk, setBulk] = useState<{ action: BulkKind | null; source: BulkSource } | null>(null);
  const [pairFor, setPairFor] = useState<number | null>(null);
  const [ledgerFor, setLedgerFor] = useState<{ line: BankReconciliationEntry; typed: string } | null>(null);
  const canCreateLedger = useCompanyCan('accounts', 'create');
  const [draftTarget, setDraftTarget] = useState<BankLineDraftTarget | null>(null);
  const statement = typeof search.statement === 'number' ? search.statement : null;
  // The period opens on the app's remembered one, or on All Time for a statement's deep link.
  const [period, setPeriod] = useState<{ label: string; range: DateRangeValue | null }>(() => {
    if (statement != null) return { label: ALL_TIME_LABEL, range: null };
    const home = getHomeDateSelectionInitialState(true);
    return { label: home.label, range: home.selection };
  });
  const [rulePicks, setRulePicks] = useState<string[]>([]);
  const [statementPicks, setStatementPicks] = useState<StatementPick[]>(() =>
    statement != null ? [{ id: statement, fileName: null, accountId: null }] : [],
  );
  const [ledger, setLedger] = useState<{ id: number; name: string } | null>(null);
  const [shown, setShown] = useState<string[]>(() => {
    carryLayoutForward();
    return shownColumns();
  });
  const [refreshCount, setRefreshCount] = useState(0);
  const statementOptionsList = useStatementOptions(refreshCount);
  const ledgerOptions = useLedgerOptions();

  // Names a statement picked by its id alone after its file, once the statement is read (a failed
  // read changes nothing).
  const nameStatementPick = (id: number, live: () => boolean = () => true) =>
    fetchStatement(id)
      .then((st) => {
        if (!live()) return;
        setStatementPicks((picks) =>
          picks.map((p) =>
            p.id === id ? { id, fileName: st.file_name ?? p.fileName, accountId: st.account?.bank_detail_id ?? p.accountId } : p,
          ),
        );
      })
      .catch(() => undefined);

  // A statement's deep link clears the Bank filter, lists that file's lines on every date and
  // names the chip once the statement is read.
  useEffect(() => {
    if (statement == null) return;
    setBank('');
    setStatementPicks([{ id: statement, fileName: null, accountId: null }]);
    setPeriod({ label: ALL_TIME_LABEL, range: null });
    setPage(1);
    let live = true;
    nameStatementPick(statement, () => live);
    return () => {
      live = false;
    };
  }, [statement]);
  useEffect(() => {
    if (typeof search.status === 'string') {
      setGroups(parseStatusParam(search.status));
      setPage(1);
    }
  }, [search.status]);

  const query = useMemo(
    () => ({
      page,
      per_page: perPage,
      sort,
      status: statusQuery(groups),
      bank_detail_id: bank || undefined,
      bank_statement_id: statementPicks.length ? statementPicks.map((p) => p.id).join(',') : undefined,
      term: term || undefined,
      ...periodQuery(period.range),
      // Both types ticked is the same as neither.
      transaction_type: types.credit !== types.debit ? (types.debit ? 'debit' : 'credit') : undefined,
      min_amount: amountBound(minAmount),
      max_amount: amountBound(maxAmount),
      account_id: ledger?.id,
      rule_id: rulePicks.length ? rulePicks.join(',') : undefined,
    }),
    [page, perPage, sort, groups, bank, statementPicks, term, types, minAmount, maxAmount, period, ledger, rulePicks],
  );
  const statementKey = statementPicks.map((p) => p.id).join(',');

  // The search waits for two characters and 300 ms of quiet.
  useEffect(() => {
    const t = setTimeout(() => {
      const next = typed.trim();
      if (next.length === 0 || next.length >= 2) {
        setTerm(next);
        setPage(1);
      }
    }, 300);
    return () => clearTimeout(t);
  }, [typed]);

  // Any change of the filters forgets the selection.
  useEffect(() => {
    setPicked(new Map());
    setAllMatching(false);
  }, [groups, bank, term, statementKey, types, minAmount, maxAmount, period, ledger, rulePicks]);

  const refresh = useCallback(() => {
    refreshPageData(false);
    void fetchBankDetails();
    void fetchRules();
    setRefreshCount((n) => n + 1);
  }, []);

  // The page's hooks end with it, and with them every timer the line actions hold.
  useEffect(
    () =>
      setPageHooks({
        refresh,
        // A decision that settles the line folds its panel away; the row shows what it became.
        decided: (line) => setExpanded((id) => (id === line.id ? null : id)),
        unlinked: () => setRecordFor(null),
      }),
    [refresh],
  );

  useEffect(() => {
    void fetchBankDetails();
    void fetchRules();
    void hydrateRuns(false);
  }, []);
  const presence = useLinePresence();
  const startingAccounts = useRunsFollow(runs);
  // The list is read only while the typed and the committed search agree (both empty, or both the
  // same two characters or more); a search still settling keeps the rows on screen.
  const typedTerm = typed.trim();
  const searchSettled = (typedTerm === '' && term === '') || (typedTerm.length >= 2 && typedTerm === term);
  useEffect(() => {
    if (searchSettled) void fetchEntries(query);
  }, [query, searchSettled]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    void fetchSummary(bank || null);
  }, [bank]);

  // Escape folds the open panel, unless a drawer over it (a record, a document to create) takes it.
  const overPanel = recordFor != null || draftTarget != null;
  useEffect(() => {
    if (expanded == null) return;
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && !pending && !editor && !overPanel && setExpanded(null);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [expanded, pending, editor, overPanel]);

  const year = matchingFinancialYear();
  const active = (accounts ?? []).filter((a) => !a.archived_at);
  const inScope = active.filter((a) => (a.bank_transactions_count ?? 0) > 0 && (!bank || bank.split(',').includes(String(a.id))));
  const outOfYear = inScope.filter((a) => isBeforeMatchingYear(a));
  const matchable = inScope.filter((a) => !isBeforeMatchingYear(a));
  const yearNotice = outOfYearNotice(
    outOfYear.map((a) => ({
      label: bankAccountDisplay(a).label,
      openCount: a.open_items_count ?? 0,
      newestDay: formatDay(a.last_transaction_date ?? ''),
    })),
    { start: formatDay(year.start), end: formatDay(year.end) },
  );

  const { starting, statementStarting, labelOf, startAccounts, matchLines, retryRun, startStatement } = useMatchingStarts({
    rows: entries?.data ?? [],
    accounts,
    refresh,
  });
  const runMatching = async () => {
    const plan = matchingPlan(
      matchable.length,
      outOfYear.map((a) => bankAccountDisplay(a).label),
      { start: formatDay(year.start), end: formatDay(year.end) },
    );
    if (plan.refusal) {
      toast.info(plan.refusal);
      return;
    }
    await startAccounts(matchable, plan.note);
  };

  // Review on a finished run: its account (and its statement) on Needs review.
  const reviewRun = (n: RunNotice) => {
    const e = n.event;
    if (e.bank_detail_id != null) setBank(String(e.bank_detail_id));
    const id = e.bank_statement_id != null ? Number(e.bank_statement_id) : null;
    const accountId = e.bank_detail_id == null ? null : Number(e.bank_detail_id);
    const [pick] = id != null ? pickStatements([id], statementOptionsList, [{ id, fileName: null, accountId }]) : [];
    setStatementPicks(pick ? [pick] : []);
    // A statement the list does not name yet (approved since it was read) is named once read.
    if (pick && !pick.fileName) void nameStatementPick(pick.id);
    setGroups(['needs_review']);
    setPage(1);
  };

  const applyRules = async () => {
    useReconciliation.setState({ rulePassRunning: true });
    try {
      await applyMatchingRules(bank && !bank.includes(',') ? Number(bank) : null);
      toast.info('Applying your matching rules…');
      void fetchRules();
    } catch (e) {
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        void fetchRules();
      } else {
        useReconciliation.setState({ rulePassRunning: false });
        toast.error(bankingErrorMessage(e, 'The rules could not be applied. Try again.'));
      }
    }
  };

  const saveAsRule = async (line: BankReconciliationEntry) => {
    if (editorSaving) return;
    try {
      setEditor({ draft: (await fetchRuleDraft<MatchingRuleDraft>(line.id)) ?? {} });
    } catch (e) {
      toast.error(bankingErrorMessage(e, 'Could not start a rule from this line.'));
    }
  };

  // Clear filters clears every filter and the search, never the period.
  const clearFilters = () => {
    setBank('');
    setGroups([]);
    setTypes({ credit: false, debit: false });
    setMinAmount('');
    setMaxAmount('');
    setTyped('');
    setTerm('');
    setLedger(null);
    setRulePicks([]);
    setStatementPicks([]);
    setPage(1);
  };
  const filtered =
    term !== '' ||
    types.credit ||
    types.debit ||
    minAmount !== '' ||
    maxAmount !== '' ||
    ledger !== null ||
    rulePicks.length > 0 ||
    statementPicks.length > 0;
  const dayOf = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  const periodDays = period.range ? { start: dayOf(period.range.startDate), end: dayOf(period.range.endDate) } : null;
  const emptyWords = emptyLines({
    label: period.label,
    range: period.range,
    startDay: periodDays ? formatDay(periodDays.start) : null,
    endDay: periodDays ? formatDay(periodDays.end) : null,
    summary,
    view: groups.length === 1 ? groups[0] : null,
    filtered,
    activeQuery: filtered || bank !== '' || groups.length > 0,
    allLinesCount: allLinesCount(entries?.filters_count),
    touchesYear: periodTouchesMatchingYear(periodDays),
    year: { startDay: formatDay(year.start), endDay: formatDay(year.end) },
    outOfYearAccounts: outOfYear.map((a) => bankAccountDisplay(a).label),
  });
  const onEmptyAction = (a: EmptyAction) => {
    if (a === 'clear') clearFilters();
    else if (a === 'this_year') {
      // The app's own This Financial Year, as the page opened on it reads it.
      setPeriod({ label: THIS_FINANCIAL_YEAR_LABEL, range: getThisFinancialYearRange() });
      persistHomeDateSelection(THIS_FINANCIAL_YEAR_LABEL);
      setPage(1);
    } else {
      periodTrigger.current?.scrollIntoView({ block: 'center' });
      periodTrigger.current?.click();
    }
  };

  const ruleList = rules?.data ?? [];
  const rows = entries?.data ?? [];
  const total = entries?.total_count ?? 0;
  const totalsRetry = useRetryFocus<HTMLElement>();
  // The page on screen came back empty over lines that are still there (its last line was decided
  // or deleted): the table moves to the new last page rather than show an empty one.
  useEffect(() => {
    if (!entries || entries.data.length > 0 || !(entries.total_count > 0) || page <= 1) return;
    if (entries.page != null && Number(entries.page) !== page) return;
    setPage(Math.max(1, Math.ceil(entries.total_count / perPage)));
  }, [entries]); // eslint-disable-line react-hooks/exhaustive-deps
  // A picked line is kept with its row as last seen: a list that shows it again refreshes the copy.
  useEffect(() => {
    if (!entries) return;
    setPicked((m) => {
      const fresh = entries.data.filter((r) => m.has(r.id) && m.get(r.id) !== r);
      if (fresh.length === 0) return m;
      const n = new Map(m);
      for (const r of fresh) n.set(r.id, r);
      return n;
    });
  }, [entries]);
  // The open panel is held by its line's id: a list that still holds the line keeps it open, one
  // that no longer does closes it, so the line does not open again when it comes back.
  useEffect(() => {
    if (entries && expanded != null && !entries.data.some((r) => r.id === expanded)) setExpanded(null);
  }, [entries]); // eslint-disable-line react-hooks/exhaustive-deps
  const settled = accountsFetched && !(accounts === null && !accountsFailed);
  const noAccounts = settled && active.length === 0;

  return (
    <>
      <PageHeader title="Bank Reconciliation" sub="Review AI-matched transactions and post them to your books, all from one view.">
        {presence !== 'checking' && presence !== 'none' && settled && !noAccounts && (
          <LocalDateRangePicker
            value={period.range}
            label={period.label}
            triggerRef={periodTrigger}
            onChange={(range) => setPeriod((p) => ({ ...p, range }))}
            onLabelChange={(label) => {
              setPeriod((p) => {
                // A period picked here becomes the remembered one.
                persistHomeDateSelection(label, label === CUSTOM_DATE_LABEL ? p.range : null);
                return { ...p, label };
              });
              setPage(1);
            }}
          />
        )}
        <Button variant="secondary" title="Matching tolerances" aria-label="Reconciliation settings" onClick={() => setSettingsOpen(true)}>
          ⚙
        </Button>
        <Button variant="secondary" onClick={() => bankingNavigate('/bank-matching-rules')}>
          Matching rules
        </Button>
        {can.canImport && <ImportStatementsButton label="Import statement" />}
      </PageHeader>
      <ReconciliationSettingsDrawer
        open={settingsOpen}
        canEdit={canEdit}
        onClose={() => setSettingsOpen(false)}
        onSaved={() => {
          setSettingsOpen(false);
          refresh();
        }}
      />
      <StatementImportHost
        onFileRead={() => {
          if (presence === 'none') setSetupVersion((v) => v + 1);
          refresh();
        }}
      />
      {presence === 'checking' || presence === 'none' ? (
        <ReconciliationChecklist version={setupVersion} />
      ) : (
        <>
          <RulesBanner rules={ruleList} canEdit={canEdit} running={rulePass} onRun={() => void applyRules()} />
          {yearNotice && (
            <div role="note" aria-label={yearNotice.title} className="mb-3 rounded border border-amber-200 bg-amber-50 p-2 text-body-sm">
              <p className="font-semibold">{yearNotice.title}</p>
              <p>{yearNotice.text}</p>
            </div>
          )}
          {!settled || noAccounts ? (
            <section aria-label="Bank accounts">
              {!settled ? (
                <p className="text-ink-muted">Loading bank accounts…</p>
              ) : accountsFailed ? (
                <LoadErrorState
                  what="your bank accounts"
                  retryLabel="Retry loading your bank accounts"
                  onRetry={() => void fetchBankDetails()}
                />
              ) : (
                <EmptyState
                  title="No bank accounts yet"
                  help={
                    can.canCreate || can.canImport
                      ? 'Import a bank statement and its account is added for you, or add one by hand. Its lines can then be matched here.'
                      : 'Bank accounts added to the books show up here, and their lines can then be matched.'
                  }
                  action={
                    can.canImport || can.canCreate ? (
                      <div className="flex gap-2">
                        {can.canImport && <ImportStatementsButton label="Import statement" />}
                        {can.canCreate && (
                          <Button variant="secondary" onClick={() => bankingNavigate('/bank-accounts')}>
                            Add bank account
                          </Button>
                        )}
                      </div>
                    ) : undefined
                  }
                />
              )}
            </section>
          ) : (
            <>
              <section
                ref={totalsRetry.ref}
                aria-label="Reconciliation totals"
                aria-busy={summary == null && summaryLoading}
                className="mb-3 grid grid-cols-2 gap-3 lg:grid-cols-4"
              >
                {summary || !summaryFailed ? (
                  <SummaryCards currency={currency} />
                ) : (
                  <div className="col-span-4">
                    <LoadErrorState
                      compact
                      what="the reconciliation totals"
                      retryLabel="Retry loading the reconciliation totals"
                      onRetry={totalsRetry.withFocus(refresh)}
                    />
                  </div>
                )}
              </section>
              {/* The chart slot: the chart card draws nothing, so only a hidden chart shows here. */}
              {!chartShown && (
                <div className="mb-3">
                  <Button
                    size="sm"
                    variant="secondary"
                    onClick={() => {
                      setChartShown(true);
                      saveChartVisible(true);
                    }}
                  >
                    Show chart
                  </Button>
                </div>
              )}
              <MatchingRunsBanner
                runs={Object.values(runs)}
                startingLabels={Object.entries(startingAccounts)
                  .filter(([id]) => !Object.values(runs).some((r) => r.bank_detail_id === Number(id)))
                  .map(([, x]) => x.label)}
                notices={notices}
                canRetry={canEdit}
                onDismiss={dismissNotice}
                onReview={reviewRun}
                onRetry={(n) => void retryRun(n)}
                newLines={{
                  count: entries?.matchable_new_count ?? 0,
                  action: !canEdit ? null : statementPicks.length === 1 ? (
                    <Button
                      size="sm"
                      variant="secondary"
                      loading={statementStarting === statementPicks[0].id}
                      disabled={statementStarting === statementPicks[0].id}
                      onClick={() => {
                        const pick = statementPicks[0];
                        const acct = (accounts ?? []).find((a) => a.id === pick.accountId);
                        void startStatement(pick.id, pick.accountId ?? null, acct ? labelOf(acct) : 'Bank account');
                      }}
                    >
                      Start matching
                    </Button>
                  ) : (
                    <Button
                      size="sm"
                      variant="secondary"
                      disabled={starting || Object.keys(startingAccounts).length > 0}
                      onClick={() => void runMatching()}
                    >
                      Run matching
                    </Button>
                  ),
                }}
              />
              <div className="mb-2 flex flex-wrap items-center gap-2">
                <Tabs
                  label="Line status"
                  value={groups[0] ?? 'all'}
                  onChange={(id) => {
                    setGroups(id === 'all' ? [] : [id]);
                    setPage(1);
                    setExpanded(null);
                  }}
                  items={lineViews(entries?.filters_count, groups[0] ?? 'all', entries?.total_count)}
                />
              </div>
              <div className="mb-2 flex flex-wrap items-center gap-2">
                <LineFilters
                  typed={typed}
                  setTyped={setTyped}
                  accounts={accounts}
                  active={active}
                  bank={bank}
                  setBank={setBank}
                  setStatementPicks={setStatementPicks}
                  setPage={setPage}
                  types={types}
                  setTypes={setTypes}
                  minAmount={minAmount}
                  setMinAmount={setMinAmount}
                  maxAmount={maxAmount}
                  setMaxAmount={setMaxAmount}
                  currency={currency}
                  rules={rules}
                  ruleList={ruleList}
                  rulesFailed={rulesFailed}
                  rulePicks={rulePicks}
                  setRulePicks={setRulePicks}
                  statementPicks={statementPicks}
                  moreFilters={moreFilters}
                  setMoreFilters={setMoreFilters}
                  statementOptionsList={statementOptionsList}
                  ledger={ledger}
                  setLedger={setLedger}
                  ledgerOptions={ledgerOptions}
                  groups={groups}
                  term={term}
                  clearFilters={clearFilters}
                />
                <span className="ml-auto" />
                <RunMatchingButton
                  canUpdate={canEdit}
                  runs={Object.values(runs)}
                  starting={starting || Object.keys(startingAccounts).length > 0}
                  matchable={matchable.map((a) => bankAccountDisplay(a).label)}
                  outOfYear={outOfYear.map((a) => bankAccountDisplay(a).label)}
                  onRun={() => void runMatching()}
                />
                <RunRuleMatchingButton
                  canUpdate={canEdit}
                  enabled={rules ? ruleList.filter((r) => r.enabled).length : null}
                  running={rulePass}
                  account={(() => {
                    const one = bank && !bank.includes(',') ? (accounts ?? []).find((a) => String(a.id) === bank) : null;
                    return one ? bankAccountDisplay(one).label : null;
                  })()}
                  onApply={() => void applyRules()}
                />
                {canEdit && total > 0 && (
                  <Button
                    variant="secondary"
                    title="Sort every line matching the filters by what it needs, and act on many at once"
                    onClick={() =>
                      setBulk({
                        action: null,
                        source: {
                          kind: 'filters',
                          query: { ...query, page: undefined, per_page: undefined, sort: undefined },
                          total,
                          sort,
                        },
                      })
                    }
                  >
                    Review in bulk
                  </Button>
                )}
                <ExportMenu query={query} shown={shown} />
                <ColumnsMenu shown={shown} onShown={setShown} />
                <DensityMenu density={density} onDensity={setDensity} />
                <Button variant="secondary" onClick={refresh} loading={listLoading} disabled={listLoading}>
                  Refresh
                </Button>
              </div>
              {(picked.size > 0 || allMatching) && (
                <BulkBar
                  picked={[...picked.values()]}
                  allMatching={allMatching}
                  total={total}
                  newCount={groups.length === 0 || groups.includes('new') ? Number(entries?.filters_count?.new ?? 0) : 0}
                  groups={groups}
                  acceptableCount={entries?.ai_acceptable_count ?? null}
                  threshold={rules?.stats?.auto_accept_threshold ?? null}
                  can={{ canUpdate: canEdit, canDelete: can.canDelete }}
                  pageFull={rows.filter((r) => !isLockedLine(r)).every((r) => picked.has(r.id)) && total > rows.length}
                  onAllMatching={() => setAllMatching(true)}
                  onClear={() => {
                    setPicked(new Map());
                    setAllMatching(false);
                  }}
                  onMatch={(ids) => void matchLines(ids)}
                  onAction={(action) =>
                    setBulk({
                      action,
                      source: allMatching
                        ? { kind: 'filters', query: { ...query, page: undefined, per_page: undefined, sort: undefined }, total, sort }
                        : { kind: 'ids', lines: [...picked.values()] },
                    })
                  }
                />
              )}
              <LinesTable
                selectable={canEdit || can.canDelete}
                picked={picked}
                allMatching={allMatching}
                onPick={(lines, on) => {
                  setPicked((m) => {
                    const n = new Map(m);
                    for (const l of lines) {
                      if (on) n.set(l.id, l);
                      else n.delete(l.id);
                    }
                    return n;
                  });
                  if (!on) setAllMatching(false);
                }}
                rows={rows}
                sort={sort}
                onSort={(key) => {
                  setSort((cur) => (cur === key ? `-${key}` : cur === `-${key}` ? key : key === 'transaction_date' ? `-${key}` : key));
                  setPage(1);
                }}
                accounts={active}
                currency={currency}
                error={entriesError}
                expanded={expanded}
                busy={busy}
                canEdit={canEdit}
                canDelete={can.canDelete}
                loading={entries === null && !entriesError}
                refetching={(listLoading && rows.length > 0) || Object.keys(runs).length > 0}
                rights={rights}
                onCheckPair={(l) => setPairFor(l.id)}
                onToggle={(id) => setExpanded((cur) => (cur === id ? null : id))}
                onClose={() => setExpanded(null)}
                onCreate={(l, kind) =>
                  setDraftTarget({
                    entryId: l.id,
                    kind,
                    lineDate: l.bank_transaction?.transaction_date ? formatDay(l.bank_transaction.transaction_date) : null,
                    moneyOut: lineDirection(l) === 'Dr',
                  })
                }
                onCreateLedger={
                  canCreateLedger
                    ? (l, typed) => {
                        setExpanded(null);
                        setLedgerFor({ line: l, typed: typed ?? '' });
                      }
                    : undefined
                }
                onStatement={(id) => {
                  setExpanded(null);
                  setPage(1);
                  bankingNavigate(`/bank-reconciliation?statement=${id}${bank ? `&bank=${bank}` : ''}`);
                }}
                onRetry={refresh}
                onMatchLine={(l) => void matchLines([l.id])}
                onSaveAsRule={(l) => void saveAsRule(l)}
                onDetails={(l) => setStoryId(l.id)}
                onRecord={(l, relation, candidate) => setRecordFor({ id: l.id, relation, candidate })}
                shown={shown}
                density={density}
                empty={emptyWords}
                onEmptyAction={onEmptyAction}
              />
              <LinesPager total={total} page={page} perPage={perPage} onPage={setPage} onPerPage={setPerPage} />
            </>
          )}
        </>
      )}
      <LineDrawers
        rows={rows}
        accounts={active}
        currency={currency}
        canEdit={canEdit}
        storyId={storyId}
        storyLine={storyLine}
        recordFor={recordFor}
        pairFor={pairFor}
        draftTarget={draftTarget}
        ledgerFor={ledgerFor}
        onStory={setStoryId}
        onRecord={setRecordFor}
        onPair={setPairFor}
        onDraft={setDraftTarget}
        onLedger={setLedgerFor}
        onOpenInList={setExpanded}
        onMatch={(ids) => void matchLines(ids)}
      />
      <BulkWorkflowDrawer
        open={bulk !== null}
        first={bulk?.action ?? null}
        canDelete={can.canDelete}
        onOpenLine={(l) => {
          setBulk(null);
          // A line the page shows opens its panel under its row (already open, it stays open).
          if (rows.some((r) => r.id === l.id) && !isLockedLine(l)) setExpanded(l.id);
          else {
            // A line of the review that is not on the page on screen opens with the copy the review read.
            setStoryLine(l);
            setStoryId(l.id);
          }
        }}
        onViewDocument={(l, pick) => setRecordFor({ id: l.id, relation: 'candidate', candidate: pick, line: l, readOnly: true })}
        source={bulk?.source ?? null}
        accounts={active}
        currency={currency}
        threshold={rules?.stats?.auto_accept_threshold ?? null}
        rules={ruleList}
        canUpdate={canEdit}
        onClose={() => setBulk(null)}
        onFinished={() => {
          setPicked(new Map());
          setAllMatching(false);
        }}
      />
      <PendingDialog currency={currency} busyKind={pending ? busy[pending.line.id] : undefined} accounts={active} />
      <RuleEditorDrawer
        open={editor !== null}
        rule={null}
        draft={editor?.draft ?? null}
        position={1}
        rules={rules ? ruleList : null}
        threshold={rules?.stats?.auto_accept_threshold ?? null}
        onClose={() => !editorSaving && setEditor(null)}
        onSavingChange={setEditorSaving}
        onSaved={({ rule, wouldAct }) => {
          setEditor(null);
          toast.success(
            `Rule "${rule.name}"${
              wouldAct && wouldAct > 0
                ? ` saved. It acts on ${plural(wouldAct, 'open line')} in a moment.`
                : ' saved. It has no open lines to act on right now.'
            }`,
          );
          refresh();
        }}
      />
    </>
  );
}
