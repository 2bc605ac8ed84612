import { describe, expect, test } from 'vitest';
import { IpcError } from '../lib/ipc';
import { codeDigits, codeFailure, emailProblem, loginMessage, passwordProblem, sessionState, unfinishedSignUp } from './signIn';

describe('sign-in rules', () => {
  test.each([
    ['', 'Enter your email address.'],
    ['   ', 'Enter your email address.'],
    ['asha', 'Enter a valid email address.'],
    ['asha@example', 'Enter a valid email address.'],
    ['a sha@example.in', 'Enter a valid email address.'],
    [' asha@example.in ', null],
  ])('email %j', (email, problem) => expect(emailProblem(email)).toBe(problem));

  test.each([
    ['', 'Enter your password.'],
    ['1234567', 'Your password has at least 8 characters.'],
    ['12345678', null],
  ])('password %j', (pw, problem) => expect(passwordProblem(pw)).toBe(problem));

  test('the code keeps six digits of what is typed or pasted', () => {
    expect(codeDigits('12 34-56')).toBe('123456');
    expect(codeDigits('1234567')).toBe('123456');
    expect(codeDigits('ab')).toBe('');
  });

  test('a refused code says the code is wrong; other failures pass as they are', () => {
    const wrong = codeFailure(new IpcError({ type: 'unauthenticated', code: 'QX-AUTH-401', correlation_id: 'c' }));
    expect((wrong as Error).message).toBe(
      'That code is not right or has expired. Type the code from the newest email, or press Resend code.',
    );
    const net = new IpcError({ type: 'cloud_unavailable', code: 'QX-AUTH-NET-001', correlation_id: 'c' });
    expect(codeFailure(net)).toBe(net);
  });

  test('the words after a sign-in', () => {
    const base = {
      user_email: 'a@b.in',
      user_name: null,
      company_id: 1,
      company_name: null,
      multi_company: false,
      workspace: 'company' as const,
      firms: [],
    };
    expect(loginMessage({ ...base, message: 'Signed in successfully' })).toBe('Signed in successfully');
    expect(loginMessage({ ...base, message: null, user_name: ' Asha ' })).toBe('Welcome, Asha.');
    expect(loginMessage({ ...base, message: '', user_email: null })).toBe('Signed in.');
  });

  test.each([
    [null, 'signed_out'],
    [{ signed_in: true, onboarding_state: null }, 'signed_in'],
    [{ signed_in: false, onboarding_state: 'company_pending' }, 'signing_up'],
    [{ signed_in: false, onboarding_state: 'active' }, 'signed_out'],
    [{ signed_in: false, onboarding_state: '  ' }, 'signed_out'],
  ] as const)('session state of %j', (report, want) => expect(sessionState(report)).toBe(want));

  test('an unfinished sign-up is read from the refusal', () => {
    const refusal = (detail: string) =>
      new IpcError({ type: 'invalid_input', code: 'QX-AUTH-ONBOARDING-INCOMPLETE', correlation_id: 'c', detail });
    expect(unfinishedSignUp(refusal('{"account_type":"company","email":"n@x.in","has_token":true,"state":"company_pending"}'))).toEqual({
      state: 'company_pending',
      email: 'n@x.in',
      account_type: 'company',
      has_token: true,
    });
    expect(unfinishedSignUp(refusal('not json'))).toBeNull();
    expect(unfinishedSignUp(new IpcError({ type: 'unauthenticated', code: 'QX-AUTH-401', correlation_id: 'c' }))).toBeNull();
  });
});
