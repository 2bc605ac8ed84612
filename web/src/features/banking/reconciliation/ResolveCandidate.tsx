// A candidate of the resolve panel: the card that shows one voucher or document a line may match.
import { Button } from '../../../shared/ui/controls';
import { formatDay, money, moneySide } from '../core/bankingFormat';
import { amountBasisNote, candidateTitle, type ReconciliationCandidate } from '../core/reconciliationDisplay';
import { candidateScore } from './resolvePanel';

// ---- Match

export function CandidateCard({
  c,
  currency,
  picked,
  onPick,
  best,
  onView,
}: {
  c: ReconciliationCandidate;
  currency: string;
  /** Absent on the decided view, where the card is not a choice and lists its voucher. */
  picked?: boolean;
  onPick?: () => void;
  best?: boolean;
  onView?: () => void;
}) {
  const selectable = onPick !== undefined;
  const voucher = selectable ? null : (c.voucher as { narration?: string | null; lines?: VoucherRow[] } | null | undefined);
  const score = candidateScore(c);
  const basis = amountBasisNote(c.amount_basis);
  const checks: Array<[string, boolean | undefined]> = [
    ['Amount', c.checks?.amount],
    ['Date', c.checks?.date],
    ['Reference', c.checks?.reference],
  ];
  return (
    <div
      {...(selectable
        ? {
            role: 'radio',
            'aria-checked': !!picked,
            tabIndex: 0,
            onClick: onPick,
            onKeyDown: (e: React.KeyboardEvent) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                onPick();
              }
            },
          }
        : { role: 'group' })}
      aria-label={candidateTitle(c)}
      className={`rounded border p-2 ${selectable ? 'cursor-pointer' : 'text-body-sm'} ${picked ? 'border-[#2b4c9b] bg-[#EEF4FF]' : 'border-border bg-white'}`}
    >
      <div className="flex items-center gap-2">
        <span className="font-medium">{candidateTitle(c)}</span>
        {c.llm_recommended && <span className="rounded bg-[#EFE9FB] px-1 text-body-xs text-[#5b3fb0]">Recommended</span>}
        {best && <span className="rounded bg-green-50 px-1 text-body-xs text-green-800">Best match</span>}
        <span className="ml-auto text-body-xs text-ink-muted" title={score.title}>
          {score.percent == null ? '' : `${score.percent}% fit`}
        </span>
        {onView && c.record_type !== 'PaymentVoucher' && (
          <Button
            size="sm"
            variant="ghost"
            aria-label={`View ${candidateTitle(c)}`}
            onClick={(e) => {
              e.stopPropagation();
              onView();
            }}
            onKeyDown={(e) => e.stopPropagation()}
          >
            View
          </Button>
        )}
      </div>
      <div className="text-body-xs text-ink-muted">
        {[c.party_name, c.amount != null ? money(currency, c.amount) : '', c.document_date ? formatDay(c.document_date) : '']
          .filter(Boolean)
          .join(' · ')}
      </div>
      {c.checks && (
        <div className="mt-1 flex gap-1 text-body-xs">
          {checks.map(([label, ok]) => (
            <span key={label} className={`rounded px-1 ${ok ? 'bg-green-50 text-green-800' : 'bg-red-50 text-red-800'}`}>
              {ok ? '✓' : '✗'} {label}
            </span>
          ))}
        </div>
      )}
      {basis && <div className="text-body-xs text-ink-muted">{basis}</div>}
      {c.linked_entry && (
        <div className="text-body-xs text-amber-800">
          {c.linked_entry.transaction_date
            ? `Already matched to the ${formatDay(c.linked_entry.transaction_date)} bank line`
            : 'Already matched to another bank line'}
        </div>
      )}
      {voucher?.narration && <div className="text-body-xs">{voucher.narration}</div>}
      {(voucher?.lines ?? []).length > 0 && (
        <table className="mt-1 w-full text-body-xs" aria-label={`Ledgers of ${candidateTitle(c)}`}>
          <tbody>
            {(voucher?.lines ?? []).map((r, i) => (
              <tr key={i}>
                <td>{r.account_name?.trim() && !r.missing ? r.account_name : 'Ledger no longer in your books'}</td>
                <td className="text-right tabular-nums">{Number(r.debit) ? moneySide(currency, r.debit, 'Dr') : ''}</td>
                <td className="text-right tabular-nums">{Number(r.credit) ? moneySide(currency, r.credit, 'Cr') : ''}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

interface VoucherRow {
  account_name?: string | null;
  debit?: number | string | null;
  credit?: number | string | null;
  missing?: boolean;
}
