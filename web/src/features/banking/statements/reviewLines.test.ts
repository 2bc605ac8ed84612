import { describe, expect, test } from 'vitest';
import type { StatementLine } from '../core/bankingApi';
import {
  FULL_DATE,
  addedLineText,
  inputToDay,
  jumpPages,
  lineFlags,
  lineForm,
  prepareLine,
  reloadPages,
  type LineForm,
} from './reviewLines';

const line = (over: Partial<StatementLine> = {}): StatementLine => ({
  id: 9,
  transaction_date: '2026-04-12',
  value_date: null,
  description: 'UPI to supplier',
  reference: null,
  debit: 500,
  credit: 0,
  balance: 1200,
  ...over,
});

describe('what saving a line sends', () => {
  const base = lineForm(line());
  test('a zero side and a missing value date show blank', () => {
    expect(base).toMatchObject({ credit: '', value_date: '', debit: '500', balance: '1200', transaction_date: '12/04/2026' });
  });
  test.each<[string, Partial<LineForm>, unknown]>([
    ['a balance retyped as 1,200.00 is no change', { balance: '1,200.00' }, { ok: true, fields: {} }],
    ['a cleared debit sends 0', { debit: '' }, { ok: true, fields: { debit: 0 } }],
    ['a cleared balance sends null', { balance: ' ' }, { ok: true, fields: { balance: null } }],
    ['an amount that is not a number goes as typed', { credit: '12a' }, { ok: true, fields: { credit: '12a' } }],
    ['a date is sent as YYYY-MM-DD', { value_date: '3/4/2026' }, { ok: true, fields: { value_date: '2026-04-03' } }],
    ['a date without its year stops the save', { transaction_date: '12/04' }, { ok: false, errors: { transaction_date: FULL_DATE } }],
    ['an impossible day stops the save', { transaction_date: '31/02/2026' }, { ok: false, errors: { transaction_date: FULL_DATE } }],
    ['text is trimmed, a blank one null', { description: '  Rent ', reference: '' }, { ok: true, fields: { description: 'Rent' } }],
  ])('%s', (_, edit, sent) => {
    expect(prepareLine({ ...base, ...edit }, line())).toEqual(sent);
  });
  test('a new line with a date and a credit sends exactly those', () => {
    const form = { ...lineForm(null), transaction_date: '05/04/2026', credit: '2,500' };
    expect(prepareLine(form, null)).toEqual({ ok: true, fields: { transaction_date: '2026-04-05', credit: 2500 } });
    expect(inputToDay('')).toBeNull();
  });
});

describe('the words of a line', () => {
  test.each<[string, Partial<StatementLine>, string[], string | undefined]>([
    [
      'edited with what was read',
      { edited: true, original_values: { debit: 5000, description: null } },
      ['Edited'],
      'Read as: Description blank; Read as: Debit ₹ 5,000.00',
    ],
    ['edited back to what was read', { edited: true, original_values: { debit: 500 } }, ['Edited'], 'Edited after reading.'],
    ['excluded and added', { excluded: true, origin: 'added' }, ['Excluded', 'Added'], undefined],
    [
      'the reader flags',
      { already_imported: true, chain_break: true, date_out_of_order: true, outside_period: true },
      ['Already imported', 'Balance break', 'Date order', 'Outside period'],
      'This line is in the account already, so it is skipped when the statement is added.',
    ],
  ])('%s', (_, over, labels, firstHover) => {
    const flags = lineFlags(line(over), 'inr');
    expect(flags.map((f) => f.label)).toEqual(labels);
    expect(flags[0].hover).toBe(firstHover);
  });
  test.each<[string, Record<string, unknown>, string]>([
    [
      'every part',
      { transaction_date: '2026-04-05', description: ' Cash deposit ', credit: 2500 },
      'Added the line of 05 Apr 2026, Cash deposit, ₹ 2,500.00 in. It is listed under Added, and reaches your books with the statement.',
    ],
    [
      'money out alone',
      { debit: 10 },
      'Added the line of ₹ 10.00 out. It is listed under Added, and reaches your books with the statement.',
    ],
    ['nothing known', {}, 'Added the line. It is listed under Added, and reaches your books with the statement.'],
  ])('the added toast: %s', (_, fields, text) => {
    expect(addedLineText(fields, 'inr')).toBe(text);
  });
});

describe('loading and jumping', () => {
  test('150 lines held reload as pages 1 and 2 of 100', () => {
    expect(reloadPages(150)).toEqual({ per: 100, pages: [1, 2] });
    expect(reloadPages(50)).toEqual({ per: 50, pages: [1] });
  });
  test.each<[string, number, number, number[]]>([
    ['a line 450 ids in of 1,000 reads page 5 first', 450, 1000, [5, 4, 6, 2, 3, 7, 8, 9, 10]],
    ['a guess past the end is the last page', 5000, 300, [3, 2]],
    ['never page 1 again, at most 50 pages', 0, 10_000, Array.from({ length: 50 }, (_, i) => i + 2)],
  ])('%s', (_, offset, total, pages) => {
    expect(jumpPages(1000 + offset, 1000, total)).toEqual(pages);
  });
});
