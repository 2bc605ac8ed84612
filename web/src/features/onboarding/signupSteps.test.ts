import { describe, expect, test } from 'vitest';
import { IpcError } from '../../shared/lib/ipc';
import {
  autofillFromTally,
  companyMatchOf,
  lookupFailureOf,
  passwordChecks,
  profileProblems,
  resumeStep,
  stepAfterCode,
  stepForState,
  welcomeName,
  type AccountType,
} from './signupSteps';

const err = (code: string, detail?: string) => new IpcError({ type: 'invalid_input', code, correlation_id: 'c', detail });

describe('sign-up steps', () => {
  test.each([
    // state, type, e-mail known, step
    ['otp_pending', null, false, 'code'],
    ['otp_pending', 'ca_firm', true, 'code'],
    ['profile_pending', null, true, 'profile'],
    ['profile_pending', 'ca_firm', true, 'firm_profile'],
    ['company_pending', 'company', true, 'company'],
    ['company_pending', 'ca_firm', true, 'firm_profile'],
    ['company_match', 'company', true, 'company_match'],
    ['company_match', 'ca_firm', true, 'firm_profile'],
    ['active', 'ca_firm', true, 'welcome'],
    ['invited', 'company', true, 'email'],
    ['invited', 'ca_firm', true, 'firm_profile'],
    ['invited', 'ca_firm', false, 'email'],
  ] as const)('%s for %s (e-mail known: %s) opens %s', (state, type, known, step) =>
    expect(stepForState(state, type as AccountType | null, known)).toBe(step),
  );

  test('after the code, a profile with no known type asks for the type first', () => {
    expect(stepAfterCode('profile_pending', null)).toBe('account_type');
    expect(stepAfterCode('profile_pending', 'company')).toBe('profile');
    expect(stepAfterCode('company_pending', null)).toBe('company');
  });

  test.each([
    // state, type, session, step, sends a new code
    ['company_pending', 'company', false, 'code', true],
    ['otp_pending', 'company', true, 'code', true],
    ['active', null, true, 'welcome', false],
    ['company_pending', 'company', true, 'company', false],
    ['profile_pending', 'ca_firm', true, 'firm_profile', false],
    ['profile_pending', null, true, 'account_type', false],
    ['company_pending', null, true, 'account_type', false],
    ['company_match', null, true, 'company_match', false],
  ] as const)('a resume at %s (%s, session %s) opens %s', (state, type, hasSession, step, resend) =>
    expect(resumeStep({ state, email: 'n@x.in', accountType: type, hasSession })).toEqual({ step, resend }),
  );

  test.each([
    ['abcdefgh', 2],
    ['Abcdefgh', 3],
    ['Abcdefg1', 4],
    ['Abcdef1!', 5],
    ['Ab1!', 4],
    ['ÉCOLE été 9', 5],
  ])('password %j passes %i checks', (pw, n) => expect(passwordChecks(pw)).toBe(n));

  test('the profile form names each problem on its field', () => {
    const ok = { fullName: ' Asha Rao ', password: 'Abcdefg1', confirmation: 'Abcdefg1', terms: true };
    expect(profileProblems(ok)).toEqual({});
    expect(profileProblems({ fullName: '<b>Asha</b>', password: 'Ab1!', confirmation: 'x', terms: false })).toEqual({
      fullName: "Full name can't contain HTML tags or the characters < and >",
      password: 'Use at least 8 characters.',
      confirmation: 'The passwords do not match.',
      terms: 'Accept the terms to continue.',
    });
    expect(profileProblems({ ...ok, fullName: '  ', password: 'abcdefgh', confirmation: 'abcdefgh' })).toEqual({
      fullName: 'Enter your full name.',
      password: 'Mix upper and lower case letters, digits and symbols.',
    });
  });

  test('the welcome greets the name, else the e-mail before the @, else "there"', () => {
    expect(welcomeName(' Asha Rao ', 'a@x.in')).toBe('Asha Rao');
    expect(welcomeName('  ', 'asha.rao@x.in')).toBe('asha.rao');
    expect(welcomeName(null, '')).toBe('there');
  });

  test('a company match and a failed lookup are read from their details', () => {
    expect(companyMatchOf(err('QX-ONB-COMPANY-EXISTS', '{"match_token":"m-1","message":"Already here","name":"Acme"}'))).toEqual({
      name: 'Acme',
      matchToken: 'm-1',
      message: 'Already here',
    });
    expect(companyMatchOf(err('QX-ONB-COMPANY-EXISTS', 'plain words'))).toBeNull();
    expect(companyMatchOf(err('QX-ONB-REJECTED', '{"match_token":"m-1"}'))).toBeNull();

    expect(lookupFailureOf(err('QX-ONB-LOOKUP-FAILED', '{"message":"No such GSTIN","status":"not_found"}'))).toEqual({
      status: 'not_found',
      message: 'No such GSTIN',
    });
    expect(lookupFailureOf(err('QX-ONB-LOOKUP-FAILED', 'garbled'))?.status).toBe('upstream_error');
    expect(lookupFailureOf(err('QX-ONB-NET'))).toBeNull();
  });

  test('the company open in Tally fills the lookup record, marked "tally"', () => {
    expect(
      autofillFromTally({
        name: 'Sharma Textiles FY26',
        legal_name: ' ',
        gstin: '27aapfu0939f1zv',
        address_lines: ['12 Mill Road', '', 'Bhiwandi'],
        gst_registrations: [{ gstin: '27AAPFU0939F1ZV', state: 'Maharashtra', registration_type: 'Regular', from_date: '2017-07-01' }],
      }),
    ).toEqual({
      gstin: '27AAPFU0939F1ZV',
      legal_name: null,
      trade_name: 'Sharma Textiles FY26',
      pan: 'AAPFU0939F',
      constitution: null,
      taxpayer_type: 'Regular',
      registered_address: '12 Mill Road, Bhiwandi',
      state_code: '27',
      state_name: 'Maharashtra',
      registration_date: '2017-07-01',
      status: 'tally',
    });
    expect(autofillFromTally({ name: 'Bare' })).toMatchObject({ gstin: '', pan: null, state_code: null, status: 'tally' });
  });
});
