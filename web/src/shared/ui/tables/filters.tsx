import { useLayoutEffect, useRef, useState } from 'react';
import { Box, Button, Chip, Menu, MenuItem, Popover, TextField, Fade } from '@mui/material';
import { filterSummary, isFilterActive, rangeError, type FilterValue } from './core';
import { usePopupMotion } from './v9parts';
import { useRovingTablist } from '../forms/tabs';

export const MORE_TAB_WIDTH = 96;

/** Which views fit: as many as the width allows (leaving room for "More" when some do not),
 *  and the open view always among them. */
export function fitViews(widths: number[], available: number, active: number): { shown: number[]; more: number[] } {
  const total = widths.reduce((a, b) => a + b, 0);
  if (total <= available) return { shown: widths.map((_, i) => i), more: [] };
  const room = available - MORE_TAB_WIDTH;
  const shown: number[] = [];
  let used = 0;
  for (let i = 0; i < widths.length; i++) {
    if (used + widths[i] > room) break;
    shown.push(i);
    used += widths[i];
  }
  if (active >= 0 && !shown.includes(active)) {
    while (shown.length && used + widths[active] > room) used -= widths[shown.pop()!];
    shown.push(active);
  }
  return { shown, more: widths.map((_, i) => i).filter((i) => !shown.includes(i)) };
}

export function ViewTabs({
  views,
  value,
  onChange,
}: {
  views: Array<{ id: string; label: string; count?: number }>;
  value: string;
  onChange: (id: string) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLDivElement>(null);
  const [fit, setFit] = useState<{ shown: number[]; more: number[] }>({ shown: views.map((_, i) => i), more: [] });
  const [moreEl, setMoreEl] = useState<HTMLElement | null>(null);
  const pm = usePopupMotion();
  useLayoutEffect(() => {
    const measure = () => {
      const widths = [...(probe.current?.children ?? [])].map((c) => (c as HTMLElement).offsetWidth);
      const avail = box.current?.offsetWidth ?? 0;
      if (avail > 0)
        setFit(
          fitViews(
            widths,
            avail,
            views.findIndex((v) => v.id === value),
          ),
        );
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [views, value]);
  // The keyboard steps through the tabs on the strip; the rest are under "More".
  const shownIds = [...fit.shown].sort((a, b) => a - b).map((i) => views[i].id);
  const roving = useRovingTablist(shownIds, value, onChange);
  const tab = (i: number, live = true) => {
    const v = views[i];
    return (
      <Box
        key={v.id}
        component="button"
        type="button"
        {...(live ? roving.tabProps(v.id) : { role: 'tab', tabIndex: -1 })}
        sx={{
          all: 'unset',
          cursor: 'pointer',
          px: 1.5,
          py: 1,
          whiteSpace: 'nowrap',
          fontSize: 14,
          fontWeight: v.id === value ? 700 : 500,
          color: '#19275F',
          borderBottom: v.id === value ? '2px solid #19275F' : '2px solid transparent',
        }}
      >
        {v.label}
        {v.count !== undefined ? ` ${v.count}` : ''}
      </Box>
    );
  };
  return (
    <Box ref={box} sx={{ position: 'relative', overflow: 'hidden' }}>
      <Box ref={probe} aria-hidden="true" sx={{ position: 'absolute', visibility: 'hidden', display: 'flex', whiteSpace: 'nowrap' }}>
        {views.map((_, i) => tab(i, false))}
      </Box>
      <Box ref={roving.strip} role="tablist" sx={{ display: 'flex' }}>
        {[...fit.shown].sort((a, b) => a - b).map((i) => tab(i))}
        {fit.more.length > 0 && (
          <>
            <Button sx={{ width: MORE_TAB_WIDTH }} onClick={(e) => setMoreEl(e.currentTarget)}>
              More
            </Button>
            <Menu
              anchorEl={moreEl}
              open={!!moreEl}
              onClose={() => setMoreEl(null)}
              transitionDuration={pm.duration}
              slots={{ transition: Fade }}
              slotProps={{ transition: pm.transition }}
            >
              {fit.more.map((i) => (
                <MenuItem
                  key={views[i].id}
                  onClick={() => {
                    setMoreEl(null);
                    onChange(views[i].id);
                  }}
                >
                  {views[i].label}
                </MenuItem>
              ))}
            </Menu>
          </>
        )}
      </Box>
    </Box>
  );
}

export interface FilterDef {
  key: string;
  label: string;
  kind: FilterValue['kind'];
  options?: Array<{ value: string; label: string }>;
  prefix?: string;
}

const emptyOf = (d: FilterDef): FilterValue =>
  d.kind === 'multi'
    ? { kind: 'multi', values: [] }
    : d.kind === 'range'
      ? { kind: 'range', prefix: d.prefix }
      : d.kind === 'dateRange'
        ? { kind: 'dateRange' }
        : { kind: 'toggle', on: false };

export function FilterButton({ def, value, onChange }: { def: FilterDef; value?: FilterValue; onChange: (v: FilterValue | null) => void }) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const pm = usePopupMotion();
  const [q, setQ] = useState('');
  const v = value ?? emptyOf(def);
  const active = isFilterActive(v);
  const withLabels = v.kind === 'multi' ? { ...v, labels: Object.fromEntries((def.options ?? []).map((o) => [o.value, o.label])) } : v;
  const [min, setMin] = useState('');
  const [max, setMax] = useState('');
  // The boxes open on the filter's value, so a cleared chip does not come back on the next Apply.
  const open = (at: HTMLElement) => {
    setMin(v.kind === 'range' && v.min != null ? String(v.min) : '');
    setMax(v.kind === 'range' && v.max != null ? String(v.max) : '');
    setEl(at);
  };
  // Digits and one decimal point; a lone point is no number.
  const amount = (t: string) => t.replace(/[^\d.]/g, '').replace(/\./g, (d, i: number, all: string) => (all.indexOf('.') === i ? d : ''));
  const num = (t: string) => (Number.isFinite(parseFloat(t)) ? Number(t) : null);
  const err = rangeError(num(min), num(max));
  const options = (def.options ?? []).filter((o) => o.label.toLowerCase().includes(q.trim().toLowerCase()));
  return (
    <>
      <Button
        size="small"
        variant="outlined"
        color="secondary"
        data-active={active || undefined}
        onClick={(e) => (def.kind === 'toggle' ? onChange({ kind: 'toggle', on: !active }) : open(e.currentTarget))}
        sx={{ height: 38, borderStyle: active ? 'solid' : 'dashed', bgcolor: active ? '#F5F7FF' : '#fff' }}
      >
        {def.label}
        {active ? `: ${filterSummary(withLabels)}` : ''}
      </Button>
      <Popover
        open={!!el}
        anchorEl={el}
        onClose={() => setEl(null)}
        anchorOrigin={{ vertical: 'bottom', horizontal: 'left' }}
        transitionDuration={pm.duration}
        slots={{ transition: Fade }}
        slotProps={{ transition: pm.transition }}
      >
        <Box sx={{ p: 1.5, width: 260 }} role="dialog" aria-label={def.label}>
          {v.kind === 'multi' &&
            ((def.options ?? []).length === 0 ? (
              <Box sx={{ fontSize: 13, color: '#57657a' }}>No values in this view.</Box>
            ) : (
              <>
                <TextField
                  size="small"
                  fullWidth
                  placeholder="Search"
                  value={q}
                  onChange={(e) => setQ(e.target.value)}
                  slotProps={{ htmlInput: { 'aria-label': `Search ${def.label}` } }}
                />
                {options.length === 0 ? (
                  <Box sx={{ fontSize: 13, color: '#57657a', mt: 1 }}>Nothing matches that.</Box>
                ) : (
                  options.map((o) => {
                    const on = v.values.includes(o.value);
                    return (
                      <MenuItem
                        key={o.value}
                        selected={on}
                        onClick={() =>
                          onChange({ kind: 'multi', values: on ? v.values.filter((x) => x !== o.value) : [...v.values, o.value] })
                        }
                      >
                        {on ? '✓ ' : ''}
                        {o.label}
                      </MenuItem>
                    );
                  })
                )}
              </>
            ))}
          {v.kind === 'range' && (
            <Box sx={{ display: 'flex', flexDirection: 'column', gap: 1 }}>
              <TextField size="small" label="Min" value={min} onChange={(e) => setMin(amount(e.target.value))} />
              <TextField
                size="small"
                label="Max"
                value={max}
                onChange={(e) => setMax(amount(e.target.value))}
                error={!!err}
                helperText={err}
              />
              <Button
                size="small"
                variant="contained"
                color="secondary"
                disabled={!!err}
                onClick={() => {
                  onChange({ kind: 'range', prefix: def.prefix, min: num(min), max: num(max) });
                  setEl(null);
                }}
              >
                Apply
              </Button>
            </Box>
          )}
          {v.kind === 'dateRange' && (
            <Box sx={{ display: 'flex', flexDirection: 'column', gap: 1 }}>
              <TextField
                size="small"
                type="date"
                label="From"
                slotProps={{ inputLabel: { shrink: true } }}
                value={v.from ?? ''}
                onChange={(e) => onChange({ ...v, from: e.target.value || null })}
              />
              <TextField
                size="small"
                type="date"
                label="To"
                slotProps={{ inputLabel: { shrink: true } }}
                value={v.to ?? ''}
                onChange={(e) => onChange({ ...v, to: e.target.value || null })}
              />
            </Box>
          )}
        </Box>
      </Popover>
    </>
  );
}

export function ActiveFilterChips({
  defs,
  values,
  onChange,
  onClearAll,
}: {
  defs: FilterDef[];
  values: Record<string, FilterValue>;
  onChange: (key: string, v: FilterValue | null) => void;
  onClearAll: () => void;
}) {
  const active = defs.filter((d) => values[d.key] && isFilterActive(values[d.key]));
  if (active.length === 0) return null;
  return (
    <Box role="group" aria-label="Active filters" sx={{ display: 'flex', gap: 1, flexWrap: 'wrap', alignItems: 'center' }}>
      {active.map((d) => {
        const v = values[d.key];
        const l = v.kind === 'multi' ? { ...v, labels: Object.fromEntries((d.options ?? []).map((o) => [o.value, o.label])) } : v;
        return <Chip key={d.key} size="small" label={`${d.label}: ${filterSummary(l)}`} onDelete={() => onChange(d.key, null)} />;
      })}
      <Button size="small" onClick={onClearAll}>
        Clear all
      </Button>
    </Box>
  );
}

export function MoreFiltersButton({
  defs,
  values,
  onChange,
}: {
  defs: FilterDef[];
  values: Record<string, FilterValue>;
  onChange: (key: string, v: FilterValue | null) => void;
}) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const pm = usePopupMotion();
  if (defs.length === 0) return null;
  return (
    <>
      <Button size="small" variant="outlined" color="secondary" sx={{ height: 38 }} onClick={(e) => setEl(e.currentTarget)}>
        More filters
      </Button>
      <Popover
        open={!!el}
        anchorEl={el}
        onClose={() => setEl(null)}
        transitionDuration={pm.duration}
        slots={{ transition: Fade }}
        slotProps={{ transition: pm.transition }}
      >
        <Box sx={{ p: 1.5, display: 'flex', flexDirection: 'column', gap: 1 }}>
          {defs.map((d) => (
            <FilterButton key={d.key} def={d} value={values[d.key]} onChange={(v) => onChange(d.key, v)} />
          ))}
        </Box>
      </Popover>
    </>
  );
}
