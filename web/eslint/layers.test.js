// @vitest-environment node
// The layers rule on files placed in a made-up tree: which imports it lets through and which it
// refuses, by where each import leads.
import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { layersPlugin } from './layers.js';

const src = '/w/web/src';
// banking is split into sub-areas here; auditor keeps its chat/ folder as a plain part of itself.
const subAreas = { banking: ['core', 'lines', 'ledgers', 'rules', 'reconciliation'] };
const rule = layersPlugin(src, { subAreas }).rules.layers;
const tester = new RuleTester({ languageOptions: { ecmaVersion: 'latest', sourceType: 'module' } });

const at = (file, code) => ({ filename: `${src}/${file}`, code });
const refused = (file, code, message) => ({ ...at(file, code), errors: [{ message }] });
const betweenFeatures = (from, to) => new RegExp(`^features/${from} may not import features/${to}: a feature imports the kit and itself`);

tester.run('qx/layers', rule, {
  valid: [
    // A feature uses the kit (the agent's drafts among it) and itself.
    at('features/banking/BankLineDraftDrawer.tsx', "import { useDraftEditor } from '../../shared/agent/draftSession';"),
    at('features/auditor/chat/AuditorDock.tsx', "import { useAuditorChats } from './auditorSession';"),
    at('features/uploads/UploadsPage.test.tsx', "import { installFakeHost } from '../../testing/fakeHost';"),
    // The shell puts two features together through their faces.
    at(
      'shell/UploadsWithChat.tsx',
      "import { UploadsPage } from '../features/uploads';\nimport { AuditorDock } from '../features/auditor';",
    ),
    at(
      'shell/SignedOut.tsx',
      "import { AuthScreen } from '../features/auth';\nimport { loadSignupFlow } from '../features/onboarding/index';",
    ),
    at('App.tsx', "import { SignedOutScreen } from './shell/SignedOut';"),
    // A face re-exports its own modules.
    at('features/uploads/index.ts', "export { UploadsPage } from './UploadsPage';\nexport * from './uploadsUi';"),
    // Packages are not the rule's business.
    at('features/auth/AuthScreen.tsx', "import { useState } from 'react';"),
  ],
  invalid: [
    // The pairs that once composed inside a feature are refused, through the face or not.
    ...[
      ['auditor', 'agent', 'features/auditor/AuditorPage.tsx', '../agent'],
      ['banking', 'agent', 'features/banking/lineActions.ts', '../agent/legSends'],
      ['uploads', 'agent', 'features/uploads/autopost/paymentAfterBill.ts', '../../agent'],
      ['uploads', 'auditor', 'features/uploads/UploadsPage.tsx', '../auditor'],
      ['auth', 'onboarding', 'features/auth/AuthScreen.tsx', '../onboarding/index.ts'],
    ].map(([from, to, file, spec]) => refused(file, `import { x } from '${spec}';`, betweenFeatures(from, to))),
    // Every way of naming a module counts: a re-export, a dynamic import, a test's vi.mock.
    refused('features/banking/bankingNav.ts', "export { x } from '../tally';", betweenFeatures('banking', 'tally')),
    refused('features/uploads/pages.ts', "const p = () => import('../auditor/AuditorPage');", betweenFeatures('uploads', 'auditor')),
    refused('features/auth/AuthScreen.test.tsx', "vi.mock('../onboarding/pages');", betweenFeatures('auth', 'onboarding')),
    refused(
      'shared/agent/draftState.ts',
      "import { x } from '../../features/auditor';",
      /^The kit \(shared, testing\) imports no feature\./,
    ),
    refused('testing/fakeHost.ts', "import { App } from '../App';", /^The kit \(shared, testing\) does not import the app shell\./),
    refused(
      'features/uploads/UploadsPage.tsx',
      "import { x } from '../../shell/WorkspaceView';",
      /^Features do not import the app shell\./,
    ),
    refused(
      'shell/WorkspaceView.tsx',
      "import { x } from '../features/uploads/UploadsPage';",
      /^The app shell imports features\/uploads only through its index\.ts\./,
    ),
    refused('features/uploads/index.ts', 'export const loadUploadsPage = () => 1;', /^A feature's index\.ts only re-exports/),
  ],
});

const subArea = (from, to) =>
  new RegExp(
    `^features/banking/${from} may import features/banking/${to} only through its index\\.ts: a sub-area imports the kit, the feature's core and itself`,
  );

// Read as TypeScript: a type-only import leads to a module as surely as any other.
const tsTester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 'latest', sourceType: 'module' } });

tsTester.run('qx/layers inside a feature split into sub-areas', rule, {
  valid: [
    // A sub-area uses the kit, the feature's core (any module of it) and itself.
    at(
      'features/banking/reconciliation/ResolveDecided.tsx',
      "import { Button } from '../../../shared/ui/controls';\nimport { money } from '../core/bankingFormat';\nimport { candidateScore } from './resolvePanel';",
    ),
    // Another sub-area through its index.ts, however the path to it is spelt; a test too.
    at('features/banking/reconciliation/ReconciliationDrawers.tsx', "import { LineRecordDrawer } from '../lines';"),
    at('features/banking/rules/RuleEditor.tsx', "import { LedgerPicker } from '../ledgers/index';"),
    at('features/banking/ledgers/LedgerPicker.test.tsx', "import { ResolvePanel } from '../reconciliation/index.ts';"),
    at('features/banking/lines/deep/part.ts', "import { lineActions } from '../lineActions';"),
    // The top of the feature composes the sub-areas through their faces and reads the core.
    at(
      'features/banking/BankingView.tsx',
      "import { ReconciliationPage } from './reconciliation';\nimport { useBankingStore } from './core/bankingStore';",
    ),
    at('features/banking/index.ts', "export { MatchingProgressHost } from './reconciliation';\nexport { loadBankingView } from './pages';"),
    at('features/banking/lines/index.ts', "export { lineActions, type BulkKind } from './lineActions';"),
    // A feature not split keeps its folders as plain parts of itself.
    at('features/auditor/AuditorPage.tsx', "import { useAuditorChats } from './chat/auditorSession';"),
  ],
  invalid: [
    // Into another sub-area's inside, by any way of naming a module.
    ...[
      [
        'reconciliation',
        'lines',
        'features/banking/reconciliation/ReconciliationPanels.tsx',
        "import { lineActions } from '../lines/lineActions';",
      ],
      ['rules', 'ledgers', 'features/banking/rules/RuleEditor.tsx', "import type { PickedParty } from '../ledgers/ledgerPicker';"],
      ['lines', 'reconciliation', 'features/banking/lines/lineActions.ts', "export { bulkAction } from '../reconciliation/bulkWorkflow';"],
      ['ledgers', 'lines', 'features/banking/ledgers/CreateLedgerDrawer.test.tsx', "vi.mock('../lines/lineActions');"],
      ['lines', 'rules', 'features/banking/lines/deep/part.ts', "const m = () => import('../../rules/ruleOrder');"],
    ].map(([from, to, file, code]) => refused(file, code, subArea(from, to))),
    // No import back up, even through the face: only a test may reach a sub-area above its own.
    ...[
      ['lines', 'reconciliation', 'features/banking/lines/lineActions.ts', "import type { BulkSource } from '../reconciliation';"],
      ['ledgers', 'rules', 'features/banking/ledgers/LedgerPicker.tsx', "export { RuleEditorDrawer } from '../rules/index';"],
    ].map(([from, to, file, code]) =>
      refused(file, code, new RegExp(`^features/banking/${from} may not import features/banking/${to}, which sits above it`)),
    ),
    // The core holds what the sub-areas share, so it leans on none of them, not even a face.
    refused(
      'features/banking/core/reconciliationStore.ts',
      "import type { MatchingRule } from '../rules';",
      /^features\/banking\/core imports no sub-area \(features\/banking\/rules\)/,
    ),
    // Nor does a sub-area reach up to the top of its feature, which puts the sub-areas together.
    ...["'../BankingView'", "'..'", "'../index'"].map((spec) =>
      refused(
        'features/banking/lines/LineRecordDrawer.tsx',
        `import { x } from ${spec};`,
        /^features\/banking\/lines may not import the top of features\/banking/,
      ),
    ),
    refused(
      'features/banking/BankingView.tsx',
      "import { RulesPage } from './rules/MatchingRulesPage';",
      /^The top of features\/banking imports its sub-areas only through their index\.ts \(features\/banking\/rules\)\./,
    ),
    // A sub-area's face only re-exports, as the feature's does.
    refused(
      'features/banking/lines/index.ts',
      'export const LINE_KINDS = [];',
      /^A sub-area's index\.ts only re-exports .*code of its own goes in a module of the sub-area\./,
    ),
    // A folder the feature does not name is no sub-area the rule could hold.
    refused(
      'features/banking/misc/helpers.ts',
      "import { money } from '../core/bankingFormat';",
      /^features\/banking\/misc is not one of the sub-areas eslint\.config\.js names for features\/banking\./,
    ),
  ],
});
