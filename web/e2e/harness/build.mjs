// Builds the component harness (a page of kit components with fixture data) for browser tests.
import { join } from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export async function buildHarness(web) {
  const outDir = join(web, 'test-results', 'harness-dist');
  await build({
    configFile: false,
    root: join(web, 'e2e', 'harness'),
    base: './',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}
