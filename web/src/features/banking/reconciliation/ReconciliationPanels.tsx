// The reconciliation page's panels around its list: the summary cards, the rules banner, the bar
// of picked lines and the pending lines' dialog.
import { useMemo } from 'react';
import { Button } from '../../../shared/ui/controls';
import { StatCard } from '../../../shared/ui/feedback';
import { Dialog } from '../../../shared/ui/overlays';
import { bankingCompanyId } from '../core/bankingClient';
import type { BankDetailItem } from '../core/bankingApi';
import { formatDay, money, plural } from '../core/bankingFormat';
import { bankingNavigate } from '../core/bankingNav';
import {
  PENDING_BUSY,
  lineActions,
  useLineActions,
  useTallyLedgerPlan,
  canSendAfterPost,
  createAndSendBlock,
  postsVoucher,
  type BulkKind,
} from '../lines';
import { useLegGate } from '../../../shared/agent/legCore';
import type { MatchingRule } from '../core/ruleRecord';
import { isMatchableLine, type BankReconciliationEntry } from '../core/reconciliationDisplay';
import { useReconciliation } from '../core/reconciliationStore';
import { useBankingStore } from '../core/bankingStore';
import { useMatchStarts } from './matchingRuns';
import { BULK_LIMIT, bulkAction, bulkBarActions, nothingAppliesReason } from './bulkWorkflow';
import { lineActionImpact } from './actionImpact';
import { narration, side } from './ReconciliationLineRow';

export function SummaryCards({ currency }: { currency: string }) {
  const s = useReconciliation((st) => st.summary);
  // With no totals on screen yet, the cards hold their place while the summary is read.
  const reading = useBankingStore((st) => st.loading.FETCH_BANK_RECONCILIATION_SUMMARY === true) && s == null;
  if (reading)
    return (
      <>
        {['Needs review', 'Reconciled', 'Unreconciled amount', 'Net cash flow (30d)'].map((label) => (
          <StatCard
            key={label}
            label={label}
            value={<span aria-hidden className="inline-block h-7 w-20 animate-pulse rounded bg-[#EEF1F6]" />}
          />
        ))}
      </>
    );
  const dash = '—';
  const percent = s?.posted_percent ?? s?.reconciliation_percent;
  const posted = s?.posted_count ?? s?.reconciled_count;
  const unposted = s?.unposted_amount ?? s?.open_amount;
  const unpostedCount = s?.unposted_count ?? s?.open_count;
  const net = s?.net_cash_flow;
  return (
    <>
      <StatCard
        label="Needs review"
        value={s?.needs_review_count ?? dash}
        caption="Transactions awaiting a ledger or match"
        title="Unmatched lines, and lines where Quorvane.AI has a suggestion for you to confirm."
      />
      <StatCard
        label="Reconciled"
        title="Lines that are in your books. A line that is matched or has its ledger, and is not posted yet, is under Ready to post."
        value={percent == null ? dash : `${Math.round(percent)}%`}
        caption={posted == null || s?.lines_count == null ? undefined : `${posted} of ${plural(s.lines_count, 'line')} posted`}
      />
      <StatCard
        label="Unreconciled amount"
        title="Bank lines not yet in your books, added up. Money in and money out both count."
        value={unposted == null ? dash : money(currency, unposted)}
        caption={unpostedCount == null ? undefined : `Across ${plural(unpostedCount, 'line')} not posted`}
      />
      <StatCard
        label="Net cash flow (30d)"
        title="Money in minus money out over the 30 days ending at the latest statement line, so a statement imported late still counts."
        tone={net != null && net < 0 ? 'danger' : 'success'}
        value={net == null ? dash : `${net < 0 ? '-' : '+'}${money(currency, Math.abs(net))}`}
        caption={s?.period_start && s?.period_end ? `${formatDay(s.period_start)} to ${formatDay(s.period_end)}` : 'Credits minus debits'}
      />
    </>
  );
}

export function RulesBanner({
  rules,
  canEdit,
  running,
  onRun,
}: {
  rules: MatchingRule[];
  canEdit: boolean;
  running: boolean;
  onRun: () => void;
}) {
  if (rules.length === 0) return null;
  const enabled = rules.filter((r) => r.enabled);
  const head =
    enabled.length === rules.length ? plural(enabled.length, 'active rule') : `${enabled.length} of ${rules.length} rules active`;
  const named = enabled.slice(0, 3).map((r) => r.name);
  const more = enabled.length > named.length ? ` and ${enabled.length - named.length} more` : '';
  return (
    <section
      aria-label="Matching rules"
      className="mb-3 flex flex-wrap items-center gap-3 rounded border border-border bg-[#F8F9FB] p-2 text-body-sm"
    >
      <div>
        <div className="font-semibold">Matching rules apply when you import or run matching</div>
        <div className="text-ink-muted">
          {head}
          {named.length ? ` · ${named.join(', ')}${more}` : ''}
        </div>
      </div>
      <span className="ml-auto" />
      <Button size="sm" variant="secondary" onClick={() => bankingNavigate('/bank-matching-rules')}>
        Edit rules
      </Button>
      {canEdit && (
        <Button size="sm" onClick={onRun} loading={running} disabled={running || enabled.length === 0}>
          Run now
        </Button>
      )}
    </section>
  );
}

export function BulkBar({
  picked,
  allMatching,
  total,
  newCount,
  groups,
  acceptableCount,
  threshold,
  can,
  pageFull,
  onAllMatching,
  onClear,
  onMatch,
  onAction,
}: {
  picked: BankReconciliationEntry[];
  allMatching: boolean;
  total: number;
  newCount: number;
  groups: string[];
  acceptableCount: number | null;
  threshold: number | null;
  can: { canUpdate: boolean; canDelete: boolean };
  pageFull: boolean;
  onAllMatching: () => void;
  onClear: () => void;
  onMatch: (ids: number[]) => void;
  onAction: (a: BulkKind | null) => void;
}) {
  const count = allMatching ? Math.max(0, total - newCount) : picked.length;
  const over = count > BULK_LIMIT;
  const source = allMatching
    ? ({ allMatching: true, groups: groups.length ? groups : null, acceptableCount } as const)
    : ({ allMatching: false, lines: picked } as const);
  const actions = bulkBarActions(source, can, threshold);
  const bulkBusy = useLineActions((st) => st.bulkBusy);
  const matchable = picked.filter(isMatchableLine);
  const startingPicked = useMatchStarts((st) => matchable.some((l) => st.linesStarting.includes(l.id)));
  const note = over
    ? allMatching
      ? 'Narrow the filters to 500 lines or fewer to act on them.'
      : 'Pick 500 lines or fewer to act on them.'
    : actions.length === 0
      ? nothingAppliesReason(source, can)
      : null;
  return (
    <section
      aria-label="Selected lines"
      className="mb-2 flex flex-wrap items-center gap-2 rounded border border-border bg-[#EEF4FF] p-2 text-body-sm"
    >
      <span className="font-semibold">{plural(count, 'line')} selected</span>
      {pageFull && !allMatching && (
        <Button size="sm" variant="ghost" onClick={onAllMatching}>
          Select all matching
        </Button>
      )}
      {note && <span className="text-ink-muted">{note}</span>}
      <span className="ml-auto" />
      {can.canUpdate && (matchable.length > 0 || allMatching) && (
        <Button
          size="sm"
          variant="secondary"
          disabled={allMatching || over}
          title={
            allMatching
              ? 'Pick lines on this page to match them; Run matching above matches whole accounts.'
              : matchable.length === 1
                ? 'Matches the picked open line again: New, unmatched, suggested and failed ones. Matched, booked, posted and ignored lines are left as they are.'
                : `Matches the ${matchable.length} picked open lines again: New, unmatched, suggested and failed ones. Matched, booked, posted and ignored lines are left as they are.`
          }
          onClick={() => onMatch(matchable.map((l) => l.id))}
        >
          {startingPicked ? 'Starting…' : allMatching ? 'Run matching (all)' : `Run matching (${matchable.length})`}
        </Button>
      )}
      {actions.map((a) => (
        <Button
          key={a.kind}
          size="sm"
          variant={a.kind === 'post' ? 'primary' : a.kind === 'delete' ? 'danger' : 'secondary'}
          disabled={over || bulkBusy === a.kind}
          title={[
            bulkAction(a.kind).hint,
            a.summaries.length ? `${a.summaries.join(', ')}.` : a.count == null ? 'Lines it cannot take are skipped.' : '',
          ]
            .filter(Boolean)
            .join(' ')}
          onClick={() => onAction(a.kind)}
        >
          {a.count == null ? a.label : `${a.label} (${a.count})`}
        </Button>
      ))}
      {can.canUpdate && (
        <Button size="sm" variant="secondary" disabled={over} onClick={() => onAction(null)}>
          Review
        </Button>
      )}
      <Button size="sm" variant="ghost" onClick={onClear}>
        Clear
      </Button>
    </section>
  );
}

export function PendingDialog({
  currency,
  busyKind,
  accounts,
}: {
  currency: string;
  busyKind: string | undefined;
  accounts: BankDetailItem[];
}) {
  const pending = useLineActions((s) => s.pending);
  const gate = useLegGate(bankingCompanyId() ?? -1);
  const impact = pending
    ? lineActionImpact(pending.kind, pending.line, accounts.find((a) => a.id === pending.line.bank_detail_id) ?? null, currency)
    : null;
  // A post that makes a voucher of its own picks each row's Tally ledger here, so the send
  // after it needs no second dialog.
  const ledgerKey = [...new Set((impact?.ledgerLines ?? []).map((r) => r.ledger))].join('\n');
  const rowLedgers = useMemo(() => (ledgerKey ? ledgerKey.split('\n') : []), [ledgerKey]);
  const planOn = pending?.kind === 'post' && postsVoucher(pending.line) && gate.reason === null;
  const plan = useTallyLedgerPlan(pending?.line.id ?? null, rowLedgers, planOn);
  if (!pending || !impact) return null;
  const { kind, line } = pending;
  const spinning = busyKind === PENDING_BUSY[kind];
  const total = impact.ledgerLines.reduce((t, r) => ({ debit: t.debit + r.debit, credit: t.credit + r.credit }), { debit: 0, credit: 0 });
  const tallyOffer = kind === 'post' && canSendAfterPost(line);
  const block = createAndSendBlock(gate.reason, plan);
  return (
    <Dialog
      open
      onClose={() => !spinning && lineActions.cancelPending()}
      title={impact.title}
      tone={impact.tone}
      busy={spinning}
      footer={
        <div className="flex flex-col items-end gap-1">
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={() => lineActions.cancelPending()} disabled={spinning}>
              Cancel
            </Button>
            {tallyOffer && (
              <Button
                variant="secondary"
                disabled={spinning || block !== null}
                title={block ?? undefined}
                onClick={() => void lineActions.confirmPending({ ledgers: plan.active ? plan.choices : null })}
              >
                Create and send to Tally
              </Button>
            )}
            <Button
              variant={impact.tone === 'delete' ? 'danger' : 'primary'}
              loading={spinning}
              onClick={() => void lineActions.confirmPending()}
            >
              {impact.actionLabel}
            </Button>
          </div>
          {tallyOffer && block && (
            <p role="note" className="text-body-xs text-ink-muted">
              Create and send to Tally is off. {block}
            </p>
          )}
        </div>
      }
    >
      {impact.chip && (
        <p className="mb-1 text-body-sm">
          <span className="mr-2 rounded bg-[#EEF1F6] px-1">{impact.chip.type}</span>
          {impact.chip.detail}
        </p>
      )}
      <p className="text-body-sm">{impact.summary}</p>
      <div className="mt-2 rounded bg-[#F8F9FB] p-2 text-body-sm">
        <div className="font-medium">{narration(line)}</div>
        <div className="text-ink-muted">
          {formatDay(line.bank_transaction?.transaction_date)} · {side(line, currency)}
        </div>
      </div>
      {(impact.ledgerLines.length > 0 || impact.creates) && (
        <section aria-label={impact.booksTitle} className="mt-2 text-body-sm">
          <div className="font-semibold">{impact.booksTitle}</div>
          {impact.creates && <p>{impact.creates}</p>}
          {impact.ledgerLines.length > 0 && (
            <table className="mt-1 w-full" aria-label="Ledger effects">
              <thead className="text-left text-ink-muted">
                <tr>
                  <th>Ledger</th>
                  <th className="text-right">Debit</th>
                  <th className="text-right">Credit</th>
                  {plan.active && <th className="pl-2">Tally ledger</th>}
                </tr>
              </thead>
              <tbody>
                {impact.ledgerLines.map((r, i) => (
                  <tr key={`${r.ledger}-${i}`}>
                    <td>
                      {r.debit ? 'Dr' : 'Cr'} · {r.ledger}
                      {r.note && <div className="text-body-xs text-ink-muted">{r.note}</div>}
                    </td>
                    <td className="text-right tabular-nums">{r.debit ? money(currency, r.debit) : '-'}</td>
                    <td className="text-right tabular-nums">{r.credit ? money(currency, r.credit) : '-'}</td>
                    {plan.active && <td className="pl-2">{plan.cell(r.ledger)}</td>}
                  </tr>
                ))}
                <tr className="font-semibold">
                  <td>Total</td>
                  <td className="text-right tabular-nums">{money(currency, total.debit)}</td>
                  <td className="text-right tabular-nums">{money(currency, total.credit)}</td>
                  {plan.active && <td />}
                </tr>
              </tbody>
            </table>
          )}
        </section>
      )}
      {impact.document && (
        <section aria-label={impact.documentTitle} className="mt-2 text-body-sm">
          <div className="font-semibold">{impact.documentTitle}</div>
          <p>{[impact.document.label, impact.document.party].filter(Boolean).join(' · ')}</p>
          {impact.document.before != null && impact.document.after != null && (
            <p>
              Balance due now {money(currency, impact.document.before)} → After {money(currency, impact.document.after)}
            </p>
          )}
          {impact.document.statusAfter && <p>Status after: {impact.document.statusAfter}</p>}
        </section>
      )}
      {impact.warnings.map((w) => (
        <p key={w} role="note" className="mt-2 rounded bg-amber-50 p-1 text-body-sm">
          {w}
        </p>
      ))}
      {impact.notes.length > 0 && (
        <ul className="mt-2 list-disc pl-5 text-body-sm">
          {impact.notes.map((n) => (
            <li key={n}>{n}</li>
          ))}
        </ul>
      )}
      {impact.undo && <p className="mt-2 text-body-xs text-ink-muted">{impact.undo}</p>}
    </Dialog>
  );
}
