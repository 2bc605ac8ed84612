// Bank Reconciliation: the company's bank lines matched to the documents they settle, given
// ledgers and posted, with the totals, the matching runs and the rules over them. Its data comes
// from the reconciliation store; every write is one of the line actions.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from 'react';
import { Button } from '../../shared/ui/controls';
import { EmptyState, StatCard } from '../../shared/ui/feedback';
import { Dialog, Menu, MenuItem } from '../../shared/ui/overlays';
import { Tabs } from '../../shared/ui/navigation';
import { StatusBadge } from '../../shared/ui/tables/badges';
import type { StatusTone } from '../../shared/ui/tables/core';
import { toast } from '../../shared/lib/toast';
import { PageHeader } from '../../shared/ui/pageHeader';
import { bankingClient, bankingCompanyId, bankingErrorMessage, isTimedOut, BANKING_TEXTS } from './bankingClient';
import type { BankDetailItem } from './bankingApi';
import { useBankingPermissions, useCompanyCan } from './bankingAccess';
import {
  formatDay,
  formatDayShort,
  isBeforeMatchingYear,
  matchingFinancialYear,
  money,
  moneySigned,
  periodTouchesMatchingYear,
  plural,
} from './bankingFormat';
import { useBankingCable } from './bankingLive';
import { bankingNavigate, useBankingNav } from './bankingNav';
import { bankAccountDisplay } from './bankAccountDisplay';
import { useAppCurrency } from './companySettings';
import { PENDING_BUSY, lineActions, setPageHooks, useLineActions } from './lineActions';
import { BankLineTallyChip, useTallyLedgerPlan } from './BankLineTallyViews';
import { canSendAfterPost, createAndSendBlock, postsVoucher } from './bankLineTally';
import { useLegGate } from '../agent';
import type { MatchingRule, MatchingRuleDraft } from './matchingRules';
import {
  STATUS_FILTER_OPTIONS,
  allLinesCount,
  booksAction,
  canBookDifference,
  confirmableCandidate,
  isLinkOnlyPosting,
  isLockedLine,
  isMatchableLine,
  isOpenLine,
  lineDirection,
  parseStatusParam,
  postedRecordLink,
  signedVariance,
  confirmFollowOn,
  manualMatchTooltip,
  statusDisplay,
  statusQuery,
  unlinkWords,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
  type LineTone,
} from './reconciliationDisplay';
import {
  dismissNotice,
  type RunNotice,
  exportEntries,
  fetchBankDetails,
  fetchEntries,
  fetchRules,
  fetchSummary,
  hearEvent,
  hydrateRuns,
  refreshPageData,
  setSelectedBankDetailId,
  startOutcome,
  useReconciliation,
} from './reconciliationStore';
import { RuleEditorDrawer } from './RuleEditor';
import { ResolvePanel } from './ResolvePanel';
import { ReconciliationChecklist } from './ReconciliationChecklist';
import { CreateLedgerDrawer } from './CreateLedgerDrawer';
import { BankLineDraftDrawer } from './BankLineDraftDrawer';
import type { BankLineDraftTarget } from './bankLineDraft';
import { PairBadge, PairStrip, ReturnedPairDrawer } from './ReturnedPair';
import { matchCellView, picksLedgerInCell, statusTooltip } from './lineCells';
import { InlineLedgerSelect } from './InlineLedgerSelect';
import { matchingWatch } from './matchingCorner';
import { useBankingStore } from './bankingStore';
import { START_WAIT_MS, matchStarts, useMatchStarts } from './matchingRuns';
import { MatchingRunsBanner, RunMatchingButton, RunRuleMatchingButton } from './MatchingRuns';
import { BulkWorkflowDrawer, type BulkSource } from './BulkWorkflowDrawer';
import { BULK_LIMIT, bulkAction, bulkBarActions, nothingAppliesReason, type BulkKind } from './bulkWorkflow';
import type { CreateKind, PanelRights } from './resolvePanel';
import { lineActionImpact } from './actionImpact';
import { LineStoryDrawer } from './LineStoryDrawer';
import { LineRecordDrawer } from './LineRecordDrawer';
import { postedRecordRef, rowRecordItem, type BasisRelation } from './lineRecord';
import { ReconciliationSettingsDrawer } from './ReconciliationSettings';
import { ImportStatementsButton, StatementImportHost } from './StatementImport';
import { LocalDateRangePicker } from '../../shared/ui/dates/LocalDateRangePicker';
import {
  ALL_TIME_LABEL,
  CUSTOM_DATE_LABEL,
  THIS_FINANCIAL_YEAR_LABEL,
  resolveStaticRange,
  type DateRangeValue,
} from '../../shared/ui/dates/ranges';
import { getHomeDateSelectionInitialState, persistHomeDateSelection } from '../../shared/lib/dateRanges';
import { fetchAssignableLedgers, fetchStatement, fetchStatements, startStatementReconciliation, type LedgerOption } from './bankingApi';
import { statusInfo, type BankStatementItem } from './statementStatus';
import {
  emptyLines,
  keepStatementsOf,
  periodQuery,
  pickStatements,
  ruleOptions,
  rulePickLabel,
  statementOptions,
  toggleRulePick,
  type EmptyAction,
  type EmptyWords,
  type StatementOption,
  type StatementPick,
} from './linesFilters';
import { PickFilter } from './PickFilter';
import {
  LINE_COLUMNS,
  carryLayoutForward,
  chartVisible,
  exportColumnKeys,
  saveChartVisible,
  saveDensity,
  savedDensity,
  saveShownColumns,
  shownColumns,
  toggleColumn,
  type LinesDensity,
} from './linesLayout';

const TONE: Record<LineTone, StatusTone> = { muted: 'gray', amber: 'amber', danger: 'red', orange: 'amber', navy: 'blue', green: 'green' };
/** A typed amount bound: commas dropped; empty or unreadable is none. */
function amountBound(text: string): number | undefined {
  const t = text.replace(/,/g, '').trim();
  const n = Number(t);
  return t && Number.isFinite(n) ? n : undefined;
}
const currencySymbol = (code: string) => money(code, 0).split(' ')[0];

const PER_PAGE_KEY = 'app-qxai_rowsPerPage_bank-reconciliation-entries';
const PER_PAGE_CHOICES = [10, 25, 50, 100];
function rememberedPerPage(): number {
  try {
    const n = Number(localStorage.getItem(PER_PAGE_KEY));
    return PER_PAGE_CHOICES.includes(n) ? n : 25;
  } catch {
    return 25;
  }
}
// Companies seen with lines: later visits draw the full page at once while the check runs again.
const seenWithLines = new Set<number>();

// Description and Account / Match take what the fixed columns leave.
const COLUMN_WIDTH: Record<string, string> = {
  date: 'w-[7rem] whitespace-nowrap',
  description: '',
  bank: 'w-[5rem]',
  amount: 'w-[9rem]',
  match: '',
  variance: 'w-[7rem]',
  document_amount: 'w-[8rem]',
  confidence: 'w-[5.5rem]',
  status: 'w-[8rem]',
  actions: 'w-[14.5rem]', // room for "▶ Create receipt voucher" and the row menu
};

function VarianceCell({
  line,
  currency,
  canEdit,
  busy,
  compact,
}: {
  line: BankReconciliationEntry;
  currency: string;
  canEdit: boolean;
  busy: string | undefined;
  compact: boolean;
}) {
  if (line.part_payment)
    return (
      <span title="A part payment: the rest of the document stays open for the next payment.">
        Part payment
        {!compact && <span className="block text-body-xs text-ink-muted">{money(currency, line.part_payment.left_open)} left open</span>}
      </span>
    );
  const v = signedVariance(line);
  if (v === null) return <>-</>;
  if (v === 0) return <span className="text-green-700">Nil</span>;
  return (
    <span className="text-amber-800">
      {moneySigned(currency, v)}
      {line.difference_treatment === 'bank_charges' ? (
        canEdit ? (
          <button
            type="button"
            className="block w-fit rounded bg-amber-50 px-1 text-body-xs"
            title="Booked as bank charges when you post. Click to clear."
            disabled={busy !== undefined}
            onClick={() => void lineActions.difference(line, '')}
          >
            Bank charges
          </button>
        ) : (
          <span className="block w-fit rounded bg-amber-50 px-1 text-body-xs" title="Booked as bank charges when you post.">
            Bank charges
          </span>
        )
      ) : (
        canEdit &&
        canBookDifference(line) && (
          <Button
            size="sm"
            variant="ghost"
            title="Book the difference as bank charges, so the document is settled in full when you post."
            loading={busy === 'difference'}
            disabled={busy !== undefined}
            onClick={() => void lineActions.difference(line, 'bank_charges')}
          >
            Book
          </Button>
        )
      )}
    </span>
  );
}

function LineStatus({ line, account, currency }: { line: BankReconciliationEntry; account: BankDetailItem | null; currency: string }) {
  const s = statusDisplay(line);
  const warn = line.reconciliation_status === 'manual_match' ? manualMatchTooltip(line, currency) : null;
  return (
    <span className="inline-flex items-center gap-1">
      <StatusBadge
        tone={TONE[s.tone]}
        title={statusTooltip(line, account ? bankAccountDisplay(account).label : null, currency) ?? undefined}
      >
        {s.label}
      </StatusBadge>
      {warn && (
        <span role="img" aria-label={warn} title={warn} className="text-amber-700">
          ⚠
        </span>
      )}
    </span>
  );
}

const narration = (l: BankReconciliationEntry) => l.bank_transaction?.description?.trim() || 'Bank line';
const side = (l: BankReconciliationEntry, currency: string) => `${money(currency, l.transaction_amount)} ${lineDirection(l)}`;

const CELL_TONE = { danger: 'text-red-700', amber: 'text-amber-800', muted: 'text-ink-muted' } as const;

/** The Account / Match cell; compact rows leave out the second line. An unmatched line the user
 *  may book is given its ledger here, the choice sent at once. */
function MatchCell({
  line,
  compact,
  canEdit,
  bankLedgerId,
  busy,
  onCreateLedger,
}: {
  line: BankReconciliationEntry;
  compact: boolean;
  canEdit: boolean;
  bankLedgerId: number | null;
  busy: string | undefined;
  onCreateLedger?: (typed: string) => void;
}) {
  if (picksLedgerInCell(line, canEdit))
    return (
      <InlineLedgerSelect
        line={line}
        bankLedgerId={bankLedgerId}
        busy={busy === 'assign'}
        disabled={busy !== undefined}
        onAssign={(l) => void lineActions.assign(line, l)}
        onBookParty={(p) => void lineActions.assignParty(line, p)}
        onCreateRequest={onCreateLedger}
      />
    );
  const { heading, second, badge } = matchCellView(line);
  return (
    <div className="flex min-w-0 items-start gap-1">
      <div className="min-w-0 flex-1">
        <div className={`truncate ${heading.tone ? CELL_TONE[heading.tone] : ''}`} title={heading.title ?? heading.text}>
          {heading.text}
        </div>
        {!compact && second && (
          <div
            className={`truncate text-body-xs ${second.tone ? CELL_TONE[second.tone] : 'text-ink-muted'}`}
            title={second.title ?? second.text}
          >
            {second.text}
          </div>
        )}
      </div>
      {badge && (
        <span
          className={`shrink-0 rounded px-1 text-body-xs tabular-nums ${badge.tone === 'green' ? 'bg-green-50 text-green-700' : 'bg-[#EEF1F6] text-[#2b4c9b]'}`}
          title={badge.title}
        >
          {badge.text}
        </span>
      )}
    </div>
  );
}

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
  const rulePass = useReconciliation((s) => s.rulePassRunning);
  const busy = useLineActions((s) => s.busy);
  const listLoading = useBankingStore((s) => s.loading.FETCH_BANK_RECONCILIATION_ENTRIES === true);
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
  const [starting, setStarting] = useState(false);
  const [editor, setEditor] = useState<{ draft: MatchingRuleDraft } | null>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [storyId, setStoryId] = useState<number | null>(null);
  // The record drawer's line is re-read from the rows by id, so it shows the line's newest state;
  // a line from the bulk review that is not on this page comes with its own copy.
  const [recordFor, setRecordFor] = useState<{
    id: number;
    relation: BasisRelation;
    candidate?: ReconciliationCandidate;
    line?: BankReconciliationEntry;
    readOnly?: boolean;
  } | null>(null);
  // The line and kind a create tab hands to the bank-line draft drawer.
  const [picked, setPicked] = useState<Map<number, BankReconciliationEntry>>(new Map());
  const [allMatching, setAllMatching] = useState(false);
  // Whether the company has any line at all; a failed check never hides its lines.
  const [presence, setPresence] = useState<'checking' | 'none' | 'some' | 'unknown'>(() =>
    seenWithLines.has(bankingCompanyId() ?? -1) ? 'some' : 'checking',
  );
  const [setupVersion, setSetupVersion] = useState(0);
  const [exporting, setExporting] = useState(false);
  const [exportMenu, setExportMenu] = useState(false);
  const exportAnchor = useRef<HTMLButtonElement>(null);
  const columnsAnchor = useRef<HTMLButtonElement>(null);
  const [columnsMenu, setColumnsMenu] = useState(false);
  const densityAnchor = useRef<HTMLButtonElement>(null);
  const [densityMenu, setDensityMenu] = useState(false);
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

  // A statement's deep link clears the Bank filter, lists that file's lines on every date and
  // names the chip once the statement is read.
  useEffect(() => {
    if (statement == null) return;
    setBank('');
    setStatementPicks([{ id: statement, fileName: null, accountId: null }]);
    setPeriod({ label: ALL_TIME_LABEL, range: null });
    setPage(1);
    let live = true;
    fetchStatement(statement)
      .then((st) => {
        if (!live) return;
        setStatementPicks((picks) =>
          picks.map((p) =>
            p.id === statement ? { id: p.id, fileName: st.file_name ?? null, accountId: st.account?.bank_detail_id ?? null } : p,
          ),
        );
      })
      .catch(() => undefined);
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

  useEffect(() => {
    setPageHooks({
      refresh,
      // A decision that settles the line folds its panel away; the row shows what it became.
      decided: (line) => setExpanded((id) => (id === line.id ? null : id)),
      unlinked: () => setRecordFor(null),
    });
  }, [refresh]);

  useEffect(() => {
    void fetchBankDetails();
    void fetchRules();
    void hydrateRuns(false);
  }, []);
  useEffect(() => {
    let live = true;
    bankingClient
      .get<{ total_count?: number }>('/bank_reconciliations', { params: { page: 1, per_page: 1 } })
      .then(({ data }) => {
        const some = (data.total_count ?? 0) > 0;
        if (some) seenWithLines.add(bankingCompanyId() ?? -1);
        if (live) setPresence(some ? 'some' : 'none');
      })
      .catch(() => live && setPresence('unknown'));
    return () => {
      live = false;
    };
  }, []);
  // While the page is open it follows the runs itself; the corner steps aside.
  // Starts the corner was waiting on come back to the page, and go back to it when the page closes.
  useEffect(() => {
    matchStarts.reset();
    matchStarts.takeOver(matchingWatch.takeBack());
    matchingWatch.pageOpened();
    return () => {
      const left = useMatchStarts.getState().starting;
      matchingWatch.handOver(Object.entries(left).map(([id, x]) => ({ bankDetailId: Number(id), label: x.label, since: x.since })));
      matchingWatch.pageClosed();
    };
  }, []);
  useEffect(() => {
    void fetchEntries(query);
  }, [query]);
  useEffect(() => {
    void fetchSummary(bank || null);
  }, [bank]);

  // A burst of live events gives one quiet refresh 750 ms after the last of them.
  const burst = useRef<ReturnType<typeof setTimeout>>(undefined);
  const rulesEvent = useRef(false);
  useEffect(() => () => clearTimeout(burst.current), []);
  useBankingCable({
    onReconciliation: (frame) => {
      const soon = hearEvent(frame);
      matchStarts.hear(frame);
      if (frame.event.startsWith('rules_')) rulesEvent.current = true;
      if (!soon) return;
      clearTimeout(burst.current);
      burst.current = setTimeout(() => {
        refreshPageData(true);
        void fetchBankDetails();
        if (rulesEvent.current) void fetchRules();
        rulesEvent.current = false;
      }, 750);
    },
    onResync: () => void hydrateRuns(false),
  });
  const startingAccounts = useMatchStarts((s) => s.starting);
  // An account that now has a run in progress has nothing left to wait for.
  useEffect(() => {
    for (const r of Object.values(runs)) matchStarts.settle(r.bank_detail_id);
  }, [runs]);
  // A start whose run never shows is dropped after a minute, and the runs are read again.
  const oldestWait = Math.min(...Object.values(startingAccounts).map((x) => x.since));
  useEffect(() => {
    if (!Number.isFinite(oldestWait)) return;
    const t = setTimeout(
      () => {
        matchStarts.dropStarting();
        void hydrateRuns(true);
        refreshPageData(true);
      },
      Math.max(0, oldestWait + START_WAIT_MS - Date.now()),
    );
    return () => clearTimeout(t);
  }, [oldestWait]);
  const anyRun = Object.keys(runs).length > 0;
  useEffect(() => {
    if (!anyRun) return;
    const t = setInterval(() => void hydrateRuns(false), 15_000);
    return () => clearInterval(t);
  }, [anyRun]);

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

  const labelOf = (a: BankDetailItem) => bankAccountDisplay(a).label || 'Bank account';
  const runMatching = async () => {
    if (matchable.length === 0) {
      toast.info(
        outOfYear.length
          ? `Nothing to match: ${outOfYear.map((a) => bankAccountDisplay(a).label).join(', ')} ${outOfYear.length === 1 ? 'only has' : 'have'} lines from before ${formatDay(year.start)}, and matching covers the current financial year, ${formatDay(year.start)} to ${formatDay(year.end)}.`
          : 'There are no bank lines to match yet. Import a statement first.',
      );
      return;
    }
    const note = outOfYear.length
      ? `${outOfYear.map((a) => bankAccountDisplay(a).label).join(', ')} skipped: ${outOfYear.length === 1 ? 'its' : 'their'} lines are older, and matching covers the current financial year, ${formatDay(year.start)} to ${formatDay(year.end)}.`
      : null;
    await startAccounts(matchable, note);
  };

  // One start at a time; an accepted or unanswered start waits for its run.
  const startAccounts = async (list: BankDetailItem[], note: string | null) => {
    setStarting(true);
    let started = 0;
    let unanswered = 0;
    let firstRefusal: string | null = null;
    for (const a of list) {
      matchStarts.beginOut([a.id]);
      try {
        await bankingClient.post('/bank_reconciliations/reconcile', { bank_detail_id: a.id });
        started += 1;
        matchStarts.waiting(a.id, labelOf(a), Date.now());
      } catch (e) {
        if (isTimedOut(e)) {
          unanswered += 1;
          matchStarts.waiting(a.id, labelOf(a), Date.now());
        } else firstRefusal ??= bankingErrorMessage(e, 'Matching could not start.');
      }
      matchStarts.endOut([a.id]);
    }
    setStarting(false);
    if (started === 0 && unanswered > 0) {
      toast.info(BANKING_TEXTS.timeout);
      return;
    }
    if (started === 0) {
      toast.error(firstRefusal ?? 'There is nothing to match yet.');
      return;
    }
    const words = startOutcome(started, unanswered, list.length, firstRefusal, note);
    if (words) toast.info(words);
    refresh();
  };

  const matchLines = async (ids: number[]) => {
    if (ids.length === 0) return;
    const accountIds = [
      ...new Set(ids.map((id) => (entries?.data ?? []).find((l) => l.id === id)?.bank_detail_id).filter((x): x is number => x != null)),
    ];
    matchStarts.linesOn(ids);
    matchStarts.beginOut(accountIds);
    try {
      const { data } = await bankingClient.post<{
        lines?: number;
        accounts?: Array<{ bank_detail_id: number }>;
        skipped?: Array<{ id: number; reason: string }>;
      }>('/bank_reconciliations/reconcile', { entry_ids: ids });
      const skipped = data.skipped ?? [];
      for (const a of data.accounts ?? []) {
        const mine = ids.filter(
          (id) => !skipped.some((x) => x.id === id) && (entries?.data ?? []).find((l) => l.id === id)?.bank_detail_id === a.bank_detail_id,
        );
        const acct = (accounts ?? []).find((x) => x.id === a.bank_detail_id);
        matchStarts.waiting(a.bank_detail_id, acct ? labelOf(acct) : 'Bank account', Date.now(), mine);
      }
      if (skipped.length)
        toast.info(`Matching ${plural(data.lines ?? 0, 'line')}. ${plural(skipped.length, 'line')} skipped: ${skipped[0].reason}`);
      refresh();
    } catch (e) {
      if (isTimedOut(e)) toast.info(BANKING_TEXTS.timeout);
      else toast.error(bankingErrorMessage(e, 'Matching could not start.'));
    } finally {
      matchStarts.endOut(accountIds);
      matchStarts.linesOff(ids);
    }
  };

  // Try again restarts what the failed run was started on: a statement, picked lines or the account.
  const retryRun = async (n: RunNotice) => {
    const target = matchStarts.retryTarget(n.event);
    if (!target) return;
    dismissNotice(n.id);
    if (target.kind === 'lines') return matchLines(target.ids);
    const acct = (accounts ?? []).find((a) => a.id === target.account);
    if (target.kind === 'account') {
      if (acct) await startAccounts([acct], null);
      return;
    }
    await startStatement(target.statementId, target.account, acct ? labelOf(acct) : 'Bank account');
  };

  const [statementStarting, setStatementStarting] = useState<number | null>(null);
  const startStatement = async (statementId: number, account: number | null, label: string) => {
    setStatementStarting(statementId);
    if (account != null) matchStarts.beginOut([account]);
    try {
      toast.info(await startStatementReconciliation(statementId));
      if (account != null) matchStarts.waiting(account, label, Date.now());
      refresh();
    } catch (e) {
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        if (account != null) matchStarts.waiting(account, label, Date.now());
      } else toast.error(bankingErrorMessage(e, 'Could not start matching.'));
    } finally {
      if (account != null) matchStarts.endOut([account]);
      setStatementStarting(null);
    }
  };

  // Review on a finished run: its account (and its statement) on Needs review.
  const reviewRun = (n: RunNotice) => {
    const e = n.event;
    if (e.bank_detail_id != null) setBank(String(e.bank_detail_id));
    setStatementPicks(
      e.bank_statement_id != null
        ? [{ id: Number(e.bank_statement_id), fileName: null, accountId: e.bank_detail_id == null ? null : Number(e.bank_detail_id) }]
        : [],
    );
    setGroups(['needs_review']);
    setPage(1);
  };

  const applyRules = async () => {
    useReconciliation.setState({ rulePassRunning: true });
    try {
      await bankingClient.post('/bank_matching_rules/apply', bank && !bank.includes(',') ? { bank_detail_id: Number(bank) } : {});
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
    try {
      const { data } = await bankingClient.get<{ data?: MatchingRuleDraft }>(`/bank_reconciliations/${line.id}/rule_draft`);
      setEditor({ draft: data.data ?? {} });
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
      setPeriod({ label: THIS_FINANCIAL_YEAR_LABEL, range: resolveStaticRange(THIS_FINANCIAL_YEAR_LABEL) });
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
          {outOfYear.length > 0 && (
            <div role="note" className="mb-3 rounded border border-amber-200 bg-amber-50 p-2 text-body-sm">
              {(() => {
                const n = outOfYear.reduce((sum, a) => sum + (a.open_items_count ?? 0), 0);
                return `${plural(n, 'line')} ${n === 1 ? 'is' : 'are'} outside the matching year`;
              })()}
            </div>
          )}
          {!settled || noAccounts ? (
            <section aria-label="Bank accounts">
              {!settled ? (
                <p className="text-ink-muted">Loading bank accounts…</p>
              ) : accountsFailed ? (
                <div role="alert" className="flex items-center gap-2">
                  Couldn&apos;t load your bank accounts
                  <Button
                    size="sm"
                    variant="secondary"
                    aria-label="Retry loading your bank accounts"
                    onClick={() => void fetchBankDetails()}
                  >
                    Retry
                  </Button>
                </div>
              ) : (
                <EmptyState
                  title="No bank accounts yet"
                  help={
                    can.canCreate || can.canImport
                      ? 'Import a bank statement and its account is added for you, or add one by hand. Its lines can then be matched here.'
                      : 'Bank accounts added to the books show up here, and their lines can then be matched.'
                  }
                  action={can.canImport ? <ImportStatementsButton label="Import statement" /> : undefined}
                />
              )}
            </section>
          ) : (
            <>
              <section aria-label="Reconciliation totals" className="mb-3 grid grid-cols-2 gap-3 lg:grid-cols-4">
                {summary || !summaryFailed ? (
                  <SummaryCards currency={currency} />
                ) : (
                  <div role="alert" className="col-span-4 flex items-center gap-2 text-body-sm">
                    Couldn&apos;t load the reconciliation totals
                    <Button size="sm" variant="secondary" aria-label="Retry loading the reconciliation totals" onClick={refresh}>
                      Retry
                    </Button>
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
                  items={[
                    { id: 'all', label: 'All lines', count: entries?.filters_count?.all },
                    ...STATUS_FILTER_OPTIONS.map((o) => ({ id: o.value, label: o.label, count: entries?.filters_count?.[o.value] })),
                  ]}
                />
              </div>
              <div className="mb-2 flex flex-wrap items-center gap-2">
                <input
                  className="rounded border border-border px-2 py-1 text-body-sm"
                  placeholder="Search description, ref, amount…"
                  aria-label="Search bank lines"
                  value={typed}
                  onChange={(e) => setTyped(e.target.value)}
                />
                <PickFilter
                  label="Bank account"
                  options={[...active, ...(accounts ?? []).filter((a) => a.archived_at && bank.split(',').includes(String(a.id)))].map(
                    (a) => ({ value: String(a.id), label: bankAccountDisplay(a).label, count: a.bank_transactions_count ?? null }),
                  )}
                  empty="No bank accounts yet."
                  picked={bank ? bank.split(',') : []}
                  summary={(bank ? bank.split(',') : [])
                    .map((id) => {
                      const a = (accounts ?? []).find((x) => String(x.id) === id);
                      return a ? bankAccountDisplay(a).label : `Account #${id}`;
                    })
                    .join(', ')}
                  onToggle={(v) => {
                    const ids = bank ? bank.split(',') : [];
                    const next = ids.includes(v) ? ids.filter((x) => x !== v) : [...ids, v];
                    setBank(next.join(','));
                    // Unticking accounts drops the picked statements of the accounts no longer picked.
                    setStatementPicks((picks) => keepStatementsOf(picks, next.map(Number)));
                    setPage(1);
                  }}
                />
                <fieldset className="flex items-center gap-2 text-body-sm">
                  <legend className="sr-only">Type</legend>
                  {(
                    [
                      ['credit', 'Money in'],
                      ['debit', 'Money out'],
                    ] as const
                  ).map(([key, label]) => (
                    <label key={key} className="flex items-center gap-1">
                      <input
                        type="checkbox"
                        checked={types[key]}
                        onChange={(e) => {
                          setTypes((t) => ({ ...t, [key]: e.target.checked }));
                          setPage(1);
                        }}
                      />
                      {label}
                    </label>
                  ))}
                </fieldset>
                <input
                  aria-label="Amount from"
                  inputMode="decimal"
                  className="w-24 rounded border border-border px-2 py-1 text-body-sm"
                  placeholder={`${currencySymbol(currency)} from`}
                  value={minAmount}
                  onChange={(e) => {
                    setMinAmount(e.target.value);
                    setPage(1);
                  }}
                />
                <input
                  aria-label="Amount to"
                  inputMode="decimal"
                  className="w-24 rounded border border-border px-2 py-1 text-body-sm"
                  placeholder={`${currencySymbol(currency)} to`}
                  value={maxAmount}
                  onChange={(e) => {
                    setMaxAmount(e.target.value);
                    setPage(1);
                  }}
                />
                <PickFilter
                  label="Matching rule"
                  options={rules === null ? null : ruleOptions(ruleList)}
                  empty={rulesFailed ? 'The matching rules could not be loaded.' : 'No matching rules yet.'}
                  picked={rulePicks}
                  summary={rulePicks.map((v) => rulePickLabel(v, ruleList)).join(', ')}
                  onToggle={(v) => {
                    setRulePicks((p) => toggleRulePick(p, v));
                    setPage(1);
                  }}
                />
                {(statementPicks.length > 0 || moreFilters) && (
                  <PickFilter
                    label="Statement"
                    options={statementOptions(statementOptionsList, bank ? bank.split(',').map(Number) : [], statementPicks, (id) => {
                      const a = active.find((x) => x.id === id);
                      return a ? bankAccountDisplay(a).label : null;
                    })}
                    empty="No approved statements yet."
                    picked={statementPicks.map((p) => String(p.id))}
                    summary={statementPicks.map((p) => p.fileName || `Statement #${p.id}`).join(', ')}
                    onToggle={(v) => {
                      const id = Number(v);
                      setStatementPicks((picks) => {
                        const ids = picks.some((p) => p.id === id)
                          ? picks.filter((p) => p.id !== id).map((p) => p.id)
                          : [...picks.map((p) => p.id), id];
                        return pickStatements(ids, statementOptionsList, picks);
                      });
                      setPage(1);
                    }}
                  />
                )}
                {(ledger || moreFilters) && (
                  <select
                    aria-label="Ledger"
                    className="rounded border border-border px-2 py-1 text-body-sm"
                    value={ledger?.id ?? ''}
                    onChange={(e) => {
                      const id = Number(e.target.value);
                      const l = ledgerOptions.find((x) => x.id === id);
                      setLedger(e.target.value && l ? { id, name: l.name } : e.target.value && ledger?.id === id ? ledger : null);
                      setPage(1);
                    }}
                  >
                    <option value="">Any ledger</option>
                    {ledger && !ledgerOptions.some((l) => l.id === ledger.id) && <option value={ledger.id}>{ledger.name}</option>}
                    {ledgerOptions.map((l) => (
                      <option key={l.id} value={l.id}>
                        {l.name}
                      </option>
                    ))}
                  </select>
                )}
                {!moreFilters && (statementPicks.length === 0 || !ledger) && (
                  <Button size="sm" variant="ghost" onClick={() => setMoreFilters(true)}>
                    More filters
                  </Button>
                )}
                {(bank ||
                  groups.length > 0 ||
                  types.credit ||
                  types.debit ||
                  minAmount ||
                  maxAmount ||
                  term ||
                  ledger ||
                  rulePicks.length > 0 ||
                  statementPicks.length > 0) && (
                  <Button size="sm" variant="ghost" onClick={clearFilters}>
                    Clear filters
                  </Button>
                )}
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
                <Button ref={exportAnchor} variant="secondary" disabled={exporting} onClick={() => setExportMenu(true)}>
                  {exporting ? 'Exporting…' : 'Export'}
                </Button>
                <Menu
                  open={exportMenu}
                  onClose={() => setExportMenu(false)}
                  anchor={exportAnchor}
                  align="end"
                  label="Exports these lines, with their filters"
                >
                  {(
                    [
                      ['xlsx', 'Excel (.xlsx)'],
                      ['csv', 'CSV'],
                    ] as const
                  ).map(([format, label]) => (
                    <MenuItem
                      key={format}
                      onSelect={() => {
                        setExportMenu(false);
                        setExporting(true);
                        void exportEntries(query, format, exportColumnKeys(shown) || undefined).finally(() => setExporting(false));
                      }}
                    >
                      {label}
                    </MenuItem>
                  ))}
                </Menu>
                <Button ref={columnsAnchor} variant="secondary" onClick={() => setColumnsMenu(true)}>
                  Columns
                </Button>
                <Menu open={columnsMenu} onClose={() => setColumnsMenu(false)} anchor={columnsAnchor} align="end" label="Columns shown">
                  {LINE_COLUMNS.filter((c) => !c.locked).map((c) => (
                    <MenuItem
                      key={c.key}
                      keepOpen
                      checked={shown.includes(c.key)}
                      onSelect={() => {
                        const next = toggleColumn(shown, c.key);
                        setShown(next);
                        saveShownColumns(next);
                      }}
                    >
                      {c.heading}
                    </MenuItem>
                  ))}
                </Menu>
                <Button ref={densityAnchor} variant="secondary" aria-label="Row density" onClick={() => setDensityMenu(true)}>
                  Density
                </Button>
                <Menu open={densityMenu} onClose={() => setDensityMenu(false)} anchor={densityAnchor} align="end" label="Row density">
                  {(['standard', 'compact'] as const).map((d) => (
                    <MenuItem
                      key={d}
                      checked={density === d}
                      onSelect={() => {
                        setDensity(d);
                        saveDensity(d);
                      }}
                    >
                      {d === 'standard' ? 'Standard rows' : 'Compact rows'}
                    </MenuItem>
                  ))}
                </Menu>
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
              <div className="mt-2 flex items-center gap-2 text-body-sm">
                <span>{plural(total, 'line')}</span>
                <Button size="sm" variant="secondary" disabled={page <= 1} onClick={() => setPage((p) => p - 1)}>
                  Previous
                </Button>
                <Button size="sm" variant="secondary" disabled={page * perPage >= total} onClick={() => setPage((p) => p + 1)}>
                  Next
                </Button>
                <label className="ml-auto flex items-center gap-1">
                  Rows per page
                  <select
                    className="rounded border border-border px-1"
                    value={perPage}
                    onChange={(e) => {
                      const n = Number(e.target.value);
                      setPerPage(n);
                      setPage(1);
                      try {
                        localStorage.setItem(PER_PAGE_KEY, String(n));
                      } catch {
                        // The choice holds for this visit.
                      }
                    }}
                  >
                    {PER_PAGE_CHOICES.map((n) => (
                      <option key={n} value={n}>
                        {n}
                      </option>
                    ))}
                  </select>
                </label>
              </div>
            </>
          )}
        </>
      )}
      <LineStoryDrawer
        line={rows.find((r) => r.id === storyId) ?? null}
        accountLabel={(() => {
          const l = rows.find((r) => r.id === storyId);
          const a = l ? active.find((x) => x.id === l.bank_detail_id) : null;
          return a ? bankAccountDisplay(a).label : null;
        })()}
        currency={currency}
        canEdit={canEdit}
        onClose={() => setStoryId(null)}
        onOpenInList={() => {
          const id = storyId;
          setStoryId(null);
          setExpanded(id);
        }}
        onMatch={() => storyId != null && void matchLines([storyId])}
        onViewRecord={(relation) => storyId != null && setRecordFor({ id: storyId, relation })}
      />
      {(() => {
        const l = recordFor ? (rows.find((r) => r.id === recordFor.id) ?? recordFor.line ?? null) : null;
        const a = l ? (active.find((x) => x.id === l.bank_detail_id) ?? null) : null;
        return (
          <LineRecordDrawer
            target={l && recordFor ? { relation: recordFor.relation, line: l, candidate: recordFor.candidate ?? null } : null}
            account={a}
            accountLabel={a ? bankAccountDisplay(a).label : null}
            currency={currency}
            canEdit={canEdit && !recordFor?.readOnly}
            onClose={() => setRecordFor(null)}
          />
        );
      })()}
      <ReturnedPairDrawer
        line={rows.find((r) => r.id === pairFor) ?? null}
        rows={rows}
        currency={currency}
        canEdit={canEdit}
        onClose={() => setPairFor(null)}
      />
      {bankingCompanyId() != null && (
        <BankLineDraftDrawer
          companyId={bankingCompanyId() as number}
          target={draftTarget}
          onClose={() => setDraftTarget(null)}
          onCreated={() => {
            setDraftTarget(null);
            refreshPageData(false);
          }}
        />
      )}
      <CreateLedgerDrawer
        target={ledgerFor}
        rows={rows}
        currency={currency}
        accountLabel={(() => {
          const a = ledgerFor ? active.find((x) => x.id === ledgerFor.line.bank_detail_id) : null;
          return a ? bankAccountDisplay(a).label : null;
        })()}
        onClose={() => setLedgerFor(null)}
      />
      <BulkWorkflowDrawer
        open={bulk !== null}
        first={bulk?.action ?? null}
        canDelete={can.canDelete}
        onOpenLine={(l) => {
          setBulk(null);
          if (rows.some((r) => r.id === l.id) && isOpenLine(l)) setExpanded(l.id);
          else setStoryId(l.id);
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
        rules={ruleList}
        threshold={rules?.stats?.auto_accept_threshold ?? null}
        onClose={() => setEditor(null)}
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

function SummaryCards({ currency }: { currency: string }) {
  const s = useReconciliation((st) => st.summary);
  const dash = '—';
  const percent = s?.posted_percent ?? s?.reconciliation_percent;
  const posted = s?.posted_count ?? s?.reconciled_count;
  const unposted = s?.unposted_amount ?? s?.open_amount;
  const unpostedCount = s?.unposted_count ?? s?.open_count;
  const net = s?.net_cash_flow;
  return (
    <>
      <StatCard
        label="Needs review"
        value={s?.needs_review_count ?? dash}
        caption="Transactions awaiting a ledger or match"
        title="Unmatched lines, and lines where Quorvane.AI has a suggestion for you to confirm."
      />
      <StatCard
        label="Reconciled"
        title="Lines that are in your books. A line that is matched or has its ledger, and is not posted yet, is under Ready to post."
        value={percent == null ? dash : `${Math.round(percent)}%`}
        caption={posted == null || s?.lines_count == null ? undefined : `${posted} of ${plural(s.lines_count, 'line')} posted`}
      />
      <StatCard
        label="Unreconciled amount"
        title="Bank lines not yet in your books, added up. Money in and money out both count."
        value={unposted == null ? dash : money(currency, unposted)}
        caption={unpostedCount == null ? undefined : `Across ${plural(unpostedCount, 'line')} not posted`}
      />
      <StatCard
        label="Net cash flow (30d)"
        title="Money in minus money out over the 30 days ending at the latest statement line, so a statement imported late still counts."
        tone={net != null && net < 0 ? 'danger' : 'success'}
        value={net == null ? dash : `${net < 0 ? '-' : '+'}${money(currency, Math.abs(net))}`}
        caption={s?.period_start && s?.period_end ? `${formatDay(s.period_start)} to ${formatDay(s.period_end)}` : 'Credits minus debits'}
      />
    </>
  );
}

function RulesBanner({ rules, canEdit, running, onRun }: { rules: MatchingRule[]; canEdit: boolean; running: boolean; onRun: () => void }) {
  if (rules.length === 0) return null;
  const enabled = rules.filter((r) => r.enabled);
  const head =
    enabled.length === rules.length ? plural(enabled.length, 'active rule') : `${enabled.length} of ${rules.length} rules active`;
  const named = enabled.slice(0, 3).map((r) => r.name);
  const more = enabled.length > named.length ? ` and ${enabled.length - named.length} more` : '';
  return (
    <section
      aria-label="Matching rules"
      className="mb-3 flex flex-wrap items-center gap-3 rounded border border-border bg-[#F8F9FB] p-2 text-body-sm"
    >
      <div>
        <div className="font-semibold">Matching rules apply when you import or run matching</div>
        <div className="text-ink-muted">
          {head}
          {named.length ? ` · ${named.join(', ')}${more}` : ''}
        </div>
      </div>
      <span className="ml-auto" />
      <Button size="sm" variant="secondary" onClick={() => bankingNavigate('/bank-matching-rules')}>
        Edit rules
      </Button>
      {canEdit && (
        <Button size="sm" onClick={onRun} loading={running} disabled={running || enabled.length === 0}>
          Run now
        </Button>
      )}
    </section>
  );
}

function BulkBar({
  picked,
  allMatching,
  total,
  newCount,
  groups,
  acceptableCount,
  threshold,
  can,
  pageFull,
  onAllMatching,
  onClear,
  onMatch,
  onAction,
}: {
  picked: BankReconciliationEntry[];
  allMatching: boolean;
  total: number;
  newCount: number;
  groups: string[];
  acceptableCount: number | null;
  threshold: number | null;
  can: { canUpdate: boolean; canDelete: boolean };
  pageFull: boolean;
  onAllMatching: () => void;
  onClear: () => void;
  onMatch: (ids: number[]) => void;
  onAction: (a: BulkKind | null) => void;
}) {
  const count = allMatching ? Math.max(0, total - newCount) : picked.length;
  const over = count > BULK_LIMIT;
  const source = allMatching
    ? ({ allMatching: true, groups: groups.length ? groups : null, acceptableCount } as const)
    : ({ allMatching: false, lines: picked } as const);
  const actions = bulkBarActions(source, can, threshold);
  const bulkBusy = useLineActions((st) => st.bulkBusy);
  const matchable = picked.filter(isMatchableLine);
  const startingPicked = useMatchStarts((st) => matchable.some((l) => st.linesStarting.includes(l.id)));
  const note = over
    ? allMatching
      ? 'Narrow the filters to 500 lines or fewer to act on them.'
      : 'Pick 500 lines or fewer to act on them.'
    : actions.length === 0
      ? nothingAppliesReason(source, can)
      : null;
  return (
    <section
      aria-label="Selected lines"
      className="mb-2 flex flex-wrap items-center gap-2 rounded border border-border bg-[#EEF4FF] p-2 text-body-sm"
    >
      <span className="font-semibold">{plural(count, 'line')} selected</span>
      {pageFull && !allMatching && (
        <Button size="sm" variant="ghost" onClick={onAllMatching}>
          Select all matching
        </Button>
      )}
      {note && <span className="text-ink-muted">{note}</span>}
      <span className="ml-auto" />
      {can.canUpdate && (matchable.length > 0 || allMatching) && (
        <Button
          size="sm"
          variant="secondary"
          disabled={allMatching || over}
          title={
            allMatching
              ? 'Pick lines on this page to match them; Run matching above matches whole accounts.'
              : matchable.length === 1
                ? 'Matches the picked open line again: New, unmatched, suggested and failed ones. Matched, booked, posted and ignored lines are left as they are.'
                : `Matches the ${matchable.length} picked open lines again: New, unmatched, suggested and failed ones. Matched, booked, posted and ignored lines are left as they are.`
          }
          onClick={() => onMatch(matchable.map((l) => l.id))}
        >
          {startingPicked ? 'Starting…' : allMatching ? 'Run matching (all)' : `Run matching (${matchable.length})`}
        </Button>
      )}
      {actions.map((a) => (
        <Button
          key={a.kind}
          size="sm"
          variant={a.kind === 'post' ? 'primary' : a.kind === 'delete' ? 'danger' : 'secondary'}
          disabled={over || bulkBusy === a.kind}
          title={[
            bulkAction(a.kind).hint,
            a.summaries.length ? `${a.summaries.join(', ')}.` : a.count == null ? 'Lines it cannot take are skipped.' : '',
          ]
            .filter(Boolean)
            .join(' ')}
          onClick={() => onAction(a.kind)}
        >
          {a.count == null ? a.label : `${a.label} (${a.count})`}
        </Button>
      ))}
      {can.canUpdate && (
        <Button size="sm" variant="secondary" disabled={over} onClick={() => onAction(null)}>
          Review
        </Button>
      )}
      <Button size="sm" variant="ghost" onClick={onClear}>
        Clear
      </Button>
    </section>
  );
}

function SortHeader({
  label,
  sortKey,
  sort,
  onSort,
  className,
  title,
}: {
  label: string;
  sortKey: string;
  sort: string;
  onSort: (key: string) => void;
  className: string;
  title?: string;
}) {
  const state = sort === sortKey ? 'ascending' : sort === `-${sortKey}` ? 'descending' : 'none';
  return (
    <th className={className} aria-sort={state} title={title}>
      <button type="button" className="inline-flex items-center gap-1 font-medium" onClick={() => onSort(sortKey)}>
        {label}
        <span aria-hidden>{state === 'ascending' ? '↑' : state === 'descending' ? '↓' : ''}</span>
      </button>
    </th>
  );
}

function LinesTable({
  sort,
  onSort,
  onCheckPair,
  selectable,
  picked,
  allMatching,
  onPick,
  rows,
  accounts,
  currency,
  error,
  expanded,
  busy,
  canEdit,
  canDelete,
  loading,
  rights,
  onToggle,
  onClose,
  onCreate,
  onCreateLedger,
  onStatement,
  onRetry,
  onMatchLine,
  onSaveAsRule,
  onDetails,
  onRecord,
  shown,
  density,
  empty,
  onEmptyAction,
}: {
  empty: EmptyWords;
  onEmptyAction: (a: EmptyAction) => void;
  sort: string;
  onSort: (key: string) => void;
  onCheckPair: (l: BankReconciliationEntry) => void;
  selectable: boolean;
  picked: Map<number, BankReconciliationEntry>;
  allMatching: boolean;
  onPick: (lines: BankReconciliationEntry[], on: boolean) => void;
  rights: PanelRights;
  onClose: () => void;
  onCreate: (l: BankReconciliationEntry, kind: CreateKind) => void;
  onCreateLedger?: (l: BankReconciliationEntry, typed?: string) => void;
  onStatement: (id: number) => void;
  rows: BankReconciliationEntry[];
  accounts: BankDetailItem[];
  currency: string;
  error: string | null;
  expanded: number | null;
  busy: Record<number, string>;
  canEdit: boolean;
  canDelete: boolean;
  loading: boolean;
  onToggle: (id: number) => void;
  onRetry: () => void;
  onMatchLine: (l: BankReconciliationEntry) => void;
  onSaveAsRule: (l: BankReconciliationEntry) => void;
  onDetails: (l: BankReconciliationEntry) => void;
  onRecord: (l: BankReconciliationEntry, relation: BasisRelation, candidate?: ReconciliationCandidate) => void;
  shown: string[];
  density: LinesDensity;
}) {
  const loadedAt = useReconciliation((s) => s.entriesLoadedAt);
  const pickable = rows.filter((r) => !isLockedLine(r));
  const visible = LINE_COLUMNS.filter((c) => shown.includes(c.key));
  const columns = visible.length + (selectable ? 1 : 0);
  const label = (id: number) => {
    const a = accounts.find((x) => x.id === id);
    return a ? bankAccountDisplay(a).label : '';
  };
  return (
    <section aria-label="Bank lines">
      {error && (
        <div role="alert" className="mb-2 flex items-center gap-2 text-body-sm text-red-700">
          {error}
          {rows.length > 0 && loadedAt
            ? ` Loaded at ${new Date(loadedAt).toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit', hour12: false })}.`
            : ''}
          <Button size="sm" variant="secondary" onClick={onRetry}>
            Retry
          </Button>
        </div>
      )}
      <div className="overflow-x-auto rounded-md border border-[#EEEEEE]">
        <table
          className={`w-full min-w-[960px] table-fixed text-body-sm ${density === 'compact' ? '[&>tbody>tr>td]:py-1' : ''}`}
          aria-label="Bank lines"
          data-density={density}
        >
          <thead className="bg-[#F8F9FB] text-left text-ink-muted">
            <tr>
              {selectable && (
                <th className="w-10 px-3 py-2">
                  <input
                    type="checkbox"
                    aria-label="Select the lines on this page"
                    checked={pickable.length > 0 && (allMatching || pickable.every((r) => picked.has(r.id)))}
                    onChange={() => onPick(pickable, !pickable.every((r) => picked.has(r.id)))}
                  />
                </th>
              )}
              {visible.map((c) =>
                c.sortKey ? (
                  <SortHeader
                    key={c.key}
                    label={c.heading}
                    sortKey={c.sortKey}
                    sort={sort}
                    onSort={onSort}
                    title={c.tooltip}
                    className={`${COLUMN_WIDTH[c.key]} px-3 py-2 ${c.key === 'amount' ? 'text-right' : ''}`}
                  />
                ) : (
                  <th key={c.key} className={`${COLUMN_WIDTH[c.key]} px-3 py-2 ${c.key === 'actions' ? 'text-right' : ''}`}>
                    {c.key === 'actions' ? <span className="sr-only">{c.heading}</span> : c.heading}
                  </th>
                ),
              )}
            </tr>
          </thead>
          <tbody>
            {rows.map((l) => (
              <LineRow
                key={l.id}
                line={l}
                account={label(l.bank_detail_id)}
                bankAccount={accounts.find((x) => x.id === l.bank_detail_id) ?? null}
                rights={rights}
                onClose={onClose}
                onCreate={(kind) => onCreate(l, kind)}
                onCreateLedger={onCreateLedger ? (typed) => onCreateLedger(l, typed) : undefined}
                onStatement={onStatement}
                rows={rows}
                onCheckPair={() => onCheckPair(l)}
                selectable={selectable}
                isPicked={allMatching ? !isLockedLine(l) : picked.has(l.id)}
                onPick={(on) => onPick([l], on)}
                currency={currency}
                open={expanded === l.id}
                busy={busy[l.id]}
                canEdit={canEdit}
                canDelete={canDelete}
                onToggle={() => onToggle(l.id)}
                onMatchLine={() => onMatchLine(l)}
                onSaveAsRule={() => onSaveAsRule(l)}
                onDetails={() => onDetails(l)}
                onRecord={(relation) => onRecord(l, relation)}
                onViewCandidate={(c) => onRecord(l, 'candidate', c)}
                shown={visible.map((c) => c.key)}
                columnCount={columns}
                compact={density === 'compact'}
              />
            ))}
            {loading && (
              <tr>
                <td colSpan={columns} className="px-3 py-6 text-center text-ink-muted">
                  Loading bank lines…
                </td>
              </tr>
            )}
            {!loading && !error && rows.length === 0 && (
              <tr>
                <td colSpan={columns} className="px-3 py-6 text-center">
                  <div className="font-semibold">{empty.title}</div>
                  <p className="text-ink-muted">{empty.description}</p>
                  {empty.actions.length > 0 && (
                    <div className="mt-2 flex justify-center gap-2">
                      {empty.actions.map((a) => (
                        <Button key={a} size="sm" variant="secondary" onClick={() => onEmptyAction(a)}>
                          {a === 'this_year' ? 'Show this financial year' : a === 'change_dates' ? 'Change dates' : 'Clear filters'}
                        </Button>
                      ))}
                    </div>
                  )}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}

function LineRow({
  rows,
  onCheckPair,
  selectable,
  isPicked,
  onPick,
  line,
  account,
  bankAccount,
  rights,
  onClose,
  onCreate,
  onCreateLedger,
  onStatement,
  currency,
  open,
  busy,
  canEdit,
  canDelete,
  onToggle,
  onMatchLine,
  onSaveAsRule,
  onDetails,
  onRecord,
  onViewCandidate,
  shown,
  columnCount,
  compact,
}: {
  shown: string[];
  columnCount: number;
  compact: boolean;
  rows: BankReconciliationEntry[];
  onCheckPair: () => void;
  selectable: boolean;
  isPicked: boolean;
  onPick: (on: boolean) => void;
  line: BankReconciliationEntry;
  account: string;
  bankAccount: BankDetailItem | null;
  rights: PanelRights;
  onClose: () => void;
  onCreate: (kind: CreateKind) => void;
  onCreateLedger?: (typed?: string) => void;
  onStatement: (id: number) => void;
  currency: string;
  open: boolean;
  busy: string | undefined;
  canEdit: boolean;
  canDelete: boolean;
  onToggle: () => void;
  onMatchLine: () => void;
  onSaveAsRule: () => void;
  onDetails: () => void;
  onRecord: (relation: BasisRelation) => void;
  onViewCandidate: (c: ReconciliationCandidate) => void;
}) {
  const menuAnchor = useRef<HTMLButtonElement>(null);
  const [menu, setMenu] = useState(false);
  const confirmAnchor = useRef<HTMLButtonElement>(null);
  const [confirmMenu, setConfirmMenu] = useState(false);
  const [strip, setStrip] = useState(false);
  const locked = isLockedLine(line);
  const s = line.reconciliation_status;
  const action = booksAction(line);
  const confirmable = confirmableCandidate(line);
  const linkOnly = isLinkOnlyPosting(line);
  const name = narration(line);

  let primary: ReactElement | null = null;
  let viewButton = false;
  const followOn = confirmable && canEdit ? confirmFollowOn(line) : null;
  if (confirmable && canEdit)
    primary = (
      <span className="inline-flex">
        <Button size="sm" loading={busy === 'confirm'} disabled={busy !== undefined} onClick={() => void lineActions.confirm(line)}>
          Confirm
        </Button>
        {followOn && (
          <>
            <Button
              ref={confirmAnchor}
              size="sm"
              aria-label="More confirm options"
              disabled={busy !== undefined}
              onClick={() => setConfirmMenu(true)}
            >
              ▾
            </Button>
            <Menu open={confirmMenu} onClose={() => setConfirmMenu(false)} anchor={confirmAnchor} align="end" label="Confirm options">
              <MenuItem
                onSelect={() => {
                  setConfirmMenu(false);
                  lineActions.requestConfirmPost(line);
                }}
              >
                Confirm &amp; {followOn}
              </MenuItem>
            </Menu>
          </>
        )}
      </span>
    );
  else if (isOpenLine(line))
    primary = (
      <Button size="sm" variant="secondary" onClick={onToggle} aria-expanded={open}>
        {s === 'failed' ? 'Review' : 'Resolve'}
      </Button>
    );
  else if (canEdit && action)
    primary = (
      <Button
        size="sm"
        title={line.post_failure_reason ? `Last attempt was refused: ${line.post_failure_reason}` : action.hint}
        loading={busy === 'post'}
        disabled={busy !== undefined}
        onClick={() => lineActions.requestPost(line)}
      >
        <span aria-hidden>{line.post_failure_reason ? '⚠' : action.kind === 'confirm' ? '✓' : '▶'}</span>
        {action.label}
      </Button>
    );
  else if (s === 'ignored' && canEdit)
    primary = (
      <Button
        size="sm"
        variant="secondary"
        loading={busy === 'restore'}
        disabled={busy !== undefined}
        onClick={() => void lineActions.restore(line)}
      >
        Restore
      </Button>
    );
  else if ((s === 'posted' || s === 'drafted') && postedRecordRef(line)) {
    viewButton = true;
    primary = (
      <Button size="sm" variant="secondary" onClick={() => onRecord('posted')}>
        View
      </Button>
    );
  }
  const recordItem = rowRecordItem(line, viewButton);

  const unlinkable = ['matched', 'manual_match', 'assigned', 'split_ledgers'].includes(s) || linkOnly;
  const lineStarting = useMatchStarts((st) => st.linesStarting.includes(line.id));
  const items = [
    recordItem ? { key: 'record', label: recordItem.label, run: () => onRecord(recordItem.relation) } : null,
    { key: 'details', label: 'View details', run: onDetails },
    canEdit && isMatchableLine(line)
      ? { key: 'match', label: lineStarting ? 'Starting matching…' : 'Run matching on this line', run: onMatchLine, disabled: lineStarting }
      : null,
    canEdit && !locked ? { key: 'rule', label: 'Save as rule', run: onSaveAsRule } : null,
    canEdit && unlinkable ? { key: 'unlink', label: unlinkWords(line).label, run: () => lineActions.requestUnmatch(line) } : null,
    canEdit && (s === 'posted' || s === 'drafted') && !linkOnly
      ? { key: 'unpost', label: 'Undo posting', run: () => lineActions.requestUnpost(line) }
      : null,
    canDelete && !['posted', 'drafted', 'pending'].includes(s)
      ? { key: 'delete', label: 'Delete line', run: () => lineActions.requestDelete(line) }
      : null,
  ].filter((x): x is { key: string; label: string; run: () => void; disabled?: boolean } => x !== null);

  const record = postedRecordLink(line.posted_record, null);
  return (
    <>
      <tr
        aria-label={name}
        className={`border-t border-[#EEEEEE] ${!locked ? 'cursor-pointer hover:bg-[#F8F9FB]' : ''}`}
        onClick={(e) => {
          if (locked || (e.target as HTMLElement).closest('button, input, select, [role="menu"]')) return;
          onToggle();
        }}
      >
        {selectable && (
          <td className="px-3 py-2">
            <input
              type="checkbox"
              aria-label={`Select ${name}`}
              disabled={locked}
              checked={isPicked}
              onChange={(e) => onPick(e.target.checked)}
            />
          </td>
        )}
        {shown.includes('date') && (
          <td className="px-3 py-2">
            {!locked && (
              <span aria-hidden className={`mr-1 inline-block transition-transform ${open ? 'rotate-90' : ''}`}>
                ›
              </span>
            )}
            {formatDayShort(line.bank_transaction?.transaction_date)}
          </td>
        )}
        {shown.includes('description') && (
          <td className="px-3 py-2">
            <div className="truncate [direction:rtl] text-left" title={name}>
              <bdi>{line.bank_transaction?.description?.trim() || '-'}</bdi>
            </div>
            {/* Compact rows drop the reference; the pair badge stays, as it opens the pair. */}
            {(!compact || line.returned_pair) && (
              <div className="truncate text-body-xs text-ink-muted">
                {!compact && line.bank_transaction?.reference ? `Ref ${line.bank_transaction.reference}` : ''}
                {line.returned_pair && <PairBadge line={line} currency={currency} onToggle={() => setStrip((v) => !v)} />}
              </div>
            )}
          </td>
        )}
        {shown.includes('bank') && (
          <td className="px-3 py-2" title={account || undefined}>
            {(bankAccount && bankAccountDisplay(bankAccount).masked) || '-'}
          </td>
        )}
        {shown.includes('amount') && (
          <td className={`px-3 py-2 text-right tabular-nums ${lineDirection(line) === 'Dr' ? 'text-red-700' : 'text-green-700'}`}>
            {side(line, currency)}
          </td>
        )}
        {shown.includes('match') && (
          <td className="px-3 py-2">
            <MatchCell
              line={line}
              compact={compact}
              canEdit={canEdit}
              bankLedgerId={bankAccount?.account_id ?? null}
              busy={busy}
              onCreateLedger={onCreateLedger}
            />
          </td>
        )}
        {shown.includes('variance') && (
          <td className="px-3 py-2 tabular-nums">
            <VarianceCell line={line} currency={currency} canEdit={canEdit} busy={busy} compact={compact} />
          </td>
        )}
        {shown.includes('document_amount') && (
          <td className="px-3 py-2 text-right tabular-nums">
            {line.candidate_amount == null ? '-' : money(currency, line.candidate_amount)}
          </td>
        )}
        {shown.includes('confidence') && (
          <td className="px-3 py-2 tabular-nums">
            {line.match_confidence == null ? '-' : `${(Number(line.match_confidence) * 100).toFixed(1)}%`}
          </td>
        )}
        {shown.includes('status') && (
          <td className="px-3 py-2">
            <LineStatus line={line} account={bankAccount} currency={currency} />
            {s === 'posted' && (
              <div>
                <BankLineTallyChip line={line} />
              </div>
            )}
            {!compact && record && s === 'posted' && <div className="truncate text-body-xs text-ink-muted">{record.label}</div>}
          </td>
        )}
        <td className="px-3 py-2">
          <div className="flex items-center justify-end gap-1">
            {primary}
            {items.length > 0 && (
              <>
                <Button ref={menuAnchor} size="sm" variant="ghost" aria-label={`More actions for ${name}`} onClick={() => setMenu(true)}>
                  ⋯
                </Button>
                <Menu open={menu} onClose={() => setMenu(false)} anchor={menuAnchor} align="end" label={`Actions for ${name}`}>
                  {items.map((i) => (
                    <MenuItem
                      key={i.key}
                      destructive={i.key === 'delete'}
                      disabled={i.disabled}
                      onSelect={() => {
                        setMenu(false);
                        i.run();
                      }}
                    >
                      {i.label}
                    </MenuItem>
                  ))}
                </Menu>
              </>
            )}
          </div>
        </td>
      </tr>
      {strip && line.returned_pair && (
        <tr>
          <td colSpan={columnCount} className="bg-amber-50/40 px-3 py-2">
            <PairStrip line={line} rows={rows} currency={currency} onCheck={onCheckPair} />
          </td>
        </tr>
      )}
      {open && !locked && (
        <tr>
          <td colSpan={columnCount} className="bg-[#FBFCFE] px-3 py-3">
            <ResolvePanel
              line={line}
              rows={rows}
              onCheckPair={onCheckPair}
              account={bankAccount}
              currency={currency}
              busy={busy}
              rights={rights}
              onSaveAsRule={onSaveAsRule}
              onCreate={onCreate}
              onStatement={(id) => onStatement(id)}
              onCreateLedger={onCreateLedger}
              onClose={onClose}
              onViewCandidate={onViewCandidate}
              onViewRecord={() => onRecord('posted')}
            />
          </td>
        </tr>
      )}
    </>
  );
}

function PendingDialog({ currency, busyKind, accounts }: { currency: string; busyKind: string | undefined; accounts: BankDetailItem[] }) {
  const pending = useLineActions((s) => s.pending);
  const gate = useLegGate(bankingCompanyId() ?? -1);
  const impact = pending
    ? lineActionImpact(pending.kind, pending.line, accounts.find((a) => a.id === pending.line.bank_detail_id) ?? null, currency)
    : null;
  // A post that makes a voucher of its own picks each row's Tally ledger here, so the send
  // after it needs no second dialog.
  const ledgerKey = [...new Set((impact?.ledgerLines ?? []).map((r) => r.ledger))].join('\n');
  const rowLedgers = useMemo(() => (ledgerKey ? ledgerKey.split('\n') : []), [ledgerKey]);
  const planOn = pending?.kind === 'post' && postsVoucher(pending.line) && gate.reason === null;
  const plan = useTallyLedgerPlan(pending?.line.id ?? null, rowLedgers, planOn);
  if (!pending || !impact) return null;
  const { kind, line } = pending;
  const spinning = busyKind === PENDING_BUSY[kind];
  const total = impact.ledgerLines.reduce((t, r) => ({ debit: t.debit + r.debit, credit: t.credit + r.credit }), { debit: 0, credit: 0 });
  const tallyOffer = kind === 'post' && canSendAfterPost(line);
  const block = createAndSendBlock(gate.reason, plan);
  return (
    <Dialog
      open
      onClose={() => !spinning && lineActions.cancelPending()}
      title={impact.title}
      busy={spinning}
      footer={
        <div className="flex flex-col items-end gap-1">
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={() => lineActions.cancelPending()} disabled={spinning}>
              Cancel
            </Button>
            {tallyOffer && (
              <Button
                variant="secondary"
                disabled={spinning || block !== null}
                title={block ?? undefined}
                onClick={() => void lineActions.confirmPending({ ledgers: plan.active ? plan.choices : null })}
              >
                Create and send to Tally
              </Button>
            )}
            <Button
              variant={impact.tone === 'delete' ? 'danger' : 'primary'}
              loading={spinning}
              onClick={() => void lineActions.confirmPending()}
            >
              {impact.actionLabel}
            </Button>
          </div>
          {tallyOffer && block && (
            <p role="note" className="text-body-xs text-ink-muted">
              {block}
            </p>
          )}
        </div>
      }
    >
      {impact.chip && (
        <p className="mb-1 text-body-sm">
          <span className="mr-2 rounded bg-[#EEF1F6] px-1">{impact.chip.type}</span>
          {impact.chip.detail}
        </p>
      )}
      <p className="text-body-sm">{impact.summary}</p>
      <div className="mt-2 rounded bg-[#F8F9FB] p-2 text-body-sm">
        <div className="font-medium">{narration(line)}</div>
        <div className="text-ink-muted">
          {formatDay(line.bank_transaction?.transaction_date)} · {side(line, currency)}
        </div>
      </div>
      {(impact.ledgerLines.length > 0 || impact.creates) && (
        <section aria-label={impact.booksTitle} className="mt-2 text-body-sm">
          <div className="font-semibold">{impact.booksTitle}</div>
          {impact.creates && <p>{impact.creates}</p>}
          {impact.ledgerLines.length > 0 && (
            <table className="mt-1 w-full" aria-label="Ledger effects">
              <thead className="text-left text-ink-muted">
                <tr>
                  <th>Ledger</th>
                  <th className="text-right">Debit</th>
                  <th className="text-right">Credit</th>
                  {plan.active && <th className="pl-2">Tally ledger</th>}
                </tr>
              </thead>
              <tbody>
                {impact.ledgerLines.map((r, i) => (
                  <tr key={`${r.ledger}-${i}`}>
                    <td>
                      {r.debit ? 'Dr' : 'Cr'} · {r.ledger}
                      {r.note && <div className="text-body-xs text-ink-muted">{r.note}</div>}
                    </td>
                    <td className="text-right tabular-nums">{r.debit ? money(currency, r.debit) : '-'}</td>
                    <td className="text-right tabular-nums">{r.credit ? money(currency, r.credit) : '-'}</td>
                    {plan.active && <td className="pl-2">{plan.cell(r.ledger)}</td>}
                  </tr>
                ))}
                <tr className="font-semibold">
                  <td>Total</td>
                  <td className="text-right tabular-nums">{money(currency, total.debit)}</td>
                  <td className="text-right tabular-nums">{money(currency, total.credit)}</td>
                  {plan.active && <td />}
                </tr>
              </tbody>
            </table>
          )}
        </section>
      )}
      {impact.document && (
        <section aria-label={impact.documentTitle} className="mt-2 text-body-sm">
          <div className="font-semibold">{impact.documentTitle}</div>
          <p>{[impact.document.label, impact.document.party].filter(Boolean).join(' · ')}</p>
          {impact.document.before != null && impact.document.after != null && (
            <p>
              Balance due now {money(currency, impact.document.before)} → After {money(currency, impact.document.after)}
            </p>
          )}
          {impact.document.statusAfter && <p>Status after: {impact.document.statusAfter}</p>}
        </section>
      )}
      {impact.warnings.map((w) => (
        <p key={w} role="note" className="mt-2 rounded bg-amber-50 p-1 text-body-sm">
          {w}
        </p>
      ))}
      {impact.notes.length > 0 && (
        <ul className="mt-2 list-disc pl-5 text-body-sm">
          {impact.notes.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      )}
      {impact.undo && <p className="mt-2 text-body-xs text-ink-muted">{impact.undo}</p>}
    </Dialog>
  );
}

/**
 * The approved statements for the Statement filter: pages of 100, at most 10, one after another,
 * read again whenever the page refreshes; the last list stays until the new one is in.
 */
function useStatementOptions(refreshCount: number): StatementOption[] {
  const [list, setList] = useState<StatementOption[]>([]);
  useEffect(() => {
    let live = true;
    void (async () => {
      const all: BankStatementItem[] = [];
      try {
        for (let page = 1; page <= 10; page++) {
          const answer = await fetchStatements({ page, per_page: 100 });
          if (!live) return;
          const rows = answer.data ?? [];
          all.push(...rows);
          if (rows.length < 100 || all.length >= (answer.total_count ?? all.length)) break;
        }
      } catch {
        // A failed read keeps the last list.
        return;
      }
      if (live)
        setList(
          all
            .filter((st) => statusInfo(st.status).approved)
            .map((st) => ({ id: st.id, fileName: st.file_name ?? null, accountId: st.account?.bank_detail_id ?? null })),
        );
    })();
    return () => {
      live = false;
    };
  }, [refreshCount]);
  return list;
}

function useLedgerOptions(): LedgerOption[] {
  const [list, setList] = useState<LedgerOption[]>([]);
  useEffect(() => {
    let live = true;
    fetchAssignableLedgers()
      .then((l) => live && setList(l))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return list;
}
