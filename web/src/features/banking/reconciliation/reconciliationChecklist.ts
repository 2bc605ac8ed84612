// The getting-started checklist the reconciliation page shows while the company has no bank line
// at all: which steps are done, which one is next, and what each says. Pure, tested by a table.
import { plural } from '../core/bankingFormat';

export interface SetupFacts {
  accounts: number;
  statements: number;
  waiting: number;
  attention: number;
  approved: number;
  /** The first statement waiting for review, for its Review link. */
  firstWaiting: { id: number; vaspUploadId: number | null } | null;
  documents: boolean;
}

export const NO_FACTS: SetupFacts = {
  accounts: 0,
  statements: 0,
  waiting: 0,
  attention: 0,
  approved: 0,
  firstWaiting: null,
  documents: false,
};

export type StepKey = 'account' | 'import' | 'review' | 'documents' | 'match';
export type StepState = 'done' | 'attention' | 'current' | 'locked' | 'todo';
export type StepAction = { label: string; to: string } | { label: string; importStatement: true };

export interface ChecklistStep {
  key: StepKey;
  title: string;
  description: string;
  meta: string | null;
  state: StepState;
  action: StepAction | null;
}

export function checklistSteps(f: SetupFacts, can: { canCreate: boolean; canImport: boolean; canUpdate: boolean }): ChecklistStep[] {
  const done: Record<StepKey, boolean> = {
    account: f.accounts > 0,
    import: f.statements > 0 && f.attention === 0,
    review: f.approved > 0,
    documents: f.documents,
    match: false,
  };
  const current = (['account', 'import', 'review'] as const).find((k) => !done[k]) ?? null;
  const stateOf = (k: StepKey): StepState => {
    if (done[k]) return 'done';
    if (k === 'import' && f.attention > 0) return 'attention';
    if (k === current) return 'current';
    if (k === 'match' || (k === 'review' && f.statements === 0)) return 'locked';
    return 'todo';
  };
  const statements = (n: number) => plural(n, 'statement');
  return [
    {
      key: 'account',
      title: done.account ? 'Bank account added' : 'Add your bank account',
      description: done.account
        ? 'Statements import against it, and its ledger is in your chart of accounts.'
        : 'Add it by hand, or import a statement and the account is added when you approve it.',
      meta: done.account ? plural(f.accounts, 'account') : null,
      state: stateOf('account'),
      action: can.canCreate ? { label: 'Add bank account', to: '/bank-accounts' } : null,
    },
    {
      key: 'import',
      title: done.import ? 'Statement imported' : 'Import a statement',
      description:
        f.attention > 0
          ? `${statements(f.attention)} couldn’t be read. Open Statements to see why and try again.`
          : 'A PDF, photo or spreadsheet of your statement. Quorvane reads every line.',
      meta: f.statements > 0 ? statements(f.statements) : null,
      state: stateOf('import'),
      action:
        f.attention > 0
          ? { label: 'Open statements', to: '/bank-statements?status=attention' }
          : can.canImport
            ? { label: 'Import statement', importStatement: true }
            : null,
    },
    {
      key: 'review',
      title: done.review ? 'Statement approved' : 'Review it into your books',
      description:
        f.waiting > 0
          ? `${statements(f.waiting)} waiting: check what was read and the balances, then approve.`
          : 'Check the lines Quorvane read and that the balances agree, then approve.',
      meta: done.review ? 'Approved' : f.statements === 0 ? 'After step 2' : null,
      state: stateOf('review'),
      action:
        f.waiting > 0 && f.firstWaiting && can.canUpdate
          ? {
              label: 'Review statement',
              to: `/bank-statements/${f.firstWaiting.vaspUploadId ?? f.firstWaiting.id}/review?statement=${f.firstWaiting.id}`,
            }
          : null,
    },
    {
      key: 'documents',
      title: 'Invoices, bills or payments to match',
      description: f.documents
        ? 'Your books have documents for the lines to match.'
        : 'Optional. A line with nothing to match can become an invoice, a bill or a journal as you go.',
      meta: f.documents ? 'Ready' : 'Optional',
      state: stateOf('documents'),
      action: null,
    },
    {
      key: 'match',
      title: 'Match its lines',
      description: 'Approved lines appear here, and Run matching pairs each with what it settles.',
      meta: 'After step 3',
      state: stateOf('match'),
      action: null,
    },
  ];
}
