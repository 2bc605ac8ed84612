// The review's File tab: the uploaded file itself. Each load asks for a fresh link (the
// staged read carries it, and a link lives only minutes) and has the desktop fetch the bytes; a
// PDF is drawn page by page, an image as itself, a Word or text file as its text on a white
// page, a spreadsheet as its first sheet's cells.
import { useEffect, useRef, useState } from 'react';
import { loadPdfRenderer } from '../../../../shared/config/pdfWorker';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import type { WorkbookView } from '../../../../shared/lib/uploadsRecords';
import { Button } from '../../../../shared/ui/controls';
import { obj, text } from '../reviewDocument';
import { bytesOf, fileKindOf, wordParagraphs } from '../../../../shared/ui/viewers/fileKinds';

type Shown =
  | { state: 'loading' }
  | { state: 'pdf'; bytes: Uint8Array }
  | { state: 'image'; src: string }
  | { state: 'text'; paragraphs: string[] }
  | { state: 'sheet'; view: WorkbookView }
  | { state: 'unavailable'; title: string; body: string };

/** The file's link as the staged read gives it now. */
export async function freshLink(uploadId: number): Promise<string | null> {
  const r = obj(await ipc.uploadsStagedDocument(String(uploadId)));
  const u = obj(r.upload ?? r.data ?? r);
  return text(u.file_path) || text(u.file_url) || text(u.url) || null;
}

export async function loadFile(uploadId: number, name: string): Promise<Shown> {
  const link = await freshLink(uploadId);
  if (!link) return { state: 'unavailable', title: 'No file to show', body: 'The cloud holds no file for this upload.' };
  const kind = fileKindOf(name || link);
  if (kind === 'sheet') return { state: 'sheet', view: await ipc.uploadsWorkbook(link) };
  const doc = await ipc.uploadsDocument(link);
  const real = kind === 'other' ? fileKindOf(name, doc.content_type) : kind;
  if (real === 'pdf') return { state: 'pdf', bytes: bytesOf(doc.data_url) };
  if (real === 'image') return { state: 'image', src: doc.data_url };
  if (real === 'text') return { state: 'text', paragraphs: new TextDecoder().decode(bytesOf(doc.data_url)).split(/\r?\n/) };
  if (real === 'word') {
    const paragraphs = await wordParagraphs(bytesOf(doc.data_url));
    if (paragraphs) return { state: 'text', paragraphs };
  }
  return {
    state: 'unavailable',
    title: 'This file cannot be shown here',
    body: 'Its details on the Details tab are as the reader found them.',
  };
}

export function SourceDocument({ uploadId, name }: { uploadId: number; name: string }) {
  const [shown, setShown] = useState<Shown>({ state: 'loading' });
  const [zoom, setZoom] = useState(1);
  const [ask, setAsk] = useState(0);
  useEffect(() => {
    let live = true;
    setShown({ state: 'loading' });
    loadFile(uploadId, name).then(
      (v) => live && setShown(v),
      (e) => live && setShown({ state: 'unavailable', title: 'The file could not be loaded', body: describeError(e).message }),
    );
    return () => {
      live = false;
    };
  }, [uploadId, name, ask]);
  const zoomable = shown.state === 'pdf' || shown.state === 'image';
  return (
    <section aria-label="File" className="flex min-h-[420px] max-w-4xl flex-col rounded-md border border-border bg-canvas-muted">
      <div role="toolbar" aria-label="File tools" className="flex items-center gap-2 border-b border-border bg-white px-3 py-2">
        <span className="min-w-0 flex-1 truncate text-body-sm font-medium" title={name}>
          {name}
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
            <span className="w-10 text-center text-caption tabular-nums text-ink-muted">{Math.round(zoom * 100)}%</span>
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
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-3" tabIndex={0} role="group" aria-label="File contents">
        {shown.state === 'loading' ? (
          <div
            role="status"
            aria-busy="true"
            aria-label="Loading the file"
            className="mx-auto aspect-[1/1.414] w-full max-w-[520px] animate-pulse rounded bg-white"
          />
        ) : shown.state === 'unavailable' ? (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
            <p className="text-body font-semibold text-qx-navy">{shown.title}</p>
            <p className="max-w-sm text-body-sm text-ink-muted">{shown.body}</p>
            <Button size="sm" variant="secondary" onClick={() => setAsk((n) => n + 1)}>
              Retry
            </Button>
          </div>
        ) : shown.state === 'pdf' ? (
          <PdfPages bytes={shown.bytes} zoom={zoom} />
        ) : shown.state === 'image' ? (
          <img src={shown.src} alt={name} style={{ width: `${zoom * 100}%` }} className="mx-auto max-w-none bg-white" />
        ) : shown.state === 'text' ? (
          <article aria-label="Text of the file" className="mx-auto max-w-[720px] bg-white p-6 text-body-sm whitespace-pre-wrap">
            {shown.paragraphs.map((p, i) => (
              <p key={i} className="min-h-[1em]">
                {p}
              </p>
            ))}
          </article>
        ) : (
          <table className="bg-white text-caption tabular-nums" aria-label={`Sheet ${shown.view.sheet}`}>
            <tbody>
              {shown.view.rows.map((r, i) => (
                <tr key={i} className="border-b border-border">
                  <th className="px-2 py-1 text-ink-muted">{shown.view.first_row + i}</th>
                  {r.map((c, k) => (
                    <td key={k} className="max-w-[220px] truncate px-2 py-1" title={c}>
                      {c}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
    </section>
  );
}

function PdfPages({ bytes, zoom }: { bytes: Uint8Array; zoom: number }) {
  const box = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    let doc: { destroy: () => Promise<void> } | null = null;
    (async () => {
      const pdf = await loadPdfRenderer();
      const d = await pdf.getDocument({ data: bytes.slice() }).promise;
      doc = d;
      if (!live || !box.current) return;
      const width = Math.max(200, box.current.clientWidth - 8);
      box.current.replaceChildren();
      for (let n = 1; n <= d.numPages && live; n++) {
        const page = await d.getPage(n);
        const base = page.getViewport({ scale: 1 });
        const viewport = page.getViewport({ scale: (width / base.width) * zoom });
        const canvas = document.createElement('canvas');
        canvas.width = Math.floor(viewport.width);
        canvas.height = Math.floor(viewport.height);
        canvas.className = 'mx-auto mb-3 block bg-white';
        canvas.setAttribute('role', 'img');
        canvas.setAttribute('aria-label', `Page ${n} of ${d.numPages}`);
        box.current?.appendChild(canvas);
        const ctx = canvas.getContext('2d');
        if (ctx) await page.render({ canvas, canvasContext: ctx, viewport }).promise;
      }
    })().catch(() => live && setFailed(true));
    return () => {
      live = false;
      void doc?.destroy();
    };
  }, [bytes, zoom]);
  if (failed) return <p className="p-6 text-center text-body-sm text-ink-muted">This PDF cannot be drawn here (it may be protected).</p>;
  return <div ref={box} />;
}
