// The agent's drafts inside an auditor chat: a chat's n-th draft card wired to the chat's own
// draft actions, and the review drawer beside the chat. Both read the chat's draft entry, so the
// card, the drawer and the chat's busy and queued ids stay one thing.
import { useMemo, type ReactNode } from 'react';
import { useChats, useDraftActions } from './draftActions';
import { DraftCard } from './DraftCard';
import { DraftReviewDrawer, openReview } from './DraftReviewDrawer';
import { supersededByBlock } from './draftState';

export type ChatDraftActions = ReturnType<typeof useDraftActions>;

export function ChatDraftCard({
  scope,
  companyId,
  uploadId,
  n,
  actions,
}: {
  scope: string;
  companyId: number;
  uploadId: number | string;
  n: number;
  actions: ChatDraftActions;
}) {
  const chat = useChats((s) => s.chats[scope]);
  const blocks = chat?.blocks;
  const superseded = useMemo(() => (blocks ? supersededByBlock(blocks) : []), [blocks]);
  const block = blocks?.[n];
  if (!chat || !block || block.drafts.length === 0) return null;
  return (
    <DraftCard
      companyId={companyId}
      uploadId={uploadId}
      block={block}
      live={chat.drafts}
      busy={chat.busy}
      queued={chat.queued}
      locked={chat.phase !== 'idle' || chat.dropChecking}
      groupBusy={chat.groupBusy}
      groupDone={chat.groupDone}
      groupOutcome={chat.groupOutcome}
      superseded={superseded[n] ?? new Set()}
      approve={(ids) => void actions.approve(ids)}
      discard={(ids) => void actions.discard(ids)}
      approveGroup={(k) => void actions.decideGroup(k, 'approve')}
      discardGroup={(k) => void actions.decideGroup(k, 'discard')}
      retryGroup={(k) => void actions.decideGroup(k, 'retry')}
      countGroup={actions.countPendingInGroup}
      review={(ids, index, kind) => openReview({ ids, index, kind, companyId })}
    />
  );
}

/** The review drawer of a chat, approving and discarding through the chat's actions. */
export function ChatReviewDrawer({
  scope,
  companyId,
  uploadId,
  actions,
  source,
}: {
  scope: string;
  companyId: number;
  uploadId: number | string;
  actions: ChatDraftActions;
  source?: (draftId: number) => ReactNode;
}) {
  const controller = useMemo(() => ({ approve: actions.approve, discard: actions.discard }), [actions]);
  return <DraftReviewDrawer companyId={companyId} uploadId={uploadId} scope={scope} controller={controller} source={source} />;
}
