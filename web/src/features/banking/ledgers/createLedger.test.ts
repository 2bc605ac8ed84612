import { describe, expect, it, test } from 'vitest';
import { STANDARD_TALLY_GROUPS, accountClassForGroup } from '../../../shared/tally/tallyGroups';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import {
  LEDGER_GROUPS,
  createButtonLabel,
  createdToast,
  defaultTicks,
  firstGroup,
  likeness,
  narrationWords,
  otherLines,
} from './createLedger';

let next = 1;
const line = (
  description: string,
  status = 'unmatched',
  debit = 100,
  over: Partial<BankReconciliationEntry> = {},
): BankReconciliationEntry => ({
  id: next++,
  bank_detail_id: 1,
  reconciliation_status: status,
  transaction_amount: 100,
  bank_transaction: { description, debit },
  ...over,
});

describe('create ledger', () => {
  it('reads narrations alike by their shared words', () => {
    expect([...narrationWords('NEFT/UPI-12345 the AMAZON web-services 2026 for')]).toEqual(['AMAZON', 'WEB', 'SERVICES']);
    const cases: Array<[string, string, number]> = [
      ['UPI AMAZON WEB SERVICES', 'IMPS AMAZON WEB SERVICES', 1],
      ['NEFT CR ACME TRADERS 4471', 'IMPS ACME TRADERS PVT', 2 / 3],
      ['UPI AMAZON WEB', 'UPI AMAZON PAY', 1 / 3],
      ['UPI 12345', 'UPI AMAZON', 0],
      ['', 'AMAZON', 0],
    ];
    for (const [a, b, n] of cases) expect(likeness(a, b), `${a} ~ ${b}`).toBeCloseTo(n);
  });

  it('offers the other open lines, likest first, and ticks those alike going the same way', () => {
    const me = line('UPI AMAZON WEB SERVICES');
    const same = line('UPI AMAZON WEB SERVICES JUNE');
    const otherSide = line('AMAZON WEB SERVICES REFUND', 'ambiguous', 0);
    const unlike = line('ATM CASH');
    const rows = [
      me,
      unlike,
      otherSide,
      same,
      line('AMAZON WEB SERVICES', 'failed'),
      line('AMAZON WEB SERVICES', 'unmatched', 100, { returned_pair: { role: 'original' } }),
      line('AMAZON WEB SERVICES', 'assigned'),
    ];
    const others = otherLines(me, rows);
    expect(others.map((o) => o.line.id)).toEqual([same.id, otherSide.id, unlike.id]);
    expect([...defaultTicks(others)]).toEqual([same.id]);
    expect(firstGroup(otherSide)).toBe('Indirect Incomes');
    expect(firstGroup(me)).toBe('Indirect Expenses');
  });

  it('words the button and the toast', () => {
    expect(createButtonLabel(0)).toBe('Create and give to this line');
    expect(createButtonLabel(2)).toBe('Create and give to 3 lines');
    expect(createdToast('Cloud', true, 2, 0)).toEqual({ tone: 'success', text: 'Cloud created and given to 3 lines.' });
    expect(createdToast('Cloud', false, 2, 2)).toEqual({ tone: 'warning', text: 'Cloud created and given to 0 lines; 2 refused.' });
  });
});

// A ledger made from a bank line is classed as the Tally sync would class its group, and is never
// a customer's or supplier's own: the groups offered are Tally's primary ones less the two sundries.
test('the groups a new ledger can go under: Tally’s primary groups, classed as the sync does, expenses first', () => {
  expect(LEDGER_GROUPS.map((g) => g.group).sort()).toEqual(
    STANDARD_TALLY_GROUPS.filter((g) => !g.startsWith('Sundry '))
      .slice()
      .sort(),
  );
  for (const g of LEDGER_GROUPS)
    expect({ account_group: g.account_group, account_type: g.account_type }).toEqual(accountClassForGroup(g.group));
  expect([...new Set(LEDGER_GROUPS.map((g) => g.kind))]).toEqual(['Expense', 'Income', 'Asset', 'Liability', 'Capital']);
  expect(LEDGER_GROUPS.find((g) => g.group === 'Duties & Taxes')).toMatchObject({
    kind: 'Liability',
    account_type: 'other_current_liability',
  });
  expect(LEDGER_GROUPS[2].group).toBe('Indirect Expenses');
});
