// @vitest-environment node
// The layers rule on files placed in a made-up tree: which imports it lets through and which it
// refuses, by where each import leads.
import { RuleTester } from 'eslint';
import { layersPlugin } from './layers.js';

const src = '/w/web/src';
const rule = layersPlugin(src).rules.layers;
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
