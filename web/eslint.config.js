// Lint of the web UI: the layers (the kit imports nothing from features or the app shell;
// features never import the shell) and the rules of hooks.
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

const KIT = ['src/shared/**/*.{ts,tsx}', 'src/testing/**/*.{ts,tsx}'];
const SHELL = ['**/App', '**/App.tsx', '**/main', '**/main.tsx'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'e2e/**'] },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parser: tseslint.parser },
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    plugins: { 'react-hooks': reactHooks },
    rules: { 'react-hooks/rules-of-hooks': 'error' },
  },
  {
    files: KIT,
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [{ group: ['**/features/**', ...SHELL], message: 'The kit (shared, testing) imports nothing from features or the app shell.' }],
      }],
    },
  },
  {
    files: ['src/features/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': ['error', {
        patterns: [{ group: SHELL, message: 'Features do not import the app shell.' }],
      }],
    },
  },
);
