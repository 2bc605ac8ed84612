// The drawers the reconciliation page opens over a line: its story, the record it is matched to,
// a returned pair, a document to create from it and a new ledger typed in its panel.
import { bankingCompanyId } from '../core/bankingClient';
import type { BankDetailItem } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import {
  BankLineDraftDrawer,
  type BankLineDraftTarget,
  LineRecordDrawer,
  LineStoryDrawer,
  type BasisRelation,
  ReturnedPairDrawer,
} from '../lines';
import { CreateLedgerDrawer } from '../ledgers';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';
import { refreshPageData } from '../core/reconciliationStore';
import { useMatchStarts } from './matchingRuns';

/** The record drawer's line is re-read from the rows by id, so it shows the line's newest state;
 *  a line from the bulk review that is not on this page comes with its own copy. */
export interface RecordTarget {
  id: number;
  relation: BasisRelation;
  candidate?: ReconciliationCandidate;
  line?: BankReconciliationEntry;
  readOnly?: boolean;
}

export function LineDrawers({
  rows,
  accounts,
  currency,
  canEdit,
  storyId,
  storyLine = null,
  recordFor,
  pairFor,
  draftTarget,
  ledgerFor,
  onStory,
  onRecord,
  onPair,
  onDraft,
  onLedger,
  onOpenInList,
  onMatch,
}: {
  rows: BankReconciliationEntry[];
  accounts: BankDetailItem[];
  currency: string;
  canEdit: boolean;
  storyId: number | null;
  /** The story's line as the bulk review read it, for a line that is not on the page on screen. */
  storyLine?: BankReconciliationEntry | null;
  recordFor: RecordTarget | null;
  pairFor: number | null;
  draftTarget: BankLineDraftTarget | null;
  ledgerFor: { line: BankReconciliationEntry; typed: string } | null;
  onStory: (id: number | null) => void;
  onRecord: (target: RecordTarget | null) => void;
  onPair: (id: number | null) => void;
  onDraft: (target: BankLineDraftTarget | null) => void;
  onLedger: (target: null) => void;
  onOpenInList: (id: number | null) => void;
  onMatch: (ids: number[]) => void;
}) {
  const storyStarting = useMatchStarts((st) => storyId != null && st.linesStarting.includes(storyId));
  const onPage = rows.find((r) => r.id === storyId) ?? null;
  const story = onPage ?? (storyLine && storyLine.id === storyId ? storyLine : null);
  const storyAccount = story ? accounts.find((x) => x.id === story.bank_detail_id) : null;
  return (
    <>
      <LineStoryDrawer
        line={story}
        accountLabel={storyAccount ? bankAccountDisplay(storyAccount).label : null}
        currency={currency}
        canEdit={canEdit}
        matchStarting={storyStarting}
        onClose={() => onStory(null)}
        onOpenInList={
          onPage
            ? () => {
                const id = storyId;
                onStory(null);
                onOpenInList(id);
              }
            : null
        }
        onMatch={() => storyId != null && onMatch([storyId])}
        onViewRecord={(relation) => story && onRecord({ id: story.id, relation, line: story })}
      />
      {(() => {
        const l = recordFor ? (rows.find((r) => r.id === recordFor.id) ?? recordFor.line ?? null) : null;
        const a = l ? (accounts.find((x) => x.id === l.bank_detail_id) ?? null) : null;
        return (
          <LineRecordDrawer
            target={l && recordFor ? { relation: recordFor.relation, line: l, candidate: recordFor.candidate ?? null } : null}
            account={a}
            accountLabel={a ? bankAccountDisplay(a).label : null}
            currency={currency}
            canEdit={canEdit && !recordFor?.readOnly}
            onClose={() => onRecord(null)}
          />
        );
      })()}
      <ReturnedPairDrawer
        line={rows.find((r) => r.id === pairFor) ?? null}
        rows={rows}
        currency={currency}
        canEdit={canEdit}
        onClose={() => onPair(null)}
      />
      {bankingCompanyId() != null && (
        <BankLineDraftDrawer
          companyId={bankingCompanyId() as number}
          target={draftTarget}
          onClose={() => onDraft(null)}
          onCreated={() => {
            onDraft(null);
            refreshPageData(false);
          }}
        />
      )}
      <CreateLedgerDrawer
        target={ledgerFor}
        rows={rows}
        currency={currency}
        accountLabel={(() => {
          const a = ledgerFor ? accounts.find((x) => x.id === ledgerFor.line.bank_detail_id) : null;
          return a ? bankAccountDisplay(a).label : null;
        })()}
        onClose={() => onLedger(null)}
      />
    </>
  );
}
