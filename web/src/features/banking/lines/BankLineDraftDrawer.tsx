// The bank-line draft drawer: a sales or purchase invoice, payment or receipt started from one
// bank line as a draft on the cloud service, edited in the desktop's draft forms and created from
// here. Once created, the service links the new record to the line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../../../shared/ui/feedback';
import { Drawer } from '../../../shared/ui/overlays';
import { DraftFormOrView } from '../../../shared/agent/DraftReviewDrawer';
import { useDraftEditor } from '../../../shared/agent/draftSession';
import { isSettled } from '../../../shared/agent/draftState';
import { bankingClient, bankingErrorMessage } from '../core/bankingClient';
import {
  DRAFT_START_FAILED,
  approveOutcome,
  draftSubtitle,
  draftTitle,
  drawerWidth,
  startedDraftId,
  type BankLineDraftTarget,
} from './bankLineDraft';

type Start = { phase: 'loading' } | { phase: 'failed'; message: string } | { phase: 'ready'; draftId: number };

export function BankLineDraftDrawer({
  companyId,
  target,
  onClose,
  onCreated,
}: {
  companyId: number;
  target: BankLineDraftTarget | null;
  onClose: () => void;
  onCreated: () => void;
}) {
  const [start, setStart] = useState<Start>({ phase: 'loading' });
  const [again, setAgain] = useState(0);
  const entryId = target?.entryId;
  const kind = target?.kind;
  useEffect(() => {
    if (entryId == null || !kind) return;
    let live = true;
    setStart({ phase: 'loading' });
    bankingClient
      .post(`/bank_reconciliations/${entryId}/draft`, { kind })
      .then(({ data }) => {
        if (!live) return;
        const id = startedDraftId(data);
        setStart(id == null ? { phase: 'failed', message: DRAFT_START_FAILED } : { phase: 'ready', draftId: id });
      })
      .catch((e) => {
        // An answer for an earlier line or kind is dropped.
        if (live) setStart({ phase: 'failed', message: bankingErrorMessage(e, DRAFT_START_FAILED) || DRAFT_START_FAILED });
      });
    return () => {
      live = false;
    };
  }, [entryId, kind, again]);

  if (!target) return null;
  const title = draftTitle(target.kind, target.moneyOut);
  const frame = (body: React.ReactNode, footer?: React.ReactNode, close: () => void = onClose, busy = false) => (
    <Drawer
      open
      onClose={close}
      busy={busy}
      label={title}
      width={drawerWidth(typeof window === 'undefined' ? null : window.innerWidth)}
      title={
        <span className="flex flex-col">
          <span>{title}</span>
          <span className="text-body-sm font-normal text-ink-muted">{draftSubtitle(target.lineDate)}</span>
        </span>
      }
      footer={footer}
    >
      {body}
    </Drawer>
  );
  if (start.phase === 'loading')
    return frame(
      <LoadingRegion label="Loading the draft">
        <SkeletonText lines={6} />
      </LoadingRegion>,
    );
  if (start.phase === 'failed')
    return frame(
      <div className="flex flex-col gap-2">
        <p className="font-semibold text-qx-navy">Could not start this draft</p>
        <p className="text-body-sm text-ink-muted">{start.message}</p>
        <Button variant="secondary" onClick={() => setAgain((n) => n + 1)}>
          Try again
        </Button>
      </div>,
    );
  return (
    <DraftBody key={start.draftId} companyId={companyId} draftId={start.draftId} frame={frame} onClose={onClose} onCreated={onCreated} />
  );
}

function DraftBody({
  companyId,
  draftId,
  frame,
  onClose,
  onCreated,
}: {
  companyId: number;
  draftId: number;
  frame: (body: React.ReactNode, footer?: React.ReactNode, close?: () => void, busy?: boolean) => React.ReactElement;
  onClose: () => void;
  onCreated: () => void;
}) {
  const ed = useDraftEditor(companyId, draftId);
  const [acting, setActing] = useState<null | 'create' | 'discard'>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [approveBlock, setApproveBlock] = useState<string | null>(null);
  const actingRef = useRef(acting);
  actingRef.current = acting;

  const row = ed.detail?.row ?? null;
  const settled = isSettled(row?.status ?? 'pending');

  const close = useCallback(async () => {
    if (actingRef.current) return;
    if (ed.isDirty() || ed.hasHeld()) {
      // A refused save keeps the drawer open, with the refusal on screen.
      if (!(await ed.flush())) return;
    }
    onClose();
  }, [ed, onClose]);

  const create = async () => {
    setActionError(null);
    if (!(await ed.flush())) return;
    ed.freeze(true);
    setActing('create');
    try {
      const outcome = approveOutcome(await ipc.agentDraftsApprove(companyId, [draftId]), draftId);
      if (outcome.created) {
        onCreated();
        return;
      }
      ed.freeze(false);
      setActionError(outcome.error);
      void ed.refresh();
    } catch (e) {
      ed.freeze(false);
      setActionError(describeError(e).message || 'This could not be created. Check the draft and try again.');
    } finally {
      setActing(null);
    }
  };
  const discard = async () => {
    setActionError(null);
    ed.dropPending();
    setActing('discard');
    try {
      await ipc.agentDraftsDiscard(companyId, [draftId]);
      setActing(null);
      onClose();
    } catch (e) {
      setActing(null);
      setActionError(describeError(e).message || "Couldn't discard this draft. Try again.");
    }
  };

  const body =
    ed.phase === 'loading' ? (
      <LoadingRegion label="Loading the draft">
        <SkeletonText lines={6} />
      </LoadingRegion>
    ) : ed.phase === 'ready' && ed.detail && row ? (
      <div className="flex flex-col gap-3">
        {!settled && ed.markers.stillNeeded.length > 0 && (
          <section aria-label="Still needed" className="flex flex-col gap-1">
            <p className="font-semibold text-body-sm">Still needed</p>
            {ed.markers.stillNeeded.map((s) => (
              <InlineAlert key={s} tone="warning" message={s} />
            ))}
          </section>
        )}
        <DraftFormOrView
          ed={ed}
          companyId={companyId}
          draftId={draftId}
          settled={settled}
          disabled={acting !== null || ed.locked}
          setApproveBlock={setApproveBlock}
        />
      </div>
    ) : (
      <div className="flex flex-col gap-2">
        <p className="font-semibold text-qx-navy">This draft could not be opened</p>
        <p className="text-body-sm text-ink-muted">{ed.loadError || 'Try again in a moment.'}</p>
        <Button variant="secondary" onClick={() => void ed.reload()}>
          Try again
        </Button>
      </div>
    );

  const ready = ed.phase === 'ready' && !!ed.detail;
  const errors = [...new Set([ed.saveError, actionError, approveBlock].filter((x): x is string => !!x))];
  const busy = acting !== null || ed.saving;
  const footer =
    ready && !settled ? (
      <div className="flex w-full flex-col gap-2">
        {errors.map((e) => (
          <InlineAlert key={e} compact message={e} />
        ))}
        <div className="flex flex-wrap items-center justify-end gap-2">
          <Button variant="danger" disabled={busy} loading={acting === 'discard'} onClick={() => void discard()}>
            Discard
          </Button>
          <span className="flex-1" />
          <Button variant="secondary" disabled={busy} onClick={() => void close()}>
            Save and close
          </Button>
          <Button
            variant="primary"
            loading={acting === 'create'}
            disabled={busy || ed.locked || approveBlock !== null}
            onClick={() => void create()}
          >
            Create
          </Button>
        </div>
      </div>
    ) : undefined;
  return frame(body, footer, () => void close(), acting !== null);
}
