// An Other document's file panel: the drafts the agent prepared from the file as one card (its
// lane's chat entry), what the file created with its Tally leg, and the review drawer.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, type ReactNode } from 'react';
import { ipc } from '../lib/commands';
import { describeError } from '../lib/ipc';
import { Button } from '../ui/controls';
import { EmptyState, InlineAlert, LoadingRegion, SkeletonRows } from '../ui/feedback';
import { emptyChat, openChat, useChats, useDraftActions, type Hooks } from './draftActions';
import { DraftCard } from './DraftCard';
import { DraftReviewDrawer, openReview } from './DraftReviewDrawer';
import { isDecidable, type DraftBlock } from './draftState';
import { draftSpotlight } from './draftSpotlight';
import { CreatedFromFile } from './TallyLegViews';

const FILE_DRAFTS_PAGE = 100;

export function OtherDocumentPanel({
  companyId,
  uploadId,
  name,
  onBack,
  offer,
}: {
  companyId: number;
  uploadId: number;
  name: string;
  onBack: () => void;
  /** What the host offers beside the file's name (its chat, when it has one). */
  offer?: ReactNode;
}) {
  const qc = useQueryClient();
  // Apart from the file's auditor lane ("{companyId}:{uploadId}"), whose cards are its messages'.
  const scope = `${companyId}:file:${uploadId}`;
  const drafts = useQuery({
    queryKey: ['agent-file-drafts', companyId, uploadId],
    queryFn: () => ipc.agentDrafts(companyId, { vaspUploadId: uploadId, page: 1, perPage: FILE_DRAFTS_PAGE }),
    retry: false,
  });
  const rows = drafts.data?.rows;
  useEffect(() => {
    if (!rows) return;
    const block: DraftBlock = {
      kind: rows.length && rows.every((r) => r.kind === rows[0].kind) ? rows[0].kind : 'draft',
      action: 'created',
      batch_id: null,
      count: rows.length,
      summary: null,
      noun_one: null,
      noun_many: null,
      new_parties: [],
      group: null,
      drafts: rows,
    };
    openChat(scope, { blocks: rows.length ? [block] : [] });
  }, [rows, scope]);
  // Opened with drafts already prepared, the screen points at them until one is opened for
  // review or the screen is left.
  const pointed = useRef(false);
  useEffect(() => {
    if (!rows || pointed.current) return;
    pointed.current = true;
    const waiting = rows.filter(isDecidable).map((r) => r.draft_id);
    if (waiting.length) draftSpotlight.set(waiting);
  }, [rows]);
  useEffect(() => () => draftSpotlight.clear(), []);
  const chat = useChats((s) => s.chats[scope]) ?? emptyChat();
  const hooks = useMemo<Hooks>(
    () => ({
      onChanged: () => {
        void qc.invalidateQueries({ queryKey: ['other-doc-created', companyId, String(uploadId)] });
        void qc.invalidateQueries({ queryKey: ['agent-file-drafts', companyId, uploadId] });
      },
      onCompanyChanged: onBack,
    }),
    [qc, companyId, uploadId, onBack],
  );
  const actions = useDraftActions(scope, hooks);
  const controller = useMemo(() => ({ approve: actions.approve, discard: actions.discard }), [actions]);

  return (
    <section aria-label={name} className="flex flex-col gap-4">
      <div className="flex items-center gap-3">
        <Button variant="ghost" size="sm" onClick={onBack}>
          ‹ Back to uploads
        </Button>
        <h1 className="text-title-lg font-bold text-qx-navy">{name}</h1>
        {offer && <div className="ml-auto">{offer}</div>}
      </div>
      {chat.notice && <InlineAlert message={chat.notice} onDismiss={actions.dismissNotice} />}
      {drafts.isPending ? (
        <LoadingRegion label="Loading the file's drafts">
          <SkeletonRows rows={3} columns={3} />
        </LoadingRegion>
      ) : drafts.isError ? (
        <InlineAlert message={describeError(drafts.error).message} action={{ label: 'Try again', onClick: () => void drafts.refetch() }} />
      ) : chat.blocks.length === 0 ? (
        <EmptyState title="No drafts from this file" help="The auditor has not prepared anything from this file yet." dashed />
      ) : (
        chat.blocks.map((block, i) => (
          <DraftCard
            key={i}
            headingLevel={2}
            companyId={companyId}
            uploadId={uploadId}
            block={block}
            live={chat.drafts}
            busy={chat.busy}
            queued={chat.queued}
            locked={chat.phase !== 'idle'}
            groupBusy={chat.groupBusy}
            groupDone={chat.groupDone}
            groupOutcome={chat.groupOutcome}
            superseded={new Set()}
            approve={(ids) => void actions.approve(ids)}
            discard={(ids) => void actions.discard(ids)}
            approveGroup={(k) => void actions.decideGroup(k, 'approve')}
            discardGroup={(k) => void actions.decideGroup(k, 'discard')}
            retryGroup={(k) => void actions.decideGroup(k, 'retry')}
            countGroup={actions.countPendingInGroup}
            review={(ids, index, kind) => openReview({ ids, index, kind, companyId })}
          />
        ))
      )}
      <CreatedFromFile companyId={companyId} uploadId={uploadId} />
      <DraftReviewDrawer companyId={companyId} uploadId={uploadId} scope={scope} controller={controller} />
    </section>
  );
}
