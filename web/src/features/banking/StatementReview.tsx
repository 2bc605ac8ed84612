// The statement review: one imported file's statements (one per bank account), the chosen one's
// account, summary and lines, and the file's verdict. Nothing reaches the books before Confirm &
// add, which adds every ticked account of the file and discards the unticked ones in one call.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Button } from '../../shared/ui/controls';
import { Dialog, Drawer } from '../../shared/ui/overlays';
import { Tabs } from '../../shared/ui/navigation';
import { LoadErrorState } from '../../shared/ui/loading';
import { toast } from '../../shared/lib/toast';
import { BANKING_TEXTS, bankingErrorMessage, isCancelled, isInProgress, isTimedOut, bankingClient } from './bankingClient';
import { discardStatement, fetchStatement, fetchStatements, retryStatementRead, reviewFile, updateStatement } from './bankingApi';
import { formatDay, plural } from './bankingFormat';
import { bankingNavigate, setBankingSearch, useBankingNav } from './bankingNav';
import { useBankingPermissions } from './bankingAccess';
import { useAppCurrency } from './companySettings';
import { accountLabel, readingProgress, statusInfo, type BankStatementItem } from './statementStatus';
import { StatementNotice, StatementStatusPill, StatementSteps, useStatementRuns } from './StatementBits';
import { useBankingCable } from './bankingLive';
import { ReviewAccountCard } from './ReviewAccountCard';
import { ReviewLines, type LinesFocus } from './ReviewLines';
import { ReviewCategories, ReviewSummary } from './ReviewSummary';
import { ReviewOriginal } from './ReviewOriginal';
import { SPLIT, nextShare, shareAt } from './reviewSplit';
import { duplicateBody, duplicateChoices, issueCounts, reviewIssues, sideBySide, type ReviewIssue } from './reviewPanels';
import { existingLabel } from './reviewAccount';
import { BankLogo } from './bankLogos';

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
  const [unsaved, setUnsaved] = useState(false);
  const [focus, setFocus] = useState<LinesFocus | null>(null);
  const [tickBusy, setTickBusy] = useState<number | null>(null);
  const narrow = useNarrow();
  const [showOriginal, setShowOriginal] = useState(() => !narrow);
  const [share, setShare] = useState<number>(SPLIT.start);
  const [drawer, setDrawer] = useState<'warnings' | 'status' | null>(null);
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

  const retryFile = () => {
    setLoad({ state: 'loading' });
    void loadFile();
  };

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
      else if (!isCancelled(e)) {
        setFailure(bankingErrorMessage(e, 'Could not add this file.'));
        setDrawer('warnings');
      }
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

  // A write answered with refreshed details: they replace the chosen statement's and merge into
  // its entry, which keeps the tabs in step.
  const takeDetails = useCallback((d: BankStatementItem) => {
    setStatements((all) => all.map((x) => (x.id === d.id ? { ...x, ...d } : x)));
    setDetails((cur) => (cur == null || cur.id === d.id ? d : cur));
  }, []);

  const setTick = async (s: BankStatementItem, selected: boolean) => {
    setTickBusy(s.id);
    try {
      takeDetails(await updateStatement(s.id, { selected }));
      setFailure(null);
    } catch (e) {
      toast.error(bankingErrorMessage(e, 'Could not change which accounts are added.'));
    } finally {
      setTickBusy(null);
    }
  };

  const askConfirm = () => {
    if (unsaved) {
      toast.info('Save or undo the account changes first.');
      setTab('account');
      return;
    }
    setFailure(null);
    setConfirming(true);
  };
  const showIssues = () => {
    if (!current) return;
    setTab('lines');
    if (reviewable) setFocus({ statementId: current.id, filter: 'issues', stamp: Date.now() });
  };
  const jumpToLine = (lineId: number) => {
    if (!current) return;
    setTab('lines');
    setFocus({ statementId: current.id, lineId, stamp: Date.now() });
  };

  if (load.state === 'loading') return <p className="text-body-sm text-ink-muted">Loading the statement file…</p>;
  if (load.state === 'error')
    return (
      <div className="flex flex-col items-center gap-3">
        <LoadErrorState
          what="this statement file"
          error={new Error(load.message)}
          onRetry={retryFile}
          retryLabel="Retry loading this statement file"
        />
        <Button variant="secondary" onClick={() => bankingNavigate('/bank-statements')}>
          Back to Statements
        </Button>
      </div>
    );
  if (load.state === 'empty')
    return (
      <StatementNotice
        tone="info"
        title="This file has no statements"
        body="It may have been discarded or deleted, or the link is wrong."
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
            <div className="flex flex-wrap items-center gap-2 text-body-sm text-ink-muted">
              Statement file{statements.length > 1 ? ` · ${statements.length} accounts` : ''}
              <Button size="sm" variant="ghost" onClick={() => setShowOriginal((v) => !v)}>
                {showOriginal ? 'Hide the original file' : 'Show the original file'}
              </Button>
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
              <Button disabled={busy === 'discard'} loading={busy === 'approve'} onClick={askConfirm}>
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
                      disabled={tickBusy === s.id}
                      onChange={(e) => void setTick(s, e.target.checked)}
                    />
                  )}
                  <button
                    type="button"
                    role="tab"
                    aria-selected={s.id === chosen}
                    className="flex items-center gap-1 text-body-sm"
                    onClick={() => setChosen(s.id)}
                  >
                    <BankLogo name={s.account?.bank_name} ifsc={s.account?.ifsc} size={20} />
                    {accountLabel(s.account)}
                  </button>
                  <StatementStatusPill statement={s} plain />
                  {r && !can.canUpdate && on && <span className="text-body-xs text-ink-muted">Will be added</span>}
                  {statusInfo(s.status).approved && <span className="text-body-xs text-green-700">In your books</span>}
                </div>
              );
            })}
          </div>
        </section>
      )}

      {current && (
        <SplitPanes
          share={share}
          onShare={setShare}
          stacked={narrow}
          left={showOriginal ? <ReviewOriginal statement={current} /> : null}
          right={
            <StatementPane
              key={current.id}
              statement={current}
              detailsLoading={details?.id !== current.id && !detailsError}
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
              focus={focus}
              onDetails={takeDetails}
              onUnsaved={setUnsaved}
              onJump={jumpToLine}
              onShowIssues={showIssues}
              issues={reviewIssues(current, failure, currency)}
              onOpenDrawer={setDrawer}
            />
          }
        />
      )}

      {current && (
        <ReviewDrawers
          statement={current}
          which={drawer}
          issues={reviewIssues(current, failure, currency)}
          onClose={() => setDrawer(null)}
          onLines={() => {
            setDrawer(null);
            showIssues();
          }}
          onAccount={() => {
            setDrawer(null);
            setTab('account');
            window.scrollTo?.({ top: 0 });
          }}
          duplicate={{
            others: statements.length > 1,
            busy: busy !== null || tickBusy === current.id,
            onAdd: () => (setDrawer(null), askConfirm()),
            onLeaveOut: () => (setDrawer(null), statements.length > 1 ? void setTick(current, false) : setDiscarding(true)),
          }}
          currency={currency}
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

type DuplicateHooks = { others: boolean; busy: boolean; onAdd: () => void; onLeaveOut: () => void };

function StatementPane({
  statement,
  detailsLoading,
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
  focus,
  onDetails,
  onUnsaved,
  onJump,
  onShowIssues,
  issues,
  onOpenDrawer,
}: {
  statement: BankStatementItem;
  detailsLoading: boolean;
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
  focus: LinesFocus | null;
  onDetails: (d: BankStatementItem) => void;
  onUnsaved: (unsaved: boolean) => void;
  onJump: (lineId: number) => void;
  onShowIssues: () => void;
  issues: ReviewIssue[];
  onOpenDrawer: (which: 'warnings' | 'status') => void;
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
  if (s.status === 'processing') return <ProcessingPanel statement={s} />;
  if (s.status === 'locked') return <LockedPanel statement={s} editable={canUpdate} onUnlocked={onUnlocked} />;
  if (s.status === 'failed') return <FailedPanel statement={s} canRetry={canRetryRead} onQueued={onRetry} />;
  if (s.status === 'deleting') return <StatementNotice tone="info" title="This statement is being deleted" />;
  const reviewable = statusInfo(s.status).reviewable;
  const lineCount = (s.lines_count ?? 0) + (reviewable ? (s.excluded_lines_count ?? 0) : 0);
  const standing =
    s.status === 'duplicate'
      ? 'Already in Quorvane'
      : s.status === 'importing'
        ? 'Adding the lines to your books'
        : s.status === 'ready'
          ? 'In your books'
          : null;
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
      <div className="flex flex-wrap items-center justify-between gap-2">
        <Tabs
          label="Statement"
          value={tab}
          onChange={(t) => setTab(t as 'account' | 'lines')}
          items={[
            { id: 'account', label: 'Account & summary' },
            { id: 'lines', label: `Lines (${lineCount})` },
          ]}
        />
        <div className="flex items-center gap-2">
          {standing && (
            <Button size="sm" variant="secondary" onClick={() => onOpenDrawer('status')}>
              {s.status === 'duplicate' && <span aria-hidden="true" className="mr-1 inline-block h-2 w-2 rounded-full bg-amber-500" />}
              {standing}
            </Button>
          )}
          <Button
            size="sm"
            variant="secondary"
            title={issues.length ? `${issueCounts(issues)}. Show them` : undefined}
            className={issues.some((i) => i.kind === 'error') ? 'text-red-700' : undefined}
            onClick={() => onOpenDrawer('warnings')}
          >
            {issues.length ? (
              <>
                Warnings
                <span className="ml-1 rounded-full bg-[#EEF1F6] px-1.5 text-body-xs">{issues.length > 99 ? '99+' : issues.length}</span>
              </>
            ) : (
              'Nothing to check'
            )}
          </Button>
        </div>
      </div>
      <div hidden={tab !== 'account'}>
        <ReviewAccountCard
          statement={s}
          editable={editable}
          currency={currency}
          loading={detailsLoading}
          onDetails={onDetails}
          onUnsaved={onUnsaved}
        />
        <ReviewSummary statement={s} currency={currency} loading={detailsLoading} onJump={onJump} onShowIssues={onShowIssues} />
        <ReviewCategories statement={s} currency={currency} />
      </div>
      <div hidden={tab !== 'lines'}>
        <ReviewLines
          statement={s}
          currency={currency}
          version={linesVersion}
          reviewable={reviewable}
          canChange={editable}
          focus={focus}
          onDetails={onDetails}
        />
      </div>
    </section>
  );
}

function ReviewDrawers({
  statement: s,
  which,
  issues,
  onClose,
  onLines,
  onAccount,
  duplicate,
  currency,
  canUpdate,
}: {
  statement: BankStatementItem;
  which: 'warnings' | 'status' | null;
  issues: ReviewIssue[];
  onClose: () => void;
  onLines: () => void;
  onAccount: () => void;
  duplicate: DuplicateHooks;
  currency: string;
  canUpdate: boolean;
}) {
  const label = accountLabel(s.account);
  const standing =
    s.status === 'duplicate' ? 'Already in Quorvane' : s.status === 'importing' ? 'Adding the lines to your books' : 'In your books';
  const groups: Array<[ReviewIssue['kind'], string]> = [
    ['error', 'Errors'],
    ['mismatch', 'Mismatches'],
    ['warning', 'Warnings'],
  ];
  const reviewable = statusInfo(s.status).reviewable;
  return (
    <>
      <Drawer open={which === 'warnings'} onClose={onClose} title="Warnings and errors" width={520}>
        <p className="mb-3 text-body-sm text-ink-muted">
          {issues.length ? `${plural(issues.length, 'thing')} to check on ${label}` : `Nothing to check on ${label}`}
        </p>
        {issues.length === 0 ? (
          <StatementNotice
            tone="ok"
            title="Nothing to check"
            body="The reader raised no errors, mismatches or warnings for this account."
          />
        ) : (
          <div className="flex flex-col gap-4">
            {groups.map(([kind, title]) => {
              const mine = issues.filter((i) => i.kind === kind);
              if (!mine.length) return null;
              return (
                <section key={kind} aria-label={title} className="flex flex-col gap-2">
                  <h3 className="text-body-md font-semibold text-qx-navy">
                    {title} ({mine.length})
                  </h3>
                  {mine.map((i, n) => (
                    <StatementNotice
                      key={n}
                      tone={kind === 'error' ? 'danger' : 'warn'}
                      title={i.title}
                      body={i.body}
                      action={
                        i.leads === 'lines' ? (
                          <Button size="sm" variant="secondary" onClick={onLines}>
                            Show lines
                          </Button>
                        ) : i.leads === 'account' ? (
                          <Button size="sm" variant="secondary" onClick={onAccount}>
                            Check account
                          </Button>
                        ) : undefined
                      }
                    />
                  ))}
                </section>
              );
            })}
          </div>
        )}
      </Drawer>
      <Drawer open={which === 'status'} onClose={onClose} title={standing} label={`${standing} ${label}`} width={640}>
        <p className="mb-3 text-body-sm text-ink-muted">{label}</p>
        {s.status === 'duplicate' && reviewable ? (
          <DuplicatePanel statement={s} currency={currency} canUpdate={canUpdate} hooks={duplicate} />
        ) : s.status === 'importing' ? (
          <StatementNotice
            tone="info"
            title="Adding the lines to your books"
            body="A long statement takes a moment. This page updates when it is done."
          />
        ) : (
          <StatementNotice
            tone="ok"
            title="In your books"
            body="Start reconciliation to match its lines with your invoices and bills, or add more statements first."
          />
        )}
      </Drawer>
    </>
  );
}

function ProcessingPanel({ statement: s }: { statement: BankStatementItem }) {
  const p = s.parsing_progress?.percent;
  return (
    <section aria-label="Reading the file" className="flex flex-col gap-3 rounded-md border border-[#EEEEEE] p-4">
      <div className="flex items-baseline justify-between gap-2">
        <h2 className="text-body-md font-semibold text-qx-navy">{readingProgress(s.parsing_progress)}</h2>
        {p != null && <span className="text-body-sm tabular-nums text-ink-muted">{p}%</span>}
      </div>
      <div
        role="progressbar"
        aria-label={readingProgress(s.parsing_progress)}
        aria-valuenow={p ?? undefined}
        aria-valuemin={0}
        aria-valuemax={100}
        className="h-1.5 overflow-hidden rounded bg-[#EEF1F6]"
      >
        <div
          className={`h-1.5 rounded bg-qx-navy ${p == null ? 'w-1/3 animate-pulse' : ''}`}
          style={p != null ? { width: `${p}%` } : undefined}
        />
      </div>
      <p className="text-body-sm text-ink-muted">
        A long statement can take a few minutes. You can leave this page: the file keeps reading, and its accounts and lines show here when
        it is done.
      </p>
      <div aria-hidden="true" className="flex flex-col gap-2">
        <div className="h-16 animate-pulse rounded bg-[#F3F4F6]" />
        <div className="h-24 animate-pulse rounded bg-[#F3F4F6]" />
      </div>
    </section>
  );
}

function DuplicatePanel({
  statement: s,
  currency,
  canUpdate,
  hooks,
}: {
  statement: BankStatementItem;
  currency: string;
  canUpdate: boolean;
  hooks: DuplicateHooks;
}) {
  const label = existingLabel(s);
  const rows = sideBySide(s, currency);
  const unticked = s.account?.selected === false;
  return (
    <section aria-label="Already in Quorvane" className="flex flex-col gap-3">
      <StatementNotice tone="warn" title="This account is already in Quorvane" body={duplicateBody(s, label)} />
      {rows.length > 0 && (
        <table className="w-full table-fixed text-body-sm" aria-label="Side by side">
          <thead className="text-left text-ink-muted">
            <tr>
              <th className="px-2 py-1">Field</th>
              <th className="px-2 py-1">Already in Quorvane</th>
              <th className="px-2 py-1">From this statement</th>
              <th className="w-24 px-2 py-1" />
            </tr>
          </thead>
          <tbody>
            {rows.map(([field, kept, mine, mark]) => (
              <tr key={field} className="border-t border-[#EEEEEE]">
                <td className="px-2 py-1 text-ink-muted">{field}</td>
                <td className="truncate px-2 py-1">{kept}</td>
                <td className="truncate px-2 py-1">{mine}</td>
                <td className={`px-2 py-1 text-body-xs ${mark === 'Different' ? 'text-amber-700' : 'text-green-700'}`}>{mark}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {canUpdate && (
        <div className="grid gap-3 md:grid-cols-2">
          <div className="flex flex-col gap-2 rounded-md border border-[#EEEEEE] p-3">
            <div className="text-body-md font-semibold text-qx-navy">Add to the existing account</div>
            <p className="text-body-sm text-ink-muted">{duplicateChoices(s)}</p>
            <Button size="sm" disabled={hooks.busy} onClick={hooks.onAdd}>
              Confirm &amp; add
            </Button>
          </div>
          <div className="flex flex-col gap-2 rounded-md border border-[#EEEEEE] p-3">
            <div className="text-body-md font-semibold text-qx-navy">{hooks.others ? 'Leave this account out' : 'Cancel this upload'}</div>
            <p className="text-body-sm text-ink-muted">
              {hooks.others
                ? 'Unticks it, so Confirm & add brings in the other accounts of the file and discards this one.'
                : 'Nothing is saved. You can upload a different statement instead.'}
            </p>
            <Button size="sm" variant="secondary" disabled={hooks.busy || (hooks.others && unticked)} onClick={hooks.onLeaveOut}>
              {hooks.others ? (unticked ? 'Left out' : 'Leave it out') : 'Discard'}
            </Button>
          </div>
        </div>
      )}
    </section>
  );
}

/** Below 1,100 pixels the panes stack. */
function useNarrow(): boolean {
  const query = '(max-width: 1099px)';
  const [narrow, setNarrow] = useState(() => typeof window !== 'undefined' && !!window.matchMedia?.(query).matches);
  useEffect(() => {
    const m = window.matchMedia?.(query);
    if (!m) return;
    const on = () => setNarrow(m.matches);
    m.addEventListener('change', on);
    return () => m.removeEventListener('change', on);
  }, []);
  return narrow;
}

/** The original file beside what was read. Dragging changes only the container's columns, once
 *  a frame; the page takes the new share on release. */
function SplitPanes({
  share,
  onShare,
  stacked,
  left,
  right,
}: {
  share: number;
  onShare: (n: number) => void;
  stacked: boolean;
  left: ReactNode;
  right: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const frame = useRef(0);
  const dragged = useRef(share);
  if (!left || stacked)
    return (
      <div className="flex min-w-0 flex-col gap-4">
        {left && <div className="h-[70vh] min-h-[360px]">{left}</div>}
        {right}
      </div>
    );
  const columns = (n: number) => `minmax(0, ${n}fr) 8px minmax(0, ${100 - n}fr)`;
  return (
    <div ref={box} className="grid min-w-0 items-start gap-0" style={{ gridTemplateColumns: columns(share) }}>
      <div className="sticky top-0 h-[calc(100vh-180px)] min-h-[420px] min-w-0 pr-2">{left}</div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Original file width"
        aria-valuenow={share}
        aria-valuemin={SPLIT.min}
        aria-valuemax={SPLIT.max}
        tabIndex={0}
        className="h-full min-h-[420px] cursor-col-resize rounded bg-[#EEEEEE] hover:bg-[#D0D5DD] focus:outline focus:outline-2 focus:outline-qx-navy"
        onKeyDown={(e) => {
          const n = nextShare(share, e.key);
          if (n == null) return;
          e.preventDefault();
          onShare(n);
        }}
        onPointerDown={(e) => {
          const el = box.current;
          if (!el) return;
          e.currentTarget.setPointerCapture(e.pointerId);
          const rect = el.getBoundingClientRect();
          const move = (ev: PointerEvent) => {
            dragged.current = shareAt(ev.clientX, rect.left, rect.width);
            if (frame.current) return;
            frame.current = requestAnimationFrame(() => {
              frame.current = 0;
              el.style.gridTemplateColumns = columns(dragged.current);
            });
          };
          const up = () => {
            window.removeEventListener('pointermove', move);
            window.removeEventListener('pointerup', up);
            cancelAnimationFrame(frame.current);
            frame.current = 0;
            onShare(Math.round(dragged.current));
          };
          window.addEventListener('pointermove', move);
          window.addEventListener('pointerup', up);
        }}
      />
      <div className="min-w-0 pl-2">{right}</div>
    </div>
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
