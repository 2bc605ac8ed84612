// The matching corner: while no reconciliation page listens, it follows the company's matching
// runs from any page, says which accounts are being matched and for how long, and what each
// finished run found. The page follows runs itself while it is open, so no event is taken twice.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { bankingClient } from '../core/bankingClient';
import { useCompanyCan } from '../core/bankingAccess';
import { useBankingCable, type BankingFrame } from '../core/bankingLive';
import { bankingNavigate } from '../core/bankingNav';
import { plural } from '../core/bankingFormat';
import { hearEvent, hydrateRuns, useReconciliation } from '../core/reconciliationStore';
import {
  CORNER_POLL_MS,
  CORNER_START_TIMEOUT_MS,
  FAILED_RESULT_SECONDS,
  RESULT_SECONDS,
  addResult,
  elapsedText,
  matchingWatch,
  readBackEvent,
  resultFrom,
  runLabel,
  runningWords,
  summarise,
  useMatchingWatch,
  type CornerResult,
} from './matchingCorner';

/** A countdown's hold: it waits while the pointer is on the card or focus is in it, either one. */
export function useHold() {
  const [pointer, setPointer] = useState(false);
  const [focus, setFocus] = useState(false);
  return {
    paused: pointer || focus,
    hold: {
      onMouseEnter: () => setPointer(true),
      onMouseLeave: () => setPointer(false),
      onFocus: () => setFocus(true),
      onBlur: (e: React.FocusEvent<HTMLElement>) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocus(false);
      },
    },
  };
}

const startOf = (created: string | null | undefined, now: number) => {
  const t = created ? Date.parse(created) : NaN;
  return Number.isFinite(t) ? t : now;
};

export function MatchingProgressHost({ companyId }: { companyId: number | null }) {
  const canRead = useCompanyCan('bank_details', 'read');
  const pages = useMatchingWatch((s) => s.pages);
  if (companyId == null || !canRead || pages > 0) return null;
  return <Corner key={companyId} />;
}

function Corner() {
  const runs = useReconciliation((s) => s.activeReconciliations);
  const starting = useMatchingWatch((s) => s.starting);
  const [results, setResults] = useState<CornerResult[]>([]);
  const [minimised, setMinimised] = useState(false);
  const heard = useRef(new Set<number>());
  const seen = useRef<Record<number, { bank_detail_id: number; bank_name: string; account_number: string }>>({});

  const show = (r: CornerResult) => {
    setResults((rs) => addResult(rs, r));
    setMinimised(false);
  };
  const end = (e: BankingFrame) => {
    const id = Number(e.run_id);
    if (Number.isFinite(id)) heard.current.add(id);
    hearEvent(e);
    matchingWatch.settle(Number(e.bank_detail_id));
    show(resultFrom(e));
  };
  const endRef = useRef(end);
  endRef.current = end;
  const showRef = useRef(show);
  showRef.current = show;

  useEffect(() => {
    void hydrateRuns(true);
  }, []);
  useBankingCable({
    onReconciliation: (e) => {
      if (e.event === 'run_created' && e.run_id != null) {
        matchingWatch.settle(Number(e.bank_detail_id));
        hearEvent({
          ...e,
          bank_detail_id: e.bank_detail_id ?? 0,
          bank_name: e.bank_name ?? '',
          account_number: e.account_number ?? '',
          status: e.status ?? 'pending',
        });
      } else if (e.event === 'run_completed' || e.event === 'run_failed') end(e);
      else if (e.event === 'run_skipped') {
        matchingWatch.settle(Number(e.bank_detail_id));
        show(resultFrom(e));
      }
    },
    onResync: () => void hydrateRuns(true),
    // Once the channel listens, the runs are read again: an end sent before it listened is not lost.
    onSubscribed: () => void hydrateRuns(true),
  });

  // A run that left the list without its end being heard is read back, so a lost event still ends it.
  useEffect(() => {
    const before = seen.current;
    seen.current = Object.fromEntries(Object.values(runs).map((r) => [r.run_id, r]));
    for (const [key, r] of Object.entries(before)) {
      const id = Number(key);
      if (id in runs || heard.current.has(id)) continue;
      heard.current.add(id);
      bankingClient
        .get<Record<string, unknown>>(`/bank_reconciliations/runs/${id}`, { background: true })
        .then(({ data }) => {
          const run = (data && typeof data.data === 'object' && data.data ? data.data : data) as Record<string, unknown>;
          const e = readBackEvent(run);
          if (e) endRef.current(e);
        })
        .catch(() => {
          matchingWatch.settle(r.bank_detail_id);
          showRef.current({ ...resultFrom({ event: 'run_completed', run_id: id, ...r }), detail: 'Its lines are updated.' });
        });
    }
  }, [runs]);

  const anything = Object.keys(runs).length > 0 || starting.length > 0;
  useEffect(() => {
    if (!anything) return;
    const t = setInterval(() => void hydrateRuns(true), CORNER_POLL_MS);
    return () => clearInterval(t);
  }, [anything]);
  useEffect(() => {
    if (!starting.length) return;
    const oldest = Math.min(...starting.map((s) => s.since));
    const t = setTimeout(
      () => {
        matchingWatch.expire(Date.now() - CORNER_START_TIMEOUT_MS + 1);
        void hydrateRuns(true);
      },
      Math.max(0, oldest + CORNER_START_TIMEOUT_MS - Date.now()),
    );
    return () => clearTimeout(t);
  }, [starting]);

  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!anything) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [anything]);

  const list = [
    ...Object.values(runs).map((r) => ({
      label: runLabel(r),
      lines: r.lines_sent ?? null,
      since: startOf(r.created_at, now),
      starting: false,
    })),
    ...starting
      .filter((s) => !Object.values(runs).some((r) => r.bank_detail_id === s.bankDetailId))
      .map((s) => ({ label: s.label, lines: null, since: s.since, starting: true })),
  ];
  const card = summarise(results);
  const dismiss = (id: string) => {
    const ids = id.split('|');
    setResults((rs) => rs.filter((r) => !ids.includes(r.id)));
  };

  if (!card && list.length === 0) return null;
  return (
    <div className="fixed right-4 bottom-10 z-40 flex w-80 flex-col gap-2" aria-label="Matching runs" role="region">
      {card && (
        <ResultCard
          card={card}
          onDismiss={() => dismiss(card.id)}
          onOpen={() => {
            dismiss(card.id);
            bankingNavigate('/bank-reconciliation');
          }}
          onReview={() => {
            dismiss(card.id);
            bankingNavigate('/bank-reconciliation?status=needs_review');
          }}
        />
      )}
      {list.length > 0 &&
        (minimised ? (
          <button
            type="button"
            aria-label="Show matching progress"
            className="self-end rounded-full bg-[#2b4c9b] px-3 py-2 text-white shadow"
            onClick={() => setMinimised(false)}
          >
            {list.length > 1 ? list.length : '…'}
          </button>
        ) : (
          <RunningCard list={list} now={now} onMinimise={() => setMinimised(true)} />
        ))}
    </div>
  );
}

function RunningCard({
  list,
  now,
  onMinimise,
}: {
  list: Array<{ label: string; lines: number | null; since: number; starting: boolean }>;
  now: number;
  onMinimise: () => void;
}) {
  const words = runningWords(list);
  const oldest = Math.min(...list.map((r) => r.since));
  return (
    <section aria-label="Matching in progress" className="rounded border border-border bg-white p-3 text-body-sm shadow">
      <button type="button" className="block w-full text-left" onClick={() => bankingNavigate('/bank-reconciliation')}>
        <div className="font-semibold">{words.title}</div>
        <div className="text-ink-muted">
          {words.detail} · {elapsedText(oldest, now)}
        </div>
      </button>
      <div className="mt-2 h-0.5 animate-pulse rounded bg-[#2b4c9b]" />
      <div className="mt-1 flex justify-end">
        <Button size="sm" variant="ghost" onClick={onMinimise}>
          Minimise
        </Button>
      </div>
    </section>
  );
}

function ResultCard({
  card,
  onDismiss,
  onOpen,
  onReview,
}: {
  card: CornerResult;
  onDismiss: () => void;
  onOpen: () => void;
  onReview: () => void;
}) {
  const { paused, hold } = useHold();
  const dismissRef = useRef(onDismiss);
  dismissRef.current = onDismiss;
  useEffect(() => {
    if (paused) return;
    const t = setTimeout(() => dismissRef.current(), (card.tone === 'danger' ? FAILED_RESULT_SECONDS : RESULT_SECONDS) * 1000);
    return () => clearTimeout(t);
  }, [card.id, card.tone, paused]);
  const mark = { green: '✓', navy: 'ℹ', danger: '!' }[card.tone];
  const tone = { green: 'border-green-300', navy: 'border-[#2b4c9b]', danger: 'border-red-300' }[card.tone];
  return (
    <section role="status" aria-label={card.title} className={`rounded border bg-white p-3 text-body-sm shadow ${tone}`} {...hold}>
      <button type="button" className="block w-full text-left" onClick={onOpen}>
        <div className="font-semibold">
          <span aria-hidden className="mr-1">
            {mark}
          </span>
          {card.title}
        </div>
        {card.detail && <div className="line-clamp-2 text-ink-muted">{card.detail}</div>}
      </button>
      <div className="mt-1 flex justify-end gap-2">
        {card.review > 0 && (
          <Button size="sm" variant="secondary" onClick={onReview}>
            Review {plural(card.review, 'line')}
          </Button>
        )}
        <Button size="sm" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </section>
  );
}
