import { useEffect, useRef, useState } from 'react';
import { ipc } from '../../lib/commands';
import { isBrowserTab } from '../../host/host';
import { Menu, MenuItem } from '../overlays';

export const DENSITY_CHOICES = [
  { id: 'compact', label: 'Compact', multiplier: 0.9 },
  { id: 'normal', label: 'Normal', multiplier: 1.0 },
  { id: 'large', label: 'Large', multiplier: 1.1 },
] as const;
export type DensityChoice = (typeof DENSITY_CHOICES)[number];

export function densityFor(multiplier: number): DensityChoice {
  return DENSITY_CHOICES.find((c) => Math.abs(c.multiplier - multiplier) <= 0.005) ?? DENSITY_CHOICES[1];
}

/** The display size; null while unknown and for good when the program cannot zoom. */
export function useDisplaySize() {
  const [current, setCurrent] = useState<DensityChoice | null>(null);
  useEffect(() => {
    // A browser tab zooms itself: the program's window size is not asked for.
    if (isBrowserTab()) return;
    let alive = true;
    ipc.screenScaleGet().then(
      (s) => alive && setCurrent(densityFor(s.multiplier)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  const choose = (c: DensityChoice) =>
    ipc.screenScaleSet(c.multiplier).then(
      () => setCurrent(c),
      () => {},
    );
  return { current, choose };
}

export function DisplaySizeControl() {
  const { current, choose } = useDisplaySize();
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  if (!current) return null;
  return (
    <>
      <button
        ref={anchor}
        type="button"
        title="Change the size of everything in the app"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="rounded-control px-1.5 py-0.5 hover:bg-canvas-muted hover:text-qx-navy"
      >
        Display: {current.label}
      </button>
      <Menu open={open} onClose={() => setOpen(false)} anchor={anchor} align="end" label="Display size" minWidth={140}>
        {DENSITY_CHOICES.map((c) => (
          <MenuItem
            key={c.id}
            checked={c.id === current.id}
            onSelect={() => {
              void choose(c);
            }}
          >
            <span className="inline-flex w-[14px] justify-center" aria-hidden="true">
              {c.id === current.id ? '✓' : ''}
            </span>
            {c.label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
