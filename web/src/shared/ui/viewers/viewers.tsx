// The file viewers every screen shares. `DocumentViewer` draws a PDF page by page, or an image;
// `FileViewer` draws a spreadsheet's first sheet, or a Word or text file's text, on a white page.
// Each asks for a fresh link before it loads and on Retry (a stored file's link lives minutes and
// is never kept), and puts its page counter, zoom, download and Retry into the toolbar it is given.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { loadPdfRenderer } from '../../config/pdfWorker';
import { ipc } from '../../lib/commands';
import type { WorkbookView } from '../../lib/uploadsRecords';
import { Button } from '../controls';
import { bytesOf, fileKindOf, wordParagraphs, type FileKind } from './fileKinds';

export { fileKindOf, type FileKind } from './fileKinds';

type Tone = 'light' | 'dark';

interface ViewerProps {
  /** The link in hand, if any; a fresh one is asked for before every load anyway. */
  url?: string | null;
  /** Asks for a fresh link to the file. */
  refreshUrl: () => Promise<string>;
  /** Identifies the file across fresh links: a new key loads it again. */
  docKey: string;
  fileName: string;
  /** Where the viewer's controls go. */
  toolbar: HTMLElement | null;
  /** Saves the file; without it no Download button is drawn. */
  onDownload?: () => void;
  tone?: Tone;
  /** The password typed for a protected PDF in this visit (memory only), tried when it opens. */
  password?: string;
}

type Drawn =
  | { state: 'loading' }
  | { state: 'pdf'; bytes: Uint8Array }
  | { state: 'image'; src: string }
  | { state: 'text'; paragraphs: string[] }
  | { state: 'sheet'; view: WorkbookView }
  | { state: 'cannot'; title: string; body: string }
  | { state: 'failed'; body: string };

const ZOOM_MIN = 0.5;
const ZOOM_MAX = 3;
const ZOOM_STEP = 0.25;
const CANNOT = {
  title: 'This file cannot be shown here',
  body: 'Download it to open it in another program.',
};

function errorText(e: unknown): string {
  if (e && typeof e === 'object') {
    const d = (e as { detail?: unknown; message?: unknown }).detail ?? (e as { message?: unknown }).message;
    if (typeof d === 'string' && d) return d;
  }
  return 'The file could not be loaded.';
}

/** Loads what the link points at, as the viewer of `kind` draws it. */
async function load(kind: 'document' | 'file', link: string, name: string): Promise<Drawn> {
  const guess = fileKindOf(name || link);
  if (kind === 'file' && guess === 'sheet') return { state: 'sheet', view: await ipc.uploadsWorkbook(link) };
  const doc = await ipc.uploadsDocument(link);
  const real: FileKind = guess === 'other' ? fileKindOf(name, doc.content_type) : guess;
  if (real === 'pdf') return { state: 'pdf', bytes: bytesOf(doc.data_url) };
  if (real === 'image') return { state: 'image', src: doc.data_url };
  if (real === 'text') return { state: 'text', paragraphs: new TextDecoder().decode(bytesOf(doc.data_url)).split(/\r?\n/) };
  if (real === 'word') {
    const paragraphs = await wordParagraphs(bytesOf(doc.data_url));
    if (paragraphs) return { state: 'text', paragraphs };
  }
  return { state: 'cannot', ...CANNOT };
}

function useDrawn(kind: 'document' | 'file', props: ViewerProps) {
  const [drawn, setDrawn] = useState<Drawn>({ state: 'loading' });
  const [ask, setAsk] = useState(0);
  const refresh = useRef(props.refreshUrl);
  refresh.current = props.refreshUrl;
  useEffect(() => {
    let live = true;
    setDrawn({ state: 'loading' });
    refresh
      .current()
      .then((link) => load(kind, link, props.fileName))
      .then(
        (d) => live && setDrawn(d),
        (e) => live && setDrawn({ state: 'failed', body: errorText(e) }),
      );
    return () => {
      live = false;
    };
    // The key names the file; a fresh link to the same file is no reason to load it again.
  }, [kind, props.docKey, ask]); // eslint-disable-line react-hooks/exhaustive-deps
  return { drawn, retry: () => setAsk((n) => n + 1) };
}

function Tools({
  props,
  zoom,
  setZoom,
  pages,
  zoomable,
  retry,
}: {
  props: ViewerProps;
  zoom: number;
  setZoom: (z: number) => void;
  pages: { at: number; of: number } | null;
  zoomable: boolean;
  retry: (() => void) | null;
}) {
  if (!props.toolbar) return null;
  return createPortal(
    <>
      {pages && (
        <span className="text-body-xs tabular-nums text-ink-muted" aria-live="polite">
          Page {pages.at} of {pages.of}
        </span>
      )}
      {zoomable && (
        <>
          <Button
            size="sm"
            variant="ghost"
            aria-label="Zoom out"
            disabled={zoom <= ZOOM_MIN}
            onClick={() => setZoom(Math.max(ZOOM_MIN, zoom - ZOOM_STEP))}
          >
            −
          </Button>
          <span className="w-10 text-center text-body-xs tabular-nums text-ink-muted" aria-label="Zoom">
            {Math.round(zoom * 100)}%
          </span>
          <Button
            size="sm"
            variant="ghost"
            aria-label="Zoom in"
            disabled={zoom >= ZOOM_MAX}
            onClick={() => setZoom(Math.min(ZOOM_MAX, zoom + ZOOM_STEP))}
          >
            +
          </Button>
        </>
      )}
      {retry && (
        <Button size="sm" variant="ghost" onClick={retry}>
          Retry
        </Button>
      )}
      {props.onDownload && (
        <Button size="sm" variant="ghost" onClick={props.onDownload}>
          Download
        </Button>
      )}
    </>,
    props.toolbar,
  );
}

function Notice({ title, body, tone, action }: { title: string; body: string; tone: Tone; action?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
      <div className={`text-body-md font-semibold ${tone === 'dark' ? 'text-white' : 'text-qx-navy'}`}>{title}</div>
      <div className={`max-w-sm text-body-sm ${tone === 'dark' ? 'text-white/70' : 'text-ink-muted'}`}>{body}</div>
      {action}
    </div>
  );
}

const Loading = () => (
  <div
    role="status"
    aria-busy="true"
    aria-label="Loading the file"
    className="mx-auto aspect-[1/1.414] w-full max-w-[520px] animate-pulse rounded bg-white shadow-sm"
  />
);

function Failed({ body, tone, retry }: { body: string; tone: Tone; retry: () => void }) {
  return (
    <Notice
      title="The file could not be loaded"
      body={body}
      tone={tone}
      action={
        <Button size="sm" variant="secondary" onClick={retry}>
          Retry
        </Button>
      }
    />
  );
}

/** A PDF or an image, from a file link. An encrypted PDF shows the cannot-display state. */
export function DocumentViewer(props: ViewerProps) {
  const tone = props.tone ?? 'light';
  const { drawn, retry } = useDrawn('document', props);
  const [zoom, setZoom] = useState(1);
  const [pages, setPages] = useState<{ at: number; of: number } | null>(null);
  useEffect(() => setPages(null), [drawn]);
  const zoomable = drawn.state === 'pdf' || drawn.state === 'image';
  return (
    <>
      <Tools
        props={props}
        zoom={zoom}
        setZoom={setZoom}
        pages={pages}
        zoomable={zoomable}
        retry={drawn.state === 'failed' ? retry : null}
      />
      {drawn.state === 'loading' ? (
        <Loading />
      ) : drawn.state === 'failed' ? (
        <Failed body={drawn.body} tone={tone} retry={retry} />
      ) : drawn.state === 'pdf' ? (
        <PdfPages bytes={drawn.bytes} zoom={zoom} tone={tone} password={props.password} onPages={setPages} />
      ) : drawn.state === 'image' ? (
        <img src={drawn.src} alt={props.fileName} style={{ width: `${zoom * 100}%` }} className="mx-auto max-w-none bg-white shadow-sm" />
      ) : drawn.state === 'cannot' ? (
        <Notice title={drawn.title} body={drawn.body} tone={tone} />
      ) : (
        // A text or sheet handed to the document viewer is still shown rather than refused.
        <FileBody drawn={drawn} zoom={zoom} />
      )}
    </>
  );
}

/** A spreadsheet, a Word file or a text file, from a file link, on a white page. */
export function FileViewer(props: ViewerProps & { companyId?: number | null }) {
  const tone = props.tone ?? 'light';
  const { drawn, retry } = useDrawn('file', props);
  const [zoom, setZoom] = useState(1);
  const zoomable = drawn.state === 'text' || drawn.state === 'sheet' || drawn.state === 'image';
  return (
    <>
      <Tools props={props} zoom={zoom} setZoom={setZoom} pages={null} zoomable={zoomable} retry={drawn.state === 'failed' ? retry : null} />
      {drawn.state === 'loading' ? (
        <Loading />
      ) : drawn.state === 'failed' ? (
        <Failed body={drawn.body} tone={tone} retry={retry} />
      ) : drawn.state === 'cannot' || drawn.state === 'pdf' ? (
        <Notice {...CANNOT} tone={tone} />
      ) : drawn.state === 'image' ? (
        <img src={drawn.src} alt={props.fileName} style={{ width: `${zoom * 100}%` }} className="mx-auto max-w-none bg-white shadow-sm" />
      ) : (
        <FileBody drawn={drawn} zoom={zoom} />
      )}
    </>
  );
}

function FileBody({ drawn, zoom }: { drawn: Extract<Drawn, { state: 'text' } | { state: 'sheet' }>; zoom: number }) {
  return (
    <div className="mx-auto bg-white p-4 shadow-sm" style={{ fontSize: `${zoom}em` }}>
      {drawn.state === 'text' ? (
        <div aria-label="File text" role="document" className="whitespace-pre-wrap text-body-sm">
          {drawn.paragraphs.map((p, i) => (
            <p key={i} className="min-h-[1em]">
              {p}
            </p>
          ))}
        </div>
      ) : (
        <table className="text-body-xs tabular-nums" aria-label={`Sheet ${drawn.view.sheet}`}>
          <tbody>
            {drawn.view.rows.map((r, i) => (
              <tr key={i} className="border-b border-[#EEEEEE]">
                <th className="px-2 py-1 text-ink-muted">{drawn.view.first_row + i}</th>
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
  );
}

/** Every page of the PDF on its own canvas at the box's width times the zoom; the counter follows the scroll. */
function PdfPages({
  bytes,
  zoom,
  tone,
  onPages,
  password,
}: {
  bytes: Uint8Array;
  zoom: number;
  tone: Tone;
  onPages: (p: { at: number; of: number }) => void;
  password?: string;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    let doc: { destroy: () => Promise<void> } | null = null;
    let total = 0;
    (async () => {
      const pdf = await loadPdfRenderer();
      const d = await pdf.getDocument(password ? { data: bytes.slice(), password } : { data: bytes.slice() }).promise;
      doc = d;
      if (!live || !box.current) return;
      const width = Math.max(200, box.current.clientWidth - 8);
      box.current.replaceChildren();
      total = d.numPages;
      onPages({ at: 1, of: total });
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
        canvas.dataset.page = String(n);
        box.current?.appendChild(canvas);
        const ctx = canvas.getContext('2d');
        if (!ctx) continue;
        await page.render({ canvas, canvasContext: ctx, viewport, transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined })
          .promise;
      }
    })().catch(() => live && setFailed(true));
    // The page whose canvas holds the middle of the scrolling pane is the page shown.
    const scroller = box.current?.closest('[data-viewer-scroll]') ?? box.current?.parentElement;
    const follow = () => {
      const el = box.current;
      if (!el || !scroller) return;
      const middle = scroller.getBoundingClientRect().top + scroller.clientHeight / 2;
      const canvases = [...el.querySelectorAll<HTMLCanvasElement>('canvas[data-page]')];
      const at = canvases.find((c) => c.getBoundingClientRect().bottom >= middle) ?? canvases[canvases.length - 1];
      if (at) onPages({ at: Number(at.dataset.page), of: total });
    };
    scroller?.addEventListener('scroll', follow);
    return () => {
      live = false;
      scroller?.removeEventListener('scroll', follow);
      void doc?.destroy();
    };
  }, [bytes, zoom]); // eslint-disable-line react-hooks/exhaustive-deps
  if (failed) return <Notice {...CANNOT} tone={tone} />;
  return <div ref={box} />;
}
