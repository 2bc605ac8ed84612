import { describe, expect, test } from 'vitest';
import type { BankDetailItem } from '../core/bankingApi';
import { bankLineSheet } from './bankLineSheet';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

const HDFC = {
  id: 9,
  bank_name: 'HDFC Bank',
  account_name: 'Current account',
  account_number: '50100012345678',
  branch: 'Fort',
  ifsc: 'HDFC0000123',
  bank_ledger_name: 'HDFC Bank A/c',
} as BankDetailItem;

const line = (over: Partial<BankReconciliationEntry> & Record<string, unknown>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 9,
  reconciliation_status: 'awaiting_matching',
  transaction_amount: 18000,
  bank_transaction: { transaction_date: '2026-04-05', description: 'IMPS CR GUPTA TRADERS', reference: 'IMPS-881', debit: 0 },
  ...over,
});

const matchedInvoice = {
  reconciliation_status: 'matched',
  candidate_type: 'SalesInvoice',
  candidate_id: 305,
  candidate_details: { record_number: '2026/INV/0005', client_name: 'Gupta Traders' },
  metadata: { matching_method: 'exact' },
};

describe('the bank line sheet', () => {
  test.each([
    [
      'a new line with no account named by the page falls back to the line’s own account name',
      line({ bank_detail_name: 'ICICI Bank ••4567', bank_transaction: { transaction_date: '2026-04-05', description: ' ' } }),
      null,
      {
        narration: 'No narration on the statement',
        reference: null,
        account: { label: 'ICICI Bank ••4567', sub: null, ifsc: null, ledger: null },
        cells: [
          ['Date', '05 Apr 2026'],
          ['Reference', '-'],
        ],
        reconciliation: [],
        posting: null,
      },
    ],
    [
      'a matched invoice 1,200 short, booked as TDS, not posted yet',
      line({ ...matchedInvoice, candidate_amount: 19200, difference_treatment: 'tds', narration: 'Receipt from Gupta Traders' }),
      HDFC,
      {
        narration: 'IMPS CR GUPTA TRADERS',
        reference: 'IMPS-881',
        account: { label: 'HDFC Bank ••5678', sub: 'Current account · Fort', ifsc: 'HDFC0000123', ledger: 'HDFC Bank A/c' },
        cells: [
          ['Date', '05 Apr 2026'],
          ['Reference', 'IMPS-881'],
        ],
        reconciliation: [
          ['By', 'The matcher (amount and date agree)'],
          ['Difference', '₹ 1,200.00 less than the document, booked as TDS'],
        ],
        posting: {
          rows: [
            { account: 'HDFC Bank ••5678', debit: '₹ 18,000.00', credit: null },
            { account: 'Accounts receivable (Gupta Traders)', debit: null, credit: '₹ 18,000.00' },
          ],
          narration: 'Receipt from Gupta Traders',
        },
      },
    ],
    [
      'a part payment says what is still open and no difference',
      line({ ...matchedInvoice, reconciliation_status: 'manual_match', candidate_amount: 25000, part_payment: { left_open: 7000 } }),
      HDFC,
      {
        reconciliation: [
          ['By', 'A person, by hand'],
          ['Part payment', '₹ 7,000.00 still open'],
        ],
      },
    ],
    [
      'a posted rent booked by a rule: who decided, and nothing left to write',
      line({
        reconciliation_status: 'posted',
        transaction_amount: 45000,
        bank_transaction: {
          transaction_date: '2026-04-06',
          description: 'NEFT DR RENT APRIL',
          debit: 45000,
          value_date: '2026-04-07',
          balance: 120500,
        },
        account_name: 'Office Rent',
        matched_by_rule: { name: 'Rent', deleted: false },
        posted_record: { type: 'JournalEntry', id: 41, number: '2026-27/JV/41' },
      }),
      HDFC,
      {
        cells: [
          ['Date', '06 Apr 2026'],
          ['Value date', '07 Apr 2026'],
          ['Reference', '-'],
          ['Balance after', '₹ 1,20,500.00'],
        ],
        reconciliation: [['By', 'The rule “Rent”']],
        posting: null,
      },
    ],
    [
      'an unmatched line names nobody even with a method on it',
      line({ reconciliation_status: 'unmatched', metadata: { matching_method: 'fuzzy' } }),
      HDFC,
      { reconciliation: [], posting: null },
    ],
  ])('%s', (_, l, account, want) => {
    const s = bankLineSheet(l, account, null, 'inr');
    const got: Record<string, unknown> = {
      narration: s.narration,
      reference: s.reference,
      account: s.account,
      cells: s.cells.map((c) => [c.label, c.value]),
      reconciliation: s.reconciliation.map((r) => [r.label, r.value]),
      posting: s.posting,
    };
    for (const k of Object.keys(want)) expect(got[k], k).toEqual((want as Record<string, unknown>)[k]);
  });

  test('money out shows its side, and the split rows debit each ledger before the bank', () => {
    const s = bankLineSheet(
      line({
        reconciliation_status: 'split_ledgers',
        transaction_amount: 3450,
        bank_transaction: { transaction_date: '2026-04-03', description: 'UPI DR OFFICE SUPPLIES STAPLES', debit: 3450 },
        splits: [
          { account_name: 'Office Supplies', amount: 3000 },
          { account_name: '', amount: 450 },
        ],
      }),
      null,
      'HDFC Bank ••5678',
      'inr',
    );
    expect(s.side).toEqual({ label: 'Money out', amount: '₹ 3,450.00', unit: 'Dr' });
    expect(s.logo).toEqual({ name: null, ifsc: null, fallback: 'HDFC Bank ••5678' });
    expect(s.posting?.rows).toEqual([
      { account: 'Office Supplies', debit: '₹ 3,000.00', credit: null },
      { account: 'A ledger', debit: '₹ 450.00', credit: null },
      { account: 'HDFC Bank ••5678', debit: null, credit: '₹ 3,450.00' },
    ]);
    expect(s.reconciliation).toEqual([{ label: 'By', value: 'A person' }]);
  });
});
