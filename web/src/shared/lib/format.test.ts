import { describe, expect, test } from 'vitest';
import {
  amount,
  compact,
  count,
  date,
  dateShort,
  dateLong,
  dateNumeric,
  dateTime,
  dayYmd,
  fmtVoucherDate,
  foreign,
  formatDate,
  parseVaspDate,
  rupees,
  rupeesWhole,
  trimmed,
} from './format';
import { GST_STATE_NAME_BY_CODE, GST_STATES, canonicalGstState } from './gst';

describe('money and counts', () => {
  test.each([
    [rupees, 1.005, '₹1.01'],
    [rupees, -1.005, '-₹1.01'],
    [rupees, 0.285, '₹0.29'],
    [rupees, -0.004, '₹0.00'],
    [rupees, -1234.56, '-₹1,234.56'],
    [rupees, 0, '₹0.00'],
    [rupees, 9.995, '₹10.00'],
    [amount, '118000.50', '1,18,000.50'],
    [amount, '1,18,000', '1,18,000.00'],
    [amount, '+0042.1', '42.10'],
    [amount, '1e21', '1,00,00,00,00,00,00,00,00,00,000.00'],
    [amount, '1.5e-7', '0.00'],
    [amount, 123456789.987, '12,34,56,789.99'],
    [amount, '0x10', '16.00'],
    [amount, '12abc', '—'],
    [amount, '', '—'],
    [amount, '  ,  ', '—'],
    [amount, null, '—'],
    [amount, undefined, '—'],
    [amount, Number.NaN, '—'],
    [amount, Infinity, '—'],
    [amount, 'Infinity', '—'],
    [rupeesWhole, 118000.5, '₹1,18,001'],
    [count, 1234567, '12,34,567'],
    [count, 999, '999'],
    [trimmed, 2.5, '2.5'],
    [trimmed, '3.14159', '3.14'],
    [(v: number) => trimmed(v, 4), 3.14159, '3.1416'],
    [trimmed, 7, '7'],
    [compact, 4500000, '₹45.00 L'],
    [compact, 12900000, '₹1.29 Cr'],
    [compact, 45000, '₹45,000'],
    [compact, 9999999.6, '₹1.00 Cr'],
    [compact, 99999.5, '₹1.00 L'],
    [compact, -4500000, '-₹45.00 L'],
    [compact, 'x', '—'],
    [(v: number) => foreign(v, 'usd'), 1234567, 'USD 1,234,567.00'],
    [(v: number) => foreign(v, ' eur '), -5.5, '-EUR 5.50'],
    [(v: number) => foreign(v), 5, '₹5.00'],
    [(v: number) => foreign(v, 'INR'), 5, '₹5.00'],
  ] as Array<[(v: never) => string, unknown, string]>)('%o of %o is %s', (fn, input, out) => {
    expect(fn(input as never)).toBe(out);
  });
});

describe('dates', () => {
  test.each([
    ['2026-06-02', '02 Jun 2026'],
    ['2026-02-31', '—'],
    ['20261223', '23 Dec 2026'],
    ['20261332', '—'],
    ['2026-00-10', '—'],
    ['Aug 26th, 2026', '26 Aug 2026'],
    ['', '—'],
    [null, '—'],
    ['not a date', '—'],
    [new Date(2026, 10, 5), '05 Nov 2026'],
  ])('date(%o) = %s', (input, out) => expect(date(input)).toBe(out));

  test('a calendar day never shifts with the time zone and keeps years below 100', () => {
    expect(date('0099-03-04')).toBe('04 Mar 99');
    expect(dateShort('2026-11-05')).toBe('05 Nov');
  });

  test.each([
    [new Date(2026, 0, 1, 0, 5), '01 Jan 2026, 12:05 AM'],
    [new Date(2026, 0, 1, 12, 0), '01 Jan 2026, 12:00 PM'],
    [new Date(2026, 0, 1, 23, 59), '01 Jan 2026, 11:59 PM'],
    [new Date(2026, 0, 1, 9, 7), '01 Jan 2026, 09:07 AM'],
  ])('dateTime(%o) = %s', (d, out) => expect(dateTime(d)).toBe(out));

  test("a missing or unreadable time gives the caller's word; the other day forms", () => {
    expect(dateTime('not a time')).toBe('—');
    expect(dateTime(null, '')).toBe('');
    expect(dateTime(undefined, 'never')).toBe('never');
    const d = new Date(2026, 10, 5);
    expect([dayYmd(d), dateNumeric(d), dateLong(d)]).toEqual(['2026-11-05', '05/11/2026', 'Thursday, 5 November 2026']);
    expect(dayYmd(new Date(2026, 0, 9))).toBe('2026-01-09');
  });

  test('voucher and list date helpers keep unreadable text', () => {
    expect(fmtVoucherDate('')).toBe('');
    expect(fmtVoucherDate('2026-04-01')).toBe('01 Apr 2026');
    expect(fmtVoucherDate('1st of never')).toBe('1st of never');
    expect(formatDate('')).toBe('—');
    expect(formatDate('soon')).toBe('soon');
  });

  const now = new Date(2026, 6, 15);
  test.each([
    ['31-2-26', 'start', '2026-02-28'],
    ['apr 2026', 'end', '2026-04-30'],
    ['apr 2026', 'start', '2026-04-01'],
    ['4-2026', 'start', '2026-04-01'],
    ['2026', 'end', '2026-12-31'],
    ['2026', 'start', '2026-01-01'],
    ['1/13/2026', 'start', null],
    ['1 apr 69', 'start', '2069-04-01'],
    ['1 apr 70', 'start', '1970-04-01'],
    ['2026-2-30', 'start', '2026-02-28'],
    ['2026-13-01', 'start', null],
    ['0-3-2026', 'start', '2026-03-01'],
    ['april-22', 'end', '2022-04-30'],
    ['1-apr-26', 'start', '2026-04-01'],
    ['sept.', 'end', '2026-09-30'],
    ['feb 2024', 'end', '2024-02-29'],
    ['2026/04/09', 'start', '2026-04-09'],
    ['12 2026', 'end', '2026-12-31'],
    ['2026 3', 'start', '2026-03-01'],
    ['3 26', 'start', '2026-03-01'],
    ['  ', 'start', null],
    ['foo 2026', 'start', null],
    ['1 2 3 4', 'start', null],
    ['150', 'start', null],
  ])('parseVaspDate(%s, %s) = %s', (text, anchor, out) => {
    expect(parseVaspDate(text, anchor as 'start' | 'end', now)).toBe(out);
  });
});

test('canonicalGstState', () => {
  // the places of supply are the states and union territories of the code table, once each, in order
  expect(GST_STATES).toHaveLength(Object.keys(GST_STATE_NAME_BY_CODE).length);
  expect(GST_STATES[0]).toBe('Andaman and Nicobar Islands');
  expect(GST_STATES.at(-1)).toBe('West Bengal');
  expect([...GST_STATES].sort((a, b) => a.localeCompare(b, 'en'))).toEqual(GST_STATES);
  expect(canonicalGstState(' TAMIL NADU ')).toBe('Tamil Nadu');
  expect(canonicalGstState('  Atlantis ')).toBe('Atlantis');
  expect(canonicalGstState('')).toBe('');
});
