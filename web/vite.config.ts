import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { readFileSync } from 'node:fs';
import { availableParallelism, cpus } from 'node:os';

// Test workers for the cores that are free when the run starts. Vitest gives a new worker a fixed
// 60 s to answer its start, which it cannot be told to lengthen; on a loaded machine (other
// builds, every core busy) its default of a worker per core but one left 59 of 163 files
// unstarted. What is free is read from the idle time of the cores this process may use over a
// quarter of a second, not from the load average, which still carries the build that ran just
// before (on two cores it said none was free and the suite ran in one worker). At least a quarter
// of the cores, at most one per core (the run's own process mostly waits on its workers);
// `--maxWorkers` on the command line still overrides it.
function allowedCores(): number[] {
  try {
    const line = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(.+)$/m)?.[1] ?? '';
    const list = line.split(',').flatMap((part) => {
      const [a, b] = part.split('-').map(Number);
      return Number.isInteger(a) ? Array.from({ length: (Number.isInteger(b) ? b : a) - a + 1 }, (_, i) => a + i) : [];
    });
    if (list.length > 0) return list;
  } catch {
    // not Linux: every core counts
  }
  return cpus().map((_, i) => i);
}

function freeCores(allowed: number[]): number {
  const idleOf = () => {
    const all = cpus();
    return allowed.reduce(
      (acc, i) => {
        const t = all[i]?.times;
        if (!t) return acc;
        return { idle: acc.idle + t.idle, total: acc.total + t.user + t.nice + t.sys + t.idle + t.irq };
      },
      { idle: 0, total: 0 },
    );
  };
  const before = idleOf();
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 250);
  const after = idleOf();
  const total = after.total - before.total;
  return total > 0 ? (allowed.length * (after.idle - before.idle)) / total : allowed.length;
}

function testWorkers(): number {
  const cores = availableParallelism();
  const free = Math.round(freeCores(allowedCores()));
  return Math.max(Math.ceil(cores / 4), Math.min(cores, free), 1);
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    rolldownOptions: {
      // A feature's index.ts (and a sub-area's) only re-exports: what a chunk takes through it is
      // what it uses, so a page the shell loads when first opened is not drawn into the shell's
      // chunk by its face, nor a sub-area's page into it by the part of the sub-area it takes.
      treeshake: { moduleSideEffects: (id) => (/\/src\/features\/[^/]+\/(?:[^/]+\/)?index\.ts$/.test(id) ? false : undefined) },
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
    // Each test file in a worker thread rather than a process of its own: a thread needs no new
    // node to boot within vitest's fixed 60 s start, and the run takes less CPU and memory.
    pool: 'threads',
    maxWorkers: process.env.VITEST ? testWorkers() : undefined,
  },
});
