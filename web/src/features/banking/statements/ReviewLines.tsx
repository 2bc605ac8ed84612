// The review's lines grid: the filters with their counts, the lines loaded 50 at a time, and,
// before approval, the line editor, leaving a line out or bringing it back, and adding a line the
// reader missed. Every write answers the refreshed statement, which goes to the page.
import { Fragment, useCallback, useEffect, useRef, useState } from 'react';
import { useRetryFocus } from '../core/bankingLive';
import { Button } from '../../../shared/ui/controls';
import { Tabs } from '../../../shared/ui/navigation';
import { bankingToast as toast } from '../core/bankingToast';
import { BANKING_TEXTS, bankingErrorMessage, isCancelled, isTimedOut } from '../core/bankingClient';
import { addStatementLine, fetchStatementLines, updateStatementLines, type StatementLine } from '../core/bankingApi';
import { formatDayShort, money, moneySide } from '../core/bankingFormat';
import { StatementNotice } from './StatementBits';
import {
  LINE_LABELS,
  addedLineText,
  dayToInput,
  inputToDay,
  heldAfter,
  jumpPages,
  lineFlags,
  lineForm,
  prepareLine,
  readAs,
  reloadPages,
  type LineField,
  type LineForm,
} from './reviewLines';
import type { BankStatementItem } from '../core/statementStatus';
import { ScrollRegion } from '../../../shared/ui/scrollRegion';
import { CalendarPopup } from '../../../shared/ui/calendar';

export type LinesFocus = { statementId: number; filter?: string; lineId?: number; stamp: number };

const FILTERS = [
  ['all', 'All'],
  ['credit', 'Money in'],
  ['debit', 'Money out'],
  ['issues', 'Issues'],
  ['edited', 'Edited'],
  ['excluded', 'Excluded'],
  ['added', 'Added'],
] as const;

// The optional columns, remembered across statements and visits.
const COLUMNS_KEY = 'bank-statement-review-lines-columns-v2';
type Optional = { line: boolean; value_date: boolean };
function readColumns(): Optional {
  try {
    const v = JSON.parse(window.localStorage.getItem(COLUMNS_KEY) ?? '{}') as Partial<Optional>;
    return { line: v.line === true, value_date: v.value_date === true };
  } catch {
    return { line: false, value_date: false };
  }
}

async function loadHeld(id: number, filter: string, held: number) {
  const { per, pages } = reloadPages(held);
  const answers = await Promise.all(pages.map((p) => fetchStatementLines(id, p, per, filter)));
  return { data: answers.flatMap((a) => a.data).slice(0, held), total: answers[0]?.total_count ?? 0 };
}

export function ReviewLines({
  statement: s,
  currency,
  version,
  reviewable,
  canChange,
  focus,
  onDetails,
}: {
  statement: BankStatementItem;
  currency: string;
  version: number;
  reviewable: boolean;
  canChange: boolean;
  focus: LinesFocus | null;
  onDetails: (d: BankStatementItem) => void;
}) {
  const [filter, setFilter] = useState('all');
  const [lines, setLines] = useState<StatementLine[] | null>(null);
  const [total, setTotal] = useState(0);
  const [held, setHeld] = useState(50);
  const [error, setError] = useState<string | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [editing, setEditing] = useState<number | null>(null);
  const [adding, setAdding] = useState(false);
  const [saving, setSaving] = useState<number | 'new' | null>(null);
  const [editorError, setEditorError] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<number | null>(null);
  const [finding, setFinding] = useState(false);
  const [issues, setIssues] = useState<number | null>(null);
  const [reloads, setReloads] = useState(0);
  const [cols, setCols] = useState<Optional>(readColumns);
  const [picking, setPicking] = useState(false);
  const toggleColumn = (k: keyof Optional) =>
    setCols((c) => {
      const next = { ...c, [k]: !c[k] };
      try {
        window.localStorage.setItem(COLUMNS_KEY, JSON.stringify(next));
      } catch {
        // a page without storage keeps the choice for this visit
      }
      return next;
    });
  const reloadNo = useRef(0);
  const loadedFilter = useRef<string | null>(null);
  const filters = reviewable ? FILTERS : FILTERS.slice(0, 3);
  const shown = filters.some(([f]) => f === filter) ? filter : 'all';

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const { ref: linesRegion, withFocus } = useRetryFocus<HTMLElement>();

  useEffect(() => {
    const no = ++reloadNo.current;
    let live = true;
    loadHeld(s.id, shown, held).then(
      (a) => {
        if (!live || no !== reloadNo.current) return;
        setLines(a.data);
        setTotal(a.total);
        setError(null);
        loadedFilter.current = shown;
      },
      (e) => {
        if (!live || isCancelled(e)) return;
        // A failed reload of the filter on screen keeps its lines.
        if (loadedFilter.current === shown) return;
        setLines(null);
        setError(bankingErrorMessage(e, 'Could not load the lines.'));
      },
    );
    return () => {
      live = false;
    };
  }, [s.id, shown, version, reloads]); // eslint-disable-line react-hooks/exhaustive-deps

  // The Issues count comes from a one-line request, never from loading the filter.
  const countKey = [
    version,
    s.already_imported_lines_count,
    s.tally?.chain_breaks,
    s.date_order_breaks,
    s.edited_lines_count,
    s.excluded_lines_count,
    s.added_lines_count,
  ].join('|');
  useEffect(() => {
    if (!reviewable) return;
    let live = true;
    fetchStatementLines(s.id, 1, 1, 'issues').then(
      (a) => live && setIssues(a.total_count),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [s.id, reviewable, countKey]);
  // After approval the stored credit and debit counts include the lines skipped as already
  // there, so the two directions are counted by one-line reads too.
  const [sides, setSides] = useState<{ credit?: number; debit?: number }>({});
  useEffect(() => {
    if (reviewable) return;
    let live = true;
    for (const side of ['credit', 'debit'] as const)
      fetchStatementLines(s.id, 1, 1, side).then(
        (a) => live && setSides((was) => ({ ...was, [side]: a.total_count })),
        () => undefined,
      );
    return () => {
      live = false;
    };
  }, [s.id, reviewable, countKey]);
  const allLoaded = useRef<number | null>(null);
  if (shown === 'all' && lines && loadedFilter.current === 'all') allLoaded.current = total;

  const counts: Record<string, number | undefined> = reviewable
    ? {
        all: (s.lines_count ?? 0) + (s.excluded_lines_count ?? 0),
        credit: s.credits?.count,
        debit: s.debits?.count,
        issues: issues ?? undefined,
        edited: s.edited_lines_count,
        excluded: s.excluded_lines_count,
        added: s.added_lines_count,
      }
    : { all: allLoaded.current ?? s.lines_count, credit: sides.credit, debit: sides.debit };

  const more = async () => {
    if (!lines || loadingMore) return;
    const no = reloadNo.current;
    setLoadingMore(true);
    try {
      const page = Math.floor(lines.length / 50) + 1;
      const a = await fetchStatementLines(s.id, page, 50, shown);
      if (no !== reloadNo.current) return;
      const have = new Set(lines.map((l) => l.id));
      setLines([...lines, ...a.data.filter((l) => !have.has(l.id))]);
      setTotal(a.total_count);
      setHeld(heldAfter(lines.length + a.data.length));
    } catch (e) {
      if (!isCancelled(e)) toast.error(bankingErrorMessage(e, 'Could not load more lines.'));
    } finally {
      setLoadingMore(false);
    }
  };

  // The end of the list coming near loads the next 50, so a tall screen fills by itself.
  const end = useRef<HTMLDivElement>(null);
  const moreRef = useRef(more);
  moreRef.current = more;
  const remaining = !!lines && lines.length < total;
  useEffect(() => {
    const el = end.current;
    if (!el || !remaining || typeof IntersectionObserver === 'undefined') return;
    const watch = new IntersectionObserver((seen) => seen.some((x) => x.isIntersecting) && void moreRef.current(), {
      rootMargin: '240px',
    });
    watch.observe(el);
    return () => watch.disconnect();
  }, [remaining, lines?.length]);

  const applyAnswer = (changed: StatementLine[], statement: BankStatementItem | null) => {
    setLines((ls) => ls && ls.map((l) => changed.find((c) => c.id === l.id) ?? l));
    if (statement) onDetails(statement);
    reload();
  };

  const saveLine = async (l: StatementLine, form: LineForm): Promise<Partial<Record<LineField, string>> | null> => {
    const prepared = prepareLine(form, l);
    if (!prepared.ok) return prepared.errors;
    if (Object.keys(prepared.fields).length === 0) {
      setEditing(null);
      return null;
    }
    setSaving(l.id);
    setEditorError(null);
    try {
      const a = await updateStatementLines(s.id, [{ id: l.id, ...prepared.fields }]);
      applyAnswer(a.data, a.statement);
      setEditing(null);
    } catch (e) {
      if (!isCancelled(e)) setEditorError(bankingErrorMessage(e, 'Could not save this line.'));
    } finally {
      setSaving(null);
    }
    return null;
  };

  const toggleExcluded = async (l: StatementLine) => {
    setSaving(l.id);
    try {
      const a = await updateStatementLines(s.id, [{ id: l.id, excluded: !l.excluded }]);
      applyAnswer(a.data, a.statement);
    } catch (e) {
      if (!isCancelled(e)) toast.error(bankingErrorMessage(e, 'Could not change this line.'));
    } finally {
      setSaving(null);
    }
  };

  const later = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(later.current), []);
  const addLine = async (form: LineForm): Promise<Partial<Record<LineField, string>> | null> => {
    const prepared = prepareLine(form, null);
    if (!prepared.ok) return prepared.errors;
    setSaving('new');
    setEditorError(null);
    try {
      const a = await addStatementLine(s.id, prepared.fields);
      if (a.statement) onDetails(a.statement);
      setAdding(false);
      setHighlight(a.data?.id ?? null);
      toast.success(addedLineText(prepared.fields, currency));
      setFilter('added');
      reload();
    } catch (e) {
      if (isTimedOut(e)) {
        // It may have been added; a second Add could add it twice.
        setAdding(false);
        toast.info(BANKING_TEXTS.timeout);
        clearTimeout(later.current);
        later.current = setTimeout(reload, 4000);
      } else if (!isCancelled(e)) setEditorError(bankingErrorMessage(e, 'Could not add this line.'));
    } finally {
      setSaving(null);
    }
    return null;
  };

  // A jump to a line: at once when held, else page by page from where its id points.
  const jump = useCallback(
    async (lineId: number) => {
      if (lines?.some((l) => l.id === lineId) && shown === 'all') return setHighlight(lineId);
      setFinding(true);
      try {
        const first = await fetchStatementLines(s.id, 1, 100, 'all');
        let at = first.data.findIndex((l) => l.id === lineId);
        if (at < 0 && first.data.length) {
          for (const p of jumpPages(lineId, first.data[0].id, first.total_count)) {
            const page = await fetchStatementLines(s.id, p, 100, 'all');
            const i = page.data.findIndex((l) => l.id === lineId);
            if (i >= 0) {
              at = (p - 1) * 100 + i;
              break;
            }
          }
        }
        if (at < 0) return toast.info('That line is not on this statement any more.');
        setHeld(heldAfter(at + 1));
        setFilter('all');
        reload();
        setHighlight(lineId);
      } catch (e) {
        if (!isCancelled(e)) toast.error(bankingErrorMessage(e, 'Could not find that line.'));
      } finally {
        setFinding(false);
      }
    },
    [lines, shown, s.id, reload],
  );

  const doneStamp = useRef<number | null>(null);
  useEffect(() => {
    if (!focus || focus.statementId !== s.id || doneStamp.current === focus.stamp) return;
    doneStamp.current = focus.stamp;
    if (focus.filter) setFilter(focus.filter);
    if (focus.lineId != null) void jump(focus.lineId);
  }, [focus, s.id, jump]);

  useEffect(() => {
    if (highlight == null) return;
    document.querySelector(`[data-line-id="${highlight}"]`)?.scrollIntoView?.({ block: 'center' });
    const t = setTimeout(() => setHighlight(null), 4000);
    return () => clearTimeout(t);
  }, [highlight, lines]);

  const columns = 4 + (canChange ? 1 : 0) + (cols.line ? 1 : 0) + (cols.value_date ? 1 : 0);
  return (
    <section ref={linesRegion} aria-label="Lines" className="flex flex-col gap-2 outline-none">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <Tabs
          label="Line filters"
          value={shown}
          onChange={setFilter}
          items={filters.map(([id, label]) => ({ id, label: counts[id] != null ? `${label} (${counts[id]})` : label }))}
        />
        {!reviewable && <span className="text-body-xs text-ink-muted">These lines are in your books and can no longer change.</span>}
        <div className="relative">
          <Button size="sm" variant="ghost" aria-expanded={picking} onClick={() => setPicking((v) => !v)}>
            Columns
          </Button>
          {picking && (
            <div
              role="group"
              aria-label="Columns"
              className="absolute right-0 z-10 mt-1 w-44 rounded border border-[#D0D5DD] bg-white p-2 shadow"
            >
              <label className="flex items-center gap-2 text-body-sm" title="The line's number in Quorvane, for audit trails.">
                <input type="checkbox" checked={cols.line} onChange={() => toggleColumn('line')} />
                Line
              </label>
              <label className="flex items-center gap-2 text-body-sm">
                <input type="checkbox" checked={cols.value_date} onChange={() => toggleColumn('value_date')} />
                Value date
              </label>
            </div>
          )}
        </div>
        {canChange && (
          <Button
            size="sm"
            variant="secondary"
            onClick={() => {
              setEditing(null);
              setEditorError(null);
              setAdding(true);
            }}
          >
            Add a missed line
          </Button>
        )}
      </div>
      {finding && <p className="text-body-sm text-ink-muted">Finding the line…</p>}
      {adding && (
        <div ref={(el) => el?.scrollIntoView?.({ block: 'nearest' })} className="rounded-md border border-[#D0D5DD] p-3">
          <h3 className="mb-2 text-body-md font-semibold text-qx-navy">Add a missed line</h3>
          <LineEditor
            line={null}
            currency={currency}
            busy={saving === 'new'}
            failure={editorError}
            onSave={addLine}
            onCancel={() => {
              setAdding(false);
              setEditorError(null);
            }}
          />
        </div>
      )}
      {error && (
        <StatementNotice
          tone="danger"
          title="Couldn't load the lines"
          body={error}
          action={
            <Button size="sm" variant="secondary" aria-label="Retry loading the lines" onClick={withFocus(reload)}>
              Retry
            </Button>
          }
        />
      )}
      {lines && lines.length === 0 && (
        <div className="py-4 text-center">
          <div className="text-body-md font-semibold text-qx-navy">{shown === 'all' ? 'No lines on this statement' : 'No lines here'}</div>
          <div className="text-body-sm text-ink-muted">
            {shown === 'all' ? 'The reader found no lines. Add any line the statement shows.' : 'No line fits this filter.'}
          </div>
        </div>
      )}
      {lines && lines.length > 0 && (
        <ScrollRegion label="Statement lines table" className="rounded-md border border-[#EEEEEE]">
          <table className="w-full table-fixed text-body-sm" aria-label="Statement lines">
            <thead className="bg-[#F8F9FB] text-left text-ink-muted">
              <tr>
                {cols.line && (
                  <th className="w-[9%] px-3 py-2" title="The line's number in Quorvane, for audit trails.">
                    Line
                  </th>
                )}
                <th className="w-[14%] px-3 py-2">Date</th>
                {cols.value_date && <th className="w-[14%] px-3 py-2">Value date</th>}
                <th className="px-3 py-2">Description</th>
                <th className="w-[19%] px-3 py-2 text-right">Amount</th>
                <th className="w-[17%] px-3 py-2 text-right">Balance</th>
                {canChange && (
                  <th className="w-[84px] px-3 py-2">
                    <span className="sr-only">Actions</span>
                  </th>
                )}
              </tr>
            </thead>
            <tbody>
              {lines.map((l) => {
                const debit = l.debit !== 0;
                const amount = debit ? l.debit : l.credit;
                const flags = lineFlags(l, currency);
                const open = editing === l.id;
                return (
                  <Fragment key={l.id}>
                    <tr
                      data-line-id={l.id}
                      className={`border-t border-[#EEEEEE] ${l.excluded ? 'opacity-60' : ''} ${highlight === l.id ? 'bg-amber-50' : ''} ${canChange ? 'cursor-pointer hover:bg-[#F8F9FB]' : ''}`}
                      onClick={() => {
                        if (!canChange) return;
                        setAdding(false);
                        setEditorError(null);
                        setEditing(open ? null : l.id);
                      }}
                    >
                      {cols.line && <td className="px-3 py-2 tabular-nums text-ink-muted">{l.id}</td>}
                      <td className="px-3 py-2 whitespace-nowrap">{formatDayShort(l.transaction_date)}</td>
                      {cols.value_date && <td className="px-3 py-2 whitespace-nowrap">{formatDayShort(l.value_date)}</td>}
                      <td className="px-3 py-2">
                        <div className={`truncate ${l.excluded ? 'line-through' : ''}`} title={l.description ?? ''}>
                          {l.description || '-'}
                        </div>
                        {l.reference && <div className="truncate text-body-xs text-ink-muted">Ref {l.reference}</div>}
                        {flags.length > 0 && (
                          <div className="mt-1 flex flex-wrap gap-1">
                            {flags.map((f) => (
                              <span key={f.label} title={f.hover} className="rounded bg-[#EEF1F6] px-1.5 text-body-xs text-qx-navy">
                                {f.label}
                              </span>
                            ))}
                          </div>
                        )}
                      </td>
                      <td className={`px-3 py-2 text-right tabular-nums ${debit ? 'text-red-700' : 'text-green-700'}`}>
                        {amount ? moneySide(currency, amount, debit ? 'Dr' : 'Cr') : '-'}
                      </td>
                      <td className="px-3 py-2 text-right tabular-nums">{money(currency, l.balance)}</td>
                      {canChange && (
                        <td className="px-1 py-1" onClick={(e) => e.stopPropagation()}>
                          <div className="flex justify-end gap-1">
                            <Button
                              size="sm"
                              variant="ghost"
                              aria-label="Edit line"
                              title="Edit line"
                              onClick={() => {
                                setAdding(false);
                                setEditorError(null);
                                setEditing(open ? null : l.id);
                              }}
                            >
                              ✎
                            </Button>
                            <Button
                              size="sm"
                              variant="ghost"
                              aria-label={l.excluded ? 'Restore line' : 'Exclude line'}
                              title={l.excluded ? 'Restore line' : 'Exclude line'}
                              disabled={saving === l.id}
                              onClick={() => void toggleExcluded(l)}
                            >
                              {l.excluded ? '↺' : '⊘'}
                            </Button>
                          </div>
                        </td>
                      )}
                    </tr>
                    {open && (
                      <tr className="border-t border-[#EEEEEE] bg-[#F8F9FB]">
                        <td colSpan={columns} className="px-3 py-3">
                          <LineEditor
                            line={l}
                            currency={currency}
                            busy={saving === l.id}
                            failure={editorError}
                            onSave={(form) => saveLine(l, form)}
                            onCancel={() => {
                              setEditing(null);
                              setEditorError(null);
                            }}
                          />
                        </td>
                      </tr>
                    )}
                  </Fragment>
                );
              })}
            </tbody>
          </table>
        </ScrollRegion>
      )}
      <div ref={end} />
      {lines && lines.length > 0 && (
        <div className="flex items-center gap-3 text-body-xs text-ink-muted">
          <span>
            {loadingMore
              ? `Loading more lines, ${lines.length} of ${total} shown`
              : lines.length >= total
                ? total === 1
                  ? 'All 1 line shown'
                  : `All ${total} lines shown`
                : `${lines.length} of ${total} lines shown`}
          </span>
          {remaining && !loadingMore && (
            <Button size="sm" variant="ghost" onClick={() => void more()}>
              Show more
            </Button>
          )}
        </div>
      )}
    </section>
  );
}

const ORDER: Array<[LineField, boolean]> = [
  ['transaction_date', false],
  ['value_date', false],
  ['reference', false],
  ['description', true],
  ['debit', false],
  ['credit', false],
  ['balance', false],
];

function LineEditor({
  line,
  currency,
  busy,
  failure,
  onSave,
  onCancel,
}: {
  line: StatementLine | null;
  currency: string;
  busy: boolean;
  failure: string | null;
  onSave: (form: LineForm) => Promise<Partial<Record<LineField, string>> | null>;
  onCancel: () => void;
}) {
  const [form, setForm] = useState<LineForm>(() => lineForm(line));
  const [errors, setErrors] = useState<Partial<Record<LineField, string>>>({});
  const [calendar, setCalendar] = useState<LineField | null>(null);
  const read = new Map(line ? readAs(line, currency).map((r) => [r.field, r.text]) : []);
  const submit = async () => setErrors((await onSave(form)) ?? {});
  return (
    <form
      aria-label={line ? 'Edit the line' : 'Add a missed line'}
      className="flex flex-col gap-2"
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          // Inside the date picker's calendar Escape only closes the calendar.
          if (calendar) setCalendar(null);
          else onCancel();
        }
      }}
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <div className="grid grid-cols-2 gap-2 md:grid-cols-3">
        {ORDER.map(([f, wide]) => {
          const date = f === 'transaction_date' || f === 'value_date';
          return (
            <label key={f} className={`flex min-w-0 flex-col gap-1 text-body-xs text-ink-muted ${wide ? 'col-span-2 md:col-span-3' : ''}`}>
              {LINE_LABELS[f]}
              {date ? (
                <LineDateField
                  label={LINE_LABELS[f]}
                  text={form[f]}
                  invalid={!!errors[f]}
                  open={calendar === f}
                  onOpen={(open) => setCalendar(open ? f : null)}
                  onText={(text) => {
                    setForm((v) => ({ ...v, [f]: text }));
                    setErrors((x) => ({ ...x, [f]: undefined }));
                  }}
                />
              ) : (
                <input
                  aria-label={LINE_LABELS[f]}
                  className="w-full rounded border border-[#D0D5DD] bg-white px-2 py-1.5 text-body-sm text-ink"
                  value={form[f]}
                  inputMode={f === 'debit' || f === 'credit' || f === 'balance' ? 'decimal' : undefined}
                  aria-invalid={errors[f] ? true : undefined}
                  onChange={(e) => {
                    setForm((v) => ({ ...v, [f]: e.target.value }));
                    setErrors((x) => ({ ...x, [f]: undefined }));
                  }}
                />
              )}
              {errors[f] && <span className="text-red-700">{errors[f]}</span>}
              {read.has(f) && <span>Read as {read.get(f)}</span>}
            </label>
          );
        })}
      </div>
      {failure && (
        <p role="alert" className="text-body-sm text-red-700">
          {failure}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <Button type="button" size="sm" variant="secondary" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" size="sm" loading={busy}>
          {line ? 'Save line' : 'Add line'}
        </Button>
      </div>
    </form>
  );
}

/** A line's date: typed as DD/MM/YYYY or picked from the calendar beside it. */
function LineDateField({
  label,
  text,
  invalid,
  open,
  onOpen,
  onText,
}: {
  label: string;
  text: string;
  invalid: boolean;
  open: boolean;
  onOpen: (open: boolean) => void;
  onText: (text: string) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const day = inputToDay(text);
  return (
    <div ref={box} className="flex w-full items-center rounded border border-[#D0D5DD] bg-white">
      <input
        aria-label={label}
        className="min-w-0 flex-1 bg-transparent px-2 py-1.5 text-body-sm text-ink outline-none"
        value={text}
        placeholder="DD/MM/YYYY"
        inputMode="numeric"
        aria-invalid={invalid ? true : undefined}
        onChange={(e) => onText(e.target.value)}
      />
      <button
        type="button"
        aria-label={`Pick the ${label.toLowerCase()}`}
        className="flex h-7 w-7 items-center justify-center text-ink-muted"
        onClick={() => onOpen(!open)}
      >
        <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
          <rect x="2" y="3" width="12" height="11" rx="1" stroke="currentColor" fill="none" />
          <path d="M2 6h12M5 1.5v3M11 1.5v3" stroke="currentColor" />
        </svg>
      </button>
      {open && (
        <CalendarPopup
          anchor={box}
          value={day && day !== 'partial' ? day : null}
          onClose={() => onOpen(false)}
          onSelect={(d) => {
            onText(dayToInput(d));
            onOpen(false);
          }}
        />
      )}
    </div>
  );
}
