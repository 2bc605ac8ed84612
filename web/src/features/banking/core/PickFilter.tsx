// A several-choice filter of the banking tables: a button naming what is picked, opening the
// options to tick, each with its count.
import { useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Menu, MenuItem } from '../../../shared/ui/overlays';

export interface PickOption {
  value: string;
  label: string;
  count?: number | null;
}

/** A several-choice filter: a button naming what is picked, opening the options to tick. */
export function PickFilter({
  label,
  options,
  empty,
  picked,
  summary,
  onToggle,
}: {
  label: string;
  options: PickOption[] | null;
  empty: string;
  picked: string[];
  summary: string;
  onToggle: (value: string) => void;
}) {
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button ref={anchor} size="sm" variant="secondary" aria-haspopup="menu" onClick={() => setOpen(true)}>
        {picked.length ? `${label}: ${summary}` : label}
      </Button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} label={label}>
        {options === null ? (
          <div className="px-3 py-2 text-body-sm text-ink-muted">Loading…</div>
        ) : options.length === 0 ? (
          <div className="px-3 py-2 text-body-sm text-ink-muted">{empty}</div>
        ) : (
          options.map((o) => (
            <MenuItem key={o.value} keepOpen checked={picked.includes(o.value)} onSelect={() => onToggle(o.value)}>
              {o.label}
              {o.count != null && <span className="ml-2 text-ink-muted">{o.count}</span>}
            </MenuItem>
          ))
        )}
      </Menu>
    </>
  );
}
