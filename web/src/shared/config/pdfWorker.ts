// The PDF renderer and its worker. The renderer is loaded on first use (it is large); its worker
// is the module worker shipped with the page's assets, set once and shared by every document of
// the page, unless something set a worker before.
import pdfWorkerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export { pdfWorkerUrl };

export interface WorkerOptions {
  workerSrc: string;
  workerPort: Worker | null;
}

/** Sets the page's one PDF worker; false when one was already set. A page that may not start
 *  workers itself still gets the address, and the renderer starts it. */
export function setUpPdfWorker(
  options: WorkerOptions,
  startWorker: () => Worker = () => new Worker(pdfWorkerUrl, { type: 'module', name: 'pdf-worker' }),
): boolean {
  if (options.workerPort || options.workerSrc) return false;
  try {
    options.workerPort = startWorker();
  } catch {
    options.workerSrc = pdfWorkerUrl;
  }
  return true;
}

type PdfJs = typeof import('pdfjs-dist');
let renderer: Promise<PdfJs> | null = null;

/** The PDF renderer, with its worker set up. */
export function loadPdfRenderer(): Promise<PdfJs> {
  renderer ??= import('pdfjs-dist').then(
    (m) => {
      setUpPdfWorker(m.GlobalWorkerOptions as WorkerOptions);
      return m;
    },
    (e) => {
      renderer = null; // a failed chunk load may work on the next try
      throw e;
    },
  );
  return renderer;
}
