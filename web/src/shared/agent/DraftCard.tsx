// A draft card: the drafts one turn of the agent prepared, their live state over the snapshot
// the turn carried, and the actions that decide the whole card. Every approve asks first.
import { useEffect, useRef, useState } from 'react';
import type { DraftRow } from '../lib/agentRecords';
import { count, date } from '../lib/format';
import { toast } from '../lib/toast';
import { Badge, Button, Spinner } from '../ui/controls';
import { InlineAlert } from '../ui/feedback';
import { Dialog } from '../ui/overlays';
import { NOTHING_LEFT } from './draftActions';
import { draftSpotlight, useDraftSpotlight } from './draftSpotlight';
import {
  alsoCreates,
  alsoCreatesText,
  cardNote,
  cardPill,
  describeChanges,
  groupDecided,
  isDecidable,
  kindNoun,
  kindNounMany,
  partyNoun,
  rowName,
  type DraftBlock,
  type GroupOutcome,
} from './draftState';
import { money, rowFacts } from './draftWords';
import { rowNounOf } from './recordKinds';
import { RowTallyAction, UndoRecordAction, UndoRecordsAction } from './TallyLegViews';
import { createdRecordLink, useCompanySeo } from './createdRecordLink';

export interface DraftCardProps {
  /** The card's heading level: 3 inside a chat, 2 when the card sits right under a page's title. */
  headingLevel?: 2 | 3;
  companyId: number;
  /** The file's id, or the scope id of a chat of the auditor page. */
  uploadId: number | string;
  block: DraftBlock;
  live: Record<number, DraftRow>;
  busy: number[];
  queued: number[];
  locked: boolean;
  groupBusy: string[];
  groupDone: Record<string, 'approve' | 'discard'>;
  groupOutcome: Record<string, GroupOutcome>;
  superseded: Set<number>;
  approve(ids: number[]): void;
  discard(ids: number[]): void;
  approveGroup?(key: string): void;
  discardGroup?(key: string): void;
  retryGroup?(key: string): void;
  countGroup?(key: string): Promise<number | null>;
  review(ids: number[], index: number, kind: string): void;
}

const SHOWN_ROWS = 10;
const TONE = { success: 'success', neutral: 'neutral', error: 'error', info: 'info' } as const;

/** An approved row's mark: a link that opens the created record when it can be opened (the voucher
 *  panel for a voucher, else the web app), otherwise its number or "Created". */
function CreatedMark({ companyId, seo, row }: { companyId: number; seo: string | null; row: DraftRow }) {
  const link = createdRecordLink(companyId, seo, row);
  const number = row.created?.number?.trim();
  if (!link) return <>✓ {number || 'Created'}</>;
  return (
    <>
      ✓{' '}
      <button
        type="button"
        title={link.voucher ? 'View voucher' : 'Open in web'}
        className="font-medium text-qx-navy underline-offset-2 hover:underline focus-visible:underline"
        onClick={(e) => {
          e.stopPropagation();
          link.open();
        }}
      >
        {number || `View ${rowNounOf(row).toLowerCase()}`}
      </button>
    </>
  );
}

export function DraftCard(p: DraftCardProps) {
  const seo = useCompanySeo(p.companyId);
  const [showAll, setShowAll] = useState(false);
  const [counting, setCounting] = useState(false);
  const [ask, setAsk] = useState<null | { ids: number[]; rows: DraftRow[]; n: number; mode: 'rows' | 'group' | 'retry' }>(null);
  const rows = p.block.drafts.map((d) => p.live[d.draft_id] ?? d);
  const queued = new Set(p.queued);
  const group = p.block.group;
  const key = group?.group_key ?? '';
  const outcome = group ? (p.groupOutcome[key] ?? null) : null;
  const groupDone = group ? (p.groupDone[key] ?? null) : null;
  const facts = { rows, superseded: p.superseded, queued, action: p.block.action, group, groupDone, outcome };
  const waiting = rows.filter((r) => isDecidable(r) && !p.superseded.has(r.draft_id));
  const decided = groupDecided(facts);
  const retryIds = outcome && !decided ? outcome.failedIds : [];
  const wentThrough = !!outcome && outcome.approved > 0 && !decided;
  const hasGroupActions = !!(p.approveGroup && p.discardGroup);
  const showActions =
    group && hasGroupActions
      ? !decided && ((wentThrough && retryIds.length > 0) || (!wentThrough && (waiting.length > 0 || retryIds.length > 0)))
      : waiting.length > 0;
  const groupBusy = group ? p.groupBusy.includes(key) : false;
  const rowBusy = rows.some((r) => p.busy.includes(r.draft_id) || queued.has(r.draft_id));
  const busy = p.locked || counting || rowBusy || groupBusy;
  const creating = groupBusy || rows.some((r) => p.busy.includes(r.draft_id) || r.status === 'approving');
  const total = group && group.total > rows.length ? group.total : rows.length;
  const kinds = new Set(rows.map((r) => r.kind));
  const mixed = kinds.size > 1;
  const filedAs = rows.length === 1 ? rowNounOf(rows[0]) : '';
  const one = filedAs.endsWith(' voucher') ? filedAs.toLowerCase() : (p.block.noun_one ?? kindNoun(p.block.kind));
  const many = p.block.noun_many ?? kindNounMany(p.block.kind);
  // The nouns the confirmation uses: "draft" and "drafts" on a card mixing kinds.
  const askOne = mixed ? 'draft' : one;
  const askMany = mixed ? 'drafts' : many;
  // A card mixing settled and waiting rows says "Waiting for approval" in words and fades the settled.
  const mixesSettled = rows.some((r) => !isDecidable(r)) && rows.some(isDecidable);
  const title =
    total > 1
      ? `${count(total)} ${mixed ? 'drafts' : `draft ${many}`}`
      : rows[0]?.party?.name
        ? `Draft ${one} for ${rows[0].party.name}`
        : `Draft ${one}`;
  const pill = cardPill(facts);
  const note = cardNote(facts);
  const changes = describeChanges(
    rows.filter((r) => !p.superseded.has(r.draft_id) && r.status !== 'approved').flatMap((r) => r.changes ?? []),
    partyNoun(p.block.kind),
  );
  const partyWord = partyNoun(p.block.kind);
  const shown = showAll ? rows : rows.slice(0, SHOWN_ROWS);
  const allIds = rows.map((r) => r.draft_id);
  const openReview = (index: number) => {
    draftSpotlight.clear();
    p.review(allIds, index, rows[index]?.kind || p.block.kind);
  };
  const firstWaiting = Math.max(0, waiting.length ? rows.indexOf(waiting[0]) : 0);

  const askApprove = async () => {
    if (group && hasGroupActions) {
      setCounting(true);
      const live = p.countGroup ? await p.countGroup(key) : null;
      setCounting(false);
      if (live === 0) return void toast.info(NOTHING_LEFT);
      setAsk({ ids: [], rows: waiting, n: live ?? group.total, mode: 'group' });
      return;
    }
    setAsk({ ids: waiting.map((r) => r.draft_id), rows: waiting, n: waiting.length, mode: 'rows' });
  };
  const askRetry = () => {
    const rs = rows.filter((r) => retryIds.includes(r.draft_id));
    setAsk({ ids: retryIds, rows: rs, n: retryIds.length, mode: p.retryGroup ? 'retry' : 'rows' });
  };
  const confirm = () => {
    if (!ask) return;
    if (ask.mode === 'retry') p.retryGroup?.(key);
    else if (ask.mode === 'group') p.approveGroup?.(key);
    else p.approve(ask.ids);
    setAsk(null);
  };
  const approveLabel = creating
    ? 'Creating'
    : group && hasGroupActions
      ? `Approve all ${count(group.total)}`
      : waiting.length > 0 && waiting.every((r) => r.status === 'failed')
        ? `Try ${count(waiting.length)} again`
        : waiting.length > 1
          ? `Approve all ${count(waiting.length)}`
          : 'Approve';
  const undoable = rows.filter((r) => r.status === 'approved');
  // A waiting draft the file's screen points at makes Review the card's lead button.
  const spotIds = useDraftSpotlight((s) => s.ids);
  const spotIndex = rows.findIndex((r) => waiting.includes(r) && spotIds.includes(r.draft_id));
  const spotlit = showActions && !p.locked && spotIndex >= 0;
  const reviewButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (spotlit) reviewButton.current?.scrollIntoView?.({ block: 'nearest' });
  }, [spotlit]);

  return (
    <article aria-label={title} className="@container flex flex-col gap-2 rounded-lg border border-border bg-white p-3 shadow-sm">
      <header className="flex items-center justify-between gap-2">
        {p.headingLevel === 2 ? (
          <h2 className="font-semibold text-qx-navy">{title}</h2>
        ) : (
          <h3 className="font-semibold text-qx-navy">{title}</h3>
        )}
        <Badge tone={TONE[pill.tone]}>{pill.label}</Badge>
      </header>
      {p.block.summary && <p className="text-body-sm">{p.block.summary}</p>}
      {group && group.total > rows.length && (
        <p className="text-caption text-ink-muted">
          Showing {count(rows.length)} of {count(group.total)}
        </p>
      )}
      {changes.length > 0 && <p className="text-caption text-ink-muted">Changed: {changes.join(', ')}</p>}
      {rows
        .filter((r) => r.notice && !p.superseded.has(r.draft_id))
        .map((r) => (
          <InlineAlert key={r.draft_id} tone="warning" compact message={r.notice} />
        ))}
      <ul className="flex flex-col gap-1">
        {shown.map((r, i) => {
          const name = rowName(r, i, p.block.noun_one);
          const faded = p.superseded.has(r.draft_id) || (mixesSettled && !isDecidable(r));
          return (
            <li
              key={r.draft_id}
              // Faded by losing its tint rather than by transparency, so its words keep their contrast.
              data-faded={faded ? 'true' : undefined}
              className={`flex flex-col rounded-md px-2 py-1.5 ${faded ? 'border border-dashed border-border bg-white' : 'bg-canvas-muted'}`}
              onClick={() => openReview(i)}
            >
              <div className="flex items-center gap-2 text-body-sm">
                <button
                  type="button"
                  aria-label={`Review ${name}`}
                  className="min-w-0 flex-1 truncate text-left font-medium text-qx-navy"
                  onClick={(e) => (e.stopPropagation(), openReview(i))}
                >
                  {name}
                </button>
                {/* The date only where the card is wide enough for it. */}
                <span className="hidden text-caption text-ink-muted @min-[400px]:inline">
                  {r.document_date ? date(r.document_date) : 'No date'}
                </span>
                <span className="tabular-nums">{r.total_amount != null ? money(r.total_amount, r.currency) : '-'}</span>
                <span className="text-caption" data-testid="draft-row-status">
                  {r.status === 'approving' ? (
                    <>
                      <Spinner size="sm" /> Creating
                    </>
                  ) : r.status === 'approved' ? (
                    <CreatedMark companyId={p.companyId} seo={seo} row={r} />
                  ) : r.status === 'failed' ? (
                    <span title={r.error ?? undefined} className="text-danger">
                      {r.error || 'Could not be created'}
                    </span>
                  ) : r.status === 'discarded' ? (
                    'Discarded'
                  ) : mixesSettled ? (
                    'Waiting for approval'
                  ) : (
                    <span
                      role="img"
                      aria-label="Waiting for approval"
                      title="Waiting for approval"
                      className="inline-block h-2 w-2 rounded-full bg-slate-400 align-middle"
                    />
                  )}
                </span>
              </div>
              {r.status === 'approved' && r.created_party && (
                <p className="text-caption text-ink-muted">
                  Also created the {(partyWord ?? 'party').toLowerCase()}
                  {r.party?.name ? ` ${r.party.name}` : ''}.
                </p>
              )}
              {r.status === 'approved' && r.created && !faded && (
                <div className="mt-1 flex flex-wrap items-center gap-2" onClick={(e) => e.stopPropagation()}>
                  <RowTallyAction companyId={p.companyId} uploadId={p.uploadId} row={r} />
                  <UndoRecordAction compact companyId={p.companyId} uploadId={p.uploadId} row={r} />
                </div>
              )}
            </li>
          );
        })}
      </ul>
      {rows.length > SHOWN_ROWS && (
        <Button size="sm" variant="ghost" onClick={() => setShowAll((s) => !s)}>
          {showAll ? 'Show fewer' : `Show all ${count(rows.length)}`}
        </Button>
      )}
      {waiting.length > 0 && p.block.new_parties.length > 0 && (
        <p className="text-caption">Approving also adds {p.block.new_parties.join(', ')}.</p>
      )}
      {waiting.length > 0 &&
        alsoCreates(waiting).map((g) => (
          <p key={g.one} className="text-caption">
            {alsoCreatesText(g)}
          </p>
        ))}
      {rows.some((r) => queued.has(r.draft_id)) && (
        <p className="text-caption">
          Approving {count(rows.filter((r) => queued.has(r.draft_id)).length)} record
          {rows.filter((r) => queued.has(r.draft_id)).length === 1 ? '' : 's'} in the background
        </p>
      )}
      {note && <p className="text-caption text-ink-muted">{note}</p>}
      {showActions && (
        <footer className="flex flex-wrap items-center justify-end gap-2">
          <Button
            ref={reviewButton}
            size="sm"
            variant={spotlit ? 'primary' : 'secondary'}
            className={spotlit ? 'ring-2 ring-qx-navy ring-offset-2' : undefined}
            onClick={() => openReview(spotlit ? spotIndex : firstWaiting)}
          >
            {!group && waiting.length > 1 ? 'Review all' : 'Review'}
          </Button>
          {p.locked ? (
            <span className="text-caption text-ink-muted">The assistant is still working on this draft</span>
          ) : (
            <>
              {retryIds.length > 0 && (
                <Button size="sm" variant={wentThrough ? 'primary' : 'secondary'} disabled={busy} onClick={askRetry}>
                  Try {count(retryIds.length)} again
                </Button>
              )}
              {!wentThrough && (
                <Button
                  size="sm"
                  variant="dangerGhost"
                  disabled={busy}
                  onClick={() => (group && hasGroupActions ? p.discardGroup?.(key) : p.discard(waiting.map((r) => r.draft_id)))}
                >
                  {group && hasGroupActions ? `Discard all ${count(group.total)}` : 'Discard'}
                </Button>
              )}
              {!wentThrough && (
                <Button size="sm" variant="primary" disabled={busy} loading={counting || creating} onClick={() => void askApprove()}>
                  {approveLabel}
                </Button>
              )}
            </>
          )}
        </footer>
      )}
      {p.block.action === 'undo' && undoable.length > 1 && (
        <UndoRecordsAction companyId={p.companyId} uploadId={p.uploadId} rows={undoable} />
      )}
      <Dialog
        open={ask !== null}
        onClose={() => setAsk(null)}
        size="sm"
        title={ask && ask.n === 1 ? `Create this ${askOne}?` : `Create ${count(ask?.n ?? 0)} records?`}
        footer={
          <>
            <Button variant="secondary" onClick={() => setAsk(null)}>
              Cancel
            </Button>
            <Button variant="primary" onClick={confirm}>
              {ask && ask.n === 1 ? 'Create' : `Create ${count(ask?.n ?? 0)}`}
            </Button>
          </>
        }
      >
        {ask && (
          <ul className="flex flex-col gap-1 text-body-sm">
            <li>{ask.n === 1 ? rowFacts(ask.rows[0] ?? rows[0]) || `Creates 1 ${askOne}` : `Creates ${count(ask.n)} ${askMany}`}</li>
            {ask.mode === 'group' && (
              <li>{ask.n === 1 ? '1 draft is waiting in this group.' : `${count(ask.n)} drafts are waiting in this group.`}</li>
            )}
            {p.block.new_parties.length > 0 && <li>Approving also adds {p.block.new_parties.join(', ')}.</li>}
            {alsoCreates(ask.rows).map((g) => (
              <li key={g.one}>{alsoCreatesText(g)}</li>
            ))}
          </ul>
        )}
      </Dialog>
    </article>
  );
}
