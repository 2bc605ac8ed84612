// The pieces both auditor chats draw: the message list with its cards, the question card, the
// visual blocks and activity line of an answer, and the message box.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { QuestionCard } from '../../../shared/lib/auditorRecords';
import { cn } from '../../../shared/lib/cn';
import { Button } from '../../../shared/ui/controls';
import { dateTime } from '../../../shared/lib/format';
import { SentFiles } from './attachmentFiles';
import { activityLabel, hasWork, mergePhases, summarize, type ActivityTimeline } from './activity';
import { isDropChecking, type Chat, type Msg, type SettledAnswer } from './chatModel';
import { InlineMarkdown, Markdown } from './Markdown';
import { answered, answerOf, replyText, resolvedBlock, settledView, shownOptions, type Pick } from './questionCards';
import type { Viz } from './vizBlocks';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';

// ---------------------------------------------------------------------------------------------
// Question cards

export interface CardAnswer {
  text: string;
  answers: (SettledAnswer | null)[];
  block: Record<string, unknown> | null;
  reply?: string;
}

export function QuestionCardView({
  card,
  onAnswer,
  onSkip,
  disabled,
}: {
  card: QuestionCard;
  onAnswer: (a: CardAnswer) => void;
  onSkip: () => void;
  disabled?: boolean;
}) {
  const [page, setPage] = useState(0);
  const [picks, setPicks] = useState<(Pick | undefined)[]>([]);
  if (card.unsupported || card.questions.length === 0)
    return (
      <div className="rounded-panel border border-border bg-white p-3 text-body-sm" role="group" aria-label="Question">
        <p>VaspAuditor is asking something this panel can&apos;t show. You can skip it.</p>
        <Button size="sm" variant="secondary" className="mt-2" onClick={onSkip} disabled={disabled}>
          Skip
        </Button>
      </div>
    );
  const n = card.questions.length;
  const batch = card.kind === 'mcq_batch';
  const q = card.questions[page];
  const pick = picks[page] ?? { labels: [], custom: '' };
  const last = page === n - 1;
  const complete = card.questions.every((_, i) => answered(picks[i]));
  const set = (p: Pick) =>
    setPicks((all) => {
      const next = [...all];
      next[page] = p;
      return next;
    });
  const send = () => {
    if (!complete || disabled) return;
    const text = replyText(card, picks);
    onAnswer({
      text,
      answers: picks.map((p) => (answered(p) ? answerOf(p!) : null)),
      block: resolvedBlock(card, picks),
      reply: batch ? text : undefined,
    });
  };
  const next = () => (last ? send() : setPage(page + 1));
  const onKey = (e: KeyboardEvent) => {
    // Enter does what the last button does, from the typed answer too (Shift+Enter starts a line).
    if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      next();
    }
  };
  const toggle = (label: string) => {
    if (q.multiple)
      set({ ...pick, labels: pick.labels.includes(label) ? pick.labels.filter((l) => l !== label) : [...pick.labels, label] });
    else set({ labels: [label], custom: '' });
  };
  return (
    <div className="rounded-panel border border-qx-navy/30 bg-white p-3 text-body-sm" role="group" aria-label="Question" onKeyDown={onKey}>
      {batch && (
        <p className="mb-1 text-[11px] text-ink-muted">
          {page + 1} of {n}
        </p>
      )}
      <div className="mb-2 font-semibold text-qx-navy">
        <Markdown text={q.question} />
      </div>
      <div className="flex flex-col gap-1" role={q.multiple ? 'group' : 'radiogroup'} aria-label={q.question}>
        {shownOptions(q).map((o) => (
          <label key={o.value || o.label} className="flex cursor-pointer items-start gap-2 rounded px-2 py-1 hover:bg-canvas-muted">
            <input
              type={q.multiple ? 'checkbox' : 'radio'}
              name={`${card.card_id}-${page}`}
              checked={pick.labels.includes(o.label)}
              onChange={() => toggle(o.label)}
              disabled={disabled}
            />
            <span>
              <InlineMarkdown text={o.label} />
              {o.recommended && <span className="text-ink-muted"> (Recommended)</span>}
              {o.description && <span className="block text-[12px] text-ink-muted">{o.description}</span>}
            </span>
          </label>
        ))}
      </div>
      {q.allow_custom && (
        <textarea
          aria-label="Or type your own answer"
          placeholder="Or type your own answer"
          maxLength={500}
          rows={2}
          className="mt-2 w-full rounded border border-border p-2"
          value={pick.custom}
          disabled={disabled}
          onChange={(e) => set({ labels: q.multiple ? pick.labels : [], custom: e.target.value })}
        />
      )}
      {batch && last && !complete && <p className="mt-1 text-[12px] text-qx-ink-error">Answer all {n} questions to send.</p>}
      <div className="mt-2 flex items-center gap-2">
        {batch && page > 0 && (
          <Button size="sm" variant="ghost" onClick={() => setPage(page - 1)}>
            Back
          </Button>
        )}
        <Button size="sm" onClick={next} disabled={disabled || (!last ? false : !batch && !complete)}>
          {!last ? 'Next' : batch ? 'Send answers' : 'Send answer'}
        </Button>
        <Button size="sm" variant="ghost" onClick={onSkip} disabled={disabled}>
          Skip
        </Button>
      </div>
    </div>
  );
}

function SettledCard({ card }: { card: QuestionCard }) {
  return (
    <div role="group" className="rounded-panel border border-border bg-canvas-muted/50 p-3 text-body-sm" aria-label="Question">
      <p className="mb-1 text-[11px] font-semibold text-ink-muted">Question · {card.skipped ? 'Skipped' : 'Answered'}</p>
      {card.questions.map((q, i) => {
        const v = settledView(card, q);
        return (
          <div key={i} className="mb-1">
            <p className="font-medium">{q.question}</p>
            {v.skipped ? (
              <p className="text-ink-muted">Skipped</p>
            ) : (
              <p className="flex flex-wrap gap-1">
                {v.pills.map((p) => (
                  <span key={p} className="rounded-full bg-white px-2 py-0.5 text-[12px]">
                    ✓ {p}
                  </span>
                ))}
                {v.words && <span>“{v.words}”</span>}
              </p>
            )}
          </div>
        );
      })}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Visual blocks and activity

const cellText = (v: unknown): string => (v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));

const BLOCK_TAGS = new Set([
  'P',
  'DIV',
  'BR',
  'LI',
  'TR',
  'H1',
  'H2',
  'H3',
  'H4',
  'H5',
  'H6',
  'TABLE',
  'UL',
  'OL',
  'SECTION',
  'HEADER',
  'FOOTER',
]);

/** An e-mail's HTML as the lines of text it reads as. It is parsed into an inert document (no
 *  script runs, nothing loads) and only its text is kept; the markup is never put on the page. */
export function emailText(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  doc.querySelectorAll('script, style, head, noscript, template').forEach((n) => n.remove());
  let out = '';
  const walk = (n: Node) => {
    if (n.nodeType === Node.TEXT_NODE) out += (n.textContent ?? '').replace(/\s+/g, ' ');
    n.childNodes.forEach(walk);
    if (n.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has((n as Element).tagName)) out += '\n';
    if (n.nodeType === Node.ELEMENT_NODE && ((n as Element).tagName === 'TD' || (n as Element).tagName === 'TH')) out += '  ';
  };
  walk(doc.body);
  return out
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
}

const WHEN_KIND: Record<string, string> = { cron: 'Repeats', once: 'Runs once', interval: 'Repeats' };

function Detail({ label, value }: { label: string; value?: string }) {
  if (!value) return null;
  return (
    <>
      <dt className="text-ink-muted">{label}</dt>
      <dd>{value}</dd>
    </>
  );
}

export function VizBlockView({
  viz,
  onInteractive,
}: {
  viz: Viz;
  /** Answers the card the chat waits on; only that card is given it. */
  onInteractive?: (cardId: string, text: string) => void;
}) {
  switch (viz.type) {
    case 'chart':
    case 'table': {
      const columns = viz.type === 'table' ? viz.columns : Object.keys(viz.rows[0] ?? {}).map((k) => ({ key: k, label: k, money: false }));
      return (
        <figure
          className="rounded-panel border border-border bg-white p-2"
          aria-label={viz.title ?? (viz.type === 'chart' ? 'Chart' : 'Table')}
        >
          {viz.title && <figcaption className="mb-1 text-body-sm font-semibold">{viz.title}</figcaption>}
          <ScrollRegion label={viz.title ? `${viz.title} table` : 'Answer table'} className="max-w-full">
            <table className="text-[12px]">
              <thead>
                <tr>
                  {columns.map((c) => (
                    <th key={c.key} className={cn('border-b border-border px-2 py-1 text-left', c.money && 'text-right')}>
                      {c.label}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {viz.rows.slice(0, 200).map((r, i) => (
                  <tr key={i}>
                    {columns.map((c) => (
                      <td key={c.key} className={cn('border-b border-border px-2 py-1', c.money && 'text-right tabular-nums')}>
                        {cellText(r[c.key])}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </ScrollRegion>
          {viz.evidence && (
            <p className="mt-1 text-[11px] text-ink-muted">
              {viz.evidence.verified ? 'Reconciled' : 'Not reconciled'}
              {viz.evidence.method ? ` · ${viz.evidence.method}` : ''}
            </p>
          )}
        </figure>
      );
    }
    case 'report_file':
      return <p className="rounded-panel border border-border bg-white p-2 text-body-sm">📄 {viz.title ?? viz.filename ?? 'Report'}</p>;
    case 'upload_review':
      return (
        <ul className="rounded-panel border border-border bg-white p-2 text-body-sm" aria-label="Files">
          {viz.rows.map((r) => (
            <li key={r.uploadId}>
              {r.fileName} · {r.status.replace(/_/g, ' ')}
              {r.invoiceCount ? ` · ${r.invoiceCount} invoices` : ''}
            </li>
          ))}
        </ul>
      );
    case 'schedule_proposal': {
      const p = viz.payload;
      const when = viz.cronDescription ?? p.frequency ?? (p.scheduleKind === 'once' ? p.runAt : undefined) ?? p.cronExpression ?? undefined;
      return (
        <section
          aria-label={`Proposed schedule: ${p.title ?? 'Schedule'}`}
          className="rounded-panel border border-border bg-white p-3 text-body-sm"
        >
          <p className="font-semibold text-qx-navy">{p.title ?? 'Schedule'}</p>
          {viz.summary && <p className="mt-1">{viz.summary}</p>}
          {p.description && <p className="mt-1 text-ink-muted">{p.description}</p>}
          <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
            <Detail label={p.scheduleKind ? WHEN_KIND[p.scheduleKind] : 'When'} value={when} />
            <Detail label="Time zone" value={p.timezone} />
            <Detail label="Next run" value={p.nextRunAt ? dateTime(p.nextRunAt) : undefined} />
            <Detail
              label="Delivered"
              value={p.deliveryMethod === 'email' ? 'By e-mail' : p.deliveryMethod === 'in_app' ? 'In the app' : undefined}
            />
            <Detail label="First run" value={p.runNow ? 'Right away' : undefined} />
          </dl>
          {p.instructions && (
            <details className="mt-2">
              <summary className="cursor-pointer text-qx-navy">What it will do</summary>
              <p className="mt-1 whitespace-pre-wrap text-ink-muted">{p.instructions}</p>
            </details>
          )}
          {viz.decision && <p className="mt-2 font-semibold text-ink-muted">{viz.decision === 'scheduled' ? 'Scheduled' : 'Cancelled'}</p>}
          {viz.waiting && viz.cardId && onInteractive && (
            <div className="mt-2 flex gap-2">
              <Button size="sm" onClick={() => onInteractive(viz.cardId!, 'Schedule it')}>
                Schedule it
              </Button>
              <Button size="sm" variant="secondary" onClick={() => onInteractive(viz.cardId!, 'Cancel it')}>
                Cancel
              </Button>
            </div>
          )}
        </section>
      );
    }
    case 'email_preview': {
      const lines = emailText(viz.html);
      return (
        <section
          aria-label={`Email preview: ${viz.subject ?? 'Email'}`}
          className="rounded-panel border border-border bg-white p-3 text-body-sm"
        >
          {viz.scheduleTitle && <p className="text-[11px] text-ink-muted">For {viz.scheduleTitle}</p>}
          <p className="font-semibold text-qx-navy">{viz.subject ?? 'Email preview'}</p>
          <div className="mt-2 max-h-72 overflow-auto rounded-md border border-border bg-canvas-muted p-2">
            {lines.length === 0 ? <p className="text-ink-muted">The e-mail has no text.</p> : lines.map((l, i) => <p key={i}>{l}</p>)}
          </div>
          {viz.decision && (
            <p className="mt-2 font-semibold text-ink-muted">{viz.decision === 'approved' ? 'Approved' : 'Changes asked for'}</p>
          )}
          {!viz.decision && viz.cardId && onInteractive && (
            <div className="mt-2 flex gap-2">
              <Button size="sm" onClick={() => onInteractive(viz.cardId!, 'Approve the e-mail')}>
                Approve
              </Button>
              <Button size="sm" variant="secondary" onClick={() => onInteractive(viz.cardId!, 'Change the e-mail')}>
                Ask for changes
              </Button>
            </div>
          )}
        </section>
      );
    }
    case 'schedule_created':
      return (
        <p className="rounded-panel border border-border bg-white p-2 text-body-sm">Schedule created: {viz.title ?? viz.scheduleId}</p>
      );
    case 'invoice_review_permission':
      return (
        <p className="rounded-panel border border-border bg-white p-2 text-body-sm">
          {viz.summary ?? `${viz.items.length} files to review`}
        </p>
      );
    case 'unknown':
      return <p className="rounded-panel border border-dashed border-border p-2 text-body-sm text-ink-muted">{viz.label}</p>;
  }
}

export function ActivityLine({
  trees,
  elapsedMs,
  asked = 0,
  skipped = 0,
}: {
  trees: ActivityTimeline[];
  elapsedMs?: number;
  asked?: number;
  skipped?: number;
}) {
  const tree = { phases: mergePhases(trees.flatMap((t) => t.phases)) };
  if (!hasWork(tree) && asked === 0) return null;
  return <p className="text-[11px] text-ink-muted">{activityLabel(summarize(tree, { asked, skipped, elapsedMs }))}</p>;
}

// ---------------------------------------------------------------------------------------------
// Message list

export interface MessageListProps {
  chat: Chat;
  intro?: ReactNode;
  onAnswer: (cardId: string, answer: CardAnswer) => void;
  onSkip: (cardId: string) => void;
  /** Page chats: answers the schedule proposal or e-mail preview the chat waits on. */
  onInteractive?: (cardId: string, text: string) => void;
  /** Page chats: a message's extras (activity line, feedback). */
  footer?: (m: Msg) => ReactNode;
  /** The draft card of the chat's n-th drafts block, counted over every message in order. */
  draftCard?: (n: number) => ReactNode;
  /** The chat's company: its sent files show their pictures and open with the system viewer. */
  companyId?: number;
  /** Drawn after the messages, above the caption (a page chat's live activity). */
  after?: ReactNode;
}

function hasContent(m: Msg): boolean {
  return (
    m.text.trim() !== '' ||
    m.blocks.some((b) => b.type === 'drafts' || (b.type === 'question' && (b.card.resolved || b.card.skipped))) ||
    (m.viz?.length ?? 0) > 0 ||
    (m.attachments?.length ?? 0) > 0
  );
}

/** Each message with, per block, the number of its drafts block among all the chat's cards. */
function withCardNumbers(messages: Msg[]): { m: Msg; cards: number[] }[] {
  let n = 0;
  return messages.map((m) => ({ m, cards: m.blocks.map((b) => (b.type === 'drafts' ? n++ : -1)) }));
}

export function MessageList({ chat, companyId, intro, onAnswer, onSkip, onInteractive, footer, draftCard, after }: MessageListProps) {
  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const waiting = chat.pendingCard && chat.phase === 'idle' && !chat.refusal ? chat.pendingCard : null;
  const caption =
    chat.caption ??
    (chat.phase === 'sending' ? 'Sending' : chat.phase === 'streaming' && !chat.stopping && !chat.pendingCard ? 'Working' : null);
  const last = chat.messages[chat.messages.length - 1];
  useLayoutEffect(() => {
    const el = box.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [last?.text, chat.messages.length, caption]);
  const cardRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = cardRef.current;
    const list = box.current;
    if (!el || !list) return;
    if (el.offsetHeight > list.clientHeight) el.scrollIntoView?.({ block: 'start' });
    else list.scrollTop = list.scrollHeight;
  }, [waiting?.card_id]);
  return (
    <div
      ref={box}
      className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3"
      role="log"
      aria-live="polite"
      aria-label="VaspAuditor chat"
      onScroll={(e) => {
        const el = e.currentTarget;
        follow.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 48;
      }}
    >
      {intro}
      {withCardNumbers(chat.messages)
        .filter(({ m }) => hasContent(m))
        .map(({ m, cards }) =>
          m.quiet ? (
            <p key={m.id} className="text-center text-[12px] text-ink-muted">
              {m.text}
            </p>
          ) : m.role === 'user' ? (
            <div
              key={m.id}
              className="ml-8 self-end rounded-2xl bg-qx-navy px-3 py-2 text-body-sm whitespace-pre-wrap text-white"
              data-role="user"
            >
              {m.text}
              {m.attachments &&
                m.attachments.length > 0 &&
                (companyId != null ? (
                  <SentFiles companyId={companyId} files={m.attachments} tone="dark" />
                ) : (
                  <span className="mt-1 block text-[11px] opacity-80">📎 {m.attachments.map((a) => a.file_name).join(', ')}</span>
                ))}
            </div>
          ) : (
            <div key={m.id} className="mr-4 flex flex-col gap-2" data-role="assistant" aria-busy={m.streaming || undefined}>
              {m.text && <Markdown text={m.text} />}
              {m.viz?.map((v) => (
                <VizBlockView
                  key={v.id}
                  viz={v}
                  onInteractive={
                    onInteractive && chat.phase === 'idle' && 'cardId' in v && v.cardId && chat.pendingInteractive?.cardId === v.cardId
                      ? onInteractive
                      : undefined
                  }
                />
              ))}
              {m.blocks.map((b, i) =>
                b.type === 'drafts' ? (
                  <div key={i}>{draftCard?.(cards[i])}</div>
                ) : b.card.resolved || b.card.skipped ? (
                  <SettledCard key={b.card.card_id} card={b.card} />
                ) : null,
              )}
              {m.finishReason === 'stopped' && <p className="text-[11px] text-ink-muted">Stopped</p>}
              {footer?.(m)}
            </div>
          ),
        )}
      {waiting && (
        <div ref={cardRef}>
          <QuestionCardView
            key={waiting.card_id}
            card={waiting}
            disabled={isDropChecking(chat)}
            onAnswer={(a) => onAnswer(waiting.card_id, a)}
            onSkip={() => onSkip(waiting.card_id)}
          />
        </div>
      )}
      {after}
      {caption && (
        <p className="text-[12px] text-ink-muted" role="status">
          {caption}…
        </p>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------------------------
// Message box

export interface ComposerProps {
  placeholder: string;
  running: boolean;
  stopping: boolean;
  disabled?: boolean;
  /** The words to put in the box (a suggestion); a new nonce applies the same text again. */
  prefill?: { text: string; nonce: number } | null;
  onSend: (text: string) => Promise<boolean> | boolean;
  onStop: () => void;
  /** Unsent text kept per chat. */
  draft?: string;
  onDraft?: (text: string) => void;
  below?: ReactNode;
  beside?: ReactNode;
  canSendEmpty?: boolean;
  /** The box takes the focus when this first holds a value and whenever it changes. */
  focusOn?: string | number | null;
}

export function Composer({
  placeholder,
  running,
  stopping,
  disabled,
  prefill,
  onSend,
  onStop,
  draft = '',
  onDraft,
  below,
  beside,
  canSendEmpty,
  focusOn = null,
}: ComposerProps) {
  const [text, setText] = useState(draft);
  const area = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);
  useEffect(() => {
    if (focusOn != null) area.current?.focus();
  }, [focusOn]);
  useEffect(() => setText(draft), [draft]);
  useEffect(() => {
    if (!prefill) return;
    setText(prefill.text);
    onDraft?.(prefill.text);
    area.current?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [prefill?.nonce]);
  const change = (v: string) => {
    setText(v);
    onDraft?.(v);
  };
  const send = async () => {
    const words = text.trim();
    if ((!words && !canSendEmpty) || running || disabled) return;
    change('');
    let taken = false;
    try {
      taken = await onSend(words);
    } catch {
      taken = false;
    }
    if (!taken) setText((now) => (now === '' ? (onDraft?.(words), words) : now));
  };
  return (
    <div className="border-t border-border p-2">
      <div className="flex items-end gap-2">
        {beside}
        <textarea
          ref={area}
          aria-label={placeholder}
          placeholder={placeholder}
          maxLength={10000}
          rows={1}
          disabled={disabled}
          className="max-h-40 min-h-9 flex-1 resize-none rounded-control border border-border px-2 py-2 text-body-sm disabled:bg-canvas-muted"
          value={text}
          onChange={(e) => {
            change(e.target.value);
            const el = e.target;
            el.style.height = 'auto';
            el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
          }}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey && !composing.current && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void send();
            }
          }}
        />
        {running ? (
          <Button variant="secondary" onClick={onStop} disabled={stopping} aria-label="Stop">
            Stop
          </Button>
        ) : (
          <Button onClick={() => void send()} disabled={disabled || (!text.trim() && !canSendEmpty)} aria-label="Send">
            ↑
          </Button>
        )}
      </div>
      {below}
    </div>
  );
}
