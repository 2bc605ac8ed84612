// The statement review: one imported file's statements (one per bank account), the chosen one's
// account, summary and lines, and the file's verdict. Nothing reaches the books before Confirm &
// add, which adds every ticked account of the file and discards the unticked ones in one call.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { Tabs } from '../../shared/ui/navigation';
import { toast } from '../../shared/lib/toast';
import { BANKING_TEXTS, bankingErrorMessage, isCancelled, isInProgress, isTimedOut, bankingClient } from './bankingClient';
import {
  discardStatement,
  fetchStatement,
  fetchStatementLines,
  fetchStatements,
  retryStatementRead,
  reviewFile,
  updateStatement,
  type StatementLine,
} from './bankingApi';
import { formatDay, formatDayShort, money, plural } from './bankingFormat';
import { bankingNavigate, setBankingSearch, useBankingNav } from './bankingNav';
import { useBankingPermissions } from './bankingAccess';
import { useAppCurrency } from './companySettings';
import { accountLabel, missingDetailsText, readingProgress, statusInfo, warningWords, type BankStatementItem } from './statementStatus';
import { StatementNotice, StatementStatusPill, StatementSteps, useStatementRuns } from './StatementBits';
import { useBankingCable } from './bankingLive';

type Load = { state: 'loading' } | { state: 'ready' } | { state: 'empty' } | { state: 'error'; message: string };

export function StatementReview() {
  const uploadText = useBankingNav((s) => s.vaspUploadId);
  const preferred = useBankingNav((s) => s.search.statement as number | undefined);
  const can = useBankingPermissions();
  const companyCurrency = useAppCurrency();
  const upload = uploadText && /^\d+$/.test(uploadText) && Number(uploadText) > 0 ? Number(uploadText) : null;
  const [load, setLoad] = useState<Load>({ state: 'loading' });
  const [statements, setStatements] = useState<BankStatementItem[]>([]);
  const [chosen, setChosen] = useState<number | null>(null);
  const [details, setDetails] = useState<BankStatementItem | null>(null);
  const [detailsError, setDetailsError] = useState<string | null>(null);
  const [tab, setTab] = useState<'account' | 'lines'>('account');
  const [confirming, setConfirming] = useState(false);
  const [discarding, setDiscarding] = useState(false);
  const [busy, setBusy] = useState<'approve' | 'discard' | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [linesVersion, setLinesVersion] = useState(0);
  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(later.current), []);

  const loadFile = useCallback(async () => {
    if (upload == null) return setLoad({ state: 'empty' });
    try {
      const list = (await fetchStatements({ vasp_upload_id: upload, per_page: 100 })).data
        .filter((s) => s.vasp_upload_id === upload)
        .sort((a, b) => (a.account_index ?? 0) - (b.account_index ?? 0));
      setStatements(list);
      if (!list.length) return setLoad({ state: 'empty' });
      setLoad({ state: 'ready' });
      setChosen((c) =>
        c != null && list.some((s) => s.id === c) ? c : preferred && list.some((s) => s.id === preferred) ? preferred : list[0].id,
      );
    } catch (e) {
      if (isCancelled(e)) return;
      if ((e as { status?: number }).status === 404) return setLoad({ state: 'empty' });
      setLoad((l) =>
        l.state === 'ready' ? l : { state: 'error', message: bankingErrorMessage(e, 'Could not load this statement file.') },
      );
    }
  }, [upload, preferred]);

  const loadDetails = useCallback(async (id: number) => {
    try {
      const d = await fetchStatement(id);
      setDetails((cur) => (cur && cur.id !== id ? cur : d));
      setStatements((all) => all.map((s) => (s.id === id ? { ...s, ...d } : s)));
      setDetailsError(null);
    } catch (e) {
      if (!isCancelled(e)) setDetailsError(bankingErrorMessage(e, 'Could not load this statement.'));
    }
  }, []);

  const reload = useCallback(() => {
    void loadFile();
    if (chosen != null) void loadDetails(chosen);
    setLinesVersion((v) => v + 1);
  }, [loadFile, loadDetails, chosen]);

  useEffect(() => {
    void loadFile();
  }, [loadFile]);
  useEffect(() => {
    if (chosen == null) return;
    setDetails((d) => (d?.id === chosen ? d : null));
    void loadDetails(chosen);
    if (preferred !== chosen) setBankingSearch({ statement: chosen });
  }, [chosen, loadDetails]); // eslint-disable-line react-hooks/exhaustive-deps

  // While any statement of the file is being read, added or deleted, look again now and then.
  const working = statements.some((s) => statusInfo(s.status).job);
  useEffect(() => {
    if (!working) return;
    const t = setInterval(reload, 15_000);
    return () => clearInterval(t);
  }, [working, reload]);

  // Live events of this file: a reading stage reloads 800 ms later (a further one restarts the
  // wait); anything else now, with its words for the reconciliation events.
  const stageWait = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(stageWait.current), []);
  useBankingCable({
    onUpload: (f) => {
      if (f.vasp_upload_id !== upload) return;
      clearTimeout(stageWait.current);
      if (f.event === 'parsing_stage') stageWait.current = setTimeout(reload, 800);
      else reload();
    },
    onReconciliation: (f) => {
      const named = statements.find((s) => s.id === f.bank_statement_id);
      const mine =
        named ||
        f.vasp_upload_id === upload ||
        (f.event.startsWith('run_') &&
          statements.some((s) => s.account?.bank_detail_id != null && s.account.bank_detail_id === f.bank_detail_id));
      if (!mine) return;
      const text = (v: unknown) => (typeof v === 'string' && v ? v : null);
      if (f.event === 'statement_approved') {
        const n = Number(f.imported ?? 0);
        const k = Number(f.skipped ?? 0);
        const head = `Added ${plural(n, 'line')} to ${accountLabel(named?.account)}`;
        toast.success(
          k > 0 ? `${head}. ${k === 1 ? '1 line already there was skipped.' : `${k} lines already there were skipped.`}` : `${head}.`,
        );
      } else if (f.event === 'statement_approval_failed') toast.error(text(f.error) ?? text(f.message) ?? 'Could not add this statement.');
      else if (f.event === 'run_failed' && named) toast.error(text(f.error_message) ?? 'Matching could not finish. Try again.');
      else if (f.event === 'run_skipped' && named && text(f.message)) toast.info(text(f.message)!);
      reload();
    },
    onResync: reload,
  });

  const runs = useStatementRuns(reload);
  const current = details ?? statements.find((s) => s.id === chosen) ?? null;
  const status = current?.status ?? null;
  const info = status ? statusInfo(status) : null;
  const reviewable = !!info?.reviewable;
  const editable = reviewable && can.canUpdate;
  const mode = !info
    ? 'none'
    : reviewable
      ? 'review'
      : status === 'locked' || status === 'failed'
        ? 'placeholder'
        : status === 'importing'
          ? 'importing'
          : info.approved && status !== 'deleting'
            ? 'approved'
            : 'none';
  const currency = current?.account?.currency?.toLowerCase() || companyCurrency;
  const reviewables = statements.filter((s) => statusInfo(s.status).reviewable);
  const ticked = reviewables.filter((s) => s.account?.selected !== false);

  const later4s = () => {
    toast.info(BANKING_TEXTS.timeout);
    clearTimeout(later.current);
    later.current = setTimeout(reload, 4000);
  };

  const approve = async () => {
    if (upload == null) return;
    setConfirming(false);
    setBusy('approve');
    try {
      const left = await reviewFile(upload, 'approve');
      if (!left.length) {
        toast.success('Statement discarded.');
        return bankingNavigate('/bank-statements');
      }
      setStatements((all) => all.map((s) => ({ ...s, ...(left.find((l) => l.id === s.id) ?? {}) })));
      const importing = left.filter((s) => s.status === 'importing').length;
      toast.info(importing ? `Adding ${plural(importing, 'statement')} to your books.` : 'The file is reviewed.');
      reload();
    } catch (e) {
      if (isTimedOut(e)) later4s();
      else if (!isCancelled(e)) setFailure(bankingErrorMessage(e, 'Could not add this file.'));
    } finally {
      setBusy(null);
    }
  };

  const discard = async () => {
    if (upload == null || !current) return;
    setDiscarding(false);
    setBusy('discard');
    try {
      const placeholder = current.status === 'locked' || current.status === 'failed';
      const message = placeholder ? await discardStatement(current.id) : (await reviewFile(upload, 'discard'), 'Statement discarded.');
      toast.success(message);
      bankingNavigate('/bank-statements');
    } catch (e) {
      if (isTimedOut(e)) later4s();
      else if (!isCancelled(e)) toast.error(bankingErrorMessage(e, 'Could not discard this file.'));
    } finally {
      setBusy(null);
    }
  };

  const setTick = async (s: BankStatementItem, selected: boolean) => {
    try {
      const d = await updateStatement(s.id, { selected });
      setStatements((all) => all.map((x) => (x.id === s.id ? { ...x, ...d } : x)));
      if (details?.id === s.id) setDetails(d);
      setFailure(null);
    } catch (e) {
      toast.error(bankingErrorMessage(e, 'Could not change which accounts are added.'));
    }
  };

  if (load.state === 'loading') return <p className="text-body-sm text-ink-muted">Loading the statement file…</p>;
  if (load.state === 'error')
    return (
      <StatementNotice
        tone="danger"
        title="Could not load this statement file"
        body={load.message}
        action={
          <Button size="sm" variant="secondary" onClick={() => void loadFile()}>
            Retry
          </Button>
        }
      />
    );
  if (load.state === 'empty')
    return (
      <StatementNotice
        tone="info"
        title="No statement in this file"
        body="It may have been discarded or deleted."
        action={
          <Button size="sm" variant="secondary" onClick={() => bankingNavigate('/bank-statements')}>
            Back to Statements
          </Button>
        }
      />
    );

  const fileName = statements[0]?.file_name ?? '';
  return (
    <div className="flex min-w-0 flex-col gap-4">
      <header className="flex flex-wrap items-start justify-between gap-3 border-b border-[#EEEEEE] pb-3">
        <div className="flex min-w-0 items-start gap-3">
          <Button size="sm" variant="ghost" aria-label="Back to Statements" onClick={() => bankingNavigate('/bank-statements')}>
            ←
          </Button>
          <div className="min-w-0">
            <div className="flex min-w-0 items-center gap-2">
              <h1 className="truncate text-title-md font-bold text-qx-navy" title={fileName}>
                {fileName}
              </h1>
              {current && <StatementStatusPill statement={current} />}
            </div>
            <div className="text-body-sm text-ink-muted">
              Statement file{statements.length > 1 ? ` · ${statements.length} accounts` : ''}
            </div>
          </div>
        </div>
        <div className="flex flex-col items-center gap-1">
          <StatementSteps status={status} />
          {current && (
            <div className="text-body-xs text-ink-muted">
              {accountLabel(current.account)} ·{' '}
              {current.period?.start || current.period?.end
                ? `${formatDay(current.period?.start)} to ${formatDay(current.period?.end)}`
                : 'Period not read'}
            </div>
          )}
        </div>
        <div className="flex shrink-0 gap-2">
          {mode === 'review' && can.canUpdate && (
            <>
              <Button variant="secondary" disabled={busy !== null} loading={busy === 'discard'} onClick={() => setDiscarding(true)}>
                Discard
              </Button>
              <Button disabled={busy === 'discard'} loading={busy === 'approve'} onClick={() => (setFailure(null), setConfirming(true))}>
                Confirm &amp; add
              </Button>
            </>
          )}
          {mode === 'placeholder' && can.canUpdate && (
            <Button variant="secondary" loading={busy === 'discard'} onClick={() => setDiscarding(true)}>
              {status === 'locked' ? 'Skip this file' : 'Discard'}
            </Button>
          )}
          {mode === 'importing' && (
            <Button disabled loading>
              Adding to your books
            </Button>
          )}
          {mode === 'approved' && current && (
            <>
              <Button variant="secondary" onClick={() => bankingNavigate(`/bank-reconciliation?statement=${current.id}`)}>
                Open in reconciliation
              </Button>
              {status === 'ready' && can.canUpdate && (
                <Button loading={runs.busy === current.id} onClick={() => void runs.start(current)}>
                  Start reconciliation
                </Button>
              )}
            </>
          )}
        </div>
      </header>

      {failure && <StatementNotice tone="danger" title="Nothing in this file was added" body={failure} />}

      {statements.length > 1 && (
        <section aria-label="Accounts in this file" className="flex flex-col gap-2">
          <div className="text-body-sm text-ink-muted">
            {statements.length} accounts were found in this file
            {reviewables.length > 0 && ` · ${ticked.length} of ${reviewables.length} ticked to add`}
          </div>
          <div className="flex flex-wrap gap-2" role="tablist">
            {statements.map((s) => {
              const r = statusInfo(s.status).reviewable;
              const on = s.account?.selected !== false;
              return (
                <div
                  key={s.id}
                  className={`flex items-center gap-2 rounded border px-2 py-1 ${s.id === chosen ? 'border-qx-navy' : 'border-[#EEEEEE]'} ${r && !on ? 'opacity-60' : ''}`}
                >
                  {r && can.canUpdate && (
                    <input
                      type="checkbox"
                      aria-label={`Add ${accountLabel(s.account)}`}
                      checked={on}
                      onChange={(e) => void setTick(s, e.target.checked)}
                    />
                  )}
                  <button type="button" role="tab" aria-selected={s.id === chosen} className="text-body-sm" onClick={() => setChosen(s.id)}>
                    {accountLabel(s.account)}
                  </button>
                  <StatementStatusPill statement={s} plain />
                </div>
              );
            })}
          </div>
        </section>
      )}

      {current && (
        <StatementPane
          statement={current}
          detailsError={detailsError}
          onRetry={reload}
          editable={editable}
          currency={currency}
          tab={tab}
          setTab={setTab}
          linesVersion={linesVersion}
          onUnlocked={reload}
          canRetryRead={can.canUseVaspUploads}
          canUpdate={can.canUpdate}
        />
      )}

      <Dialog
        open={confirming}
        onClose={() => setConfirming(false)}
        title={
          ticked.length === 0
            ? 'Discard the whole file?'
            : ticked.length > 1
              ? `Add ${ticked.length} accounts to your books?`
              : 'Add this statement to your books?'
        }
        footer={
          <>
            <Button variant="secondary" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button variant={ticked.length === 0 ? 'danger' : 'primary'} onClick={() => void approve()}>
              {ticked.length === 0 ? 'Discard the file' : 'Confirm & add'}
            </Button>
          </>
        }
      >
        {ticked.length === 0 ? (
          <p className="text-body-sm">No account is ticked, so nothing is added and the file is discarded.</p>
        ) : (
          <div className="flex flex-col gap-3 text-body-sm">
            <p>Only new lines are added. Lines already in an account are skipped.</p>
            <div>
              <h3 className="font-semibold">{ticked.length > 1 ? 'Adding' : 'Adding the account'}</h3>
              <ul>
                {ticked.map((s) => (
                  <li key={s.id}>
                    {accountLabel(s.account)} ·{' '}
                    {s.account?.resolution === 'existing' ? 'Joins the account already in Quorvane' : 'A new account in Quorvane'} ·{' '}
                    {plural(s.lines_count ?? 0, 'line')}
                  </li>
                ))}
              </ul>
            </div>
            {reviewables.length > ticked.length && (
              <div>
                <h3 className="font-semibold">Left out and discarded</h3>
                <p>
                  {reviewables
                    .filter((s) => s.account?.selected === false)
                    .map((s) => accountLabel(s.account))
                    .join(', ')}
                </p>
              </div>
            )}
            <p className="text-ink-muted">Matching does not start by itself. Start reconciliation when you are ready.</p>
          </div>
        )}
      </Dialog>
      <Dialog
        open={discarding}
        onClose={() => setDiscarding(false)}
        title={status === 'locked' ? 'Skip this file?' : 'Discard this file?'}
        footer={
          <>
            <Button variant="secondary" onClick={() => setDiscarding(false)}>
              Cancel
            </Button>
            <Button variant="danger" onClick={() => void discard()}>
              {status === 'locked' ? 'Skip file' : 'Discard'}
            </Button>
          </>
        }
      >
        <p className="text-body-sm">
          {status === 'locked' || status === 'failed'
            ? `${fileName} is dropped. Nothing reaches your books.`
            : `Every account read from ${fileName} is thrown away. Nothing reaches your books.`}
        </p>
      </Dialog>
    </div>
  );
}

function StatementPane({
  statement,
  detailsError,
  onRetry,
  editable,
  currency,
  tab,
  setTab,
  linesVersion,
  onUnlocked,
  canRetryRead,
  canUpdate,
}: {
  statement: BankStatementItem;
  detailsError: string | null;
  onRetry: () => void;
  editable: boolean;
  currency: string;
  tab: 'account' | 'lines';
  setTab: (t: 'account' | 'lines') => void;
  linesVersion: number;
  onUnlocked: () => void;
  canRetryRead: boolean;
  canUpdate: boolean;
}) {
  const s = statement;
  if (detailsError && !s.account)
    return (
      <StatementNotice
        tone="danger"
        title="Could not load this statement"
        body={detailsError}
        action={
          <Button size="sm" variant="secondary" onClick={onRetry}>
            Retry
          </Button>
        }
      />
    );
  if (s.status === 'processing') {
    const p = s.parsing_progress?.percent;
    return (
      <StatementNotice
        tone="info"
        title={readingProgress(s.parsing_progress)}
        body={`${p != null ? `${p}% · ` : ''}A long statement can take a few minutes. You can leave this page: the file keeps reading, and its accounts and lines show here when it is done.`}
      />
    );
  }
  if (s.status === 'locked') return <LockedPanel statement={s} editable={canUpdate} onUnlocked={onUnlocked} />;
  if (s.status === 'failed') return <FailedPanel statement={s} canRetry={canRetryRead} onQueued={onRetry} />;
  if (s.status === 'deleting') return <StatementNotice tone="info" title="This statement is being deleted" />;
  const reviewable = statusInfo(s.status).reviewable;
  const lineCount = (s.lines_count ?? 0) + (reviewable ? ((s as { excluded_lines_count?: number }).excluded_lines_count ?? 0) : 0);
  return (
    <section className="flex min-w-0 flex-col gap-3">
      {detailsError && (
        <StatementNotice
          tone="warn"
          title="Couldn't refresh this statement"
          body={`${detailsError} What you see may be out of date.`}
          action={
            <Button size="sm" variant="secondary" onClick={onRetry}>
              Retry
            </Button>
          }
        />
      )}
      <Tabs
        label="Statement"
        value={tab}
        onChange={(t) => setTab(t as 'account' | 'lines')}
        items={[
          { id: 'account', label: 'Account & summary' },
          { id: 'lines', label: `Lines (${lineCount})` },
        ]}
      />
      <div hidden={tab !== 'account'}>
        <AccountCard statement={s} currency={currency} />
        <SummaryCard statement={s} currency={currency} />
      </div>
      <div hidden={tab !== 'lines'}>
        <LinesGrid statement={s} currency={currency} version={linesVersion} reviewable={reviewable} />
      </div>
      {reviewable && editable && (s.warnings ?? []).length > 0 && (
        <div className="flex flex-col gap-2">
          {(s.warnings ?? []).map((w, i) => {
            const words = warningWords(w, currency);
            return <StatementNotice key={i} tone="warn" title={words.title} body={words.body} />;
          })}
        </div>
      )}
    </section>
  );
}

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div className="min-w-0">
      <dt className="text-body-xs text-ink-muted">{label}</dt>
      <dd className="truncate text-body-sm font-medium" title={value}>
        {value}
      </dd>
    </div>
  );
}

function AccountCard({ statement, currency }: { statement: BankStatementItem; currency: string }) {
  const a = statement.account;
  const existing = a?.resolution === 'existing';
  const read = !!a?.account_number?.trim();
  const missing = statement.details_missing ?? [];
  return (
    <section aria-label="Account" className="mb-3 rounded-md border border-[#EEEEEE] p-4">
      <div className="mb-2 flex items-center justify-between gap-2">
        <h2 className="text-body-md font-semibold text-qx-navy">{accountLabel(a)}</h2>
        <span className="text-body-xs text-ink-muted">
          {existing
            ? 'Joins the account already in Quorvane'
            : read
              ? 'A new account: adding the statement creates it'
              : 'No account number was read'}
        </span>
      </div>
      <dl className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Fact label="Bank" value={a?.bank_name || '-'} />
        <Fact label="Account number" value={a?.account_number || '-'} />
        <Fact label="IFSC" value={a?.ifsc || '-'} />
        <Fact label="Branch" value={a?.branch || '-'} />
        <Fact label="Account type" value={a?.account_type || '-'} />
        <Fact label="Holder" value={a?.account_holder_name || '-'} />
        <Fact label="Currency" value={(a?.currency || currency).toUpperCase()} />
      </dl>
      {missing.length > 0 && (
        <p className="mt-2 text-body-sm text-amber-700">
          {missingDetailsText(missing)} {missing.length === 1 ? 'was' : 'were'} not found on the statement.
        </p>
      )}
    </section>
  );
}

function SummaryCard({ statement: s, currency }: { statement: BankStatementItem; currency: string }) {
  return (
    <section aria-label="Summary" className="rounded-md border border-[#EEEEEE] p-4">
      <h2 className="mb-2 text-body-md font-semibold text-qx-navy">Summary</h2>
      <dl className="grid grid-cols-2 gap-3 md:grid-cols-5">
        <Fact
          label="Period"
          value={s.period?.start || s.period?.end ? `${formatDayShort(s.period?.start)} to ${formatDayShort(s.period?.end)}` : '-'}
        />
        <Fact label="Opening balance" value={money(currency, s.opening_balance)} />
        <Fact label="Money in" value={`${money(currency, s.credits?.amount)} · ${plural(s.credits?.count ?? 0, 'line')}`} />
        <Fact label="Money out" value={`${money(currency, s.debits?.amount)} · ${plural(s.debits?.count ?? 0, 'line')}`} />
        <Fact label="Closing balance" value={money(currency, s.closing_balance)} />
      </dl>
    </section>
  );
}

const LINE_FILTERS_REVIEW = [
  ['all', 'All'],
  ['credit', 'Money in'],
  ['debit', 'Money out'],
  ['issues', 'Issues'],
  ['edited', 'Edited'],
  ['excluded', 'Excluded'],
  ['added', 'Added'],
] as const;

function LinesGrid({
  statement,
  currency,
  version,
  reviewable,
}: {
  statement: BankStatementItem;
  currency: string;
  version: number;
  reviewable: boolean;
}) {
  const [filter, setFilter] = useState('all');
  const [lines, setLines] = useState<StatementLine[] | null>(null);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const filters = reviewable ? LINE_FILTERS_REVIEW : LINE_FILTERS_REVIEW.slice(0, 3);
  const shown = filters.some(([f]) => f === filter) ? filter : 'all';
  useEffect(() => {
    let live = true;
    fetchStatementLines(statement.id, 1, 100, shown).then(
      (a) => {
        if (!live) return;
        setLines(a.data);
        setTotal(a.total_count);
        setError(null);
      },
      (e) => {
        if (!live || isCancelled(e)) return;
        setLines(null);
        setError(bankingErrorMessage(e, 'Could not load the lines.'));
      },
    );
    return () => {
      live = false;
    };
  }, [statement.id, shown, version]);
  return (
    <section aria-label="Lines" className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-3">
        <Tabs label="Line filters" value={shown} onChange={setFilter} items={filters.map(([id, label]) => ({ id, label }))} />
        {!reviewable && <span className="text-body-xs text-ink-muted">These lines are in your books and can no longer change.</span>}
      </div>
      {error && <StatementNotice tone="danger" title="Could not load the lines" body={error} />}
      {lines && lines.length === 0 && (
        <p className="py-4 text-center text-body-sm text-ink-muted">
          {shown === 'all'
            ? 'No lines on this statement. The reader found no lines. Add any line the statement shows.'
            : 'No lines here. No line fits this filter.'}
        </p>
      )}
      {lines && lines.length > 0 && (
        <div className="overflow-x-auto rounded-md border border-[#EEEEEE]">
          <table className="w-full table-fixed text-body-sm" aria-label="Statement lines">
            <thead className="bg-[#F8F9FB] text-left text-ink-muted">
              <tr>
                <th className="w-[14%] px-3 py-2">Date</th>
                <th className="w-[46%] px-3 py-2">Description</th>
                <th className="w-[20%] px-3 py-2 text-right">Amount</th>
                <th className="w-[20%] px-3 py-2 text-right">Balance</th>
              </tr>
            </thead>
            <tbody>
              {lines.map((l) => {
                const debit = l.debit !== 0;
                const amount = debit ? l.debit : l.credit;
                return (
                  <tr key={l.id} className="border-t border-[#EEEEEE]">
                    <td className="px-3 py-2 whitespace-nowrap">{formatDayShort(l.transaction_date)}</td>
                    <td className="px-3 py-2">
                      <div className={`truncate ${l.excluded ? 'line-through' : ''}`} title={l.description ?? ''}>
                        {l.description || '-'}
                      </div>
                      {l.reference && <div className="truncate text-body-xs text-ink-muted">Ref {l.reference}</div>}
                    </td>
                    <td className={`px-3 py-2 text-right tabular-nums ${debit ? 'text-red-700' : 'text-green-700'}`}>
                      {amount ? `${money(currency, amount)} ${debit ? 'Dr' : 'Cr'}` : '-'}
                    </td>
                    <td className="px-3 py-2 text-right tabular-nums">{money(currency, l.balance)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {lines && lines.length > 0 && (
        <p className="text-body-xs text-ink-muted">
          {lines.length >= total ? `All ${plural(total, 'line')} shown` : `${lines.length} of ${total} lines shown`}
        </p>
      )}
    </section>
  );
}

function LockedPanel({ statement, editable, onUnlocked }: { statement: BankStatementItem; editable: boolean; onUnlocked: () => void }) {
  const [password, setPassword] = useState('');
  const [show, setShow] = useState(false);
  const [remember, setRemember] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const reason = statement.failure_reason || 'This file is password protected.';
  const submit = async () => {
    setBusy(true);
    setError(null);
    try {
      const { data } = await bankingClient.post<{ message?: string }>(`/bank_statements/${statement.id}/unlock`, {
        password,
        remember_password: remember,
      });
      toast.info(data.message || 'Opening the statement.');
      setPassword('');
      onUnlocked();
    } catch (e) {
      if (isInProgress(e)) {
        toast.info(bankingErrorMessage(e, 'An unlock is already in progress for this file.'));
        onUnlocked();
      } else if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        onUnlocked();
      } else setError(bankingErrorMessage(e, 'Could not open the file with that password.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="flex flex-col gap-3">
      <StatementNotice
        tone={reason === 'This file is password protected.' ? 'warn' : 'danger'}
        title={reason}
        body={editable ? 'Enter the password your bank set on this PDF. It is used to open the file.' : undefined}
      />
      {editable && (
        <form
          className="flex max-w-md flex-col gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <h2 className="text-body-md font-semibold text-qx-navy">Unlock the statement</h2>
          <p className="truncate text-body-sm text-ink-muted">{statement.file_name}</p>
          <label className="text-body-sm font-medium">
            PDF password
            <span className="mt-1 flex gap-2">
              <input
                type={show ? 'text' : 'password'}
                autoComplete="off"
                className="w-full rounded border border-[#D0D5DD] px-2 py-1.5"
                placeholder="Enter the statement password"
                value={password}
                onChange={(e) => {
                  setPassword(e.target.value);
                  setError(null);
                }}
              />
              <Button type="button" size="sm" variant="ghost" onClick={() => setShow((v) => !v)}>
                {show ? 'Hide password' : 'Show password'}
              </Button>
            </span>
          </label>
          {error && (
            <p role="alert" className="text-body-sm text-red-700">
              {error}
            </p>
          )}
          <label className="flex items-start gap-2 text-body-sm">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            Remember this password once the statement is added
          </label>
          <p className="text-body-xs text-ink-muted">
            Ticked, it is saved, encrypted, to this account when the statement is added, and later statements of the account open by
            themselves. Unticked, it is forgotten once the file is read.
          </p>
          <Button type="submit" loading={busy} disabled={!password}>
            Unlock statement
          </Button>
        </form>
      )}
    </section>
  );
}

function FailedPanel({ statement, canRetry, onQueued }: { statement: BankStatementItem; canRetry: boolean; onQueued: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const retry = async () => {
    setBusy(true);
    setError(null);
    try {
      toast.success(await retryStatementRead(statement.vasp_upload_id));
      onQueued();
    } catch (e) {
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        setTimeout(onQueued, 4000);
      } else setError(bankingErrorMessage(e, 'Could not read the file again.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="flex flex-col gap-3">
      <StatementNotice
        tone="danger"
        title={statement.failure_reason || 'This file could not be read.'}
        body="Nothing from it reached your books. Read it again, or discard it and upload the right file."
        action={
          canRetry ? (
            <Button size="sm" variant="secondary" loading={busy} onClick={() => void retry()}>
              Retry
            </Button>
          ) : undefined
        }
      />
      {error && <StatementNotice tone="danger" title={error} />}
    </section>
  );
}
