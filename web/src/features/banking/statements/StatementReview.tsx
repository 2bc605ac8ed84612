// The statement review: one imported file's statements (one per bank account), the chosen one's
// account, summary and lines, and the file's verdict. Nothing reaches the books before Confirm &
// add, which adds every ticked account of the file and discards the unticked ones in one call.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { useRovingTablist } from '../../../shared/ui/forms/tabs';
import { Dialog } from '../../../shared/ui/overlays';
import { LoadErrorState } from '../../../shared/ui/loading';
import { bankingToast as toast } from '../core/bankingToast';
import { BANKING_TEXTS, bankingErrorMessage, isCancelled, isTimedOut } from '../core/bankingClient';
import { discardStatement, fetchStatement, fetchStatements, reviewFile, updateStatement } from '../core/bankingApi';
import { formatDay, plural } from '../core/bankingFormat';
import { bankingNavigate, setBankingSearch, useBankingNav } from '../core/bankingNav';
import { useBankingPermissions } from '../core/bankingAccess';
import { useAppCurrency } from '../core/companySettings';
import { accountLabel, statusInfo, type BankStatementItem } from '../core/statementStatus';
import { StatementNotice, StatementStatusPill, StatementSteps, useStatementRuns } from './StatementBits';
import { useBankingCable } from '../core/bankingLive';
import { type LinesFocus } from './ReviewLines';
import { ReviewOriginal } from './ReviewOriginal';
import { SPLIT } from './reviewSplit';
import { reviewIssues } from './reviewPanels';
import { BankLogo } from '../core/bankLogos';
import { StatementPane, ReviewDrawers, useNarrow, SplitPanes } from './StatementReviewPanes';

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
  // The password typed to unlock a file, for this visit and that file only; never stored.
  const [unlockPassword, setUnlockPassword] = useState<{ upload: number; password: string } | null>(null);
  // Something on screen that could not be reloaded: the file's list, or the details shown.
  const [fileRefreshError, setFileRefreshError] = useState<string | null>(null);
  const [detailsRefreshError, setDetailsRefreshError] = useState<string | null>(null);
  const chosenNow = useRef<number | null>(null);
  const shownDetails = useRef<number | null>(null);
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
      setFileRefreshError(null);
      if (!list.length) return setLoad({ state: 'empty' });
      setLoad({ state: 'ready' });
      setChosen((c) =>
        c != null && list.some((s) => s.id === c) ? c : preferred && list.some((s) => s.id === preferred) ? preferred : list[0].id,
      );
    } catch (e) {
      if (isCancelled(e)) return;
      if ((e as { status?: number }).status === 404) return setLoad({ state: 'empty' });
      const sentence = bankingErrorMessage(e, 'Could not load this statement file.');
      setLoad((l) => {
        if (l.state !== 'ready') return { state: 'error', message: sentence };
        setFileRefreshError(sentence);
        return l;
      });
    }
  }, [upload, preferred]);

  const loadDetails = useCallback(async (id: number) => {
    try {
      const d = await fetchStatement(id);
      setStatements((all) => all.map((s) => (s.id === id ? { ...s, ...d } : s)));
      // An answer for a statement no longer chosen lands in its entry only.
      if (chosenNow.current !== id) return;
      shownDetails.current = id;
      setDetails(d);
      setDetailsError(null);
      setDetailsRefreshError(null);
    } catch (e) {
      if (isCancelled(e) || chosenNow.current !== id) return;
      const sentence = bankingErrorMessage(e, 'Could not load this statement.');
      setDetailsError(sentence);
      if (shownDetails.current === id) setDetailsRefreshError(sentence);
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
    chosenNow.current = chosen;
    if (chosen == null) return;
    if (shownDetails.current !== chosen) {
      shownDetails.current = null;
      setDetailsError(null);
      setDetailsRefreshError(null);
    }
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
      // The open statement's details take the verdict too, so its bar moves on at once.
      setDetails((d) => (d ? { ...d, ...(left.find((l) => l.id === d.id) ?? {}) } : d));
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

  const accountTabs = useRovingTablist(
    statements.map((s) => String(s.id)),
    String(chosen),
    (id) => setChosen(Number(id)),
  );

  if (load.state === 'loading')
    return (
      <header
        aria-busy="true"
        aria-label="Loading the statement file"
        className="flex flex-wrap items-start justify-between gap-3 border-b border-[#EEEEEE] pb-3"
      >
        <div className="flex min-w-0 items-start gap-3">
          <Button size="sm" variant="ghost" aria-label="Back to Statements" onClick={() => bankingNavigate('/bank-statements')}>
            ←
          </Button>
          <div className="flex flex-col gap-2">
            <span className="inline-block h-6 w-56 animate-pulse rounded bg-[#F2F4F7]" />
            <span className="inline-block h-4 w-28 animate-pulse rounded bg-[#F2F4F7]" />
          </div>
        </div>
        <StatementSteps status={null} loading />
        <div className="flex shrink-0 gap-2" aria-hidden="true">
          <span className="inline-block h-9 w-24 animate-pulse rounded bg-[#F2F4F7]" />
          <span className="inline-block h-9 w-32 animate-pulse rounded bg-[#F2F4F7]" />
        </div>
      </header>
    );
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
                <Button loading={runs.isBusy(current.id)} onClick={() => void runs.start(current)}>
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
          <div ref={accountTabs.strip} className="flex flex-wrap gap-2" role="tablist" aria-label="Accounts">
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
                  <button type="button" {...accountTabs.tabProps(String(s.id))} className="flex items-center gap-1 text-body-sm">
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
          left={
            showOriginal ? (
              <ReviewOriginal
                statement={current}
                password={unlockPassword?.upload === current.vasp_upload_id ? unlockPassword.password : undefined}
              />
            ) : null
          }
          right={
            <StatementPane
              key={current.id}
              statement={current}
              detailsLoading={details?.id !== current.id && !detailsError}
              detailsError={details?.id === current.id ? null : detailsError}
              refreshError={fileRefreshError ?? detailsRefreshError}
              onRetry={reload}
              editable={editable}
              currency={currency}
              tab={tab}
              setTab={setTab}
              linesVersion={linesVersion}
              onUnlocked={(password) => {
                if (password) setUnlockPassword({ upload: current.vasp_upload_id, password });
                reload();
              }}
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
