// The rename and delete dialogs a statement row and its sheet share.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Dialog } from '../../../shared/ui/overlays';
import { bankingErrorMessage, isTimedOut, BANKING_TEXTS } from '../core/bankingClient';
import { deleteStatement, fetchDeletionImpact, updateStatement, type StatementDeletionImpact } from '../core/bankingApi';
import { plural } from '../core/bankingFormat';
import { bankingToast as toast } from '../core/bankingToast';
import { accountLabel, statusInfo, type BankStatementItem } from '../core/statementStatus';

export function RenameStatementDialog({
  statement,
  onClose,
  onRenamed,
}: {
  statement: BankStatementItem | null;
  onClose: () => void;
  onRenamed: (s: BankStatementItem) => void;
}) {
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!statement) return;
    setName(statement.file_name);
    setError(null);
    setTimeout(() => field.current?.select(), 0);
  }, [statement]);
  if (!statement) return null;
  const save = async () => {
    const trimmed = name.trim();
    // The accounts of one file share its name, and the server refuses an unchanged name.
    if (trimmed === statement.file_name) return onClose();
    setBusy(true);
    try {
      const s = await updateStatement(statement.id, { file_name: trimmed });
      onClose();
      onRenamed(s ?? { ...statement, file_name: trimmed });
    } catch (e) {
      setError(bankingErrorMessage(e, 'Could not rename the file.'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Rename file"
      size="sm"
      busy={busy}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <p className="mb-2 text-body-sm text-ink-muted">{accountLabel(statement.account)}</p>
      <label className="block text-body-sm font-medium">
        File name
        <input
          ref={field}
          className="mt-1 w-full rounded border border-[#D0D5DD] px-2 py-1.5"
          maxLength={300}
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setError(null);
          }}
          onKeyDown={(e) => e.key === 'Enter' && void save()}
        />
      </label>
      {error && (
        <p role="alert" className="mt-1 text-body-sm text-red-700">
          {error}
        </p>
      )}
    </Dialog>
  );
}

export function DeleteStatementDialog({
  statement,
  onClose,
  onDeleted,
  onTimedOut,
}: {
  statement: BankStatementItem | null;
  onClose: () => void;
  onDeleted: (message: string, queued: boolean) => void;
  /** No answer in time: the delete may still finish. */
  onTimedOut?: (statement: BankStatementItem) => void;
}) {
  const [impact, setImpact] = useState<StatementDeletionImpact | null>(null);
  const [impactError, setImpactError] = useState<string | null>(null);
  const [undo, setUndo] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Only the latest ask is shown: an answer for an earlier opening, or one a Retry replaced,
  // belongs to a dialog that has gone.
  const asked = useRef(0);
  const ask = (s: BankStatementItem) => {
    const mine = ++asked.current;
    setImpact(null);
    setImpactError(null);
    fetchDeletionImpact(s.id).then(
      (answer) => mine === asked.current && setImpact(answer),
      (e) => mine === asked.current && setImpactError(bankingErrorMessage(e, 'Could not work out what this delete touches.')),
    );
  };
  useEffect(() => {
    if (!statement) {
      asked.current += 1;
      return;
    }
    setUndo(false);
    setError(null);
    ask(statement);
  }, [statement]);
  if (!statement) return null;
  const approved = statusInfo(statement.status).approved;
  const count = (v: number | undefined) => (impactError ? '-' : v == null ? '…' : String(v));
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      const r = await deleteStatement(statement.id, undo);
      onClose();
      onDeleted(r.message, r.queued);
    } catch (e) {
      if (isTimedOut(e)) {
        onClose();
        toast.info(BANKING_TEXTS.timeout);
        onTimedOut?.(statement);
      } else setError(bankingErrorMessage(e, 'Could not delete this statement.'));
    } finally {
      setBusy(false);
    }
  };
  const read = accountLabel(statement.account) !== 'Account not read yet';
  const n = impact?.undoable_postings_count ?? 0;
  const kept = impact?.kept_postings_count ?? 0;
  return (
    <Dialog
      open
      onClose={() => !busy && onClose()}
      title="Delete this statement?"
      busy={busy}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button variant="danger" loading={busy} disabled={!impact && !impactError} onClick={() => void run()}>
            Delete statement
          </Button>
        </>
      }
    >
      <p className="text-body-sm">
        {read ? `${accountLabel(statement.account)} from ` : ''}
        {statement.file_name} and its lines are removed.
      </p>
      <dl className="my-3 grid grid-cols-4 gap-2 text-body-sm">
        {(
          [
            ['Bank lines', impact?.lines_count, false],
            ['Reconciled', impact?.reconciled_count, (impact?.reconciled_count ?? 0) > 0],
            ['Posted', impact?.posted_count, (impact?.posted_count ?? 0) > 0],
            ['Matched documents', impact?.matched_documents_count, false],
          ] as const
        ).map(([label, v, warn]) => (
          <div key={label} className={`rounded border p-2 ${warn ? 'border-amber-300 bg-amber-50' : 'border-[#EEEEEE]'}`}>
            <dt className="text-body-xs text-ink-muted">{label}</dt>
            <dd className="font-semibold">{count(v)}</dd>
          </div>
        ))}
      </dl>
      {impactError && (
        <p role="alert" className="text-body-sm text-red-700">
          {impactError}{' '}
          <Button size="sm" variant="secondary" onClick={() => ask(statement)}>
            Retry
          </Button>
        </p>
      )}
      {approved && impactError && (
        <p className="text-body-sm">
          Without the counts, deleting keeps every posting reconciliation created in your books. Retry to choose to undo them.
        </p>
      )}
      {!approved && <p className="text-body-sm">Nothing from this statement is in your books yet, so nothing else changes.</p>}
      {(impact?.matched_documents_count ?? 0) > 0 && (
        <p className="text-body-sm">
          {impact!.matched_documents_count === 1
            ? '1 matched document becomes open again. Invoices and bills are never deleted.'
            : `${impact!.matched_documents_count} matched documents become open again. Invoices and bills are never deleted.`}
        </p>
      )}
      {(impact?.drafted_count ?? 0) > 0 && (
        <p className="text-body-sm">
          {impact!.drafted_count === 1
            ? '1 draft journal voucher made by Create drafts is deleted as well. Drafts were never in your books.'
            : `${impact!.drafted_count} draft journal vouchers made by Create drafts are deleted as well. Drafts were never in your books.`}
        </p>
      )}
      {(impact?.in_progress_count ?? 0) > 0 && (
        <p className="text-body-sm text-amber-700">
          {impact!.in_progress_count === 1
            ? '1 line is being matched right now.'
            : `${impact!.in_progress_count} lines are being matched right now.`}
        </p>
      )}
      {n > 0 && (
        <label className="mt-2 flex items-start gap-2 text-body-sm">
          <input type="checkbox" checked={undo} onChange={(e) => setUndo(e.target.checked)} />
          <span>
            {n === 1 ? 'Also undo the 1 posting reconciliation created' : `Also undo the ${n} postings reconciliation created`}
            <span className="block text-ink-muted">
              Leave it unticked to keep them in your books.
              {kept > 0
                ? ` ${plural(kept, 'payment')} recorded by hand ${kept === 1 ? 'stays' : 'stay'} either way.`
                : ' Payments recorded by hand stay either way.'}
            </span>
          </span>
        </label>
      )}
      {approved && <p className="mt-2 text-body-sm text-ink-muted">A long statement is deleted in the background and can take a moment.</p>}
      {error && (
        <p role="alert" className="mt-2 text-body-sm text-red-700">
          {error}
        </p>
      )}
    </Dialog>
  );
}
