import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  getDateSelectionForPeriod,
  getHomeDateSelectionInitialState,
  persistHomeDateSelection,
  areDateSelectionsEqual,
} from './dateRanges';
import {
  compactMoney,
  formatIndianCurrencyAbbr,
  formatIndianNumber,
  getStringIntials,
  getDirectionBySortKey,
  sanitizeSortString,
  renderCurrencyBoundNumericValue,
  replaceUnderscoreWithSpace,
  plural,
  fullMoney,
} from './numbers';
import { canFetchUnfilteredApiTable, canSearchApiTable, localTableSearchTerm, shouldCommitApiTableSearch } from './tableSearch';
import { noHtmlTagsMessage, containsHtmlTags } from './textChecks';
import { permissionDeniedCopy } from './permissions';

const d = (y: number, m: number, day: number, h = 0, mi = 0, s = 0, ms = 0) => new Date(y, m - 1, day, h, mi, s, ms);
const range = (label: string, now: Date) => {
  const r = getDateSelectionForPeriod(label, now);
  return r && [r.startDate.getTime(), r.endDate.getTime()];
};

describe('home date filter ranges', () => {
  test.each([
    ['This Financial Year', d(2026, 5, 5, 9), d(2025, 4, 1), d(2026, 5, 5, 9)],
    ['This Financial Year', d(2026, 5, 10, 9), d(2025, 4, 1), d(2026, 5, 10, 9)],
    ['This Financial Year', d(2026, 5, 11, 9), d(2026, 4, 1), d(2027, 3, 31, 23, 59, 59, 999)],
    ['This Financial Year', d(2026, 3, 31, 9), d(2025, 4, 1), d(2026, 3, 31, 23, 59, 59, 999)],
    ['Last Financial Year', d(2026, 2, 15), d(2024, 4, 1), d(2025, 3, 31, 23, 59, 59, 999)],
    ['Last Financial Year', d(2026, 4, 1), d(2025, 4, 1), d(2026, 3, 31, 23, 59, 59, 999)],
    ['This Week (to Date)', d(2026, 5, 17, 10), d(2026, 5, 11), d(2026, 5, 17, 10)],
    ['This Week (to Date)', d(2026, 5, 11, 10), d(2026, 5, 11), d(2026, 5, 11, 10)],
    ['This Quarter (to Date)', d(2026, 12, 31, 10), d(2026, 10, 1), d(2026, 12, 31, 10)],
    ['Last 7 Days', d(2026, 3, 3, 10), d(2026, 2, 25), d(2026, 3, 3, 23, 59, 59, 999)],
    ['Today', d(2026, 3, 3, 10), d(2026, 3, 3), d(2026, 3, 3, 10)],
  ])('%s on %s', (label, now, start, end) => expect(range(label, now)).toEqual([start.getTime(), end.getTime()]));

  test('All Time and unknown labels have no range', () => {
    expect(getDateSelectionForPeriod('All Time')).toBeNull();
    expect(getDateSelectionForPeriod('Next Year')).toBeNull();
    expect(areDateSelectionsEqual(null, undefined)).toBe(true);
  });

  afterEach(() => localStorage.clear());
  test('stored choice: default persisted on request, custom range restored, bad JSON ignored', () => {
    const now = d(2026, 8, 1, 12);
    expect(getHomeDateSelectionInitialState(false, now).label).toBe('This Financial Year');
    expect(localStorage.getItem('app-qxai_dateSelectionHome')).toBeNull();
    getHomeDateSelectionInitialState(true, now);
    expect(localStorage.getItem('app-qxai_dateSelectionHome')).toBe('"This Financial Year"');
    localStorage.setItem('app-qxai_dateSelectionHome', '{not json');
    expect(getHomeDateSelectionInitialState(false, now).label).toBe('This Financial Year');
    persistHomeDateSelection('Custom Date', { startDate: d(2026, 1, 1), endDate: d(2026, 1, 31) });
    expect(getHomeDateSelectionInitialState(false, now).selection?.startDate.getTime()).toBe(d(2026, 1, 1).getTime());
    localStorage.removeItem('app-qxai_customDateSelectionHome');
    expect(getHomeDateSelectionInitialState(false, now).selection?.startDate.getTime()).toBe(d(2026, 8, 1).getTime());
    persistHomeDateSelection('All Time');
    expect(getHomeDateSelectionInitialState(false, now).selection).toBeNull();
  });
});

describe('web number formatters', () => {
  test.each([
    [formatIndianCurrencyAbbr(-150000), '-₹ 1.50 L'],
    [formatIndianCurrencyAbbr(999), '₹ 999.00'],
    [formatIndianCurrencyAbbr(25_000_000), '₹ 2.50 Cr'],
    [formatIndianCurrencyAbbr(1500, '$'), '$ 1.50 K'],
    [formatIndianCurrencyAbbr('x'), '₹ 0.00'],
    [formatIndianNumber(1234567.5), '12,34,567.50'],
    [formatIndianNumber(0), 0],
    [formatIndianNumber(''), ''],
    [renderCurrencyBoundNumericValue('usd', 1234567), '$ 1,234,567.00'],
    [renderCurrencyBoundNumericValue('xyz', 1234567), '₹ 12,34,567.00'],
    [getStringIntials('1abc', 'smith'), 'AS'],
    [replaceUnderscoreWithSpace('partially_paid'), 'Partially Paid'],
    [getDirectionBySortKey('-created_at'), 'desc'],
    [getDirectionBySortKey(undefined), 'desc'],
    [getDirectionBySortKey('name'), 'asc'],
    [sanitizeSortString(''), 'created_at'],
    [compactMoney(1_245_000), '₹12.45 L'],
    [compactMoney(32_000_000), '₹3.2 Cr'],
    [compactMoney(-45_000), '−₹45,000'],
    [compactMoney(2_500_000, 'usd'), '$2.5 M'],
    [compactMoney(150_000_000_0), '₹150 Cr'],
    [fullMoney(1234.5), '₹1,234.50'],
    [plural(1, 'invoice'), '1 invoice'],
    [plural(123456, 'invoice'), '1,23,456 invoices'],
    [noHtmlTagsMessage('Full name'), "Full name can't contain HTML tags or the characters < and >"],
    [containsHtmlTags('a > b'), true],
  ])('%#: %o', (got, want) => expect(got).toEqual(want));
});

test('table search: two characters neither fetch filtered nor unfiltered', () => {
  expect(shouldCommitApiTableSearch('ab')).toBe(false);
  expect(canFetchUnfilteredApiTable('ab', '')).toBe(false);
  expect(canSearchApiTable('ab', 'ab')).toBe(false);
  expect(canSearchApiTable('abc', 'abc ')).toBe(true);
  expect(canSearchApiTable('abc', 'ab')).toBe(false);
  expect(canFetchUnfilteredApiTable(' ', '')).toBe(true);
  expect(shouldCommitApiTableSearch('ab', 2)).toBe(true);
  expect(localTableSearchTerm(' ab ')).toBe('');
  expect(localTableSearchTerm(' abc ')).toBe('abc');
});

test('permission wording per audience', () => {
  expect(permissionDeniedCopy('firm').chatPermissionDeniedMessage).toBe(
    'You don’t have permission to do that. If you think you should, ask your firm owner or admin.',
  );
  expect(permissionDeniedCopy('company').accessDeniedDescription).toBe(
    'Your role doesn’t include it. Ask your company admin if you need access.',
  );
  expect(permissionDeniedCopy('company').noPermissionHint).toBe('You don’t have permission to do this. Ask your company admin.');
  vi.restoreAllMocks();
});
