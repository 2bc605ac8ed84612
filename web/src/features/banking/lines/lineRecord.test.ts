import { describe, expect, test } from 'vitest';
import { basisDocument, documentLine, documentTitle, drawerRelation, lineRecordRef, recordActions, rowRecordItem } from './lineRecord';
import type { BankReconciliationEntry, ReconciliationCandidate } from '../core/reconciliationDisplay';

const line = (over: Partial<BankReconciliationEntry>): BankReconciliationEntry => ({
  id: 1,
  bank_detail_id: 2,
  reconciliation_status: 'matched',
  transaction_amount: '1180.00',
  bank_transaction: { debit: null, description: 'NEFT ACME' },
  ...over,
});
const invoice: ReconciliationCandidate = {
  record_type: 'SalesInvoice',
  record_id: 9,
  record_number: 'INV/9',
  party_name: 'Acme',
  amount: '1,180.00',
};

describe('which record a line opens', () => {
  test.each([
    [
      'a matched line: its linked document',
      line({ candidate_type: 'SalesInvoice', candidate_id: 9 }),
      'matched',
      { kind: 'invoice', id: 9 },
    ],
    ['an unmatched line has no matched document', line({ reconciliation_status: 'unmatched' }), 'matched', null],
    [
      'a posted booking: the journal it wrote',
      line({ reconciliation_status: 'posted', posted_record: { type: 'JournalEntry', id: 40, number: 'JV/40' } }),
      'posted',
      { kind: 'journal', id: 40 },
    ],
    [
      'an invoice payment: the invoice it was recorded on',
      line({
        reconciliation_status: 'posted',
        posted_record: { type: 'InvoicePayment', id: 41, document_type: 'PurchaseInvoice', document_id: 7 },
      }),
      'posted',
      { kind: 'purchase', id: 7 },
    ],
    [
      'a posting of an unknown kind has no view',
      line({ reconciliation_status: 'posted', posted_record: { type: 'Other', id: 3 } }),
      'posted',
      null,
    ],
  ] as const)('%s', (_, l, relation, want) => {
    expect(lineRecordRef(l, relation, null)).toEqual(want);
  });

  test('a candidate that is the line’s own document reads as its match, or its posting', () => {
    const own = { candidate_type: 'SalesInvoice', candidate_id: 9 };
    expect(drawerRelation(line(own), 'candidate', invoice)).toBe('matched');
    expect(drawerRelation(line({ ...own, reconciliation_status: 'posted' }), 'candidate', invoice)).toBe('posted');
    expect(drawerRelation(line({ reconciliation_status: 'ambiguous' }), 'candidate', invoice)).toBe('candidate');
  });
});

describe('the document beside the line', () => {
  test('a candidate: its own number, party and amount', () => {
    const d = basisDocument(line({ reconciliation_status: 'ambiguous' }), 'candidate', invoice);
    expect(documentTitle(d)).toBe('Sales invoice INV/9');
    expect(documentLine(d, 'INR')).toMatch(/^Sales invoice INV\/9 · Acme · .*1,180\.00$/);
  });

  test('a posted ledger booking: the draft journal, named by its voucher type, for the line’s amount', () => {
    const d = basisDocument(
      line({
        reconciliation_status: 'drafted',
        transaction_amount: '-500',
        posted_record: { type: 'JournalEntry', id: 4, number: 'PV/4', draft: true, voucher_type: 'payment' },
      }),
      'posted',
      null,
    );
    expect(d).toMatchObject({ type: 'JournalEntry', noun: 'Draft payment voucher', number: 'PV/4', party: null, amount: 500 });
  });

  test('a matched line: the details first, then its linked candidate', () => {
    const d = basisDocument(
      line({ candidate_type: 'SalesInvoice', candidate_id: 9, candidate_details: { client_name: 'Acme Ltd' }, candidates: [invoice] }),
      'matched',
      null,
    );
    expect(d).toMatchObject({ noun: 'Sales invoice', number: 'INV/9', party: 'Acme', amount: 1180 });
  });

  test('nothing known reads "Document"', () => {
    expect(documentTitle(basisDocument(line({}), 'matched', null))).toBe('Document');
  });
});

describe('what the drawer and the row offer', () => {
  const posted = line({ reconciliation_status: 'posted', posted_record: { type: 'JournalEntry', id: 4 } });
  test.each([
    ['posted', posted, ['Undo posting']],
    ['posted', { ...posted, posted_record: { type: 'JournalEntry', id: 4, created_by_reconciliation: false } }, ['Mark as false match']],
    ['matched', line({ candidate_type: 'SalesInvoice', candidate_id: 9 }), ['Create receipt voucher', 'Mark as false match']],
    ['candidate', line({ reconciliation_status: 'ambiguous' }), ['Match this document']],
  ] as const)('%s', (relation, l, want) => {
    expect(recordActions(l, relation).map((a) => a.label)).toEqual(want);
  });

  test('the row menu: the matched document, else View in books unless View is the row’s button', () => {
    expect(rowRecordItem(line({ candidate_type: 'SalesInvoice', candidate_id: 9 }), false)?.label).toBe('View matched document');
    expect(rowRecordItem(posted, true)).toBeNull();
    expect(rowRecordItem(posted, false)).toEqual({ relation: 'posted', label: 'View in books' });
    expect(rowRecordItem(line({ reconciliation_status: 'unmatched' }), false)).toBeNull();
  });
});
