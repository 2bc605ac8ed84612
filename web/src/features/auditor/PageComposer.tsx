// The VaspAuditor page's message box: the shared box's rules (Enter sends, the words go back
// when a send is not taken, unsent words kept per chat) with records mentioned by an at sign.
// Typing "@" and a few letters offers the matching records; a mention typed rather than
// picked is looked up just before the send, within a bounded wait, and the text goes as typed
// when the look-up fails.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { MentionGroup, MentionItem, MentionRef } from '../../shared/lib/auditorRecords';
import { ipc } from '../../shared/lib/commands';
import { Button } from '../../shared/ui/controls';
import {
  looseMentions,
  MENTION_RESOLVE_WAIT_MS,
  MENTION_SEARCH_DELAY_MS,
  mentionRef,
  MENTIONS_MAX,
  mentionTermAt,
  withResolved,
} from './chatLists';

export interface PageComposerProps {
  companyId: number;
  placeholder: string;
  running: boolean;
  stopping: boolean;
  disabled?: boolean;
  canSendEmpty?: boolean;
  draft: string;
  onDraft: (text: string) => void;
  onSend: (text: string, mentions: MentionRef[]) => Promise<boolean>;
  onStop: () => void;
  beside?: ReactNode;
}

const kindLabel = (kind: string) => (kind ? kind[0].toUpperCase() + kind.slice(1).replace(/_/g, ' ') : 'Record');

function itemDetail(i: MentionItem): string {
  const amount = typeof i.amount === 'number' || typeof i.amount === 'string' ? String(i.amount) : null;
  return [i.party, i.date, amount && (i.currency ? `${i.currency} ${amount}` : amount), i.gstin].filter(Boolean).join(' · ');
}

async function resolveWithin(companyId: number, labels: string[]) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((done) => (timer = setTimeout(() => done(null), MENTION_RESOLVE_WAIT_MS)));
  try {
    return await Promise.race([ipc.mentionsResolve(companyId, labels), late]);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function PageComposer({
  companyId,
  placeholder,
  running,
  stopping,
  disabled,
  canSendEmpty,
  draft,
  onDraft,
  onSend,
  onStop,
  beside,
}: PageComposerProps) {
  const [text, setText] = useState(draft);
  const [picked, setPicked] = useState<MentionRef[]>([]);
  const [caret, setCaret] = useState(0);
  const [closed, setClosed] = useState(false);
  const [groups, setGroups] = useState<MentionGroup[] | null>(null);
  const [active, setActive] = useState(0);
  const [sending, setSending] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);
  // Answers per term, kept until the picker closes.
  const cache = useRef(new Map<string, MentionGroup[]>());
  useEffect(() => setText(draft), [draft]);

  // Past a picked mention ("@Acme Traders with") the words are no longer a search.
  const found = closed || disabled ? null : mentionTermAt(text, caret);
  const at = found && picked.some((m) => found.term.startsWith(`${m.label.toLowerCase()} `)) ? null : found;
  const term = at?.term ?? null;
  useEffect(() => {
    if (term === null) {
      cache.current.clear();
      setGroups(null);
      return;
    }
    const kept = cache.current.get(term);
    if (kept) {
      setGroups(kept);
      return;
    }
    let live = true;
    const t = setTimeout(() => {
      ipc.mentionsSearch(companyId, term).then(
        (g) => {
          cache.current.set(term, g);
          if (live) setGroups(g);
        },
        () => live && setGroups([]),
      );
    }, MENTION_SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [companyId, term]);
  const options = (groups ?? []).flatMap((g) => g.items);
  useEffect(() => setActive(0), [groups]);

  const change = (v: string, at: number) => {
    setText(v);
    setCaret(at);
    setClosed(false);
    onDraft(v);
  };
  const pick = (item: MentionItem) => {
    if (!at) return;
    const label = `@${item.label} `;
    const next = text.slice(0, at.start) + label + text.slice(caret);
    const where = at.start + label.length;
    change(next, where);
    setClosed(true);
    const ref = mentionRef(item);
    setPicked((now) => (now.length >= MENTIONS_MAX || now.some((m) => m.kind === ref.kind && m.id === ref.id) ? now : [...now, ref]));
    requestAnimationFrame(() => {
      area.current?.focus();
      area.current?.setSelectionRange(where, where);
    });
  };
  const send = async () => {
    const words = text.trim();
    if ((!words && !canSendEmpty) || running || disabled || sending) return;
    const chosen = picked.filter((m) => words.includes(`@${m.label}`));
    // The box is cleared at once; the words come back if the send is not taken.
    change('', 0);
    setPicked([]);
    setSending(true);
    let taken = false;
    try {
      const loose = looseMentions(words, chosen);
      const found = loose.length > 0 && chosen.length < MENTIONS_MAX ? await resolveWithin(companyId, loose) : null;
      taken = await onSend(words, found ? withResolved(chosen, found) : chosen);
    } catch {
      taken = false;
    } finally {
      setSending(false);
    }
    if (!taken) {
      setText((now) => (now === '' ? (onDraft(words), words) : now));
      setPicked((now) => (now.length === 0 ? chosen : now));
    }
  };
  // Words after an at sign that match nothing and go on past a space are not a mention being typed.
  const open = at !== null && groups !== null && (options.length > 0 || !/\s/.test(at.term));
  return (
    <div className="relative border-t border-border p-2">
      {open && (
        <div className="absolute right-2 bottom-full left-2 mb-1 max-h-64 overflow-auto rounded-panel border border-border bg-white p-1 shadow-qx-popover">
          {options.length === 0 ? (
            <p className="px-2 py-1 text-body-sm text-ink-muted">No records match.</p>
          ) : (
            <ul role="listbox" aria-label="Records to mention">
              {(groups ?? []).map((g) => (
                <li key={g.kind} role="presentation">
                  <p className="px-2 pt-1 text-[11px] font-semibold text-ink-muted uppercase">{kindLabel(g.kind)}</p>
                  <ul role="presentation">
                    {g.items.map((i) => {
                      const index = options.indexOf(i);
                      return (
                        <li
                          key={`${i.kind}:${String(i.id)}`}
                          role="option"
                          aria-selected={index === active}
                          className="cursor-pointer rounded px-2 py-1 text-body-sm aria-selected:bg-canvas-muted"
                          onMouseDown={(e) => e.preventDefault()}
                          onClick={() => pick(i)}
                        >
                          <span className="font-semibold">{i.label}</span>
                          {itemDetail(i) && <span className="ml-2 text-[12px] text-ink-muted">{itemDetail(i)}</span>}
                        </li>
                      );
                    })}
                  </ul>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {picked.length > 0 && (
        <ul aria-label="Mentioned records" className="flex flex-wrap gap-1 pb-2">
          {picked.map((m) => (
            <li key={`${m.kind}:${m.id}`} className="flex items-center gap-1 rounded-full bg-qx-navy/10 px-2 py-0.5 text-[12px]">
              @{m.label}
              <button type="button" aria-label={`Remove @${m.label}`} onClick={() => setPicked((now) => now.filter((x) => x !== m))}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex items-end gap-2">
        {beside}
        <textarea
          ref={area}
          aria-label={placeholder}
          placeholder={placeholder}
          maxLength={10000}
          rows={1}
          disabled={disabled}
          aria-autocomplete="list"
          className="max-h-40 min-h-9 flex-1 resize-none rounded-control border border-border px-2 py-2 text-body-sm disabled:bg-canvas-muted"
          value={text}
          onChange={(e) => {
            change(e.target.value, e.target.selectionStart ?? e.target.value.length);
            const el = e.target;
            el.style.height = 'auto';
            el.style.height = `${Math.min(el.scrollHeight, 160)}px`;
          }}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart ?? 0)}
          onBlur={() => setClosed(true)}
          onFocus={() => setClosed(false)}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
          onKeyDown={(e) => {
            if (open && options.length > 0 && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
              e.preventDefault();
              setActive((n) => (n + (e.key === 'ArrowDown' ? 1 : options.length - 1)) % options.length);
              return;
            }
            if (open && e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setClosed(true);
              return;
            }
            if (e.key === 'Enter' && !e.shiftKey && !composing.current && !e.nativeEvent.isComposing) {
              e.preventDefault();
              if (open && options[active]) pick(options[active]);
              else void send();
            }
          }}
        />
        {running ? (
          <Button variant="secondary" onClick={onStop} disabled={stopping} aria-label="Stop">
            Stop
          </Button>
        ) : (
          <Button onClick={() => void send()} loading={sending} disabled={disabled || (!text.trim() && !canSendEmpty)} aria-label="Send">
            ↑
          </Button>
        )}
      </div>
    </div>
  );
}
