// A page chat's messages grouped into answers: the assistant messages between two user messages
// are one answer with one activity line (an answer that paused for a question and went on after
// the reply stays one), and the system lines that arrive inside an answer are drawn after it.
import { hasWork, mergePhases, summarize, type ActivitySummary, type ActivityTimeline } from './activity';
import type { Msg } from './chatModel';

export interface AnswerGroupView {
  id: string;
  messageIds: string[];
  lastId: string;
  summary?: ActivitySummary;
  streaming: boolean;
  stopped: boolean;
  feedback?: 1 | -1;
  createdAt?: string | null;
}

export type TranscriptItem =
  | { type: 'user'; message: Msg }
  | { type: 'quiet'; message: Msg }
  | { type: 'answer'; group: AnswerGroupView; messages: Msg[] }
  | { type: 'working'; summary?: ActivitySummary };

const isSystemLine = (m: Msg) => m.quiet === true || m.kind === 'attachment_event' || m.kind === 'review_event';

function groupOf(messages: Msg[], live: ActivityTimeline | null | undefined): AnswerGroupView {
  const last = messages[messages.length - 1];
  const trees = messages.flatMap((m) => (m.activity ? [m.activity] : []));
  if (last.streaming && live) trees.push(live);
  const tree = { phases: mergePhases(trees.flatMap((t) => t.phases)) };
  const timed = messages.filter((m) => typeof m.durationMs === 'number' && Number.isFinite(m.durationMs));
  const total = timed.reduce((n, m) => n + (m.durationMs ?? 0), 0);
  let asked = 0;
  let skipped = 0;
  for (const m of messages)
    for (const b of m.blocks) {
      if (b.type !== 'question') continue;
      asked += b.card.questions.length;
      if (b.card.skipped) skipped += b.card.questions.length;
    }
  const summary = hasWork(tree) || asked > 0 ? summarize(tree, { asked, skipped, elapsedMs: total > 0 ? total : undefined }) : undefined;
  return {
    id: messages[0].id,
    messageIds: messages.map((m) => m.id),
    lastId: last.id,
    summary,
    streaming: last.streaming === true,
    stopped: last.finishReason === 'stopped',
    feedback: last.feedback,
    createdAt: last.createdAt,
  };
}

/** The chat as it is drawn: user messages, system lines and answers, in order. */
export function buildTranscript(messages: Msg[], opts: { live?: ActivityTimeline | null; working?: boolean } = {}): TranscriptItem[] {
  const items: TranscriptItem[] = [];
  let open: Msg[] = [];
  let held: Msg[] = [];
  const close = () => {
    if (open.length > 0) items.push({ type: 'answer', group: groupOf(open, opts.live), messages: open });
    for (const q of held) items.push({ type: 'quiet', message: q });
    open = [];
    held = [];
  };
  for (const m of messages) {
    if (isSystemLine(m)) {
      if (open.length > 0) held.push(m);
      else items.push({ type: 'quiet', message: m });
    } else if (m.role === 'assistant') open.push(m);
    else {
      close();
      items.push({ type: 'user', message: m });
    }
  }
  close();
  if (opts.working) {
    const lastItem = items[items.length - 1];
    if (!(lastItem?.type === 'answer' && lastItem.group.streaming)) {
      const live = opts.live && hasWork(opts.live) ? summarize({ phases: mergePhases(opts.live.phases) }) : undefined;
      items.push({ type: 'working', summary: live });
    }
  }
  return items;
}

export function groupAnswers(messages: Msg[], live?: ActivityTimeline | null): AnswerGroupView[] {
  return buildTranscript(messages, { live }).flatMap((i) => (i.type === 'answer' ? [i.group] : []));
}

/** What Copy puts on the clipboard for an answer: its messages' texts, a blank line apart. */
export function answerText(messages: Msg[]): string {
  return messages
    .map((m) => m.text.trim())
    .filter((t) => t !== '')
    .join('\n\n');
}
