// Stepping through the records of a list from the sheet that shows one of them: its place among
// the rows on screen, the keys that step (j and k, or Alt with the arrows), and the sheet's
// place-and-step control.
import { useEffect, useMemo, useRef } from 'react';
import { Button } from './controls';

export interface RecordPager {
  /** 1-based. */
  index: number;
  total: number;
  prev?: () => void;
  next?: () => void;
}

/** The open record's place among `ids`, with a step to each neighbour that exists; none when
 *  the record is not among them. */
export function usePreviewPager<T>(ids: readonly T[], open: T | null, go: (id: T) => void): RecordPager | null {
  const key = ids.join(',');
  const at = open === null ? -1 : ids.indexOf(open);
  const goRef = useRef(go);
  useEffect(() => {
    goRef.current = go;
  });
  return useMemo(() => {
    if (at < 0) return null;
    return {
      index: at + 1,
      total: ids.length,
      ...(at > 0 ? { prev: () => goRef.current(ids[at - 1]) } : {}),
      ...(at < ids.length - 1 ? { next: () => goRef.current(ids[at + 1]) } : {}),
    };
    // The ids are read through their joined key; the latest `go` is always the one called.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, at]);
}

const typing = (el: Element | null) =>
  !!el &&
  (el instanceof HTMLTextAreaElement ||
    el instanceof HTMLSelectElement ||
    (el as HTMLElement).isContentEditable ||
    (el instanceof HTMLInputElement && !['checkbox', 'radio', 'button'].includes(el.type)));

/** While the sheet is open with a pager and not paused, j (or Alt+Down) steps to the next record
 *  and k (or Alt+Up) to the previous one, unless the focus is in a text box. */
export function useRecordPagerKeys(pager: RecordPager | null, paused = false): void {
  useEffect(() => {
    if (!pager || paused) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.ctrlKey || e.metaKey || typing(document.activeElement)) return;
      const down = (e.key === 'j' && !e.altKey) || (e.altKey && e.key === 'ArrowDown');
      const up = (e.key === 'k' && !e.altKey) || (e.altKey && e.key === 'ArrowUp');
      const step = down ? pager.next : up ? pager.prev : undefined;
      if (!step) return;
      e.preventDefault();
      step();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pager, paused]);
}

/** The sheet's place among the records and its two steps. */
export function PagerControl({ pager, noun }: { pager: RecordPager; noun: string }) {
  return (
    <nav aria-label={`${noun} ${pager.index} of ${pager.total}`} className="flex items-center gap-1 text-body-xs text-ink-muted">
      <Button size="sm" variant="ghost" aria-label={`Previous ${noun}`} title="Previous (k)" disabled={!pager.prev} onClick={pager.prev}>
        ‹
      </Button>
      <span className="tabular-nums">
        {pager.index} of {pager.total}
      </span>
      <Button size="sm" variant="ghost" aria-label={`Next ${noun}`} title="Next (j)" disabled={!pager.next} onClick={pager.next}>
        ›
      </Button>
    </nav>
  );
}
