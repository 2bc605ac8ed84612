import { expect, test } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { installFakeHost } from '../../../testing/fakeHost';
import { setBankingCompany } from '../core/bankingClient';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';
import { LineStoryDrawer } from './LineStoryDrawer';

const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 3,
  reconciliation_status: 'unmatched',
  transaction_amount: 1000,
  bank_transaction: { description: 'NEFT', transaction_date: '2026-07-28', debit: 0 },
  ...over,
});

test.each([
  [
    'booked to a ledger',
    line({ reconciliation_status: 'assigned', account_name: 'Rent' } as Partial<BankReconciliationEntry>),
    ['Import', 'Ledger'],
  ],
  [
    'ignored',
    line({ reconciliation_status: 'ignored', ignored_reason: 'duplicate' } as Partial<BankReconciliationEntry>),
    ['Import', 'Ignored'],
  ],
  [
    'failed',
    line({ reconciliation_status: 'failed', failure_reason: 'Timed out' } as Partial<BankReconciliationEntry>),
    ['Import', 'Alert', 'Next'],
  ],
])('the timeline of a line %s marks each step by its kind', async (_, l, marks) => {
  const host = installFakeHost();
  host.on('banking_call', { reply: { status: 200, body: { data: [] }, timed_out: false } });
  setBankingCompany(7);
  render(
    <LineStoryDrawer
      line={l}
      accountLabel="HDFC Bank ••5678"
      currency="inr"
      canEdit={false}
      onClose={() => {}}
      onOpenInList={null}
      onMatch={() => {}}
    />,
  );
  const happened = await screen.findByRole('region', { name: 'What happened' });
  const steps = within(happened).getAllByRole('listitem');
  expect(steps.slice(0, marks.length).map((s) => within(s).getByRole('img').getAttribute('aria-label'))).toEqual(marks);
});
