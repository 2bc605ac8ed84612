// Builds the component harness (a page of kit components with fixture data) for browser tests.
import { join } from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export async function buildHarness(web, name = 'harness') {
  const outDir = join(web, 'test-results', `${name}-dist`);
  await build({
    configFile: false,
    root: join(web, 'e2e', name),
    base: './',
    logLevel: 'warn',
    plugins: [react(), tailwindcss()],
    build: { outDir, emptyOutDir: true },
  });
  return outDir;
}
