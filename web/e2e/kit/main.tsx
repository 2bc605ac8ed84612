// Feedback-kit pieces for browser tests, one per address fragment: #brand-loader, #pdf.
import { createRoot } from 'react-dom/client';
import '../../src/index.css';
import { WebUiProvider, WebUiScope } from '../../src/shared/ui/WebUiProvider';
import { BrandLoader } from '../../src/shared/ui/loading';
import { loadPdfRenderer } from '../../src/shared/config/pdfWorker';

declare global {
  interface Window {
    __pdf?: { pages: number[]; pixel: number[]; workerFetches: number } | { error: string };
  }
}

/** A one-page PDF with a blue square, its cross-reference offsets worked out here. */
function tinyPdf(): Uint8Array {
  const content = '0 0 1 rg 20 20 60 60 re f';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let out = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(out);
}

async function renderPdfs() {
  try {
    const pdfjs = await loadPdfRenderer();
    const pages: number[] = [];
    let pixel: number[] = [];
    for (let i = 0; i < 2; i++) {
      const doc = await pdfjs.getDocument({ data: tinyPdf() }).promise;
      pages.push(doc.numPages);
      const page = await doc.getPage(1);
      const viewport = page.getViewport({ scale: 1 });
      const canvas = document.createElement('canvas');
      canvas.width = viewport.width;
      canvas.height = viewport.height;
      document.body.append(canvas);
      await page.render({ canvas, canvasContext: canvas.getContext('2d')!, viewport }).promise;
      pixel = [...canvas.getContext('2d')!.getImageData(50, 50, 1, 1).data];
      await doc.destroy();
    }
    const workerFetches = performance.getEntriesByType('resource').filter((e) => /pdf\.worker\.min[^/]*\.mjs$/.test(e.name)).length;
    window.__pdf = { pages, pixel, workerFetches };
  } catch (e) {
    window.__pdf = { error: String(e) };
  }
}

const root = createRoot(document.getElementById('root')!);
if (location.hash === '#pdf') {
  void renderPdfs();
} else {
  root.render(
    <WebUiProvider>
      <WebUiScope>
        <BrandLoader variant="section" label="Loading statements" />
      </WebUiScope>
    </WebUiProvider>,
  );
}
