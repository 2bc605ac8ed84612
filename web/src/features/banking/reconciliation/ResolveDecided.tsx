// The resolve panel's view of a line already decided: what it matched or posted, the rule that
// decided it, and the ledger it went to.
import { useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { HintTip } from '../../../shared/ui/hints';
import { formatInstant, money } from '../core/bankingFormat';
import { lineActions, BankLineTallyAction, PairStrip, postedRecordRef } from '../lines';
import { lineActionImpact } from './actionImpact';
import { LedgerPicker } from '../ledgers';
import {
  booksAction,
  candidateKey,
  isLinkOnlyPosting,
  ledgerSummary,
  postedRecordLink,
  reasonText,
  unlinkWords,
  type BankReconciliationEntry,
} from '../core/reconciliationDisplay';
import { canChangeMatch, decidedCase, ignoredWords, ruleNote, type ResolvePanelProps } from './resolvePanel';
import { CandidateCard } from './ResolveCandidate';

function RuleNoteView({ line }: { line: BankReconciliationEntry }) {
  const note = ruleNote(line);
  if (!note) return null;
  return (
    <div role="group" className="space-y-1 text-body-sm" aria-label="Rule">
      <div className="font-medium">{note.name}</div>
      {note.postError && (
        <div role="alert" className="rounded border border-amber-200 bg-amber-50 p-2">
          <div>The rule {note.name.replace(' (since deleted)', '')} could not post this line.</div>
          <div>{note.postError}</div>
          <div>Post it yourself, or fix the cause and use Run matching on the Matching Rules page to try again.</div>
        </div>
      )}
      <p className="text-ink-muted">{note.text}</p>
    </div>
  );
}

export function DecidedLineView(
  props: ResolvePanelProps & { changeRef: React.RefObject<HTMLButtonElement | null>; onChangeMatch: () => void },
) {
  const { line, currency, busy, rights, onClose, changeRef, onChangeMatch } = props;
  const kind = decidedCase(line);
  const canUpdate = rights.canUpdate;
  const linkOnly = isLinkOnlyPosting(line);
  const action = booksAction(line);
  const unlink = unlinkWords(line);
  const [note, setNote] = useState('');
  const record = postedRecordLink(line.posted_record, null);
  const spin = (k: string) => busy === k;
  const off = busy !== undefined;

  const unlinkButton = canUpdate ? (
    <Button size="sm" variant="secondary" loading={spin('unmatch')} disabled={off} onClick={() => lineActions.requestUnmatch(line)}>
      {unlink.label}
    </Button>
  ) : null;
  const changeButton =
    canUpdate && canChangeMatch(line, linkOnly) ? (
      <Button ref={changeRef} size="sm" variant="secondary" disabled={off} onClick={onChangeMatch}>
        Change match
      </Button>
    ) : null;
  const booksButton =
    canUpdate && action ? (
      <HintTip hint={action.hint}>
        <Button size="sm" loading={spin('post')} disabled={off} onClick={() => lineActions.requestPost(line)}>
          {action.label}
        </Button>
      </HintTip>
    ) : null;

  let content: React.ReactNode = null;
  let buttons: React.ReactNode[] = [];
  switch (kind) {
    case 'pair':
      content = (
        <div className="space-y-2 text-body-sm">
          <PairStrip line={line} rows={props.rows ?? []} currency={currency} onCheck={() => props.onCheckPair?.()} />
          <p>
            A bounced payment matched to an invoice would mark it paid while the money never stayed. Set both lines aside, or say they are
            not a return to match them normally.
          </p>
          {canUpdate && (
            <input
              aria-label="Note for setting aside"
              className="w-full rounded border border-border px-2 py-1"
              placeholder="Note, e.g. cheque bounced"
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          )}
        </div>
      );
      if (canUpdate)
        buttons = [
          <Button
            key="not"
            size="sm"
            variant="secondary"
            loading={spin('dismiss_returned')}
            disabled={off}
            onClick={() => void lineActions.dismissReturned(line)}
          >
            Not a return
          </Button>,
          <Button
            key="aside"
            size="sm"
            loading={spin('set_aside')}
            disabled={off}
            onClick={() => void lineActions.setAsideReturned(line, note)}
          >
            Set both aside
          </Button>,
        ];
      break;
    case 'ignored':
      content = (
        <div className="space-y-1 text-body-sm">
          <p className="font-medium">{ignoredWords(line)}</p>
          {line.ignored_note && <p>{line.ignored_note}</p>}
          <p className="text-ink-muted">It is left out of every total and never matched.</p>
        </div>
      );
      if (canUpdate)
        buttons = [
          <Button key="restore" size="sm" loading={spin('restore')} disabled={off} onClick={() => void lineActions.restore(line)}>
            {line.ignored_reason === 'returned' ? 'Restore both lines' : 'Restore'}
          </Button>,
        ];
      break;
    case 'books': {
      const posted = line.reconciliation_status === 'posted';
      content = (
        <div className="space-y-2 text-body-sm">
          <p className="font-medium">{posted ? 'In your books.' : 'A draft entry is waiting to be posted.'}</p>
          {(record || line.posted_at) && (
            <p>
              {record && props.onViewRecord && postedRecordRef(line) ? (
                <button type="button" className="text-[#2b4c9b] underline" onClick={props.onViewRecord}>
                  {record.label}
                </button>
              ) : (
                record?.label
              )}
              {record && line.posted_at ? ' · ' : ''}
              {line.posted_at ? formatInstant(line.posted_at) : ''}
            </p>
          )}
          {posted && <BankLineTallyAction line={line} />}
          {!posted && (
            <p className="text-ink-muted">
              {linkOnly
                ? 'Matched to a draft journal voucher. It counts as open until that entry is posted in Accounting.'
                : 'It counts as open until the journal is posted, here or in Accounting.'}
            </p>
          )}
          {line.account_name && <p>Ledger: {line.account_name}</p>}
          <RuleNoteView line={line} />
        </div>
      );
      buttons = linkOnly
        ? [unlinkButton, changeButton, booksButton]
        : [
            canUpdate ? (
              <Button
                key="unpost"
                size="sm"
                variant="secondary"
                loading={spin('unpost')}
                disabled={off}
                onClick={() => lineActions.requestUnpost(line)}
              >
                Undo posting
              </Button>
            ) : null,
            booksButton,
          ];
      break;
    }
    case 'ledger':
      content = <LedgerDecided {...props} />;
      buttons = [unlinkButton, booksButton];
      break;
    case 'matched': {
      const why = reasonText(line.metadata?.reasoning);
      const first = line.candidates?.[0] ?? null;
      content = (
        <div className="space-y-2 text-body-sm">
          {why && (
            <p>
              <span className="font-medium">Why it matched: </span>
              {why}
            </p>
          )}
          {first ? (
            <CandidateCard
              c={first}
              currency={currency}
              onView={props.onViewCandidate ? () => props.onViewCandidate?.(first) : undefined}
            />
          ) : (
            <p className="text-ink-muted">The document this line was matched to is no longer in your books.</p>
          )}
          {line.part_payment?.left_open != null && (
            <p>A part payment: {money(currency, line.part_payment.left_open)} is still open on this document for the next payment.</p>
          )}
          <RuleNoteView line={line} />
        </div>
      );
      buttons = [unlinkButton, changeButton, booksButton];
      break;
    }
    default:
      content = null;
  }
  return (
    <div className="space-y-2">
      {content}
      <div className="flex flex-wrap items-center gap-2 border-t border-border pt-2">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Close
        </Button>
        <span className="ml-auto" />
        {buttons.filter(Boolean).map((b, i) => (
          <span key={i}>{b}</span>
        ))}
      </div>
    </div>
  );
}

/** A line with a ledger, a split or a party: what it holds, what posting will create, and other documents it may pay. */
function LedgerDecided({ line, account, currency, busy, rights, onViewCandidate }: ResolvePanelProps) {
  const impact = lineActionImpact('post', line, account, currency);
  const kindWords = impact.chip?.type.replace(/^New /, '') ?? null;
  const others = (line.candidates ?? []).slice(0, 3);
  const party = line.party?.name?.trim();
  const plainLedger = line.reconciliation_status === 'assigned' && !party;
  return (
    <div className="space-y-2 text-body-sm">
      {line.splits?.length ? (
        <table className="w-full" aria-label="Split lines">
          <tbody>
            {line.splits.map((r, i) => (
              <tr key={r.id ?? i}>
                <td>{r.account_name}</td>
                <td className="text-ink-muted">{r.narration}</td>
                <td className="text-right tabular-nums">{money(currency, r.amount)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : (
        <>
          {line.ledger_inactive && (
            <p role="alert" className="rounded bg-amber-50 p-1">
              {line.account_name || 'Its ledger'} is no longer active. Pick another ledger first.
            </p>
          )}
          {party ? (
            <p>
              {ledgerSummary(line)}. Held in {line.account_name?.trim() || 'a holding ledger'} until it is applied to their{' '}
              {line.party?.type === 'vendor' ? 'bills' : 'invoices'}.
            </p>
          ) : plainLedger && rights.canUpdate ? (
            <div className="flex items-center gap-2">
              <span>Ledger</span>
              <div className="min-w-[14rem] flex-1">
                <LedgerPicker
                  ariaLabel="Change ledger"
                  value={line.account_id ?? null}
                  leaveOut={account?.account_id ?? null}
                  fallbackLabel={line.account_name ?? null}
                  allowCreate={false}
                  disabled={busy !== undefined}
                  onChange={(l) => {
                    if (l && l.id !== line.account_id) void lineActions.assign(line, { id: l.id, name: l.name });
                  }}
                />
              </div>
              {busy === 'assign' && <span className="text-ink-muted">Saving…</span>}
            </div>
          ) : (
            <p>Ledger: {line.account_name}</p>
          )}
          {line.narration && <p>Narration: {line.narration}</p>}
        </>
      )}
      {kindWords && impact.ledgerLines.length > 0 && (
        <section aria-label="Will create" className="rounded bg-[#F8F9FB] p-2">
          <div className="font-medium">Will create: {kindWords}</div>
          <table className="w-full text-body-xs">
            <tbody>
              {impact.ledgerLines.map((r, i) => (
                <tr key={`${r.ledger}-${i}`}>
                  <td>
                    {r.debit ? 'Dr' : 'Cr'} · {r.ledger}
                  </td>
                  <td className="text-right tabular-nums">{money(currency, r.debit || r.credit)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>
      )}
      <RuleNoteView line={line} />
      {others.length > 0 && (
        <div className="space-y-1">
          <p>These documents may be what this line pays. Match one instead if so.</p>
          {others.map((c) => (
            <div key={candidateKey(c)} className="flex items-center gap-2">
              <div className="flex-1">
                <CandidateCard c={c} currency={currency} onView={onViewCandidate ? () => onViewCandidate(c) : undefined} />
              </div>
              {rights.canUpdate && (
                <Button
                  size="sm"
                  variant="secondary"
                  loading={busy === 'match'}
                  disabled={busy !== undefined}
                  onClick={() => void lineActions.match(line, c)}
                >
                  Match instead
                </Button>
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
