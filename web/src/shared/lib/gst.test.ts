import { describe, expect, test } from 'vitest';
import {
  GSTIN_CHECK_DIGIT_ERROR,
  GSTIN_FORMAT_ERROR,
  getGstinError,
  gstinCheckCharacter,
  INDIAN_STATES,
  isOidarGstin,
  isSameGstState,
  partyGstinCheckDigitError,
  purchaseSupplierStateOf,
  resolvePlaceOfSupplyCode,
  formatStateWithCode,
  gstinStateCode,
} from './gst';

// 27AAPFU0939F1ZV is the portal's published sample; its check character is V.
describe('GSTIN', () => {
  test('the check character of known GSTINs', () => {
    expect(gstinCheckCharacter('27AAPFU0939F1Z')).toBe('V');
  });

  test.each([
    ['valid regular', '27AAPFU0939F1ZV', ''],
    ['valid, lower case and blanks', '  27aapfu0939f1zv ', ''],
    ['blank', '   ', ''],
    ['wrong check character with Z', '27AAPFU0939F1ZA', GSTIN_CHECK_DIGIT_ERROR],
    ['wrong check character, TDS form never refused', '27AAPFU0939F1DA', ''],
    ['wrong check character, TCS form never refused', '27AAPFU0939F1CA', ''],
    ['14 characters', '27AAPFU0939F1Z', GSTIN_FORMAT_ERROR],
    ['16 characters', '27AAPFU0939F1ZVX', GSTIN_FORMAT_ERROR],
    ['bad entity-type letter', '27AAPXU0939F1ZV', GSTIN_FORMAT_ERROR],
    ['zero at the 13th place', '27AAPFU0939F0ZV', GSTIN_FORMAT_ERROR],
    ['letter where digits go', '2XAAPFU0939F1ZV', GSTIN_FORMAT_ERROR],
    ['not Z, D or C at the 14th place', '27AAPFU0939F1XV', GSTIN_FORMAT_ERROR],
    ['non-resident, good check', `9924USA29003OS${gstinCheckCharacter('9924USA29003OS')}`, ''],
    ['non-resident, wrong check', `9924USA29003OS${gstinCheckCharacter('9924USA29003OS') === 'I' ? 'J' : 'I'}`, GSTIN_CHECK_DIGIT_ERROR],
  ])('%s: %s', (_n, gstin, error) => expect(getGstinError(gstin)).toBe(error));

  test('the non-resident form and the party rule', () => {
    expect(isOidarGstin('9924USA29003OSI')).toBe(true);
    expect(isOidarGstin('27AAPFU0939F1ZV')).toBe(false);
    expect(partyGstinCheckDigitError('27aapfu0939f1za ', '27AAPFU0939F1ZA')).toBe('');
    expect(partyGstinCheckDigitError('27AAPFU0939F1ZA', '27AAPFU0939F1ZV')).toBe(GSTIN_CHECK_DIGIT_ERROR);
  });
});

describe('places of supply', () => {
  test('38 options; codes are slugs', () => {
    expect(INDIAN_STATES).toHaveLength(38);
    expect(INDIAN_STATES[0]).toEqual({ code: 'international', name: 'International' });
    expect(INDIAN_STATES.find((o) => o.name === 'Tamil Nadu')?.code).toBe('tamil-nadu');
  });

  test.each([
    ['24', 'gujarat'],
    ['7', 'delhi'],
    ['07', 'delhi'],
    ['26', 'dadra-and-nagar-haveli'],
    ['25', 'daman-and-diu'],
    ['38', 'ladakh'],
    ['Jammu & Kashmir', 'jammu-and-kashmir'],
    ['  TAMIL_NADU ', 'tamil-nadu'],
    ['Atlantis  Isle', 'atlantis-isle'],
    ['99', '99'],
    ['', ''],
  ])('resolvePlaceOfSupplyCode(%s) = %s', (v, out) => expect(resolvePlaceOfSupplyCode(v)).toBe(out));

  test.each([
    ['Jammu & Kashmir', '01', true],
    ['international', 'Delhi', false],
    ['', '', false],
    ['daman-and-diu', '26', true],
    ['Karnataka', 'Kerala', false],
  ])('isSameGstState(%s, %s) = %s', (a, b, out) => expect(isSameGstState(a, b)).toBe(out));

  test('supplier state decides CGST+SGST against IGST', () => {
    const company = { gst: '29AAPFU0939F1ZV' };
    expect(isSameGstState(purchaseSupplierStateOf({ gst_number: '27AAPFU0939F1ZV' }, company), 'Karnataka')).toBe(false);
    expect(purchaseSupplierStateOf({}, company)).toBe('karnataka');
    expect(purchaseSupplierStateOf({ gstin: '9924USA29003OSI' }, company)).toBe('');
    expect(purchaseSupplierStateOf({ gst_treatment: 'overseas', gstin: '27AAPFU0939F1ZV' }, company)).toBe('');
    expect(purchaseSupplierStateOf({ country: 'US' }, company)).toBe('');
    expect(purchaseSupplierStateOf({ address: { state: 'Goa' } }, company)).toBe('goa');
    expect(gstinStateCode('25ABCDE1234F1Z5')).toBe('26');
    expect(formatStateWithCode('karnataka')).toBe('Karnataka (29)');
    expect(formatStateWithCode('atlantis isle')).toBe('Atlantis Isle');
  });
});
