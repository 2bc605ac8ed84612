import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { availableParallelism, loadavg } from 'node:os';

// Test workers for the cores that are free when the run starts. Vitest gives a new worker a fixed
// 60 s to answer its start, which it cannot be told to lengthen; on a loaded machine (other
// builds, every core busy) its default of a worker per core but one left 59 of 163 files
// unstarted. The cores this process may use less the machine's load, at least a quarter of them
// and at most all but one; `--maxWorkers` on the command line still overrides it.
function testWorkers(): number {
  const cores = availableParallelism();
  const free = cores - Math.ceil(loadavg()[0]);
  return Math.max(Math.ceil(cores / 4), Math.min(cores - 1, free), 1);
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    rolldownOptions: {
      // A feature's index.ts only re-exports: what a chunk takes through it is what it uses, so a
      // page the shell loads when first opened is not drawn into the shell's chunk by its face.
      treeshake: { moduleSideEffects: (id) => (/\/src\/features\/[^/]+\/index\.ts$/.test(id) ? false : undefined) },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}', 'eslint/*.test.js'],
    setupFiles: ['src/test/setup.ts'],
    // The machine is shared; component tests with MUI can take seconds under load (a lazy screen
    // took over 20 s with every core busy), and a wait inside a test (findBy*, waitFor: 60 s,
    // src/test/setup.ts) must give up before the test does.
    testTimeout: 180_000,
    maxWorkers: testWorkers(),
  },
});
