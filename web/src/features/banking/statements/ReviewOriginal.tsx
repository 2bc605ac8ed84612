// The review's left pane: the statement's original file. Each load asks for a fresh link (it
// lives 5 minutes and is never kept) and has the desktop fetch the file; a PDF is drawn page by
// page by the PDF renderer, an image as itself, a spreadsheet as its first sheet's cells. A
// missing original never blocks the review.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { loadPdfRenderer } from '../../../shared/config/pdfWorker';
import { ipc } from '../../../shared/lib/commands';
import { IpcError } from '../../../shared/lib/ipc';
import type { WorkbookView } from '../../../shared/lib/uploadsRecords';
import { bankingErrorMessage, isCancelled, isUnreachable } from '../core/bankingClient';
import { fetchStatementDownload } from '../core/bankingApi';
import { saveOriginal } from './StatementBits';
import type { BankStatementItem } from '../core/statementStatus';

type Shown =
  | { state: 'loading' }
  | { state: 'pdf'; bytes: Uint8Array }
  | { state: 'image'; src: string }
  | { state: 'sheet'; view: WorkbookView }
  | { state: 'unavailable'; title: string; body: string };

const NOT_AVAILABLE = 'The original file could not be loaded. The statement’s details are not affected.';

function bytesOf(dataUrl: string): Uint8Array {
  const b64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  const raw = atob(b64);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

const isPdf = (type: string, name: string) => type.includes('pdf') || /\.pdf$/i.test(name);
const isImage = (type: string, name: string) => type.startsWith('image/') || /\.(png|jpe?g|webp|heic|heif)$/i.test(name);

/** What the pane says for a failed link or fetch: no answer at all, or a refusal. */
export function unavailableOf(e: unknown): { title: string; body: string } {
  if (isUnreachable(e) || (e instanceof IpcError && e.type === 'cloud_unavailable'))
    return { title: 'Couldn’t load the original file', body: bankingErrorMessage(e) };
  if (e instanceof IpcError) return { title: 'Original file not available', body: e.detail || NOT_AVAILABLE };
  return { title: 'Original file not available', body: bankingErrorMessage(e, NOT_AVAILABLE) };
}

export function ReviewOriginal({ statement: s }: { statement: BankStatementItem }) {
  const [shown, setShown] = useState<Shown>({ state: 'loading' });
  const [zoom, setZoom] = useState(1);
  const [ask, setAsk] = useState(0);
  const locked = s.status === 'locked';
  const fileKey = `bank-statement-file-${s.vasp_upload_id}`;

  useEffect(() => {
    if (locked) return;
    let live = true;
    setShown({ state: 'loading' });
    (async () => {
      const link = await fetchStatementDownload(s.id);
      const name = link.file_name || s.file_name || '';
      const doc = await ipc.uploadsDocument(link.url);
      if (isPdf(doc.content_type, name)) return { state: 'pdf', bytes: bytesOf(doc.data_url) } as const;
      if (isImage(doc.content_type, name)) return { state: 'image', src: doc.data_url } as const;
      // A spreadsheet: the desktop reads its cells from a fresh link.
      const again = await fetchStatementDownload(s.id);
      return { state: 'sheet', view: await ipc.uploadsWorkbook(again.url) } as const;
    })().then(
      (v) => live && setShown(v),
      (e) => live && !isCancelled(e) && setShown({ state: 'unavailable', ...unavailableOf(e) }),
    );
    return () => {
      live = false;
    };
    // The file, not the statement: every account of a file points at one original.
  }, [fileKey, locked, ask]); // eslint-disable-line react-hooks/exhaustive-deps

  const zoomable = shown.state === 'pdf' || shown.state === 'image';
  return (
    <section aria-label="Original file" className="flex h-full min-h-0 min-w-0 flex-col rounded-md border border-[#EEEEEE] bg-[#F8F9FB]">
      <div
        role="toolbar"
        aria-label="Original file tools"
        className="flex min-w-0 items-center gap-2 border-b border-[#EEEEEE] bg-white px-3 py-2"
      >
        <span className="min-w-0 flex-1 truncate text-body-sm font-medium" title={s.file_name}>
          {s.file_name}
        </span>
        {zoomable && (
          <>
            <Button
              size="sm"
              variant="ghost"
              aria-label="Zoom out"
              disabled={zoom <= 0.5}
              onClick={() => setZoom((z) => Math.max(0.5, z - 0.25))}
            >
              −
            </Button>
            <span className="w-10 text-center text-body-xs tabular-nums text-ink-muted">{Math.round(zoom * 100)}%</span>
            <Button
              size="sm"
              variant="ghost"
              aria-label="Zoom in"
              disabled={zoom >= 3}
              onClick={() => setZoom((z) => Math.min(3, z + 0.25))}
            >
              +
            </Button>
          </>
        )}
        {!locked && (
          <Button size="sm" variant="ghost" onClick={() => void saveOriginal(s)}>
            Download
          </Button>
        )}
      </div>
      {/* Scrolls by keyboard too: the pane takes focus, as a long file needs it. */}
      <div className="min-h-0 flex-1 overflow-auto p-3" tabIndex={0} role="group" aria-label="File contents">
        {locked ? (
          <Placeholder
            title="This document is password protected"
            body="Enter its password to read it. The preview shows once the file opens."
          />
        ) : shown.state === 'loading' ? (
          <div
            role="status"
            aria-busy="true"
            aria-label="Loading the original file"
            className="mx-auto aspect-[1/1.414] w-full max-w-[520px] animate-pulse rounded bg-white shadow-sm"
          />
        ) : shown.state === 'unavailable' ? (
          <Placeholder
            title={shown.title}
            body={shown.body}
            action={
              <Button size="sm" variant="secondary" onClick={() => setAsk((n) => n + 1)}>
                Retry
              </Button>
            }
          />
        ) : shown.state === 'pdf' ? (
          <PdfPages bytes={shown.bytes} zoom={zoom} />
        ) : shown.state === 'image' ? (
          <img src={shown.src} alt={s.file_name} style={{ width: `${zoom * 100}%` }} className="mx-auto max-w-none bg-white shadow-sm" />
        ) : (
          <SheetCells view={shown.view} />
        )}
      </div>
    </section>
  );
}

function Placeholder({ title, body, action }: { title: string; body: string; action?: React.ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
      <div className="text-body-md font-semibold text-qx-navy">{title}</div>
      <div className="max-w-sm text-body-sm text-ink-muted">{body}</div>
      {action}
    </div>
  );
}

/** Every page of the PDF on its own canvas, at the pane's width times the zoom. */
function PdfPages({ bytes, zoom }: { bytes: Uint8Array; zoom: number }) {
  const box = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  const [pages, setPages] = useState(0);
  useEffect(() => {
    let live = true;
    let doc: { destroy: () => Promise<void> } | null = null;
    (async () => {
      const pdf = await loadPdfRenderer();
      const task = pdf.getDocument({ data: bytes.slice() });
      const d = await task.promise;
      doc = d;
      if (!live || !box.current) return;
      const width = Math.max(200, box.current.clientWidth - 8);
      box.current.replaceChildren();
      for (let n = 1; n <= d.numPages && live; n++) {
        const page = await d.getPage(n);
        const base = page.getViewport({ scale: 1 });
        const viewport = page.getViewport({ scale: (width / base.width) * zoom });
        const canvas = document.createElement('canvas');
        const ratio = window.devicePixelRatio || 1;
        canvas.width = Math.floor(viewport.width * ratio);
        canvas.height = Math.floor(viewport.height * ratio);
        canvas.style.width = `${Math.floor(viewport.width)}px`;
        canvas.style.height = `${Math.floor(viewport.height)}px`;
        canvas.className = 'mx-auto mb-3 block bg-white shadow-sm';
        canvas.setAttribute('aria-label', `Page ${n} of ${d.numPages}`);
        canvas.setAttribute('role', 'img');
        box.current?.appendChild(canvas);
        const ctx = canvas.getContext('2d');
        if (!ctx) continue;
        await page.render({ canvas, canvasContext: ctx, viewport, transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined })
          .promise;
      }
      if (live) setPages(d.numPages);
    })().catch(() => live && setFailed(true));
    return () => {
      live = false;
      void doc?.destroy();
    };
  }, [bytes, zoom]);
  if (failed)
    return (
      <Placeholder
        title="This file cannot be shown here"
        body="Download it to open it in another program. The statement’s details are not affected."
      />
    );
  return (
    <div>
      <div ref={box} />
      {pages > 0 && <p className="text-center text-body-xs text-ink-muted">{pages === 1 ? '1 page' : `${pages} pages`}</p>}
    </div>
  );
}

function SheetCells({ view }: { view: WorkbookView }) {
  return (
    <div className="overflow-auto bg-white" tabIndex={0} role="group" aria-label={`Sheet ${view.sheet} cells`}>
      <table className="text-body-xs tabular-nums" aria-label={`Sheet ${view.sheet}`}>
        <tbody>
          {view.rows.map((r, i) => (
            <tr key={i} className="border-b border-[#EEEEEE]">
              <th className="px-2 py-1 text-ink-muted">{view.first_row + i}</th>
              {r.map((c, k) => (
                <td key={k} className="max-w-[220px] truncate px-2 py-1" title={c}>
                  {c}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
