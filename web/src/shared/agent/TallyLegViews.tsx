// The Tally leg on screen: the state badge and control of a created record (opening its send
// dialog), undo, and the "Created from this file" section. The dialogs themselves are in
// TallyJournalDialogs and TallyRecordDialogs.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { DraftRow, RecordTallyState } from '../lib/agentRecords';
import { date, foreign } from '../lib/format';
import { describeError } from '../lib/ipc';
import { TallyFixActions } from '../tally/TallyFixActions';
import { toast } from '../lib/toast';
import { Badge, Button, IconButton } from '../ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../ui/feedback';
import { Dialog } from '../ui/overlays';
import { useActiveCompany } from '../session/companies';
import { refreshDraftsEverywhere } from './draftActions';
import {
  BADGE,
  badgeWord,
  shownStateOf,
  useAnyTallyRun,
  useCreatedRecords,
  useLegGate,
  useLegOf,
  useTallyStates,
  type ShownState,
} from './legCore';
import { createdRecordLink, useCompanySeo } from './createdRecordLink';
import { canUndo, TallyStepError, undoCreatedRecord, UNDO_WORDS } from './legSends';
import { recordKey, rowNounOf, supportOf, titleOf } from './recordKinds';
import { JournalSendDialog } from './TallyJournalDialogs';
import { InvoiceSendDialog, PartyLedgerDialog } from './TallyRecordDialogs';

export function TallyStateBadge({ state }: { state: ShownState }) {
  return (
    <Badge tone={BADGE[state.state].tone} dot>
      {badgeWord(state)}
    </Badge>
  );
}

export function RecordTallyAction({
  companyId,
  uploadId,
  row,
  server,
  loading,
  failed,
  compact,
}: {
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  server: RecordTallyState | undefined;
  loading: boolean;
  failed: boolean;
  compact?: boolean;
}) {
  const gate = useLegGate(companyId);
  const created = row.created;
  const leg = useLegOf(companyId, uploadId, row.kind, created?.id ?? 0);
  const [dialog, setDialog] = useState(false);
  if (!created) return null;
  const support = supportOf(row.kind);
  if (support === 'none') return <p className="text-caption text-ink-muted">Nothing to send to Tally for this kind</p>;
  const shown = shownStateOf(server, leg.sending, leg.failure, leg.sentHere);
  const placeholder = loading && !server && !leg.sending && !leg.failure && !leg.sentHere;
  const canOpen = support === 'journal' || support === 'party' || support === 'invoice' || support === 'note';
  const action =
    shown.state === 'not_sent' || shown.state === 'failed' ? (
      <Button
        size="sm"
        variant="secondary"
        disabled={!gate.ready || placeholder || !canOpen}
        title={gate.reason ?? undefined}
        onClick={() => setDialog(true)}
      >
        {shown.state === 'failed' ? 'Try again' : 'Send to Tally'}
      </Button>
    ) : shown.state === 'blocked' && shown.fix === 'post_journal' ? (
      <Button size="sm" variant="secondary" disabled={gate.reason !== null && gate.tally.ready} onClick={() => setDialog(true)}>
        Post to books
      </Button>
    ) : shown.state === 'blocked' && (shown.fix === 'link_tally' || shown.fix === 'open_tally') ? (
      <TallyFixActions />
    ) : null;
  const note =
    shown.state === 'failed' || shown.state === 'blocked' ? shown.reason : shown.state === 'not_sent' && gate.reason ? gate.reason : null;
  return (
    <div className={compact ? 'flex flex-wrap items-center gap-2' : 'flex flex-col items-start gap-1'} data-testid="record-tally-action">
      <div className="flex items-center gap-2">
        {placeholder ? (
          <span
            role="status"
            className="inline-block h-5 w-20 animate-pulse rounded-full bg-slate-200"
            aria-label="Reading where this stands in Tally"
          />
        ) : (
          <TallyStateBadge state={shown} />
        )}
        {action}
      </div>
      {note && <p className="text-caption text-ink-muted">{note}</p>}
      {(shown.state === 'failed' || shown.state === 'blocked') && gate.reason && gate.reason !== note && (
        <p className="text-caption text-ink-muted opacity-75">{gate.reason}</p>
      )}
      {failed && !server && <p className="text-caption text-ink-muted">Couldn&apos;t read where this stands in Tally.</p>}
      {support === 'journal' && dialog && (
        <JournalSendDialog
          open
          onClose={() => setDialog(false)}
          companyId={companyId}
          uploadId={uploadId}
          row={row}
          tallyReady={gate.tallyReady}
          gateReason={gate.reason}
        />
      )}
      {(support === 'invoice' || support === 'note') && dialog && (
        <InvoiceSendDialog
          open
          onClose={() => setDialog(false)}
          companyId={companyId}
          uploadId={uploadId}
          row={row}
          tallyReady={gate.tallyReady}
        />
      )}
      {support === 'party' && dialog && (
        <PartyLedgerDialog open onClose={() => setDialog(false)} companyId={companyId} uploadId={uploadId} row={row} />
      )}
    </div>
  );
}

/** The Tally action of one approved row outside "Created from this file": its own states call. */
export function RowTallyAction({ companyId, uploadId, row }: { companyId: number; uploadId: number | string; row: DraftRow }) {
  const rows = useMemo(() => [row], [row]);
  const tally = useTallyStates(companyId, uploadId, rows);
  return (
    <RecordTallyAction
      compact
      companyId={companyId}
      uploadId={uploadId}
      row={row}
      server={row.created ? tally.states[recordKey(row.kind, row.created.id)] : undefined}
      loading={tally.loading}
      failed={tally.failed}
    />
  );
}

export function UndoRecordsAction({
  companyId,
  uploadId,
  rows,
  label,
  compact,
  variant = 'ghost',
}: {
  companyId: number;
  uploadId: number | string;
  rows: DraftRow[];
  label?: string;
  compact?: boolean;
  variant?: 'ghost' | 'secondary';
}) {
  const qc = useQueryClient();
  const undoable = rows.filter(canUndo);
  const anyRun = useAnyTallyRun();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [tallyFailed, setTallyFailed] = useState(false);
  const [alert, setAlert] = useState<string | null>(null);
  if (!undoable.length) return null;
  const one = undoable.length === 1 ? undoable[0] : null;
  const noun = one ? rowNounOf(one) : '';
  const title = one
    ? UNDO_WORDS.undoTitle(noun, titleOf(one) === rowNounOf(one) ? '' : titleOf(one))
    : UNDO_WORDS.undoManyTitle(undoable.length);
  const start = () => {
    setAlert(null);
    setTallyFailed(false);
    setOpen(true);
  };
  const run = async (cloudOnly: boolean) => {
    setBusy(true);
    setAlert(null);
    let done = 0;
    let removed = 0;
    try {
      for (const r of undoable) {
        const res = await undoCreatedRecord(companyId, uploadId, r, cloudOnly);
        done++;
        if (res.removedFromTally) removed++;
      }
      toast.success(
        cloudOnly
          ? UNDO_WORDS.undoneHereOnly(done)
          : one
            ? removed
              ? UNDO_WORDS.undoneBoth(noun)
              : UNDO_WORDS.undone(noun)
            : UNDO_WORDS.undoneMany(done),
      );
      setOpen(false);
    } catch (e) {
      const tally = e instanceof TallyStepError;
      setTallyFailed(tally);
      const words = tally ? `${UNDO_WORDS.tallyStepFailed} ${e.message}` : describeError(e).message || UNDO_WORDS.fallback;
      setAlert(undoable.length > 1 && done > 0 ? `${UNDO_WORDS.undoStoppedAt(done, undoable.length)} ${words}` : words);
    } finally {
      setBusy(false);
      for (const key of [
        ['other-doc-created', companyId, String(uploadId)],
        ['other-doc-tally', companyId, String(uploadId)],
        ['uploads'],
        ['agent-file-drafts', companyId, uploadId],
      ])
        void qc.invalidateQueries({ queryKey: key });
      // The file's lane says what its drafts made, so it is read again too.
      void qc.invalidateQueries({
        predicate: (q) => q.queryKey[0] === 'agent-lane' && q.queryKey[1] === companyId && String(q.queryKey[2]) === String(uploadId),
      });
      void refreshDraftsEverywhere(
        companyId,
        undoable.map((r) => r.draft_id),
      );
    }
  };
  return (
    <>
      {compact && one ? (
        <IconButton
          size="sm"
          variant={variant}
          disabled={anyRun}
          title={anyRun ? UNDO_WORDS.anotherRun : UNDO_WORDS.undo}
          aria-label={`Undo ${noun.toLowerCase()} ${titleOf(one)}`}
          onClick={start}
        >
          ↶
        </IconButton>
      ) : (
        <Button size="sm" variant={variant} disabled={anyRun} title={anyRun ? UNDO_WORDS.anotherRun : undefined} onClick={start}>
          <span aria-hidden="true">↶</span> {label ?? (one ? UNDO_WORDS.undo : UNDO_WORDS.undoAll(undoable.length))}
        </Button>
      )}
      <Dialog
        open={open}
        onClose={() => setOpen(false)}
        busy={busy}
        size="sm"
        title={title}
        initialFocus="[data-undo-keep]"
        footer={
          <>
            <Button variant="secondary" data-undo-keep="" disabled={busy} onClick={() => setOpen(false)}>
              {UNDO_WORDS.undoKeep}
            </Button>
            {tallyFailed && (
              <Button variant="secondary" disabled={busy} onClick={() => void run(true)}>
                {UNDO_WORDS.undoHereOnly}
              </Button>
            )}
            <Button variant="danger" loading={busy} onClick={() => void run(false)}>
              {tallyFailed ? UNDO_WORDS.tryAgain : UNDO_WORDS.undoYes}
            </Button>
          </>
        }
      >
        <p className="text-body-sm">{UNDO_WORDS.undoBody}</p>
        <p className="mt-2 text-body-sm">{UNDO_WORDS.undoAfter}</p>
        {alert && (
          <div className="mt-2">
            <InlineAlert message={alert} />
          </div>
        )}
        {tallyFailed && (
          <div className="mt-2">
            <InlineAlert tone="warning" message={UNDO_WORDS.undoHereOnlyWarning} />
          </div>
        )}
      </Dialog>
    </>
  );
}

/** Undo of one created record. */
export function UndoRecordAction({
  companyId,
  uploadId,
  row,
  compact,
}: {
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  compact?: boolean;
}) {
  return <UndoRecordsAction companyId={companyId} uploadId={uploadId} rows={[row]} compact={compact} />;
}

/** "View voucher" for a record the voucher panel shows, "Open in web app" for any other. */
function CreatedRecordButton({ companyId, seo, row }: { companyId: number; seo: string | null; row: DraftRow }) {
  const link = createdRecordLink(companyId, seo, row);
  if (!link) return null;
  return (
    <Button
      size="sm"
      variant="ghost"
      aria-label={`${link.voucher ? 'View voucher' : 'Open in web app'}: ${titleOf(row)}`}
      onClick={link.open}
    >
      {link.voucher ? 'View voucher' : 'Open in web app'}
    </Button>
  );
}

/** A record another control asks the section to show; a new `nonce` asks again. */
export interface CreatedFocus {
  kind: string;
  resourceId: number;
  nonce: number;
}

/** How long a record the section was asked to show stays outlined. */
export const FOCUS_OUTLINE_MS = 1800;

export function CreatedFromFile({ companyId, uploadId, focus }: { companyId: number; uploadId: number; focus?: CreatedFocus | null }) {
  const created = useCreatedRecords(companyId, uploadId);
  const rows = useMemo(() => created.data ?? [], [created.data]);
  const tally = useTallyStates(companyId, uploadId, rows);
  const seo = useCompanySeo(companyId);
  const activeId = useActiveCompany().data?.id;
  const listRef = useRef<HTMLUListElement>(null);
  const [outlined, setOutlined] = useState<string | null>(null);
  const focusKey = focus ? recordKey(focus.kind, focus.resourceId) : null;
  const focusAt = focusKey ? rows.findIndex((r) => r.created && recordKey(r.kind, r.created.id) === focusKey) : -1;
  const nonce = focus?.nonce;
  const count = rows.length;
  // Each ask, and each change in the number of rows, shows the record again.
  useEffect(() => {
    if (focusAt < 0 || !focusKey) return;
    const item = listRef.current?.children[focusAt] as HTMLElement | undefined;
    item?.scrollIntoView?.({ block: 'nearest' });
    setOutlined(focusKey);
    const t = setTimeout(() => setOutlined(null), FOCUS_OUTLINE_MS);
    return () => clearTimeout(t);
  }, [focusAt, focusKey, nonce, count]);
  // Another company's records never show, even for a moment after a switch.
  if (activeId != null && activeId !== companyId) return null;
  if (created.isPending)
    return (
      <section aria-label="Created from this file">
        <h3 className="text-body-sm font-semibold text-qx-navy">Created from this file</h3>
        <LoadingRegion label="Loading what this file created">
          <SkeletonText lines={2} />
        </LoadingRegion>
      </section>
    );
  if (created.isError)
    return (
      <InlineAlert
        message="Couldn't read what was created from this file."
        action={{ label: 'Try again', onClick: () => void created.refetch() }}
      />
    );
  if (!rows.length) return null;
  return (
    <section aria-label="Created from this file" className="flex flex-col gap-2">
      <h3 className="text-body-sm font-semibold text-qx-navy">Created from this file</h3>
      <ul ref={listRef} className="flex flex-col gap-2">
        {rows.map((r) => (
          <li
            key={r.draft_id}
            className={`flex flex-wrap items-start justify-between gap-3 rounded-md border border-border p-2${
              r.created && outlined === recordKey(r.kind, r.created.id) ? ' outline outline-2 outline-qx-navy' : ''
            }`}
            data-focused={r.created && outlined === recordKey(r.kind, r.created.id) ? 'true' : undefined}
            aria-label={titleOf(r)}
          >
            <div className="min-w-0">
              <div className="flex items-center gap-2">
                <Badge size="xs">{rowNounOf(r)}</Badge>
                <span className="truncate font-medium text-qx-navy">{titleOf(r)}</span>
                {r.total_amount != null && <span className="tabular-nums">{foreign(r.total_amount, r.currency || 'INR')}</span>}
                <CreatedRecordButton companyId={companyId} seo={seo} row={r} />
              </div>
              <div className="text-caption text-ink-muted">
                {[r.party?.name && r.party.name !== titleOf(r) ? r.party.name : null, r.document_date ? date(r.document_date) : null]
                  .filter(Boolean)
                  .join(' · ')}
              </div>
            </div>
            <div className="flex items-center gap-2">
              <RecordTallyAction
                compact
                companyId={companyId}
                uploadId={uploadId}
                row={r}
                server={r.created ? tally.states[recordKey(r.kind, r.created.id)] : undefined}
                loading={tally.loading}
                failed={tally.failed}
              />
              <UndoRecordAction companyId={companyId} uploadId={uploadId} row={r} />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
