// The reconciliation list's menus: export the lines in view, the columns shown, the rows' density.
import { useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Menu, MenuItem } from '../../../shared/ui/overlays';
import { exportEntries } from '../core/reconciliationStore';
import { LINE_COLUMNS, exportColumnKeys, saveDensity, saveShownColumns, toggleColumn, type LinesDensity } from './linesLayout';

/** Exports the lines of the list's filters, as Excel or CSV, with the columns shown. */
export function ExportMenu({ query, shown }: { query: Record<string, unknown>; shown: string[] }) {
  const [exporting, setExporting] = useState(false);
  const [exportMenu, setExportMenu] = useState(false);
  const exportAnchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <Button ref={exportAnchor} variant="secondary" disabled={exporting} onClick={() => setExportMenu(true)}>
        {exporting ? 'Exporting…' : 'Export'}
      </Button>
      <Menu
        open={exportMenu}
        onClose={() => setExportMenu(false)}
        anchor={exportAnchor}
        align="end"
        label="Exports these lines, with their filters"
      >
        {(
          [
            ['xlsx', 'Excel (.xlsx)'],
            ['csv', 'CSV'],
          ] as const
        ).map(([format, label]) => (
          <MenuItem
            key={format}
            onSelect={() => {
              setExportMenu(false);
              setExporting(true);
              void exportEntries(query, format, exportColumnKeys(shown) || undefined).finally(() => setExporting(false));
            }}
          >
            {label}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

/** Picks the columns shown; the pick is remembered for the next visit. */
export function ColumnsMenu({ shown, onShown }: { shown: string[]; onShown: (next: string[]) => void }) {
  const columnsAnchor = useRef<HTMLButtonElement>(null);
  const [columnsMenu, setColumnsMenu] = useState(false);
  return (
    <>
      <Button ref={columnsAnchor} variant="secondary" onClick={() => setColumnsMenu(true)}>
        Columns
      </Button>
      <Menu open={columnsMenu} onClose={() => setColumnsMenu(false)} anchor={columnsAnchor} align="end" label="Columns shown">
        {LINE_COLUMNS.filter((c) => !c.locked).map((c) => (
          <MenuItem
            key={c.key}
            keepOpen
            checked={shown.includes(c.key)}
            onSelect={() => {
              const next = toggleColumn(shown, c.key);
              onShown(next);
              saveShownColumns(next);
            }}
          >
            {c.heading}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}

/** Standard or compact rows; the choice is remembered for the next visit. */
export function DensityMenu({ density, onDensity }: { density: LinesDensity; onDensity: (d: LinesDensity) => void }) {
  const densityAnchor = useRef<HTMLButtonElement>(null);
  const [densityMenu, setDensityMenu] = useState(false);
  return (
    <>
      <Button ref={densityAnchor} variant="secondary" aria-label="Row density" onClick={() => setDensityMenu(true)}>
        Density
      </Button>
      <Menu open={densityMenu} onClose={() => setDensityMenu(false)} anchor={densityAnchor} align="end" label="Row density">
        {(['standard', 'compact'] as const).map((d) => (
          <MenuItem
            key={d}
            checked={density === d}
            onSelect={() => {
              onDensity(d);
              saveDensity(d);
            }}
          >
            {d === 'standard' ? 'Standard rows' : 'Compact rows'}
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
