// Files from an answer's blocks: a report the auditor made saved where the user chooses or
// opened with the system viewer (from the program's temporary folder), and a table saved as CSV
// (with a byte-order mark, so spreadsheet programs read it as UTF-8).
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import type { Viz } from './chat/vizBlocks';

type TableViz = Extract<Viz, { type: 'table' }>;
type ReportViz = Extract<Viz, { type: 'report_file' }>;

const cell = (v: unknown): string => {
  const t = v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
  return /[",\r\n]/.test(t) ? `"${t.replace(/"/g, '""')}"` : t;
};

/** The table as CSV text: its column labels, then one line per row, lines ended by CRLF. */
export function tableCsv(t: Pick<TableViz, 'columns' | 'rows'>): string {
  const lines = [t.columns.map((c) => cell(c.label)), ...t.rows.map((r) => t.columns.map((c) => cell(r[c.key])))];
  return '\uFEFF' + lines.map((l) => l.join(',')).join('\r\n') + '\r\n';
}

/** The name a report is saved under by default, and the filter of its kind. */
export function reportSaveName(r: Pick<ReportViz, 'filename' | 'title' | 'format'>): {
  name: string;
  filters: { name: string; extensions: string[] }[];
} {
  const name = r.filename?.trim() || `${(r.title?.trim() || 'report').replace(/[\\/:*?"<>|]+/g, ' ')}${r.format ? `.${r.format}` : ''}`;
  const ext = /\.([A-Za-z0-9]{1,8})$/.exec(name)?.[1]?.toLowerCase();
  return { name, filters: ext ? [{ name: ext.toUpperCase(), extensions: [ext] }] : [] };
}

const csvName = (title?: string) => `${(title?.trim() || 'table').replace(/[\\/:*?"<>|]+/g, ' ')}.csv`;

export function BlockFiles({ companyId, viz }: { companyId: number; viz: Viz[] | undefined }) {
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const files = (viz ?? []).filter((v): v is TableViz | ReportViz => (v.type === 'table' && v.rows.length > 0) || v.type === 'report_file');
  if (files.length === 0) return null;
  const open = async (v: ReportViz) => {
    setNote(null);
    setBusy(`open:${v.id}`);
    try {
      const saved = await ipc.auditorArtifactSave(companyId, v.artifactId, { temp: true });
      await ipc.openWithViewer(saved.path);
    } catch {
      setNote(`${v.title ?? v.filename ?? 'The report'} couldn't be opened. Try again.`);
    } finally {
      setBusy(null);
    }
  };
  const save = async (v: TableViz | ReportViz) => {
    setNote(null);
    setBusy(v.id);
    try {
      if (v.type === 'report_file') {
        const { name, filters } = reportSaveName(v);
        const path = await ipc.pickSavePath('Save the report', name, filters);
        if (!path) return;
        setNote(`Saved to ${(await ipc.auditorArtifactSave(companyId, v.artifactId, { path })).path}`);
      } else {
        const path = await ipc.pickSavePath('Save the table', csvName(v.title), [{ name: 'CSV', extensions: ['csv'] }]);
        if (!path) return;
        setNote(`Saved to ${(await ipc.auditorSaveText(companyId, path, tableCsv(v))).path}`);
      }
    } catch (e) {
      setNote(describeError(e).message);
    } finally {
      setBusy(null);
    }
  };
  return (
    <div className="flex flex-wrap items-center gap-1">
      {files.map((v) => (
        <span key={v.id} className="inline-flex items-center gap-1">
          <Button size="sm" variant="ghost" loading={busy === v.id} onClick={() => void save(v)}>
            {v.type === 'report_file' ? `Download ${v.title ?? v.filename ?? 'report'}` : `Save ${v.title ?? 'table'} as CSV`}
          </Button>
          {v.type === 'report_file' && (
            <Button
              size="sm"
              variant="ghost"
              loading={busy === `open:${v.id}`}
              aria-label={`Open ${v.title ?? v.filename ?? 'report'}`}
              onClick={() => void open(v)}
            >
              Open
            </Button>
          )}
        </span>
      ))}
      {note && (
        <span role="status" className="text-[12px] text-ink-muted">
          {note}
        </span>
      )}
    </div>
  );
}
