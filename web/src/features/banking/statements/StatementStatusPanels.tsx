// The panels a statement shows in place of its lines while it is read, locked, failed or a
// possible duplicate of one already added.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { bankingToast as toast } from '../core/bankingToast';
import { BANKING_TEXTS, bankingErrorMessage, isInProgress, isTimedOut } from '../core/bankingClient';
import { retryStatementRead, unlockStatement } from '../core/bankingApi';
import { readingProgress, type BankStatementItem } from '../core/statementStatus';
import { StatementNotice } from './StatementBits';
import { duplicateBody, duplicateChoices, sideBySide } from './reviewPanels';
import { existingLabel } from './reviewAccount';

export type DuplicateHooks = { others: boolean; busy: boolean; onAdd: () => void; onLeaveOut: () => void };

export function ProcessingPanel({ statement: s }: { statement: BankStatementItem }) {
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

export function DuplicatePanel({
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

export function LockedPanel({
  statement,
  editable,
  onUnlocked,
}: {
  statement: BankStatementItem;
  editable: boolean;
  /** An unlock was accepted (or may have been): the password typed, when there is one to keep. */
  onUnlocked: (password?: string) => void;
}) {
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
      toast.info(await unlockStatement(statement.id, password, remember));
      setPassword('');
      onUnlocked(password);
    } catch (e) {
      if (isInProgress(e)) {
        toast.info(bankingErrorMessage(e, 'An unlock is already in progress for this file.'));
        onUnlocked();
      } else if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        onUnlocked(password);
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

export function FailedPanel({ statement, canRetry, onQueued }: { statement: BankStatementItem; canRetry: boolean; onQueued: () => void }) {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A read again that timed out may still land: one look 4 s after the last, none once closed.
  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  const queued = useRef(onQueued);
  queued.current = onQueued;
  useEffect(() => () => clearTimeout(later.current), []);
  const retry = async () => {
    setBusy(true);
    setError(null);
    try {
      toast.success(await retryStatementRead(statement.vasp_upload_id));
      onQueued();
    } catch (e) {
      if (isTimedOut(e)) {
        toast.info(BANKING_TEXTS.timeout);
        clearTimeout(later.current);
        later.current = setTimeout(() => queued.current(), 4000);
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
