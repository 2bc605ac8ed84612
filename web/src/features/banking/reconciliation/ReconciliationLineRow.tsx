// One line of the reconciliation list: its cells, its status and match, and what opens under it.
import { useRef, useState, type ReactElement } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Menu, MenuItem } from '../../../shared/ui/overlays';
import { StatusBadge } from '../../../shared/ui/tables/badges';
import type { BankDetailItem } from '../core/bankingApi';
import { formatDayShort, money, moneySide, moneySigned, percent } from '../core/bankingFormat';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import {
  lineActions,
  BankLineTallyChip,
  PairBadge,
  PairStrip,
  type CreateKind,
  postedRecordRef,
  rowRecordItem,
  type BasisRelation,
} from '../lines';
import {
  booksAction,
  canBookDifference,
  confirmableCandidate,
  isLinkOnlyPosting,
  isLockedLine,
  isMatchableLine,
  isOpenLine,
  lineDirection,
  postedRecordLink,
  signedVariance,
  confirmFollowOn,
  manualMatchTooltip,
  statusDisplay,
  unlinkWords,
  type BankReconciliationEntry,
  type ReconciliationCandidate,
} from '../core/reconciliationDisplay';
import { ResolvePanel } from './ResolvePanel';
import { matchCellView, picksLedgerInCell, statusTooltip } from './lineCells';
import { InlineLedgerSelect } from './InlineLedgerSelect';
import { useMatchStarts } from './matchingRuns';
import type { PanelRights } from './resolvePanel';
import { TONE } from './reconciliationPageState';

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

/** The Status column's place: pinned just left of the actions column (14.5rem wide). */
export const STATUS_PIN = 'sticky right-[14.5rem]';

export const narration = (l: BankReconciliationEntry) => l.bank_transaction?.description?.trim() || 'Bank line';
export const side = (l: BankReconciliationEntry, currency: string) => moneySide(currency, l.transaction_amount, lineDirection(l));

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

export function LineRow({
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
        className={`group border-t border-[#EEEEEE] ${!locked ? 'cursor-pointer hover:bg-[#F8F9FB]' : ''}`}
        onClick={(e) => {
          // A click in the Action cell never opens the row, wherever in the cell it lands.
          if (locked || (e.target as HTMLElement).closest('button, input, select, [role="menu"], [data-cell="actions"]')) return;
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
          <td
            className={`px-3 py-2 text-right whitespace-nowrap tabular-nums ${lineDirection(line) === 'Dr' ? 'text-red-700' : 'text-green-700'}`}
          >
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
        {shown.includes('confidence') && <td className="px-3 py-2 tabular-nums">{percent(line.match_confidence, 1)}</td>}
        {shown.includes('status') && (
          <td className={`${STATUS_PIN} bg-white px-3 py-2 ${!locked ? 'group-hover:bg-[#F8F9FB]' : ''}`}>
            <LineStatus line={line} account={bankAccount} currency={currency} />
            {s === 'posted' && (
              <div>
                <BankLineTallyChip line={line} />
              </div>
            )}
            {!compact && record && s === 'posted' && <div className="truncate text-body-xs text-ink-muted">{record.label}</div>}
          </td>
        )}
        <td data-cell="actions" className={`sticky right-0 bg-white px-3 py-2 ${!locked ? 'group-hover:bg-[#F8F9FB]' : ''}`}>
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
