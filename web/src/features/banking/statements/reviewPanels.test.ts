import { describe, expect, test } from 'vitest';
import { duplicateBody, duplicateChoices, issueCounts, reviewIssues, sideBySide } from './reviewPanels';
import { nextShare } from './reviewSplit';
import type { BankStatementItem } from '../core/statementStatus';

const dup = (over: Partial<BankStatementItem>): BankStatementItem =>
  ({ id: 1, vasp_upload_id: 2, file_name: 'may.pdf', status: 'duplicate', ...over }) as BankStatementItem;

describe('the duplicate panel', () => {
  test.each<[string, number, number, string]>([
    ['every line there already', 40, 40, 'Only new lines are imported, and every line here is in the account already.'],
    ['two new of 42', 42, 40, 'Only the 2 new lines are imported. The 40 lines already there are skipped.'],
    ['one new, one there', 2, 1, 'Only the 1 new line is imported. The 1 line already there is skipped.'],
    [
      'more already there than lines never goes below 0',
      3,
      5,
      'Only new lines are imported, and every line here is in the account already.',
    ],
  ])('%s', (_, n, a, text) => {
    expect(duplicateChoices({ lines_count: n, already_imported_lines_count: a })).toBe(text);
  });
  test.each<[string, Partial<BankStatementItem>, string]>([
    [
      'lines already there, from an earlier file',
      {
        lines_count: 40,
        already_imported_lines_count: 1,
        duplicate_of: { reason: 'lines', file_name: 'april.pdf' },
        existing_account: { added_on: '2026-01-05' },
      },
      'HDFC Bank ••5678 was added on 05 Jan 2026. 1 of these 40 lines is in it already, from april.pdf.',
    ],
    [
      'the same file',
      { duplicate_of: { reason: 'same_file', file_name: 'april.pdf' } },
      'The same file was already imported as april.pdf.',
    ],
  ])('%s', (_, over, text) => {
    expect(duplicateBody(dup(over), 'HDFC Bank ••5678')).toBe(text);
  });
  test('side by side compares texts trimmed and without case, numbers in full', () => {
    const rows = sideBySide(
      dup({
        account: { bank_name: 'hdfc bank ', account_number: '11115678', ifsc: 'HDFC0000123' },
        closing_balance: 100,
        existing_account: {
          bank_name: 'HDFC Bank',
          account_number: '22225678',
          ifsc: 'HDFC0000123',
          closing_balance: 100,
          statements_count: 1,
        },
      }),
      'inr',
    );
    expect(rows.map((r) => [r[0], r[3]])).toEqual([
      ['Bank', 'Same'],
      ['Account number', 'Different'],
      ['IFSC', 'Same'],
      ['Branch', 'Same'],
      ['Closing balance', 'Same'],
      ['Statements', null],
    ]);
    expect(rows[1].slice(1, 3)).toEqual(['••5678', '••5678']);
  });
});

describe('the divider keys', () => {
  test.each<[number, string, number | null]>([
    [38, 'ArrowLeft', 36],
    [74, 'ArrowRight', 75],
    [21, 'ArrowLeft', 20],
    [50, 'Home', 20],
    [50, 'End', 75],
    [50, 'a', null],
  ])('%d %s', (share, key, next) => {
    expect(nextShare(share, key)).toBe(next);
  });
});

describe('the issues of the warnings drawer', () => {
  test('errors first, then mismatches, then warnings, each in the order found', () => {
    const s = dup({
      status: 'pending_review',
      approval: { in_progress: false, error: 'Bank details are incomplete.' },
      warnings: [
        { code: 'chain_breaks', count: 2 },
        { code: 'tally_mismatch', difference: -250 },
      ],
      details_missing: ['ifsc', 'closing_balance'],
      gap_months_before: ['2026-03', '2026-04'],
      account: { mismatch: true },
    });
    const issues = reviewIssues(s, 'The IFSC is not valid.', 'inr');
    expect(issues.map((i) => [i.kind, i.title, i.leads])).toEqual([
      ['error', 'Nothing in this file was added', null],
      ['error', 'This statement was not added', null],
      ['mismatch', 'This file belongs to a different account', 'account'],
      ['mismatch', 'The balances do not add up', null],
      ['warning', 'The running balance breaks 2 times', 'lines'],
      ['warning', '2 details could not be read', 'account'],
      ['warning', 'Mar 2026 and Apr 2026 not imported', null],
    ]);
    expect(issues[5].body).toBe(
      'IFSC and closing balance were not found on the statement. Fill in the highlighted fields on the account. The closing balance cannot be typed in; it does not stop the statement being added.',
    );
    expect(issueCounts(issues)).toBe('2 errors, 2 mismatches, 3 warnings');
  });
  test('an approved statement only keeps what is not about the review', () => {
    const s = dup({ status: 'ready', warnings: [{ code: 'chain_breaks', count: 1 }], details_missing: ['closing_balance'] });
    expect(reviewIssues(s, null, 'inr')).toEqual([]);
    expect(issueCounts([])).toBe('');
  });
});
