// The statement sheet a row of the Statements list opens: the next step first, the figures read,
// what needs a look and where the statement stands, with every action the row offers. It draws
// at once from the list's row and fills in from the statement's details; a statement the list on
// screen has no row for (a link to it) is drawn from its details alone.
import { PagerControl, useRecordPagerKeys, type RecordPager } from '../../../shared/ui/recordPager';
import { useEffect, useRef, useState } from 'react';
import { useRetryFocus } from '../core/bankingLive';
import { Button } from '../../../shared/ui/controls';
import { bankingToast as toast } from '../core/bankingToast';
import { Drawer, Menu, MenuItem } from '../../../shared/ui/overlays';
import { LoadErrorState } from '../../../shared/ui/loading';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { fetchStatement } from '../core/bankingApi';
import { formatInstant, formatPeriod, money, plural } from '../core/bankingFormat';
import {
  ATTENTION_WORDS,
  accountLabel,
  duplicateSentence,
  gapSentence,
  missingDetailsText,
  nextAction,
  readingProgress,
  rowActions,
  sourceWords,
  statusInfo,
  uploadedText,
  warningWords,
  type BankStatementItem,
  type RowAction,
  type StatementPermissions,
} from '../core/statementStatus';
import { StatementNotice, StatementStatusPill } from './StatementBits';
import { BankLogo } from '../core/bankLogos';
import { setBankingSearch, useBankingNav } from '../core/bankingNav';
import { accountRows, fileRows, howItWasRead, reconciliationPart, siblingRows, statementRows, type Row } from './statementSheetParts';

// The text to the clipboard, and a toast saying whether it went.
function copyText(value: string, what: string) {
  void Promise.resolve()
    .then(() => navigator.clipboard.writeText(value))
    .then(
      () => toast.success(`${what} copied`),
      () => toast.error(`${what} couldn’t be copied. Your browser blocked the clipboard.`),
    );
}

function SheetRows({ rows }: { rows: Row[] }) {
  const tone = { green: 'text-green-700', amber: 'text-amber-700', muted: 'text-ink-muted' } as const;
  return (
    <dl className="grid grid-cols-2 gap-x-4 gap-y-2 text-body-sm">
      {rows.map((r) => (
        <div key={r.label} className="min-w-0">
          <dt className="text-body-xs text-ink-muted">{r.label}</dt>
          <dd className={`flex min-w-0 items-center gap-1 font-medium ${r.tone ? tone[r.tone] : ''}`} title={r.value}>
            <span className="truncate">{r.value}</span>
            {r.copy && (
              <button
                type="button"
                aria-label={`Copy ${r.label.toLowerCase()}`}
                title={`Copy ${r.label.toLowerCase()}`}
                className="rounded px-1 text-body-xs text-qx-navy hover:bg-[#F1F4FA]"
                onClick={() => copyText(r.value, r.label)}
              >
                Copy
              </button>
            )}
          </dd>
          {r.under && <dd className="text-body-xs text-ink-muted">{r.under}</dd>}
        </div>
      ))}
    </dl>
  );
}

type Step = { title: string; detail?: string; mark: 'done' | 'next' | 'alert' };

/** The statement's way so far, oldest first, and what comes next. */
export function whereItStands(s: BankStatementItem): Step[] {
  const info = statusInfo(s.status);
  const steps: Step[] = [];
  const by = [s.uploaded_by?.name ? `By ${s.uploaded_by.name}` : '', s.source ? sourceWords(s.source) : ''].filter(Boolean).join(' · ');
  steps.push({ title: s.uploaded_at ? `Uploaded ${formatInstant(s.uploaded_at)}` : 'Uploaded', detail: by || undefined, mark: 'done' });
  if (s.status === 'processing')
    steps.push({
      title: readingProgress(s.parsing_progress),
      detail: 'Its account and lines show here when the read finishes.',
      mark: 'next',
    });
  else if (s.status === 'locked')
    steps.push({ title: 'Waiting for the password', detail: 'Unlock it from its review to read the file.', mark: 'alert' });
  else if (s.status === 'failed') steps.push({ title: 'Could not be read', mark: 'alert' });
  else {
    const period = s.period?.start || s.period?.end ? formatPeriod(s.period?.start, s.period?.end) : undefined;
    steps.push({ title: `Read ${plural(s.lines_count ?? 0, 'line')}`, detail: period, mark: 'done' });
  }
  const approvalError = !s.approval?.in_progress && s.approval?.error;
  if (info.approved) {
    const added = s.imported_lines_count;
    const skipped = s.skipped_lines_count ?? 0;
    steps.push({
      title: s.approved_at ? `Added to your books ${formatInstant(s.approved_at)}` : 'Added to your books',
      detail: added != null ? `${plural(added, 'line')} added${skipped ? `, ${skipped} already there` : ''}` : undefined,
      mark: 'done',
    });
  } else if (s.status === 'importing')
    steps.push({
      title: 'Adding the lines to your books',
      detail: 'A long statement takes a moment. This updates when it is done.',
      mark: 'next',
    });
  else if (approvalError) steps.push({ title: 'The lines could not be added', detail: approvalError, mark: 'alert' });
  else
    steps.push({
      title: 'Review and add to your books',
      detail: 'Nothing reaches your books until the review is confirmed.',
      mark: 'next',
    });
  const p = s.progress;
  if (s.status === 'deleting')
    steps.push({ title: 'Being deleted', detail: 'Its lines leave Reconciliation when it is done.', mark: 'next' });
  else if (s.status === 'reconciled' && p)
    steps.push({
      title: s.reconciliation_started_at ? `Reconciled ${formatInstant(s.reconciliation_started_at)}` : 'Reconciled',
      detail: p.lines_count === 1 ? 'All 1 line matched or posted' : `All ${p.lines_count} lines matched or posted`,
      mark: 'done',
    });
  else if ((s.status === 'reconciling' || s.status === 'matching_failed') && p) {
    steps.push({
      title: s.reconciliation_started_at ? `Matching started ${formatInstant(s.reconciliation_started_at)}` : 'Matching ran on its lines',
      mark: 'done',
    });
    steps.push(
      s.status === 'matching_failed'
        ? { title: 'Matching could not finish on some lines', detail: 'Open reconciliation to run it again.', mark: 'alert' }
        : { title: 'Finish reconciling', detail: 'Decide the lines still open in Reconciliation.', mark: 'next' },
    );
  } else if (s.status === 'ready' && p)
    steps.push({ title: 'Start reconciliation', detail: `${plural(p.open_count, 'line')} to match`, mark: 'next' });
  else steps.push({ title: 'Reconcile', detail: 'Its lines are matched once they are in your books.', mark: 'next' });
  return steps;
}

const STATUS_REASONS = new Set(['duplicate', 'failed', 'locked', 'matching_failed', 'coverage_gap']);

/** What is worth a look that the status does not already say. */
export function needsALook(s: BankStatementItem, withDetails: boolean, currency?: string | null): Array<{ title: string; body: string }> {
  const out: Array<{ title: string; body: string }> = [];
  if (withDetails) for (const w of s.warnings ?? []) out.push(warningWords(w, currency));
  else for (const r of s.attention_reasons ?? []) if (!STATUS_REASONS.has(r)) out.push({ title: ATTENTION_WORDS[r] ?? r, body: '' });
  if ((s.gap_months_before ?? []).length)
    out.push({
      title: gapSentence(s.gap_months_before),
      body: "Import the statement for that month as well, so this account's lines run without a gap.",
    });
  if (s.account?.mismatch)
    out.push({
      title: 'Imported into a different account',
      body: 'This file belongs to a different account than the one it was imported into.',
    });
  if (withDetails && (s.details_missing ?? []).length)
    out.push({
      title: `Missing: ${missingDetailsText(s.details_missing!)}`,
      body: 'Fill them in on the review before adding the statement.',
    });
  return out;
}

export function StatementSheet({
  row,
  openId = row?.id ?? null,
  onClose,
  can,
  busy,
  currency,
  onAction,
  pager = null,
  paused = false,
}: {
  row: BankStatementItem | null;
  /** The statement the sheet is open on, when the list on screen has no row for it. */
  openId?: number | null;
  /** The statement's place in the list on screen, and its steps to the neighbours. */
  pager?: RecordPager | null;
  /** A dialog over the sheet holds the keys that step. */
  paused?: boolean;
  onClose: () => void;
  can: StatementPermissions;
  busy: boolean;
  currency: string;
  onAction: (key: RowAction['key'] | 'open-review', s: BankStatementItem) => void;
}) {
  const [details, setDetails] = useState<BankStatementItem | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ask, setAsk] = useState(0);
  const { ref: readRegion, withFocus } = useRetryFocus<HTMLElement>();
  useRecordPagerKeys(row ? pager : null, paused);
  const version = row
    ? [
        row.id,
        row.status,
        row.file_name,
        row.lines_count,
        row.progress?.reconciled_count,
        row.approval?.in_progress,
        row.deletion?.in_progress,
        row.account?.bank_detail_id,
      ].join('|')
    : '';
  const id = row?.id ?? openId;
  useEffect(() => {
    if (id == null) return;
    let live = true;
    setDetails((d) => (d?.id === id ? d : null));
    setError(null);
    fetchStatement(id).then(
      (d) => live && (setDetails(d), setError(null)),
      (e) => live && !isCancelled(e) && setError(bankingErrorMessage(e, 'Could not load this statement.')),
    );
    return () => {
      live = false;
    };
  }, [version, id, ask]); // eslint-disable-line react-hooks/exhaustive-deps
  if (id == null) return null;
  const base = row ?? (details?.id === id ? details : null);
  if (!base)
    return (
      <Drawer open onClose={onClose} title="Statement" label="Bank statement" width={560}>
        {error ? (
          <LoadErrorState
            what="this statement"
            error={new Error(error)}
            onRetry={() => setAsk((n) => n + 1)}
            retryLabel="Retry loading this statement"
          />
        ) : (
          <div role="status" aria-label="Loading the statement" className="flex flex-col gap-3">
            {[0, 1, 2, 3].map((i) => (
              <div key={i} className="h-10 animate-pulse rounded bg-[#EEF1F6]" />
            ))}
          </div>
        )}
      </Drawer>
    );
  const s: BankStatementItem = details?.id === id ? { ...base, ...details } : base;
  const info = statusInfo(s.status);
  const next = nextAction(s.status, can);
  const actions = rowActions(s, can, busy);
  const cur = s.account?.currency?.toLowerCase() || currency;
  const look = needsALook(s, details?.id === id, cur);
  const line = [
    accountLabel(s.account) !== 'Account not read yet' ? accountLabel(s.account) : '',
    s.period?.start || s.period?.end ? formatPeriod(s.period?.start, s.period?.end) : '',
    uploadedText(s) ? `Uploaded ${uploadedText(s)}` : '',
  ]
    .filter(Boolean)
    .join(' · ');
  const approvalError = !s.approval?.in_progress && s.approval?.error;
  const deletionError = !s.deletion?.in_progress && s.deletion?.error;
  const p = s.progress;
  const recon = reconciliationPart(s);
  return (
    <Drawer open onClose={onClose} title={s.file_name} label={`Bank statement ${s.file_name}`} width={560}>
      <div className="flex flex-col gap-4">
        <header>
          <div className="flex items-center gap-2">
            <span className="text-body-xs text-ink-muted">Bank statement</span>
            <StatementStatusPill statement={s} chip />
            {pager && (
              <span className="ml-auto">
                <PagerControl pager={pager} noun="statement" />
              </span>
            )}
          </div>
          {line && <p className="mt-1 text-body-sm text-ink-muted">{line}</p>}
        </header>
        <div role="toolbar" aria-label="Statement actions" className="flex flex-wrap gap-2">
          {next && (
            <Button size="sm" variant={next.primary ? 'primary' : 'secondary'} loading={busy} onClick={() => onAction('next', s)}>
              {next.label}
            </Button>
          )}
          {next?.kind !== 'review' && (
            <Button size="sm" variant="secondary" onClick={() => onAction('open-review', s)}>
              Open review
            </Button>
          )}
          {info.approved && s.status !== 'deleting' && next?.kind !== 'reconcile' && (
            <Button size="sm" variant="secondary" onClick={() => onAction('show-lines', s)}>
              Show lines in reconciliation
            </Button>
          )}
          <Button size="sm" variant="secondary" onClick={() => onAction('download', s)}>
            Download file
          </Button>
          {actions.some((a) => a.key === 'delete-failed') && (
            <Button size="sm" variant="dangerGhost" onClick={() => onAction('delete', s)}>
              Delete
            </Button>
          )}
          <SheetMoreActions
            items={actions.filter((a) => a.key === 'rename' || (a.key === 'delete' && !actions.some((b) => b.key === 'delete-failed')))}
            onAction={(key) => onAction(key, s)}
          />
        </div>
        {(s.lines_count ?? 0) > 0 && (
          <dl className="grid grid-cols-2 gap-2 md:grid-cols-4">
            <div className="rounded border border-[#EEEEEE] p-2">
              <dt className="text-body-xs text-ink-muted">Lines</dt>
              <dd className="font-semibold">{new Intl.NumberFormat('en-IN').format(s.lines_count ?? 0)}</dd>
              <dd className="text-body-xs text-ink-muted">{`${s.credits?.count ?? 0} in · ${s.debits?.count ?? 0} out`}</dd>
            </div>
            <div className="rounded border border-[#EEEEEE] p-2">
              <dt className="text-body-xs text-ink-muted">Money in</dt>
              <dd className="truncate font-semibold text-green-700">{money(cur, s.credits?.amount)}</dd>
            </div>
            <div className="rounded border border-[#EEEEEE] p-2">
              <dt className="text-body-xs text-ink-muted">Money out</dt>
              <dd className="truncate font-semibold text-red-700">{money(cur, s.debits?.amount)}</dd>
            </div>
            {info.approved && p ? (
              <div className="rounded border border-[#EEEEEE] p-2">
                <dt className="text-body-xs text-ink-muted">Reconciled</dt>
                <dd
                  className={`font-semibold ${s.status === 'reconciled' ? 'text-green-700' : ''}`}
                >{`${Math.round(p.reconciliation_percent)}%`}</dd>
                <dd className="text-body-xs text-ink-muted">{`${p.reconciled_count} of ${plural(p.lines_count, 'line')}`}</dd>
              </div>
            ) : (
              <div className="rounded border border-[#EEEEEE] p-2">
                <dt className="text-body-xs text-ink-muted">Closing balance</dt>
                <dd className="truncate font-semibold">{s.closing_balance == null ? 'Not read' : money(cur, s.closing_balance)}</dd>
              </div>
            )}
          </dl>
        )}
        {error && !details && <StatementNotice tone="warn" title="Could not load this statement" body={error} />}
        {s.status === 'failed' && (
          <StatementNotice
            tone="danger"
            title={s.failure_reason || 'This file could not be read.'}
            body="Read it again, or delete it and import the right file."
          />
        )}
        {s.status === 'locked' && (
          <StatementNotice
            tone="warn"
            title="This file is password protected"
            body="Unlock it from its review to enter the password and read it."
          />
        )}
        {s.status === 'duplicate' && duplicateSentence(s.duplicate_of) && (
          <StatementNotice
            tone="warn"
            title={duplicateSentence(s.duplicate_of)}
            body="Its review shows which lines are already there. Adding it again skips them."
          />
        )}
        {s.status === 'matching_failed' && (
          <StatementNotice tone="danger" title="Matching could not finish on some lines" body="Open reconciliation to run it again." />
        )}
        {approvalError && <StatementNotice tone="danger" title={approvalError} />}
        {deletionError && <StatementNotice tone="danger" title={deletionError} />}
        {s.approval?.in_progress && (
          <StatementNotice
            tone="info"
            title="Adding the lines to your books"
            body="A long statement takes a moment. This updates when it is done."
          />
        )}
        {s.status === 'deleting' && (
          <StatementNotice
            tone="info"
            title="Deleting this statement"
            body="Its lines leave Reconciliation when it is done. This updates when it is finished."
          />
        )}
        {look.length > 0 && (
          <section aria-label="Needs a look">
            <h3 className="mb-1 flex justify-between text-body-md font-semibold text-qx-navy">
              Needs a look <span className="text-body-sm font-normal text-ink-muted">{plural(look.length, 'thing')}</span>
            </h3>
            <div className="flex flex-col gap-2">
              {look.map((l, i) => (
                <StatementNotice key={i} tone="warn" title={l.title} body={l.body || undefined} />
              ))}
            </div>
          </section>
        )}
        <section aria-label="Where it stands">
          <h3 className="mb-1 text-body-md font-semibold text-qx-navy">Where it stands</h3>
          <ol className="flex flex-col gap-2">
            {whereItStands(s).map((step, i) => (
              <li key={i} className="flex gap-2 text-body-sm">
                <span
                  aria-hidden="true"
                  className={step.mark === 'done' ? 'text-green-700' : step.mark === 'alert' ? 'text-red-700' : 'text-qx-navy'}
                >
                  {step.mark === 'done' ? '✓' : step.mark === 'alert' ? '!' : '○'}
                </span>
                <span className="min-w-0">
                  <span className="block font-medium">{step.title}</span>
                  {step.detail && <span className="block text-ink-muted">{step.detail}</span>}
                </span>
              </li>
            ))}
          </ol>
        </section>
        {recon && (
          <section aria-label="Reconciliation">
            <h3 className="mb-1 text-body-md font-semibold text-qx-navy">Reconciliation</h3>
            <div className="flex items-baseline justify-between text-body-sm">
              <span>{recon.head}</span>
              <span className="tabular-nums">{recon.percent}%</span>
            </div>
            <div className="my-2 h-1.5 rounded bg-[#EEF1F6]">
              <div className={`h-1.5 rounded ${recon.done ? 'bg-green-600' : 'bg-qx-navy'}`} style={{ width: `${recon.percent}%` }} />
            </div>
            <SheetRows rows={recon.rows} />
          </section>
        )}
        {((s.lines_count ?? 0) > 0 || s.period?.start || s.period?.end) && (
          <section aria-label="Statement">
            <h3 className="mb-1 text-body-md font-semibold text-qx-navy">Statement</h3>
            <SheetRows rows={statementRows(s, cur, details?.id === id)} />
          </section>
        )}
        {s.status !== 'processing' && s.status !== 'locked' && s.status !== 'failed' && (
          <section ref={readRegion} aria-label="How it was read" className="outline-none">
            <h3 className="mb-1 text-body-md font-semibold text-qx-navy">How it was read</h3>
            {details?.id === id ? (
              <SheetRows rows={howItWasRead(s, cur)} />
            ) : error ? (
              <p className="text-body-sm text-ink-muted">
                These details couldn’t be loaded. {error}{' '}
                <Button size="sm" variant="ghost" onClick={withFocus(() => setAsk((n) => n + 1))}>
                  Try again
                </Button>
              </p>
            ) : (
              <div aria-busy="true" className="flex flex-col gap-2">
                {Array.from({ length: 6 }, (_, k) => (
                  <div key={k} className="h-4 animate-pulse rounded bg-[#F3F4F6]" />
                ))}
              </div>
            )}
          </section>
        )}
        <section aria-label="Account">
          <h3 className="mb-1 text-body-md font-semibold text-qx-navy">Account</h3>
          {s.account && accountLabel(s.account) !== 'Account not read yet' ? (
            <>
              <div className="mb-2 flex flex-wrap items-center gap-2">
                <BankLogo name={s.account.bank_name} ifsc={s.account.ifsc} size={28} />
                <span className="font-semibold">{accountLabel(s.account)}</span>
                <span
                  className="rounded bg-[#EEF1F6] px-2 py-0.5 text-body-xs text-qx-navy"
                  title={
                    s.account.resolution === 'existing'
                      ? undefined
                      : 'No account in Quorvane has this number yet. Adding the statement creates it.'
                  }
                >
                  {s.account.resolution === 'existing' ? 'In Quorvane' : 'New account'}
                </span>
                {s.account.pinned && <span className="rounded bg-[#EEF1F6] px-2 py-0.5 text-body-xs">Attached by hand</span>}
                {s.account.mismatch && (
                  <span className="rounded bg-amber-50 px-2 py-0.5 text-body-xs text-amber-700">Different account</span>
                )}
              </div>
              <SheetRows rows={accountRows(details?.id === id ? s : { ...s, existing_account: null }, cur)} />
            </>
          ) : (
            <p className="text-body-sm text-ink-muted">
              {s.status === 'processing' ? 'The account is read with the lines.' : 'The account could not be read from this file yet.'}
            </p>
          )}
        </section>
        <section aria-label="File">
          <h3 className="mb-1 text-body-md font-semibold text-qx-navy">File</h3>
          <SheetRows rows={fileRows(s)} />
          {details?.id === id && siblingRows(s).length > 0 && (
            <div className="mt-2 text-body-sm">
              <div className="text-body-xs text-ink-muted">Other accounts in this file</div>
              <ul>
                {siblingRows(s).map((x) => (
                  <li key={x.id}>
                    <button
                      type="button"
                      className="text-qx-navy underline"
                      onClick={() => setBankingSearch({ ...useBankingNav.getState().search, statement: x.id })}
                    >
                      {x.link}
                    </button>{' '}
                    <span className="text-ink-muted">{x.state}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
        </section>
      </div>
    </Drawer>
  );
}

/** The sheet's "More actions": what the row menu holds that the bar does not show as a button. */
function SheetMoreActions({ items, onAction }: { items: RowAction[]; onAction: (key: RowAction['key']) => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  if (!items.length) return null;
  return (
    <>
      <Button ref={anchor} size="sm" variant="ghost" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        More actions
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label="More actions">
        {items.map((a) => (
          <MenuItem key={a.key} destructive={a.destructive} disabled={a.disabled} onSelect={() => (setOpen(false), onAction(a.key))}>
            {a.label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
