// The workbook preview: one sheet of an uploaded spreadsheet as the desktop reads it (never the
// file itself in the page), with the sheet's tabs, its own row numbers and column letters, and a
// note when the sheet holds more than the preview shows.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { EmptyState, LoadingRegion, SkeletonRows } from '../../shared/ui/feedback';
import { Tabs } from '../../shared/ui/navigation';
import { Drawer } from '../../shared/ui/overlays';
import { columnName, previewNote, sheetRow } from './workbookPreview';
import { ScrollRegion } from '../../shared/ui/scrollRegion';

function messageOf(e: unknown): string {
  if (e && typeof e === 'object' && 'detail' in e && typeof (e as { detail: unknown }).detail === 'string')
    return (e as { detail: string }).detail;
  return e instanceof Error ? e.message : String(e);
}

export function WorkbookPreview({ url, name, onClose }: { url: string; name: string; onClose: () => void }) {
  const [sheet, setSheet] = useState<string | null>(null);
  const view = useQuery({
    queryKey: ['uploads-workbook', url, sheet],
    queryFn: () => ipc.uploadsWorkbook(url, sheet),
    retry: false,
    staleTime: 60_000,
  });
  const data = view.data;
  const width = data ? data.rows.reduce((m, r) => Math.max(m, r.length), 0) : 0;
  const note = data ? previewNote(data) : null;
  return (
    <Drawer open title={name} label={`Preview of ${name}`} onClose={onClose} width={960}>
      {data && data.sheets.length > 1 ? (
        <Tabs label="Sheets" items={data.sheets.map((s) => ({ id: s, label: s }))} value={data.sheet} onChange={setSheet} />
      ) : null}
      {view.isPending ? (
        <LoadingRegion label="Reading the workbook">
          <SkeletonRows rows={6} columns={4} />
        </LoadingRegion>
      ) : view.isError ? (
        <EmptyState title="The workbook could not be shown" help={messageOf(view.error)} dashed />
      ) : data && data.rows.length === 0 ? (
        <EmptyState title="This sheet is empty" help="Choose another sheet, or open the file itself." dashed />
      ) : data ? (
        <>
          {note ? (
            <p role="note" className="my-2 text-body-sm text-ink-muted">
              {note}
            </p>
          ) : null}
          <ScrollRegion label={`Cells of ${data.sheet}`} className="mt-2 overflow-auto">
            <table className="text-body-sm tabular-nums" aria-label={`Sheet ${data.sheet}`}>
              <thead>
                <tr className="bg-canvas-muted text-ink-muted">
                  <th className="px-2 py-1" />
                  {Array.from({ length: width }, (_, k) => (
                    <th key={k} className="px-2 py-1 font-semibold">
                      {columnName(k)}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {data.rows.map((row, i) => (
                  <tr key={i} className="border-b border-border">
                    <th scope="row" className="px-2 py-1 text-right font-normal text-ink-muted">
                      {sheetRow(data, i)}
                    </th>
                    {Array.from({ length: width }, (_, k) => (
                      <td key={k} className="whitespace-pre px-2 py-1">
                        {row[k] ?? ''}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </ScrollRegion>
        </>
      ) : null}
    </Drawer>
  );
}
