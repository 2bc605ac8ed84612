// The Matching Rules page's pieces: how matching works, the rule figures, the table's toolbar, one
// rule's row and its menu of further actions, and the pager.
import { useRef, useState } from 'react';
import { Button, IconButton, Spinner } from '../../../shared/ui/controls';
import { StatCard } from '../../../shared/ui/feedback';
import { Menu, MenuItem } from '../../../shared/ui/overlays';
import { formatWhen, plural } from '../core/bankingFormat';
import { KeywordChip, OutcomeBadge } from './OutcomeBadge';
import type { MatchingRule } from '../core/ruleRecord';
import type { lastRunDisplay } from './rulePasses';
import type { RulesAnswer } from '../core/reconciliationStore';
import { DIRECTION_LABELS, ruleConditions, ruleSummary, summaryText, thenTarget, thenText } from './ruleWording';
import { ruleWarnings } from './rulesPageState';

const FLOW: Array<[string, string]> = [
  ['Write rules', 'Match on keywords, type, account, amount or AI confidence'],
  ['Matching finds documents, then rules fill in the rest', 'Enabled rules act only on the lines matching left open'],
  ['Review & post', 'Confirm suggestions, then post to books'],
];

export function RulesFlow() {
  return (
    <ol aria-label="How matching works" className="mb-3 grid gap-2 text-body-sm md:grid-cols-3">
      {FLOW.map(([title, sub], i) => (
        <li key={title} className="flex items-start gap-2 rounded border border-border bg-[#F8F9FB] p-2">
          <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-[#2b4c9b] text-body-xs text-white">
            {i + 1}
          </span>
          <span>
            <span className="block font-semibold">{title}</span>
            <span className="block text-ink-muted">{sub}</span>
          </span>
        </li>
      ))}
    </ol>
  );
}

export function RuleFigures({ stats, attention }: { stats: RulesAnswer['stats'] | undefined; attention: number | null }) {
  return (
    <section aria-label="Rule figures" className="mb-3 grid grid-cols-2 gap-3 lg:grid-cols-4">
      <StatCard
        label="Active rules"
        value={stats?.active_count ?? '-'}
        caption={stats ? `of ${plural(stats.total_count ?? 0, 'rule')}` : undefined}
        title="Rules that are on. A paused rule is skipped until you turn it on again."
      />
      <StatCard
        label="Open to match"
        value={stats?.needs_review_count ?? '-'}
        caption="Unmatched and suggested lines in Reconciliation"
        title="Lines on your live accounts still waiting for a decision: the same figure as Reconciliation's Needs review card."
      />
      <StatCard
        label="Needs attention"
        value={attention ?? '-'}
        caption={(attention ?? 0) > 0 ? "Rules that are on but can't run" : 'Every rule that is on can run'}
        tone={(attention ?? 0) > 0 ? 'warning' : 'neutral'}
        title="Rules that are on but never act: matching skips them until their ledger or account is fixed, or a rule above takes all their lines first. Each one says why in the list."
      />
      <StatCard
        label="Auto threshold"
        value={stats?.auto_accept_threshold != null ? `${Math.round(stats.auto_accept_threshold * 100)}%` : '-'}
        caption="Reconciliation setting"
        title="The confidence Accept AI uses on Reconciliation. A new Confirm AI rule starts from this percentage; each rule keeps its own."
      />
    </section>
  );
}

export function RuleRow({
  rule: r,
  rules,
  currency,
  canEdit,
  canDelete,
  compact,
  usedShown,
  moveOff,
  narrowed,
  lastPlace,
  selected,
  switching,
  onOpen,
  onMove,
  onSwitch,
  onEdit,
  onDuplicate,
  onDelete,
}: {
  rule: MatchingRule;
  rules: MatchingRule[];
  currency: string;
  canEdit: boolean;
  canDelete: boolean;
  compact: boolean;
  usedShown: boolean;
  moveOff: boolean;
  narrowed: boolean;
  lastPlace: number;
  selected: boolean;
  switching: boolean;
  onOpen: () => void;
  onMove: (to: number) => void;
  onSwitch: () => void;
  onEdit: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}) {
  const warnings = ruleWarnings(r, rules);
  const first = warnings[0];
  const cond = ruleConditions(r, currency);
  const parts = [cond.direction ? DIRECTION_LABELS[cond.direction] : null, cond.amount, cond.account, cond.ai].filter(Boolean);
  const dim = r.enabled ? '' : 'opacity-60';
  return (
    <tr
      aria-label={r.name}
      data-rule-id={r.id}
      tabIndex={0}
      aria-selected={selected}
      className={`cursor-pointer border-t border-[#EEEEEE] ${selected ? 'bg-[#EEF4FF]' : first?.tone === 'danger' ? 'bg-red-50' : first ? 'bg-amber-50' : ''}`}
      onClick={(e) => {
        // The order, switch and action cells, and their controls, never open the row.
        if ((e.target as HTMLElement).closest('button, input, [role="menu"], [data-keeps-row]')) return;
        onOpen();
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && e.target === e.currentTarget) onOpen();
      }}
    >
      <td className="px-3 py-2 tabular-nums">{r.position}</td>
      {canEdit && (
        <td className="px-3 py-2" data-keeps-row>
          <button
            type="button"
            aria-label={`Move ${r.name} up`}
            className="px-1 disabled:opacity-30"
            disabled={moveOff || r.position <= 1}
            title={narrowed ? 'To reorder, show All rules and clear the search and filters.' : undefined}
            onClick={() => onMove(r.position - 1)}
          >
            ↑
          </button>
          <button
            type="button"
            aria-label={`Move ${r.name} down`}
            className="px-1 disabled:opacity-30"
            disabled={moveOff || r.position >= lastPlace}
            title={narrowed ? 'To reorder, show All rules and clear the search and filters.' : undefined}
            onClick={() => onMove(r.position + 1)}
          >
            ↓
          </button>
        </td>
      )}
      <td className={`px-3 py-2 ${dim}`}>
        <div className="font-semibold" title={summaryText(ruleSummary(r, currency))}>
          {r.name}
          {!r.enabled && <span className="ml-1 rounded bg-[#EEF1F6] px-1 text-body-xs font-normal">Paused</span>}
        </div>
        <div
          hidden={compact}
          tabIndex={first && !compact ? 0 : undefined}
          title={first ? warnings.map((w) => w.text).join('\n') : undefined}
          className={`text-body-xs ${first ? (first.tone === 'danger' ? 'text-red-700' : 'text-amber-800') : 'text-ink-muted'}`}
        >
          {first
            ? `${first.text}${warnings.length > 1 ? ` (+${warnings.length - 1} more)` : ''}`
            : r.hits_count
              ? `Used on ${plural(r.hits_count, 'line')}`
              : 'Not used yet'}
        </div>
      </td>
      <td className={`px-3 py-2 ${dim}`}>
        {cond.allEntries ? (
          <span className="rounded bg-[#EEF1F6] px-1">✱ All entries</span>
        ) : cond.keywords.length ? (
          <span title={`Narration has ${cond.keywords.join(' or ')}`}>
            Narration has{' '}
            {cond.keywords.map((k, i) => (
              <span key={k}>
                {i > 0 && ' or '}
                <KeywordChip keyword={k} />
              </span>
            ))}
          </span>
        ) : parts.length ? null : (
          <span className="text-ink-muted">Any open line</span>
        )}
        {parts.length > 0 && (cond.allEntries || cond.keywords.length ? !compact : true) && (
          <div className={cond.allEntries || cond.keywords.length ? 'text-body-xs text-ink-muted' : ''}>{parts.join(' · ')}</div>
        )}
      </td>
      <td className={`px-3 py-2 ${dim}`} title={thenText(r)}>
        <OutcomeBadge outcome={r.outcome} /> {r.outcome !== 'confirm_ai' && '→ '}
        <span className={first?.tone === 'danger' ? 'text-red-700' : ''}>
          {r.outcome === 'confirm_ai' && r.min_ai_confidence != null ? `≥ ${thenTarget(r).replace(' or more', '')}` : thenTarget(r)}
        </span>
      </td>
      {usedShown && (
        <td className={`px-3 py-2 text-right ${dim}`}>
          {r.hits_count ? (
            <>
              <div className="tabular-nums">{plural(r.hits_count, 'line')}</div>
              {!compact && r.last_applied_at && <div className="text-body-xs text-ink-muted">Last {formatWhen(r.last_applied_at)}</div>}
            </>
          ) : (
            '-'
          )}
        </td>
      )}
      <td className="px-3 py-2" data-keeps-row>
        {canEdit ? (
          <input type="checkbox" role="switch" aria-label={`${r.name} on`} checked={r.enabled} disabled={switching} onChange={onSwitch} />
        ) : r.enabled ? (
          'On'
        ) : (
          'Paused'
        )}
      </td>
      <td className="px-3 py-2 text-right" data-keeps-row>
        {canEdit && first?.above != null ? (
          <Button
            size="sm"
            variant="secondary"
            disabled={moveOff}
            title={narrowed ? 'To reorder, show All rules and clear the search and filters.' : undefined}
            onClick={() => onMove(first.above!)}
          >
            Move above #{first.above}
          </Button>
        ) : (
          <Button size="sm" variant="secondary" onClick={onEdit}>
            {!canEdit ? 'View' : first?.tone === 'danger' ? 'Fix' : 'Edit'}
          </Button>
        )}
        <RowMenu
          rule={r}
          editShown={canEdit && first?.above == null && first?.tone !== 'danger'}
          canUpdate={canEdit}
          canDelete={canDelete}
          onEdit={onEdit}
          onDuplicate={onDuplicate}
          onDelete={onDelete}
        />
      </td>
    </tr>
  );
}

function RowMenu({
  rule,
  editShown,
  canUpdate,
  canDelete,
  onEdit,
  onDuplicate,
  onDelete,
}: {
  rule: MatchingRule;
  editShown: boolean;
  canUpdate: boolean;
  canDelete: boolean;
  onEdit: () => void;
  onDuplicate: () => void;
  onDelete: () => void;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const items = [
    !editShown ? { key: 'edit', label: canUpdate ? 'Edit rule' : 'View rule', run: onEdit } : null,
    canUpdate ? { key: 'duplicate', label: 'Duplicate', run: onDuplicate } : null,
    canDelete ? { key: 'delete', label: 'Delete rule', run: onDelete } : null,
  ].filter((x): x is { key: string; label: string; run: () => void } => x !== null);
  if (items.length === 0) return null;
  return (
    <>
      <Button ref={anchor} size="sm" variant="ghost" aria-label={`More actions for ${rule.name}`} onClick={() => setOpen(true)}>
        ⋯
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label={`Actions for ${rule.name}`}>
        {items.map((i) => (
          <MenuItem
            key={i.key}
            destructive={i.key === 'delete'}
            onSelect={() => {
              setOpen(false);
              i.run();
            }}
          >
            {i.label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

/** The last pass's line, the table's layout menu and the refresh. */
export function RulesToolbar({
  last,
  usedShown,
  compact,
  refreshing,
  onUsedShown,
  onCompact,
  onRefresh,
}: {
  last: ReturnType<typeof lastRunDisplay>;
  usedShown: boolean;
  compact: boolean;
  refreshing: boolean;
  onUsedShown: (on: boolean) => void;
  onCompact: (on: boolean) => void;
  onRefresh: () => void;
}) {
  const [layoutMenu, setLayoutMenu] = useState(false);
  const layoutAnchor = useRef<HTMLButtonElement>(null);
  return (
    <div className="mb-2 flex items-center gap-2 text-body-sm">
      <p className={last.tone === 'danger' ? 'text-red-700' : 'text-ink-muted'} aria-live="polite" title={last.tooltip}>
        {last.running ? <Spinner size="sm" className="mr-1 inline-block align-middle" /> : <span aria-hidden>🕘 </span>}
        {last.text}
      </p>
      <Button ref={layoutAnchor} size="sm" variant="secondary" className="ml-auto" onClick={() => setLayoutMenu(true)}>
        Columns
      </Button>
      <Menu open={layoutMenu} onClose={() => setLayoutMenu(false)} anchor={layoutAnchor} align="end" label="Table layout">
        <MenuItem keepOpen checked={usedShown} onSelect={() => onUsedShown(!usedShown)}>
          Used on
        </MenuItem>
        <MenuItem keepOpen checked={compact} onSelect={() => onCompact(!compact)}>
          Compact rows
        </MenuItem>
      </Menu>
      <IconButton aria-label="Refresh rules" title="Refresh" disabled={refreshing} onClick={onRefresh}>
        {refreshing ? <Spinner size="sm" /> : <span aria-hidden>↻</span>}
      </IconButton>
    </div>
  );
}

export function RulesPager({
  total,
  page,
  pageCount,
  perPage,
  onPage,
  onPerPage,
}: {
  total: number;
  page: number;
  pageCount: number;
  perPage: number;
  onPage: (page: number) => void;
  onPerPage: (perPage: number) => void;
}) {
  return (
    <div className="mt-2 flex items-center gap-2 text-body-sm">
      <span>{plural(total, 'rule')}</span>
      <Button size="sm" variant="secondary" disabled={page <= 1} onClick={() => onPage(page - 1)}>
        Previous
      </Button>
      <span>
        Page {page} of {pageCount}
      </span>
      <Button size="sm" variant="secondary" disabled={page >= pageCount} onClick={() => onPage(page + 1)}>
        Next
      </Button>
      <label className="ml-auto flex items-center gap-1">
        Rows per page
        <select className="rounded border border-border px-1" value={perPage} onChange={(e) => onPerPage(Number(e.target.value))}>
          {[10, 25, 50, 100].map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
