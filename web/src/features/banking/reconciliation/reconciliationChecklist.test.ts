import { describe, expect, it } from 'vitest';
import { NO_FACTS, checklistSteps, type SetupFacts } from './reconciliationChecklist';

const all = { canCreate: true, canImport: true, canUpdate: true };
const states = (f: Partial<SetupFacts>, can = all) => checklistSteps({ ...NO_FACTS, ...f }, can).map((s) => `${s.key}:${s.state}`);

describe('reconciliation checklist', () => {
  it('marks each step by the setup facts', () => {
    const cases: Array<[Partial<SetupFacts>, string[]]> = [
      [{}, ['account:current', 'import:todo', 'review:locked', 'documents:todo', 'match:locked']],
      [{ accounts: 1 }, ['account:done', 'import:current', 'review:locked', 'documents:todo', 'match:locked']],
      [{ accounts: 1, statements: 2, attention: 1 }, ['account:done', 'import:attention', 'review:todo', 'documents:todo', 'match:locked']],
      [{ accounts: 1, statements: 1, waiting: 1 }, ['account:done', 'import:done', 'review:current', 'documents:todo', 'match:locked']],
      [
        { accounts: 2, statements: 1, approved: 1, documents: true },
        ['account:done', 'import:done', 'review:done', 'documents:done', 'match:locked'],
      ],
    ];
    for (const [f, out] of cases) expect(states(f), JSON.stringify(f)).toEqual(out);
  });

  it('words the steps and offers what the user may do', () => {
    const steps = checklistSteps(
      { ...NO_FACTS, accounts: 2, statements: 3, attention: 1, waiting: 2, firstWaiting: { id: 4, vaspUploadId: 9 } },
      all,
    );
    expect(steps.map((s) => [s.title, s.meta])).toEqual([
      ['Bank account added', '2 accounts'],
      ['Import a statement', '3 statements'],
      ['Review it into your books', null],
      ['Invoices, bills or payments to match', 'Optional'],
      ['Match its lines', 'After step 3'],
    ]);
    expect(steps[1].description).toBe('1 statement couldn’t be read. Open Statements to see why and try again.');
    expect(steps[1].action).toEqual({ label: 'Open statements', to: '/bank-statements?status=attention' });
    expect(steps[2].description).toBe('2 statements waiting: check what was read and the balances, then approve.');
    expect(steps[2].action).toEqual({ label: 'Review statement', to: '/bank-statements/9/review?statement=4' });

    const none = checklistSteps(NO_FACTS, { canCreate: false, canImport: false, canUpdate: false });
    expect(none.map((s) => s.action)).toEqual([null, null, null, null, null]);
    expect(none[2].meta).toBe('After step 2');
    expect(checklistSteps(NO_FACTS, all)[1].action).toEqual({ label: 'Import statement', importStatement: true });
  });
});
