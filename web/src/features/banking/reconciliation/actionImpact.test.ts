import { describe, expect, test } from 'vitest';
import { lineActionImpact } from './actionImpact';
import type { BankDetailItem } from '../core/bankingApi';
import type { BankReconciliationEntry } from '../core/reconciliationDisplay';

const account = { id: 3, bank_name: 'HDFC Bank', account_number: '50100012345678', bank_ledger_name: 'HDFC Current' } as BankDetailItem;
const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 3,
  reconciliation_status: 'matched',
  transaction_amount: 990,
  bank_transaction: { description: 'NEFT CR-ACME', transaction_date: '2026-07-28', debit: 0 },
  ...over,
});
const invoice = {
  candidate_type: 'SalesInvoice',
  candidate_amount: 1000,
  candidate_details: { record_number: '2026/INV/0003', client_name: 'Acme' },
};

describe('what a line action does to the books', () => {
  test.each([
    [
      'a short receipt with the difference as bank charges',
      line({ ...invoice, difference_treatment: 'bank_charges' }),
      [
        { ledger: 'HDFC Current', debit: 990, credit: 0, note: 'Bank' },
        { ledger: 'Bank charges', debit: 10, credit: 0, note: 'The difference' },
        { ledger: 'Acme (receivable)', debit: 0, credit: 1000 },
      ],
      { before: 1000, after: 0, statusAfter: 'Paid' },
    ],
    [
      'the same without a treatment',
      line(invoice),
      [
        { ledger: 'HDFC Current', debit: 990, credit: 0, note: 'Bank' },
        { ledger: 'Acme (receivable)', debit: 0, credit: 990 },
      ],
      { before: 1000, after: 10, statusAfter: 'Partially paid' },
    ],
  ])('%s', (_, l, rows, doc) => {
    const impact = lineActionImpact('post', l, account, 'inr');
    expect(impact.ledgerLines).toEqual(rows);
    expect(impact.document).toMatchObject(doc);
    expect(impact.title).toBe('Create receipt voucher on sales invoice');
  });

  test('the bank charges note and the summary of a settled invoice', () => {
    const impact = lineActionImpact('post', line({ ...invoice, difference_treatment: 'bank_charges' }), account, 'inr');
    expect(impact.notes[0]).toBe('The ₹ 10.00 difference is booked as bank charges, so the sales invoice is settled in full.');
    expect(impact.summary).toBe('Records ₹ 1,000.00 as a receipt voucher on sales invoice INV-2026/INV/0003.');
  });

  test('a money-out split lists the ledgers first, then the bank credit of the whole', () => {
    const split = line({
      reconciliation_status: 'split_ledgers',
      transaction_amount: 600,
      bank_transaction: { debit: 600 },
      splits: [
        { account_name: 'Rent', amount: 300 },
        { account_name: 'Power', amount: 200 },
        { account_name: 'Water', amount: 100 },
      ],
    });
    const impact = lineActionImpact('post', split, account, 'inr');
    expect(impact.ledgerLines.map((r) => [r.ledger, r.debit, r.credit])).toEqual([
      ['Rent', 300, 0],
      ['Power', 200, 0],
      ['Water', 100, 0],
      ['HDFC Current', 0, 600],
    ]);
    expect(impact.summary).toBe('Books This line (₹ 600.00 Dr) to 3 ledgers in a new payment voucher against HDFC Current.');
  });

  test('a move whose held payment is dated after the bank day warns of the gap', () => {
    const move = line({
      ...invoice,
      settlement: {
        kind: 'move',
        amount: 990,
        payments: [{ account_name: 'Undeposited Funds', number: 'RCP/4', amount: 990, date: '2026-07-30' }],
      },
    });
    const impact = lineActionImpact('post', move, account, 'inr');
    expect(impact.title).toBe('Move payment to bank');
    expect(impact.notes).toContain('RCP/4 is dated 30 Jul 2026, so Undeposited Funds is below zero from 28 Jul 2026 until then.');
  });

  test('undoing a posting that only linked a record removes nothing else', () => {
    const linked = line({
      reconciliation_status: 'posted',
      posted_record: { type: 'JournalEntry', id: 4, number: 'JV/9', created_by_reconciliation: false },
    });
    const impact = lineActionImpact('unpost', linked, account, 'inr');
    expect([impact.ledgerLines, impact.creates, impact.undo]).toEqual([[], null, null]);
    expect(impact.summary).toBe(
      'Removes the link between NEFT CR-ACME (₹ 990.00 Cr) and Journal voucher JV/9. Journal voucher JV/9 stays in your books exactly as it is.',
    );
  });

  test('deleting a line with no description', () => {
    const impact = lineActionImpact('delete', line({ bank_transaction: { debit: 0 } }), null, 'inr');
    expect(impact.summary).toBe('Deletes This line (₹ 990.00 Cr). It leaves reconciliation and every total.');
    expect(impact.tone).toBe('delete');
  });
});
