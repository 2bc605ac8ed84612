// The bulk drawer's overview: the lines it holds, in their groups.
import { Button } from '../../../shared/ui/controls';
import {
  BULK_LIMIT,
  LINE_GROUPS,
  groupOf,
  mayRun,
  takeCount,
  type LineGroup,
  moneyTotals,
  groupNote,
  type BulkSource,
} from './bulkWorkflow';
import type { BulkKind } from '../lines';
import { type BankReconciliationEntry } from '../core/reconciliationDisplay';
import { LineItem, MoneyTotals } from './BulkWorkflowParts';

const GROUP_TONE: Record<string, string> = { issues: 'text-amber-700', ready: 'text-green-700', in_books: 'text-green-700' };
const SHOWN_PER_GROUP = 120;

export function Overview({
  lines,
  source,
  currency,
  threshold,
  can,
  onAction,
  onOpenLine,
}: {
  lines: BankReconciliationEntry[];
  source: BulkSource | null;
  currency: string;
  threshold: number | null;
  can: { canUpdate: boolean; canDelete: boolean };
  onAction: (a: BulkKind, g: LineGroup) => void;
  onOpenLine: (l: BankReconciliationEntry) => void;
}) {
  return (
    <div className="space-y-3 text-body-sm">
      {source?.kind === 'filters' && source.total > BULK_LIMIT && (
        <p role="note" className="rounded bg-amber-50 p-2">
          The first 500 of {source.total} lines. A bulk action takes up to 500 lines. Narrow the filters to work on the rest.
        </p>
      )}
      {LINE_GROUPS.map((g) => {
        const members = lines.filter((l) => groupOf(l) === g.key);
        if (!members.length) return null;
        const takes = g.action ? takeCount(g.action, members, threshold) : 0;
        const actions = [
          ...(g.action && mayRun(g.action, can) && takes > 0 ? [{ kind: g.action, label: `${g.button} (${takes})` }] : []),
          ...(g.key === 'unmatched' && mayRun('ignore', can) ? [{ kind: 'ignore' as BulkKind, label: 'Ignore them' }] : []),
        ];
        return (
          <details key={g.key} open aria-label={g.title} className="rounded border border-border">
            <summary className="cursor-pointer px-2 py-1 font-semibold">
              {g.title} <span className={GROUP_TONE[g.key] ?? 'text-[#2b4c9b]'}>({members.length})</span>
              <MoneyTotals totals={moneyTotals(members)} currency={currency} />
            </summary>
            <ul className="divide-y divide-[#EEEEEE] px-2">
              {members.slice(0, SHOWN_PER_GROUP).map((l) => (
                <LineItem key={l.id} line={l} currency={currency} note={groupNote(g.key, l)}>
                  {g.key === 'issues' && (
                    <Button size="sm" variant="ghost" onClick={() => onOpenLine(l)}>
                      Open
                    </Button>
                  )}
                </LineItem>
              ))}
              {members.length > SHOWN_PER_GROUP && <li className="py-1 text-ink-muted">and {members.length - SHOWN_PER_GROUP} more</li>}
            </ul>
            <div className="flex flex-wrap items-center gap-2 px-2 pb-2">
              <span className="text-ink-muted">{g.description}</span>
              <span className="ml-auto" />
              {actions.map((a) => (
                <Button key={a.kind} size="sm" variant="secondary" onClick={() => onAction(a.kind, g.key)}>
                  {a.label}
                </Button>
              ))}
            </div>
          </details>
        );
      })}
      <p className="text-ink-muted">Each line is decided on its own: one refused line never stops the rest.</p>
    </div>
  );
}
