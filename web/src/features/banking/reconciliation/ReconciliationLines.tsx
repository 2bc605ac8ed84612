// The reconciliation list: its headers that sort, its columns and its lines.
import { Button } from '../../../shared/ui/controls';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';
import type { BankDetailItem } from '../core/bankingApi';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { isLockedLine, type BankReconciliationEntry, type ReconciliationCandidate } from '../core/reconciliationDisplay';
import { useReconciliation } from '../core/reconciliationStore';
import { useRetryFocus } from '../core/bankingLive';
import type { CreateKind, BasisRelation } from '../lines';
import type { PanelRights } from './resolvePanel';
import { type EmptyAction, type EmptyWords } from './linesFilters';
import { LINE_COLUMNS, type LinesDensity } from './linesLayout';
import { LineRow, STATUS_PIN } from './ReconciliationLineRow';

// Description and Account / Match take what the fixed columns leave. Status and the actions are
// pinned to the right edge: a status is read whole however far the table is scrolled, its column
// room for its longest pill ("Not sent to Tally" under the line's status).
const COLUMN_WIDTH: Record<string, string> = {
  date: 'w-[7rem] whitespace-nowrap',
  description: '',
  bank: 'w-[5rem]',
  amount: 'w-[10rem]',
  match: '',
  variance: 'w-[7rem]',
  document_amount: 'w-[8rem]',
  confidence: 'w-[5.5rem]',
  status: `w-[10.5rem] ${STATUS_PIN} bg-[#F8F9FB]`,
  // Room for "▶ Create receipt voucher" and the row menu, pinned to the right edge.
  actions: 'w-[14.5rem] sticky right-0 bg-[#F8F9FB]',
};
const FLEXIBLE = Object.keys(COLUMN_WIDTH).filter((k) => COLUMN_WIDTH[k] === '');

function SortHeader({
  label,
  sortKey,
  sort,
  onSort,
  className,
  title,
}: {
  label: string;
  sortKey: string;
  sort: string;
  onSort: (key: string) => void;
  className: string;
  title?: string;
}) {
  const state = sort === sortKey ? 'ascending' : sort === `-${sortKey}` ? 'descending' : 'none';
  return (
    <th className={className} aria-sort={state} title={title}>
      <button type="button" className="inline-flex items-center gap-1 font-medium" onClick={() => onSort(sortKey)}>
        {label}
        <span aria-hidden>{state === 'ascending' ? '↑' : state === 'descending' ? '↓' : ''}</span>
      </button>
    </th>
  );
}

export function LinesTable({
  sort,
  onSort,
  onCheckPair,
  selectable,
  picked,
  allMatching,
  onPick,
  rows,
  accounts,
  currency,
  error,
  expanded,
  busy,
  canEdit,
  canDelete,
  loading,
  refetching,
  rights,
  onToggle,
  onClose,
  onCreate,
  onCreateLedger,
  onStatement,
  onRetry,
  onMatchLine,
  onSaveAsRule,
  onDetails,
  onRecord,
  shown,
  density,
  empty,
  onEmptyAction,
}: {
  empty: EmptyWords;
  onEmptyAction: (a: EmptyAction) => void;
  sort: string;
  onSort: (key: string) => void;
  onCheckPair: (l: BankReconciliationEntry) => void;
  selectable: boolean;
  picked: Map<number, BankReconciliationEntry>;
  allMatching: boolean;
  onPick: (lines: BankReconciliationEntry[], on: boolean) => void;
  rights: PanelRights;
  onClose: () => void;
  onCreate: (l: BankReconciliationEntry, kind: CreateKind) => void;
  onCreateLedger?: (l: BankReconciliationEntry, typed?: string) => void;
  onStatement: (id: number) => void;
  rows: BankReconciliationEntry[];
  accounts: BankDetailItem[];
  currency: string;
  error: string | null;
  expanded: number | null;
  busy: Record<number, string>;
  canEdit: boolean;
  canDelete: boolean;
  loading: boolean;
  /** The list reloads over rows on screen, or a matching run is going. */
  refetching: boolean;
  onToggle: (id: number) => void;
  onRetry: () => void;
  onMatchLine: (l: BankReconciliationEntry) => void;
  onSaveAsRule: (l: BankReconciliationEntry) => void;
  onDetails: (l: BankReconciliationEntry) => void;
  onRecord: (l: BankReconciliationEntry, relation: BasisRelation, candidate?: ReconciliationCandidate) => void;
  shown: string[];
  density: LinesDensity;
}) {
  const loadedAt = useReconciliation((s) => s.entriesLoadedAt);
  const retry = useRetryFocus<HTMLElement>();
  const pickable = rows.filter((r) => !isLockedLine(r));
  const visible = LINE_COLUMNS.filter((c) => shown.includes(c.key));
  const columns = visible.length + (selectable ? 1 : 0);
  const label = (id: number) => {
    const a = accounts.find((x) => x.id === id);
    return a ? bankAccountDisplay(a).label : '';
  };
  return (
    <section ref={retry.ref} aria-label="Bank lines">
      {error && (
        <div role="alert" className="mb-2 flex items-center gap-2 text-body-sm text-red-700">
          {error}
          {rows.length > 0 && loadedAt
            ? ` Loaded at ${new Date(loadedAt).toLocaleTimeString('en-IN', { hour: '2-digit', minute: '2-digit', hour12: false })}.`
            : ''}
          <Button size="sm" variant="secondary" onClick={retry.withFocus(onRetry)}>
            Retry
          </Button>
        </div>
      )}
      {/* Wide enough that a narration and its match keep about 150 px each; narrower windows
          scroll the table sideways, the status and the actions staying at the right edge. With
          neither of those two shown the table takes only its columns' room, so no fixed column
          is stretched past the place its pinned neighbour expects. */}
      <ScrollRegion label="Bank lines table" className="rounded-md border border-[#EEEEEE]">
        <table
          className={`${visible.some((c) => FLEXIBLE.includes(c.key)) ? 'w-full min-w-[1140px]' : 'w-max'} table-fixed text-body-sm ${density === 'compact' ? '[&>tbody>tr>td]:py-1' : ''}`}
          aria-label="Bank lines"
          data-density={density}
        >
          <thead className="bg-[#F8F9FB] text-left text-ink-muted">
            <tr>
              {selectable && (
                <th className="w-10 px-3 py-2">
                  <input
                    type="checkbox"
                    aria-label="Select the lines on this page"
                    checked={pickable.length > 0 && (allMatching || pickable.every((r) => picked.has(r.id)))}
                    onChange={() => onPick(pickable, !pickable.every((r) => picked.has(r.id)))}
                  />
                </th>
              )}
              {visible.map((c) =>
                c.sortKey ? (
                  <SortHeader
                    key={c.key}
                    label={c.heading}
                    sortKey={c.sortKey}
                    sort={sort}
                    onSort={onSort}
                    title={c.tooltip}
                    className={`${COLUMN_WIDTH[c.key]} px-3 py-2 ${c.key === 'amount' ? 'text-right' : ''}`}
                  />
                ) : (
                  <th key={c.key} className={`${COLUMN_WIDTH[c.key]} px-3 py-2 ${c.key === 'actions' ? 'text-right' : ''}`}>
                    {c.key === 'actions' ? <span className="sr-only">{c.heading}</span> : c.heading}
                  </th>
                ),
              )}
            </tr>
            {/* Under the header while the list reloads over the rows or a matching run goes. */}
            {refetching && (
              <tr>
                <td colSpan={columns} className="p-0">
                  <div role="progressbar" aria-label="Refreshing lines" className="h-0.5 overflow-hidden bg-[#E3E7F5]">
                    <div className="h-full w-2/5 animate-pulse bg-[#19275F]" />
                  </div>
                </td>
              </tr>
            )}
          </thead>
          <tbody>
            {rows.map((l) => (
              <LineRow
                key={l.id}
                line={l}
                account={label(l.bank_detail_id)}
                bankAccount={accounts.find((x) => x.id === l.bank_detail_id) ?? null}
                rights={rights}
                onClose={onClose}
                onCreate={(kind) => onCreate(l, kind)}
                onCreateLedger={onCreateLedger ? (typed) => onCreateLedger(l, typed) : undefined}
                onStatement={onStatement}
                rows={rows}
                onCheckPair={() => onCheckPair(l)}
                selectable={selectable}
                isPicked={allMatching ? !isLockedLine(l) : picked.has(l.id)}
                onPick={(on) => onPick([l], on)}
                currency={currency}
                open={expanded === l.id}
                busy={busy[l.id]}
                canEdit={canEdit}
                canDelete={canDelete}
                onToggle={() => onToggle(l.id)}
                onMatchLine={() => onMatchLine(l)}
                onSaveAsRule={() => onSaveAsRule(l)}
                onDetails={() => onDetails(l)}
                onRecord={(relation) => onRecord(l, relation)}
                onViewCandidate={(c) => onRecord(l, 'candidate', c)}
                shown={visible.map((c) => c.key)}
                columnCount={columns}
                compact={density === 'compact'}
              />
            ))}
            {loading && (
              <tr>
                <td colSpan={columns} className="px-3 py-6 text-center text-ink-muted">
                  Loading bank lines…
                </td>
              </tr>
            )}
            {!loading && !error && rows.length === 0 && (
              <tr>
                <td colSpan={columns} className="px-3 py-6 text-center">
                  <div className="font-semibold">{empty.title}</div>
                  <p className="text-ink-muted">{empty.description}</p>
                  {empty.actions.length > 0 && (
                    <div className="mt-2 flex justify-center gap-2">
                      {empty.actions.map((a) => (
                        <Button key={a} size="sm" variant="secondary" onClick={() => onEmptyAction(a)}>
                          {a === 'this_year' ? 'Show this financial year' : a === 'change_dates' ? 'Change dates' : 'Clear filters'}
                        </Button>
                      ))}
                    </div>
                  )}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </ScrollRegion>
    </section>
  );
}
