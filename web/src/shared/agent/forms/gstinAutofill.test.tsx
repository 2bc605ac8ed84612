import { beforeEach, describe, expect, it } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import type { GstinAutofill } from '../../lib/commands';
import {
  autofillChanges,
  LOOKUP_FAILED,
  LOOKUP_UNAVAILABLE,
  lookupQualifies,
  lookupWarning,
  splitRegisteredAddress,
  useGstinAutofill,
} from './gstinAutofill';

const answer = (over: Partial<GstinAutofill> = {}): GstinAutofill => ({
  gstin: '27AAPFU0939F1ZV',
  legal_name: 'Acme Fabrics Private Limited',
  trade_name: 'Acme Fabrics',
  pan: 'aapfu0939f',
  constitution: null,
  taxpayer_type: null,
  registered_address: '12 Mill Road, Andheri East, Mumbai, Maharashtra, 400069',
  state_code: '27',
  state_name: 'Maharashtra',
  registration_date: null,
  status: 'Active',
  ...over,
});

describe('the GSTIN lookup', () => {
  it.each([
    ['27AAPFU0939F1ZV', true],
    [' 27aapfu0939f1zv ', true],
    ['27AAPFU0939F1ZW', false], // the check character is wrong
    ['27AAPFU0939F1Z', false], // still being typed
    ['9924USA29003OSI', false], // a non-resident GSTIN is not looked up
    ['', false],
  ])('%j qualifies: %s', (g, yes) => {
    expect(lookupQualifies(g)).toBe(yes);
  });

  it.each([
    [
      'state last with three parts or more: the part before it is the city',
      '12 Mill Road, Andheri East, Mumbai, Maharashtra, 400069',
      { address_1: '12 Mill Road, Andheri East', city: 'Mumbai', postal_code: '400069' },
    ],
    ['the PIN without a comma', 'Plot 4, Pune, maharashtra 411001', { address_1: 'Plot 4', city: 'Pune', postal_code: '411001' }],
    ['two parts: the state is dropped and there is no city', 'Shop 9, Maharashtra', { address_1: 'Shop 9', city: '', postal_code: '' }],
    [
      'no state at the end: all of it is the address',
      'Unit 5, MIDC, Thane 400604',
      { address_1: 'Unit 5, MIDC, Thane', city: '', postal_code: '400604' },
    ],
    ['nothing', null, { address_1: '', city: '', postal_code: '' }],
    [
      'a longer number at the end is no PIN',
      'Survey 12, Pune, Maharashtra, 4110012',
      { address_1: 'Survey 12, Pune, Maharashtra, 4110012', city: '', postal_code: '' },
    ],
  ])('splits the registered address: %s', (_, address, split) => {
    expect(splitRegisteredAddress(address, 'Maharashtra')).toEqual(split);
  });

  it('fills only what the user has not typed in, and only what differs', () => {
    const saved = { name: 'ACME', city: 'Bombay', pan: null };
    const doc = { name: 'Acme Textiles (typed)', city: 'Bombay', pan: '', postal_code: '400069', country: 'India' };
    expect(autofillChanges(doc, saved, answer(), 'vendor')).toEqual({
      pan: 'AAPFU0939F',
      address_1: '12 Mill Road, Andheri East',
      city: 'Mumbai',
      state: 'Maharashtra',
    });
  });

  it("fills a client's name, legal and trade names; the trade name stands in for a missing legal name", () => {
    expect(autofillChanges({}, {}, answer({ registered_address: null, pan: null }), 'client')).toEqual({
      client_name: 'Acme Fabrics Private Limited',
      legal_name: 'Acme Fabrics Private Limited',
      trade_name: 'Acme Fabrics',
      state: 'Maharashtra',
      country: 'India',
    });
    expect(autofillChanges({}, {}, answer({ legal_name: null }), 'vendor').name).toBe('Acme Fabrics');
  });

  it.each([
    ['The GST service is unavailable', LOOKUP_UNAVAILABLE],
    ['Request Timeout', LOOKUP_UNAVAILABLE],
    ['network error', LOOKUP_UNAVAILABLE],
    ['GSTIN not found', LOOKUP_FAILED],
  ])('a failure %j warns %j', (error, words) => {
    expect(lookupWarning(new Error(error))).toBe(words);
  });
});

describe('useGstinAutofill', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });

  it('asks once per GSTIN, and an older answer that arrives after a newer GSTIN is ignored', async () => {
    const seen: string[] = [];
    host.on('onboarding_lookup_gstin', (args) =>
      args!.gstin === '27AAPFU0939F1ZV'
        ? new Promise((r) => setTimeout(() => r(answer({ legal_name: 'Old' })), 30))
        : answer({ gstin: String(args!.gstin), legal_name: 'New' }),
    );
    const { result, rerender } = renderHook(({ g }: { g: string | null }) => useGstinAutofill(g, (a) => seen.push(a.legal_name ?? '')), {
      initialProps: { g: '27AAPFU0939F1ZV' as string | null },
    });
    expect(result.current.looking).toBe(true);
    rerender({ g: '29AAACB1234D1Z2' });
    await waitFor(() => expect(result.current.looking).toBe(false));
    await act(() => new Promise((r) => setTimeout(r, 60)));
    expect(seen).toEqual(['New']);
    rerender({ g: null });
    rerender({ g: '29AAACB1234D1Z2' });
    expect(host.callsOf('onboarding_lookup_gstin').map((c) => c.args?.gstin)).toEqual(['27AAPFU0939F1ZV', '29AAACB1234D1Z2']);
  });

  it('warns when the lookup fails, and never blocks', async () => {
    host.on('onboarding_lookup_gstin', {
      reject: { type: 'invalid_input', code: 'QX-ONBOARD-GST', correlation_id: 'c-1', detail: 'The network is unreachable' },
    });
    const { result } = renderHook(() => useGstinAutofill('27AAPFU0939F1ZV', () => undefined));
    await waitFor(() => expect(result.current.warning).toBe(LOOKUP_UNAVAILABLE));
    expect(result.current.looking).toBe(false);
  });
});
