import { describe, expect, test } from 'vitest';
import { accountRows, fileRows, howItWasRead, reconciliationPart, siblingRows, statementRows } from './statementSheetParts';
import type { BankStatementItem } from '../core/statementStatus';

const s = (over: Partial<BankStatementItem>): BankStatementItem =>
  ({ id: 2, vasp_upload_id: 1, file_name: 'april.pdf', status: 'pending_review', ...over }) as BankStatementItem;

describe('the statement sheet from the details', () => {
  test.each<[string, BankStatementItem['tally'], string, string]>([
    [
      'balanced',
      { status: 'balanced', difference: 0, chain_breaks: 0 },
      'Adds up',
      'Opening plus credits less debits gives the closing balance.',
    ],
    [
      'a mismatch of -250 reads without its sign',
      { status: 'mismatch', difference: -250, chain_breaks: 0 },
      'Does not add up',
      'Off by ₹ 250.00.',
    ],
    [
      'unknown',
      { status: 'unknown', difference: null, chain_breaks: 0 },
      'Not checked',
      'A balance was not read, so the lines could not be added up.',
    ],
  ])('the balance check: %s', (_, tally, value, under) => {
    expect(howItWasRead(s({ tally }), 'inr')[0]).toMatchObject({ value, under });
  });
  test('counts read as lines or None, and what changed in review', () => {
    const rows = howItWasRead(
      s({
        tally: { status: 'balanced', difference: 0, chain_breaks: 1 },
        unreadable_lines_count: 2,
        edited_lines_count: 1,
        added_lines_count: 3,
      }),
      'inr',
    );
    expect(rows.slice(1).map((r) => r.value)).toEqual(['1 break', 'None', '2 lines', 'None', 'None', '1 edited, 3 added']);
  });
  test('the account as kept, and the file', () => {
    const rows = accountRows(
      s({
        account: { account_number: '5010', currency: 'inr' },
        existing_account: { bank_name: 'HDFC Bank', archived: true, statements_count: 2, last_period_end: null, closing_balance: null },
      }),
      'inr',
    );
    expect(rows.map((r) => [r.label, r.value])).toEqual([
      ['Account holder', 'Not read'],
      ['Account number', '5010'],
      ['IFSC', 'Not read'],
      ['Branch', 'Not read'],
      ['Account type', 'Not read'],
      ['Currency', 'INR'],
      ['In Quorvane as', 'HDFC Bank'],
      ['Statements added', '2'],
      ['Covered up to', 'Nothing yet'],
      ['Balance in your books', '-'],
    ]);
    expect(fileRows(s({ source: 'email' })).map((r) => r.value)).toEqual(['PDF file', 'Email', 'Not recorded', 'Not yet']);
  });
  test('a file of three accounts lists the other two', () => {
    const siblings = [
      { id: 1, account_index: 0, account_number: '11112222', status: 'ready', selected: true },
      { id: 2, account_index: 1, account_number: null, status: 'pending_review', selected: true },
      { id: 3, account_index: 2, account_number: null, status: 'pending_review', selected: false },
    ];
    expect(siblingRows(s({ id: 2, siblings }))).toEqual([
      { id: 1, link: 'Account 1 ••2222', state: 'In your books' },
      { id: 3, link: 'Account 3', state: 'To review, not ticked' },
    ]);
  });
});

describe("the sheet's statement and reconciliation sections", () => {
  test('balances worked out from the lines, what was added and the largest lines', () => {
    const rows = statementRows(
      s({
        status: 'ready',
        lines_count: 4,
        period: { start: '2026-04-01', end: '2026-04-30', source: 'transactions' },
        opening_balance: null,
        closing_balance: 900,
        closing_balance_source: 'last_line',
        imported_lines_count: 3,
        skipped_lines_count: 1,
        largest_lines: { credit: { line_id: 1, date: '2026-04-03', description: 'NEFT', amount: 500 }, debit: null },
      }),
      'inr',
      true,
    );
    expect(rows.map((r) => [r.label, r.value, r.under])).toEqual([
      ['Period', '01 Apr 2026 to 30 Apr 2026', 'From the first and last line dates'],
      ['Opening balance', 'Not read', undefined],
      ['Closing balance', '₹ 900.00', 'Worked out from the last line'],
      ['Added to your books', '3 lines', '1 already there, skipped'],
      ['Largest money in', '₹ 500.00', '03 Apr 2026 · NEFT'],
    ]);
  });
  test('an approved statement with one line reconciled of one', () => {
    const part = reconciliationPart(
      s({
        status: 'reconciled',
        progress: { reconciliation_percent: 100.4, open_count: 0, needs_review_count: 2, reconciled_count: 1, lines_count: 1 },
      }),
    );
    expect(part).toEqual({
      head: '1 of 1 line reconciled',
      percent: 100,
      done: true,
      rows: [
        { label: 'Still open', value: 'None' },
        { label: 'Waiting for review', value: '2 lines' },
      ],
    });
    expect(reconciliationPart(s({ status: 'pending_review' }))).toBeNull();
  });
});
