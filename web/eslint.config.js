// Lint of the web UI: the layers (eslint/layers.js: the kit imports no feature and not the shell;
// a feature imports the kit and itself, never another feature; the shell imports features through
// their index.ts; inside a feature split into sub-areas, a sub-area imports the kit, the feature's
// core and itself, and another sub-area only through its index.ts) and the rules of hooks.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { layersPlugin } from './eslint/layers.js';

const src = join(dirname(fileURLToPath(import.meta.url)), 'src');

// The features split into sub-areas: one folder per screen family and core/ for what they share,
// lowest first; a sub-area imports only those before it (docs/design.md shows banking's).
const subAreas = {
  banking: ['core', 'documents', 'lines', 'ledgers', 'statements', 'accounts', 'rules', 'reconciliation'],
};

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'e2e/**'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    plugins: { 'react-hooks': reactHooks, qx: layersPlugin(src, { subAreas }) },
    rules: { 'react-hooks/rules-of-hooks': 'error', 'qx/layers': 'error' },
  },
);
