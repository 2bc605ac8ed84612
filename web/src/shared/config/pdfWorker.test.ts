import { expect, test } from 'vitest';
import { setUpPdfWorker, pdfWorkerUrl, type WorkerOptions } from './pdfWorker';

test('the PDF worker is set once, never over one set before, and falls back to its address', () => {
  const started: string[] = [];
  const start = () => {
    started.push('worker');
    return {} as Worker;
  };
  const fresh: WorkerOptions = { workerSrc: '', workerPort: null };
  expect(setUpPdfWorker(fresh, start)).toBe(true);
  expect(setUpPdfWorker(fresh, start)).toBe(false);
  expect(started).toEqual(['worker']);

  const preset: WorkerOptions = { workerSrc: '/elsewhere.mjs', workerPort: null };
  expect(setUpPdfWorker(preset, start)).toBe(false);
  expect(preset.workerSrc).toBe('/elsewhere.mjs');

  const noWorkers: WorkerOptions = { workerSrc: '', workerPort: null };
  expect(
    setUpPdfWorker(noWorkers, () => {
      throw new Error('blocked');
    }),
  ).toBe(true);
  expect(noWorkers).toEqual({ workerSrc: pdfWorkerUrl, workerPort: null });
  expect(pdfWorkerUrl).toMatch(/pdf\.worker\.min.*\.mjs/);
});
