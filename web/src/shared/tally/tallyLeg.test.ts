import { describe, expect, it } from 'vitest';
import { journalDialog } from './tallyLeg';

describe('journalDialog.sentFor', () => {
  it.each([
    ['Payment', 'Payment voucher sent to Tally.'],
    [' receipt ', 'Receipt voucher sent to Tally.'],
    ['CONTRA\t', 'Contra voucher sent to Tally.'],
    ['Journal', 'Journal entry sent to Tally.'],
    [null, 'Journal entry sent to Tally.'],
  ])('words a voucher of type %j as sent, case and blanks aside', (type, words) => {
    expect(journalDialog.sentFor(type)).toBe(words);
  });
});
