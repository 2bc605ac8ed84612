import { describe, expect, test } from 'vitest';
import type { BankDetailItem } from '../core/bankingApi';
import { attachable, draftChanges, draftOf, existingNotice, matchAccount, matchHint, movedText, type AccountDraft } from './reviewAccount';
import type { BankStatementItem, StatementAccount } from '../core/statementStatus';

const kept = (id: number, bank: string, number: string, ifsc: string): BankDetailItem =>
  ({ id, bank_name: bank, account_name: null, account_number: number, ifsc }) as BankDetailItem;

const HDFC = kept(10, 'HDFC Bank', '50200012345678', 'HDFC0000123');
const HDFC_TWIN = kept(7, 'HDFC Bank Twin', '5020-0012-345678', 'HDFC0000999');
const ICICI = kept(12, 'ICICI Bank', '000401234567', 'ICIC0000004');
const ACCOUNTS = [HDFC, HDFC_TWIN, ICICI];

describe('the server account-matching rule, as a preview', () => {
  test.each<[string, string, string, number | null]>([
    ['spaces and hyphens are the same number; the lower id wins', '5020 0012-345678', '', 7],
    ['a masked number matches by last four and IFSC', 'XXXXXXXXXX5678', 'hdfc0000123', 10],
    ['a masked number with an unknown IFSC matches nothing', 'XXXXXXXXXX5678', 'UTIB0000001', null],
    ['a masked number without IFSC matches nothing', '****5678', '', null],
    ['an unmasked number not kept falls back to four digits and IFSC', '99995678', 'HDFC0000999', 7],
    ['fewer than four digits match nothing', 'XX78', 'HDFC0000123', null],
    ['nothing typed matches nothing', ' - ', 'HDFC0000123', null],
  ])('%s', (_, number, ifsc, id) => {
    expect(matchAccount(number, ifsc, ACCOUNTS)?.id ?? null).toBe(id);
  });
});

const statement = (account: Partial<StatementAccount>, more: Partial<BankStatementItem> = {}): BankStatementItem =>
  ({
    id: 1,
    vasp_upload_id: 2,
    file_name: 'a.pdf',
    status: 'pending_review',
    account,
    opening_balance: 1200,
    ...more,
  }) as BankStatementItem;

describe('the draft and what saving sends', () => {
  const s = statement({ account_number: '917020047117788', ifsc: 'UTIB0000456', account_holder_name: 'Acme', account_type: 'current' });
  const base = draftOf(s);
  test('the account type is written as offered, the balance as text', () => {
    expect(base.account_type).toBe('Current');
    expect(base.opening_balance).toBe('1200');
  });
  test.each<[string, Partial<AccountDraft>, Record<string, unknown>]>([
    ['spaces around the holder are no change', { account_holder_name: '  Acme ' }, {}],
    ['1,200.00 is the same balance', { opening_balance: '1,200.00' }, {}],
    ['clearing the opening balance sends null', { opening_balance: '' }, { opening_balance: null }],
    ['a balance with commas is sent as a number', { opening_balance: '1,25,000.5' }, { opening_balance: 125000.5 }],
    ['text that is not a number goes as typed', { opening_balance: 'abc' }, { opening_balance: 'abc' }],
    [
      'changed text is trimmed',
      { account_number: ' 9170 2004 ', bank_name: 'Axis Bank' },
      { account_number: '9170 2004', bank_name: 'Axis Bank' },
    ],
  ])('%s', (_, edit, sent) => {
    expect(draftChanges({ ...base, ...edit }, base)).toEqual(sent);
  });
});

describe('the hint under the number', () => {
  const newOne = statement({ account_number: '917020047117788', ifsc: 'UTIB0000456', resolution: 'new', bank_detail_id: null });
  const matched = statement({ account_number: '50200012345678', ifsc: 'HDFC0000123', resolution: 'existing', bank_detail_id: 10 });
  test.each<[string, BankStatementItem, string, string, BankDetailItem[] | null, string | null]>([
    ['unchanged says nothing', newOne, '9170 2004 7117 788', 'utib0000456 ', ACCOUNTS, null],
    ['emptied', newOne, '', 'UTIB0000456', ACCOUNTS, 'A new account needs its number before the statement can be added.'],
    [
      'matches a kept account',
      newOne,
      'XXXX5678',
      'HDFC0000123',
      ACCOUNTS,
      'Matches HDFC Bank ••5678 in Quorvane. Saving attaches the statement to it, and its lines join that account.',
    ],
    [
      'the same account as now',
      matched,
      'XXXX XXXX 5678',
      'HDFC0000123',
      [HDFC, ICICI],
      'Still HDFC Bank ••5678, the account it is matched to now.',
    ],
    ['accounts not loaded', newOne, '1234', '', null, 'Saving checks this number against your accounts in Quorvane.'],
    [
      'masked and unmatched',
      newOne,
      'XXXX5678',
      'UTIB0000001',
      ACCOUNTS,
      'A masked number cannot start a new account, and none in Quorvane matches it. Enter the full number, or attach the statement to the account it belongs to.',
    ],
    [
      'an existing account corrected to a new number',
      matched,
      '111122223333',
      'HDFC0000123',
      ACCOUNTS,
      'No account in Quorvane has this number. Saving makes this a new bank account, created when the statement is added.',
    ],
  ])('%s', (_, s, number, ifsc, accounts, text) => {
    expect(matchHint({ account_number: number, ifsc }, s, accounts)?.text ?? null).toBe(text);
  });
});

describe('what a save moved and the existing-account notice', () => {
  const existing = {
    bank_name: 'HDFC Bank',
    account_number: '50200012345678',
    added_on: '2026-01-05',
    statements_count: 2,
    last_period_end: '2026-03-31',
  };
  test.each<[string, Partial<StatementAccount>, Partial<StatementAccount>, BankStatementItem['existing_account'], string | null]>([
    ['nothing moved', { resolution: 'new' }, { resolution: 'new' }, null, null],
    [
      'new to existing',
      { resolution: 'new' },
      { resolution: 'existing', bank_detail_id: 10 },
      existing,
      'HDFC Bank ••5678 is already in Quorvane. The lines join that account instead of a new one.',
    ],
    [
      'one existing to another',
      { resolution: 'existing', bank_detail_id: 12 },
      { resolution: 'existing', bank_detail_id: 10 },
      existing,
      'Now matched to HDFC Bank ••5678, already in Quorvane. The lines join that account.',
    ],
    [
      'unpinned to no match',
      { resolution: 'existing', bank_detail_id: 10, pinned: true },
      { resolution: 'new', bank_detail_id: null },
      null,
      'No account in Quorvane has that number. Adding the statement creates a new bank account.',
    ],
  ])('%s', (_, before, after, kept, text) => {
    expect(movedText(statement(before), statement(after, { existing_account: kept }))).toBe(text);
  });
  test('the notice says how, since when and its history', () => {
    const s = statement({ resolution: 'existing', pinned: true }, { existing_account: { ...existing, statements_count: 1 } });
    expect(existingNotice(s)).toBe(
      'Attached by hand to HDFC Bank ••5678, in Quorvane since 05 Jan 2026. It has 1 statement, the last up to 31 Mar 2026. The lines join that account. Not this account? Correct the number the reader read, or attach the statement to the right one.',
    );
  });
});

describe('the accounts offered to attach to', () => {
  test.each<[string, Partial<StatementAccount>, number[]]>([
    ['a statement with no number offers every account', {}, [10, 7, 12]],
    ['only those ending in its four digits, not the one it is on', { account_number: 'XXXX5678', bank_detail_id: 10 }, [7]],
  ])('%s', (_, account, ids) => {
    expect(attachable(statement(account), ACCOUNTS).map((a) => a.id)).toEqual(ids);
  });
});
