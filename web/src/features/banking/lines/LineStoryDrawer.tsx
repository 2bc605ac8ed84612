// The bank line details drawer: the line's story, what it writes in the books, its recorded
// history and where it came from. It only explains the line; acting on it is the resolve panel's.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { fetchLineHistory } from '../core/linesApi';
import { formatDay, formatInstant, money } from '../core/bankingFormat';
import { historyLines, lineStory, type RecordedChange, type StoryStep } from './lineStory';
import { BankLineTallyAction } from './BankLineTallyViews';
import {
  isMatchableLine,
  lineDirection,
  postedRecordLink,
  statusDisplay,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';
import { basisDocument, documentTitle, matchedRecordRef, postedRecordRef, type BasisRelation } from './lineRecord';

const TONE_BOX: Record<string, string> = {
  green: 'bg-green-50',
  navy: 'bg-[#EEF4FF]',
  amber: 'bg-amber-50',
  danger: 'bg-red-50',
  muted: 'bg-[#F8F9FB]',
};

// Each timeline step is marked by its kind; its state sets the marker's fill.
const STEP_MARK: Record<StoryStep['kind'], { mark: string; label: string }> = {
  imported: { mark: '↓', label: 'Import' },
  matched: { mark: '⇄', label: 'Link' },
  booked: { mark: '≡', label: 'Ledger' },
  posted: { mark: '✓', label: 'Posted' },
  ignored: { mark: '–', label: 'Ignored' },
  alert: { mark: '!', label: 'Alert' },
  next: { mark: '→', label: 'Next' },
};

export function LineStoryDrawer({
  line,
  accountLabel,
  currency,
  canEdit,
  matchStarting = false,
  onClose,
  onOpenInList,
  onMatch,
  onViewRecord,
}: {
  line: BankReconciliationEntry | null;
  accountLabel: string | null;
  currency: string;
  canEdit: boolean;
  /** This line's matching start is on its way. */
  matchStarting?: boolean;
  onClose: () => void;
  onOpenInList: (() => void) | null;
  onMatch: () => void;
  /** Opens the line record drawer on what posting wrote, or on the matched document. */
  onViewRecord?: (relation: BasisRelation) => void;
}) {
  // The history belongs to one line: rows read for another line are never shown, and a re-read
  // of the same line keeps the rows already on screen.
  const [read, setRead] = useState<{ id: number; rows: RecordedChange[] | null; failed: boolean } | null>(null);
  const [attempt, setAttempt] = useState(0);
  const id = line?.id;
  const stamp = line?.updated_at;
  useEffect(() => {
    if (id == null) return;
    let live = true;
    setRead((r) => (r?.id === id ? { ...r, failed: false } : { id, rows: null, failed: false }));
    fetchLineHistory<RecordedChange>(id)
      .then((rows) => live && setRead({ id, rows, failed: false }))
      .catch(() => live && setRead((r) => ({ id, rows: r?.id === id ? r.rows : null, failed: true })));
    return () => {
      live = false;
    };
  }, [id, stamp, attempt]);
  const history = read && read.id === id ? read.rows : null;
  const failed = !!read && read.id === id && read.failed;

  if (!line) return null;
  const story = lineStory(line, accountLabel, currency);
  const title = line.bank_transaction?.description?.trim() || 'Bank line';
  const record = postedRecordLink(line.posted_record, null)?.label;
  const decided = ['matched', 'manual_match', 'assigned', 'split_ledgers', 'drafted', 'posted'].includes(line.reconciliation_status);
  const st = line.source_statement;
  return (
    <Drawer open onClose={onClose} title={title} label={`Bank line ${title}`} width={560}>
      <p className="text-body-xs uppercase text-ink-muted">Bank line</p>
      <p className="flex flex-wrap items-center gap-2 text-body-sm">
        <span className="rounded bg-[#EEF1F6] px-2 text-body-xs" title={statusDisplay(line).tooltip ?? undefined}>
          {statusDisplay(line).label}
        </span>
        {[
          formatDay(line.bank_transaction?.transaction_date),
          accountLabel,
          line.bank_transaction?.reference ? `Ref ${line.bank_transaction.reference}` : '',
        ]
          .filter(Boolean)
          .join(' · ')}
      </p>
      <div className="my-2 flex gap-2">
        {onOpenInList && (
          <Button size="sm" variant="secondary" onClick={onOpenInList}>
            Open in the list
          </Button>
        )}
        {canEdit && isMatchableLine(line) && (
          <Button size="sm" variant="secondary" disabled={matchStarting} onClick={onMatch}>
            {matchStarting ? 'Starting matching…' : 'Run matching on this line'}
          </Button>
        )}
        {onViewRecord &&
          (postedRecordRef(line) ? (
            <Button size="sm" variant="secondary" onClick={() => onViewRecord('posted')}>
              View {documentTitle(basisDocument(line, 'posted', null))}
            </Button>
          ) : matchedRecordRef(line) ? (
            <Button size="sm" variant="secondary" onClick={() => onViewRecord('matched')}>
              View the document
            </Button>
          ) : null)}
      </div>
      <dl className="mb-3 grid grid-cols-3 gap-2 text-body-sm">
        <div>
          <dt className="text-ink-muted">{lineDirection(line) === 'Dr' ? 'Money out' : 'Money in'}</dt>
          <dd>
            {money(currency, line.transaction_amount)} {lineDirection(line)}
          </dd>
        </div>
        <div>
          <dt className="text-ink-muted">Matched / booked to</dt>
          <dd>
            {!decided
              ? 'Not yet'
              : line.splits?.length
                ? `${line.splits.length} ledgers`
                : line.account_name || line.candidate_details?.record_number || '—'}
          </dd>
        </div>
        <div>
          <dt className="text-ink-muted">In your books</dt>
          <dd>{record ?? (line.reconciliation_status === 'posted' ? 'Posted' : 'Not yet')}</dd>
        </div>
      </dl>
      {line.reconciliation_status === 'posted' && (
        <div className="mb-3">
          <BankLineTallyAction line={line} />
        </div>
      )}
      <section aria-label="What happened" className="mb-3 text-body-sm">
        <h3 className="font-semibold">What happened</h3>
        <p className={`rounded p-2 ${TONE_BOX[story.tone]}`}>{story.headline}</p>
        <ol className="mt-1 space-y-1">
          {story.steps.map((s) => (
            <li
              key={s.key}
              data-step-state={s.state}
              className={s.state === 'alert' ? 'text-red-700' : s.state === 'next' ? 'text-qx-navy' : ''}
            >
              <span
                role="img"
                aria-label={STEP_MARK[s.kind].label}
                title={STEP_MARK[s.kind].label}
                className={`mr-1 inline-flex h-4 w-4 items-center justify-center rounded-full text-[10px] ${
                  s.state === 'done' ? 'bg-[#EEF4FF]' : s.state === 'alert' ? 'bg-red-50' : 'border border-dashed border-current'
                }`}
              >
                {STEP_MARK[s.kind].mark}
              </span>
              {s.title}
              {s.detail && <span className="text-ink-muted"> · {s.detail}</span>}
              {s.when && <span className="float-right text-body-xs text-ink-muted">{s.when}</span>}
            </li>
          ))}
        </ol>
      </section>
      {story.why.length > 0 && (
        <section aria-label="Why" className="mb-3 text-body-sm">
          <h3 className="font-semibold">Why</h3>
          <ul className="list-disc pl-5">
            {story.why.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        </section>
      )}
      {story.books.length > 0 && (
        <section aria-label={story.booksPosted ? 'In your books' : 'What posting will write'} className="mb-3 text-body-sm">
          <div className="flex items-baseline gap-2">
            <h3 className="font-semibold">{story.booksPosted ? 'In your books' : 'What posting will write'}</h3>
            <span className="ml-auto text-body-xs text-ink-muted">{story.booksPosted ? (record ?? '') : 'Not posted yet'}</span>
          </div>
          <table className="w-full">
            <thead>
              <tr className="text-body-xs text-ink-muted">
                <th className="text-left font-normal">Ledger</th>
                <th className="text-right font-normal">Debit</th>
                <th className="text-right font-normal">Credit</th>
              </tr>
            </thead>
            <tbody>
              {story.books.map((r, i) => (
                <tr key={`${r.account}-${i}`}>
                  <td>{r.account}</td>
                  <td className="text-right">{r.side === 'Debit' ? r.amount : ''}</td>
                  <td className="text-right">{r.side === 'Credit' ? r.amount : ''}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {line.narration && <p className="text-ink-muted">Narration: {line.narration}</p>}
        </section>
      )}
      <section aria-label="History" className="mb-3 text-body-sm">
        <h3 className="font-semibold">History</h3>
        {history === null && failed ? (
          <p>
            The history could not be loaded.{' '}
            <Button size="sm" variant="secondary" onClick={() => setAttempt((n) => n + 1)}>
              Try again
            </Button>
          </p>
        ) : history === null ? (
          <div role="status" aria-label="Loading the history" className="space-y-1">
            {[0, 1, 2].map((i) => (
              <div key={i} className="h-8 animate-pulse rounded bg-[#EEF1F6]" />
            ))}
          </div>
        ) : history.length === 0 ? (
          <p className="text-ink-muted">
            Nothing recorded for this line yet. Changes made by people, rules and matching show here as they happen.
          </p>
        ) : (
          <ul>
            {historyLines(history).map((h) => (
              <li key={h.key}>
                {h.what}
                {h.change ? `: ${h.change}` : ''}
                <span className="float-right text-body-xs text-ink-muted">{h.when}</span>
                <div className="text-body-xs text-ink-muted">{h.who}</div>
              </li>
            ))}
          </ul>
        )}
      </section>
      <section aria-label="Where it came from" className="text-body-sm">
        <h3 className="font-semibold">Where it came from</h3>
        <p>Statement: {`${st?.file_name || 'A bank statement'}${st?.deleted ? ' (deleted)' : ''}`}</p>
        {st?.period_start && st.period_end && (
          <p>
            Statement period: {formatDay(st.period_start)} to {formatDay(st.period_end)}
          </p>
        )}
        <p>Bank account: {accountLabel ?? '—'}</p>
        {line.bank_transaction?.reference && <p>Reference: {line.bank_transaction.reference}</p>}
        {st?.uploaded_at && <p>Uploaded: {formatInstant(st.uploaded_at)}</p>}
        {st?.approved_at && <p>Approved into the books: {formatInstant(st.approved_at)}</p>}
      </section>
    </Drawer>
  );
}
