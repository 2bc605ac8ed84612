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
    // The machine is shared; component tests with MUI can take seconds under load.
    testTimeout: 30_000,
  },
});
