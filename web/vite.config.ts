import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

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
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    // The machine is shared; component tests with MUI can take seconds under load (a lazy screen
    // took over 20 s with every core busy), and a wait inside a test (findBy*, waitFor: 60 s,
    // src/test/setup.ts) must give up before the test does.
    testTimeout: 180_000,
  },
});
