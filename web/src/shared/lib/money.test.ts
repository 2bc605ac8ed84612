import { expect, test } from 'vitest';
import { formatBalance, formatMoney, type MoneyFormat } from './money';

const banking = (currency: string | null, more: MoneyFormat = {}): MoneyFormat => ({ style: 'banking', currency, ...more });

// Each screen's form, with the examples its rules give and the edges where forms used to part.
test.each<[unknown, MoneyFormat, string]>([
  // The kit's own screens.
  [1.005, {}, '₹1.01'],
  [-1.005, {}, '-₹1.01'],
  [-0.004, {}, '₹0.00'],
  [-1234.56, {}, '-₹1,234.56'],
  ['118000.50', { symbol: false }, '1,18,000.50'],
  ['1,18,000', { symbol: false }, '1,18,000.00'],
  [118000.5, { decimals: 0 }, '₹1,18,001'],
  [4500000, { compact: true }, '₹45.00 L'],
  [12900000, { compact: true }, '₹1.29 Cr'],
  [45000, { compact: true }, '₹45,000'],
  [9999999.6, { compact: true }, '₹1.00 Cr'],
  [-0.4, { compact: true }, '₹0'],
  [1234567, { currency: 'usd' }, 'USD 1,234,567.00'],
  [-5.5, { currency: ' eur ' }, '-EUR 5.50'],
  [5, { currency: 'INR' }, '₹5.00'],
  ['12abc', {}, '—'],
  [null, {}, '—'],
  // The banking screens: the symbol and a blank, the sign before the symbol.
  [425000, banking('INR'), '₹ 4,25,000.00'],
  [1234.5, banking('usd'), '$ 1,234.50'],
  [1234.5, banking('xyz'), '₹ 1,234.50'],
  [-59407.08, banking('inr'), '-₹ 59,407.08'],
  ['abc', banking('inr'), '-'],
  ['', banking('inr'), '-'],
  [Infinity, banking('inr'), '-'],
  [-150000, banking('inr', { compact: true }), '-₹ 1.50 L'],
  [999, banking('inr', { compact: true }), '₹ 999.00'],
  [42500000, banking('inr', { compact: true }), '₹ 4.25 Cr'],
  [4733000, banking('inr', { compact: true }), '₹ 47.33 L'],
  [1200, banking('usd', { compact: true }), '$ 1.20 K'],
  [1200, banking('USD', { compact: true }), '₹ 1.20 K'],
  [10, banking('inr', { sign: 'plusMinus' }), '+₹ 10.00'],
  [-1500, banking('inr', { sign: 'plusMinus' }), '-₹ 1,500.00'],
  [0, banking('inr', { sign: 'plusMinus' }), '₹ 0.00'],
  [-0.004, banking('inr', { sign: 'plusMinus' }), '₹ 0.00'],
  // Dr or Cr where a screen says which side: the amount itself carries no sign.
  [244458.09, banking('inr', { side: 'Cr' }), '₹ 2,44,458.09 Cr'],
  [-1180, banking('inr', { side: 'Dr' }), '₹ 1,180.00 Dr'],
  [null, banking('inr', { side: 'Dr' }), '-'],
  // A matching rule's amount bound: no blank after the symbol, whole amounts without ".00".
  [5000, banking('inr', { short: true }), '₹5,000'],
  [500000, banking(null, { short: true }), '₹5,00,000'],
  [5000.5, banking('INR', { short: true }), '₹5,000.50'],
  [5000.004, banking('inr', { short: true }), '₹5,000'],
  [1234.5, banking('usd', { short: true }), '$1,234.50'],
  [1234567, banking('aed', { short: true }), 'د.إ1,234,567'],
  [1234567, banking('jpy', { short: true }), '₹12,34,567'],
  [100, banking('inr', { short: true }), '₹100'],
  [0, banking('inr', { short: true }), '₹0'],
  ['abc', banking('inr', { short: true }), '-'],
])('%o in %o is %s', (value, format, out) => {
  expect(formatMoney(value as never, format)).toBe(out);
});

// A ledger's balance: its side instead of a sign, debits positive; nil and nothing have no side.
test.each<[unknown, Parameters<typeof formatBalance>[1], string]>([
  [-744083.91, {}, '₹7,44,083.91 Cr'],
  ['118000', {}, '₹1,18,000.00 Dr'],
  ['-2500.5', { symbol: false }, '2,500.50 Cr'],
  [0, {}, '₹0.00'],
  ['-0.001', { symbol: false }, '0.00'],
  [-240620.68, { style: 'banking', currency: 'inr' }, '₹ 2,40,620.68 Cr'],
  [null, {}, '—'],
  ['abc', { symbol: false }, '—'],
  ['', { style: 'banking' }, '-'],
])('the balance %o in %o is %s', (value, format, out) => {
  expect(formatBalance(value as never, format)).toBe(out);
});
