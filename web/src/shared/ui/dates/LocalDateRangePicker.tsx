import { useEffect, useRef, useState, type RefObject } from 'react';
import { Box, Button, Dialog, IconButton, Menu, MenuItem, Tooltip, useMediaQuery } from '@mui/material';
import { FULL_MONTHS, date, dateLong, dateNumeric } from '../../lib/format';
import {
  ALL_TIME_LABEL,
  CUSTOM_DATE_LABEL,
  MENU_LABELS,
  THIS_FINANCIAL_YEAR_LABEL,
  labelForRange,
  parseTypedDate,
  quickRangesFor,
  resolveStaticRange,
  sameRange,
  type DateRangeValue,
  type QuickRange,
} from './ranges';

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);
const sameDay = (a: Date | null, b: Date | null) =>
  !!a && !!b && a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
const addDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
const addMonths = (d: Date, n: number) => {
  const last = new Date(d.getFullYear(), d.getMonth() + n + 1, 0).getDate();
  return new Date(d.getFullYear(), d.getMonth() + n, Math.min(d.getDate(), last));
};

export function dayLabel(d: Date, flags: { start?: boolean; end?: boolean; today?: boolean }): string {
  const parts = [dateLong(d)];
  if (flags.start) parts.push('start date');
  if (flags.end) parts.push('end date');
  if (flags.today) parts.push('today');
  return parts.join(', ');
}

export type PickerVariant = 'mini' | 'default' | 'report' | 'filter';

export interface LocalDateRangePickerProps {
  value: DateRangeValue | null;
  onChange: (v: DateRangeValue | null) => void;
  label?: string;
  onLabelChange?: (label: string) => void;
  variant?: PickerVariant;
  showSelectedDates?: boolean;
  triggerRef?: RefObject<HTMLButtonElement | null>;
}

export function LocalDateRangePicker({
  value,
  onChange,
  label = THIS_FINANCIAL_YEAR_LABEL,
  onLabelChange,
  variant = 'default',
  showSelectedDates,
  triggerRef,
}: LocalDateRangePickerProps) {
  const own = useRef<HTMLButtonElement>(null);
  const anchor = triggerRef ?? own;
  const [menu, setMenu] = useState(false);
  const [dialog, setDialog] = useState(false);
  useEffect(() => {
    if (!value && label !== ALL_TIME_LABEL) {
      onChange(resolveStaticRange(THIS_FINANCIAL_YEAR_LABEL));
      onLabelChange?.(THIS_FINANCIAL_YEAR_LABEL);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const tooltip = !value ? 'All Time' : `${dateNumeric(value.startDate)} - ${dateNumeric(value.endDate)}`;
  const flat = variant === 'report' || variant === 'filter';
  return (
    <>
      <Tooltip title={tooltip} describeChild>
        <Button
          ref={anchor}
          variant="outlined"
          color="secondary"
          size={variant === 'mini' ? 'small' : 'medium'}
          onClick={() => setMenu(true)}
          aria-haspopup="menu"
          sx={
            flat
              ? {
                  height: variant === 'report' ? 32 : 38,
                  border: '1px solid #D2D5DA',
                  borderRadius: '2px',
                  color: '#19275F',
                  '&:focus-visible': { outline: '2px solid #19275F' },
                }
              : undefined
          }
        >
          {showSelectedDates ? label : `Date Range: ${label}`}
        </Button>
      </Tooltip>
      <Menu anchorEl={anchor.current} open={menu} onClose={() => setMenu(false)} slotProps={{ paper: { sx: { width: 200 } } }}>
        {MENU_LABELS.map((l) => (
          <MenuItem
            key={l}
            selected={l === label}
            onClick={() => {
              setMenu(false);
              if (l === CUSTOM_DATE_LABEL) {
                setDialog(true);
                return;
              }
              onChange(l === ALL_TIME_LABEL ? null : resolveStaticRange(l));
              onLabelChange?.(l);
            }}
          >
            {l}
          </MenuItem>
        ))}
      </Menu>
      <CustomDateDialog
        open={dialog}
        fromPreset={label === CUSTOM_DATE_LABEL ? null : label}
        initialRange={value}
        quickRanges={quickRangesFor(MENU_LABELS)}
        onClose={() => setDialog(false)}
        onApply={(r) => {
          setDialog(false);
          onChange(r);
          onLabelChange?.(labelForRange(r, label));
        }}
      />
    </>
  );
}

export interface CustomDateDialogProps {
  open: boolean;
  fromPreset?: string | null;
  initialRange: DateRangeValue | null;
  quickRanges: QuickRange[];
  onApply: (r: DateRangeValue) => void;
  onClose: () => void;
}

interface Draft {
  start: Date | null;
  end: Date | null;
}

export function CustomDateDialog(p: CustomDateDialogProps) {
  return (
    <Dialog open={p.open} onClose={p.onClose} maxWidth={false} aria-labelledby="qx-custom-date-title">
      {p.open && <CustomDateBody {...p} />}
    </Dialog>
  );
}

function CustomDateBody({ fromPreset, initialRange, quickRanges, onApply, onClose }: CustomDateDialogProps) {
  const wide = useMediaQuery('(min-width:900px)');
  const phone = useMediaQuery('(max-width:599px)');
  const [draft, setDraft] = useState<Draft>({ start: initialRange?.startDate ?? null, end: initialRange?.endDate ?? null });
  const [editing, setEditing] = useState<'start' | 'end'>('start');
  const [view, setView] = useState(() => {
    const s = initialRange?.startDate ?? new Date();
    return new Date(s.getFullYear(), s.getMonth(), 1);
  });
  const [focusDay, setFocusDay] = useState<Date>(() => startOfDay(initialRange?.startDate ?? new Date()));
  const today = startOfDay(new Date());
  // Which end the next click sets (a focused To box makes it the end) is no sign that the end is
  // still to come: only a start without an end is awaiting one.
  const awaitingEnd = !!draft.start && !draft.end;
  const complete = !!draft.start && !!draft.end;
  const ordered = (): DateRangeValue => {
    const a = draft.start!;
    const b = draft.end!;
    return a <= b ? { startDate: startOfDay(a), endDate: endOfDay(b) } : { startDate: startOfDay(b), endDate: endOfDay(a) };
  };
  const dayCount =
    complete && sameDay(draft.end, today)
      ? Math.round((startOfDay(draft.end!).getTime() - startOfDay(draft.start!).getTime()) / 86_400_000) + 1
      : null;
  const pressedLabel = complete ? quickRanges.find((q) => sameRange(q, ordered()))?.label : undefined;

  const clickDay = (d: Date) => {
    setFocusDay(d);
    if (editing === 'start') {
      setDraft({ start: d, end: null });
      setEditing('end');
    } else {
      setDraft((x) => ({ ...x, end: d }));
      setEditing('start');
    }
  };
  const showMonths = wide ? 2 : 1;
  const moveFocus = (d: Date) => {
    setFocusDay(d);
    const first = new Date(view.getFullYear(), view.getMonth(), 1);
    const lastShown = new Date(view.getFullYear(), view.getMonth() + showMonths, 0);
    if (d < first) setView(new Date(d.getFullYear(), d.getMonth(), 1));
    else if (d > lastShown) setView(new Date(d.getFullYear(), d.getMonth() - showMonths + 1, 1));
  };
  const onGridKey = (e: React.KeyboardEvent) => {
    const f = tabStop;
    const map: Record<string, () => Date> = {
      ArrowLeft: () => addDays(f, -1),
      ArrowRight: () => addDays(f, 1),
      ArrowUp: () => addDays(f, -7),
      ArrowDown: () => addDays(f, 7),
      Home: () => addDays(f, -f.getDay()),
      End: () => addDays(f, 6 - f.getDay()),
      PageUp: () => addMonths(f, e.shiftKey ? -12 : -1),
      PageDown: () => addMonths(f, e.shiftKey ? 12 : 1),
    };
    if (map[e.key]) {
      e.preventDefault();
      keyed.current = true;
      moveFocus(map[e.key]());
    } else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      clickDay(f);
    }
  };

  const grid = useRef<HTMLDivElement>(null);
  const keyed = useRef(false);
  useEffect(() => {
    if (!keyed.current) return;
    keyed.current = false;
    grid.current?.querySelector<HTMLElement>('[tabindex="0"]')?.focus();
  }, [focusDay, view]);
  // Opening the dialog puts the focus on the range's first day (the calendar's tab stop).
  useEffect(() => {
    grid.current?.querySelector<HTMLElement>('[tabindex="0"]')?.focus();
  }, []);
  // The calendar's one tab stop: the focused (last visited) day, else the range's start, else
  // the first shown day, whichever the shown months hold.
  const shownFirst = new Date(view.getFullYear(), view.getMonth(), 1);
  const shownLast = new Date(view.getFullYear(), view.getMonth() + showMonths, 0);
  const isShown = (d: Date | null) => !!d && startOfDay(d) >= shownFirst && startOfDay(d) <= shownLast;
  const tabStop = [focusDay, draft.start].find(isShown) ?? shownFirst;
  const years = Array.from({ length: 121 }, (_, i) => today.getFullYear() + 20 - i);
  return (
    <Box sx={{ p: 3, maxWidth: 'calc(100vw - 32px)' }}>
      <Box sx={{ display: 'flex', alignItems: 'flex-start', justifyContent: 'space-between', gap: 2 }}>
        <Box>
          <Box component="h2" id="qx-custom-date-title" sx={{ m: 0, fontSize: 18, fontWeight: 700, color: '#19275F' }}>
            Custom Date
            {fromPreset ? (
              <Box component="span" sx={{ ml: 1, fontSize: 13, fontWeight: 500, color: '#57657a' }}>
                {fromPreset}
              </Box>
            ) : null}
          </Box>
          <Box sx={{ fontSize: 13, color: '#4A4A4A' }}>
            Type or pick a start and an end date. <b>apr-26</b>, <b>1/4/26</b> and <b>fy 25-26</b> all work.
          </Box>
        </Box>
        <IconButton aria-label="Close" onClick={onClose}>
          ×
        </IconButton>
      </Box>
      <Box sx={{ display: 'flex', flexDirection: phone ? 'column' : 'row', gap: 3, mt: 2 }}>
        <Box sx={phone ? { display: 'flex', flexWrap: 'wrap', gap: 1 } : { width: 212, flexShrink: 0 }}>
          {!phone && <Box sx={{ fontSize: 12, fontWeight: 700, color: '#57657a', mb: 1 }}>Quick ranges</Box>}
          {quickRanges.map((q, i) => (
            <Box key={q.label}>
              {!phone && i > 0 && quickRanges[i - 1].group !== q.group && <Box sx={{ height: '1px', bgcolor: '#E8E8E8', my: 1 }} />}
              <Button
                fullWidth={!phone}
                size="small"
                aria-pressed={pressedLabel === q.label}
                variant={pressedLabel === q.label ? 'contained' : 'text'}
                color="secondary"
                sx={{ justifyContent: 'space-between' }}
                onClick={() => {
                  setDraft({ start: q.startDate, end: q.endDate });
                  setEditing('start');
                  moveFocus(startOfDay(q.startDate));
                }}
              >
                <span>{q.label}</span>
                {q.hint && (
                  <Box component="span" sx={{ color: pressedLabel === q.label ? '#fff' : '#57657a', fontWeight: 500 }}>
                    {q.hint}
                  </Box>
                )}
              </Button>
            </Box>
          ))}
          <LastNDays
            count={dayCount}
            onDays={(n) => {
              const end = endOfDay(today);
              setDraft({ start: addDays(today, -(n - 1)), end });
              setEditing('start');
            }}
          />
        </Box>
        <Box>
          <Box sx={{ display: 'flex', gap: 2, mb: 2 }}>
            <EdgeBox
              label="From"
              placeholder="Pick a start date"
              value={draft.start}
              edge="start"
              onFocus={() => setEditing('start')}
              onValue={(d) => {
                // With no end yet this begins a new range: the next calendar click sets its end.
                if (!draft.end) setEditing('end');
                setDraft((x) => (x.end ? { ...x, start: d } : { start: d, end: null }));
                moveFocus(d);
              }}
            />
            <EdgeBox
              label="To"
              placeholder="Pick an end date"
              value={draft.end}
              edge="end"
              onFocus={() => setEditing('end')}
              onValue={(d) => {
                setDraft((x) => ({ ...x, end: d }));
                setEditing('start');
                moveFocus(d);
              }}
            />
          </Box>
          <Box sx={{ display: 'flex', alignItems: 'center', gap: 1, mb: 1 }}>
            <IconButton
              aria-label="Previous month"
              size="small"
              onClick={() => setView(new Date(view.getFullYear(), view.getMonth() - 1, 1))}
            >
              ‹
            </IconButton>
            <select
              aria-label="Month"
              value={view.getMonth()}
              onChange={(e) => setView(new Date(view.getFullYear(), Number(e.target.value), 1))}
            >
              {FULL_MONTHS.map((m, i) => (
                <option key={m} value={i}>
                  {m}
                </option>
              ))}
            </select>
            <select
              aria-label="Year"
              value={view.getFullYear()}
              onChange={(e) => setView(new Date(Number(e.target.value), view.getMonth(), 1))}
            >
              {years.map((y) => (
                <option key={y} value={y}>
                  {y}
                </option>
              ))}
            </select>
            <IconButton aria-label="Next month" size="small" onClick={() => setView(new Date(view.getFullYear(), view.getMonth() + 1, 1))}>
              ›
            </IconButton>
          </Box>
          <Box ref={grid} role="grid" aria-label="Calendar" onKeyDown={onGridKey} sx={{ display: 'flex', gap: '32px' }}>
            {Array.from({ length: showMonths }, (_, i) => (
              <MonthGrid
                key={i}
                month={new Date(view.getFullYear(), view.getMonth() + i, 1)}
                draft={draft}
                today={today}
                tabStop={tabStop}
                onPick={clickDay}
              />
            ))}
          </Box>
        </Box>
      </Box>
      <Box sx={{ display: 'flex', alignItems: 'center', gap: 1, mt: 2 }}>
        <Box role="status" sx={{ flex: 1, fontSize: 13, color: '#4A4A4A' }}>
          {awaitingEnd ? 'Now pick the end date.' : ''}
        </Box>
        <Button color="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button variant="contained" color="secondary" disabled={!complete} onClick={() => onApply(ordered())}>
          Apply
        </Button>
      </Box>
    </Box>
  );
}

function LastNDays({ count, onDays }: { count: number | null; onDays: (n: number) => void }) {
  const [text, setText] = useState('');
  const shown = text !== '' ? text : count !== null ? String(count) : '';
  return (
    <Box sx={{ mt: 1, display: 'flex', alignItems: 'center', gap: 1, fontSize: 13 }}>
      Last
      <input
        aria-label="Last how many days, up to today"
        inputMode="numeric"
        value={shown}
        style={{ width: 56, height: 30 }}
        onChange={(e) => {
          const digits = e.target.value.replace(/\D/g, '').slice(0, 4);
          setText(digits);
          const n = Number(digits);
          if (n > 0) onDays(n);
        }}
        onBlur={() => setText('')}
      />
      days
    </Box>
  );
}

function EdgeBox({
  label,
  placeholder,
  value,
  edge,
  onFocus,
  onValue,
}: {
  label: string;
  placeholder: string;
  value: Date | null;
  edge: 'start' | 'end';
  onFocus: () => void;
  onValue: (d: Date) => void;
}) {
  const [text, setText] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const read = (enter: boolean) => {
    if (text === null) return;
    const d = parseTypedDate(text, edge);
    if (d) {
      onValue(d);
      setText(null);
      setInvalid(false);
    } else if (enter) setInvalid(true);
    else {
      setText(null);
      setInvalid(false);
    }
  };
  return (
    <label style={{ display: 'flex', flexDirection: 'column', fontSize: 12 }}>
      {label}
      <input
        aria-label={label}
        aria-invalid={invalid || undefined}
        placeholder={placeholder}
        value={text ?? (value ? date(value) : '')}
        onFocus={onFocus}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => read(false)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            read(true);
          }
        }}
        style={{ height: 36, width: 160, border: `1px solid ${invalid ? '#df2f4a' : '#D2D5DA'}`, borderRadius: 2, padding: '0 8px' }}
      />
    </label>
  );
}

function MonthGrid({
  month,
  draft,
  today,
  tabStop,
  onPick,
}: {
  month: Date;
  draft: Draft;
  today: Date;
  tabStop: Date;
  onPick: (d: Date) => void;
}) {
  const y = month.getFullYear();
  const m = month.getMonth();
  const n = new Date(y, m + 1, 0).getDate();
  const lead = new Date(y, m, 1).getDay();
  const lo = draft.start && draft.end ? (draft.start <= draft.end ? draft.start : draft.end) : draft.start;
  const hi = draft.start && draft.end ? (draft.start <= draft.end ? draft.end : draft.start) : null;
  return (
    <Box sx={{ width: 280 }}>
      <Box sx={{ textAlign: 'center', fontWeight: 700, color: '#19275F', mb: 1 }}>
        {FULL_MONTHS[m]} {y}
      </Box>
      <Box sx={{ display: 'grid', gridTemplateColumns: 'repeat(7, 40px)', fontSize: 11, color: '#57657a', textAlign: 'center' }}>
        {['S', 'M', 'T', 'W', 'T', 'F', 'S'].map((w, i) => (
          <span key={i}>{w}</span>
        ))}
      </Box>
      <Box role="rowgroup" sx={{ display: 'grid', gridTemplateColumns: 'repeat(7, 40px)' }}>
        {Array.from({ length: lead }, (_, i) => (
          <span key={`l${i}`} />
        ))}
        {Array.from({ length: n }, (_, i) => {
          const d = new Date(y, m, i + 1);
          const isStart = sameDay(d, lo);
          const isEnd = sameDay(d, hi);
          const inside = !!lo && !!hi && d > lo && d < hi;
          const focus = sameDay(d, tabStop);
          return (
            <Box
              key={i}
              component="button"
              type="button"
              role="gridcell"
              tabIndex={focus ? 0 : -1}
              aria-selected={isStart || isEnd || inside}
              aria-label={dayLabel(d, { start: isStart, end: isEnd, today: sameDay(d, today) })}
              onClick={() => onPick(d)}
              sx={{
                height: 36,
                border: 0,
                cursor: 'pointer',
                fontSize: 13,
                bgcolor: isStart || isEnd ? '#19275F' : inside ? '#EEF1FF' : 'transparent',
                color: isStart || isEnd ? '#fff' : '#19275F',
                outline: sameDay(d, today) ? '1px solid #19275F' : undefined,
                '&:focus-visible': { outline: '2px solid #fb782b' },
              }}
            >
              {i + 1}
            </Box>
          );
        })}
      </Box>
    </Box>
  );
}
