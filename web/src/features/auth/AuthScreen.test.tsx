import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { AuthScreen, type SignUpScreen } from './AuthScreen';
import { useAuth } from '../../shared/session/authStore';
import { expectTabStripKeys } from '../../testing/tabKeys';

let host: FakeHost;
const login = {
  user_email: 'asha@example.in',
  user_name: 'Asha Rao',
  company_id: 5,
  company_name: 'Acme',
  multi_company: false,
  message: 'Signed in successfully',
  workspace: 'company',
  firms: [],
};

beforeEach(() => {
  host = installFakeHost();
  host.on('app_info', { reply: { name: 'q', version: '0.23.1', build_profile: 'release', web_url: 'x' } });
  useAuth.setState(useAuth.getInitialState(), true);
  useAuth.setState({ status: 'unauthenticated' });
  useToast.setState({ toasts: [] });
});
afterEach(() => vi.useRealTimers());

// These cases stay on the sign-in screen; its hand-over to sign-up is the shell's (signedOut.test.tsx).
const noSignUp: SignUpScreen = () => null;

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('sign-in screen', () => {
  test('the password form checks its fields before asking the desktop', async () => {
    render(<AuthScreen SignUp={noSignUp} />);
    type('Email', 'asha');
    type('Password', 'short');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    expect(await screen.findByText('Enter a valid email address.')).toBeTruthy();
    expect(screen.getByText('Your password has at least 8 characters.')).toBeTruthy();
    expect(host.callsOf('auth_sign_in_password')).toHaveLength(0);
  });

  test('a wrong password is shown on the form; the right one signs in', async () => {
    host.on('auth_sign_in_password', { reject: appError('unauthenticated', 'QX-AUTH-401', 'Invalid email or password') }, { reply: login });
    render(<AuthScreen SignUp={noSignUp} />);
    type('Email', ' asha@example.in ');
    type('Password', 'wrong password');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Invalid email or password');
    expect(useAuth.getState().status).toBe('unauthenticated');
    expect(host.callsOf('auth_sign_in_password')[0].args).toEqual({ email: 'asha@example.in', password: 'wrong password' });

    type('Password', 'correct horse');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    await vi.waitFor(() => expect(useAuth.getState().status).toBe('authenticated'), { timeout: 60_000 });
    expect(useAuth.getState().email).toBe('asha@example.in');
    expect(useToast.getState().toasts.map((t) => t.message)).toContain('Signed in successfully');
  });

  test('a refused password, as the desktop sends it with no detail, says the email or password is wrong', async () => {
    host.on('auth_sign_in_password', { reject: appError('unauthenticated', 'QX-AUTH-401') });
    render(<AuthScreen SignUp={noSignUp} />);
    type('Email', 'asha@example.in');
    type('Password', 'wrong password');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    expect((await screen.findByRole('alert')).textContent).toContain('The email or password you entered is incorrect.');
  });

  test('a code sign-in verifies one second after the sixth digit', async () => {
    host.on('auth_send_otp', { reply: { message: 'A sign-in code was sent to asha@example.in' } });
    host.on('auth_verify_otp', { reply: login });
    render(<AuthScreen SignUp={noSignUp} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Email code' }));
    type('Email', 'asha@example.in');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with an email code' }));
    expect(await screen.findByText('A sign-in code was sent to asha@example.in')).toBeTruthy();

    vi.useFakeTimers();
    type('Sign-in code', '12345');
    type('Sign-in code', '123456');
    act(() => vi.advanceTimersByTime(900));
    expect(host.callsOf('auth_verify_otp')).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(200));
    expect(host.callsOf('auth_verify_otp')[0].args).toEqual({ email: 'asha@example.in', otpCode: '123456' });
    vi.useRealTimers();
    await vi.waitFor(() => expect(useAuth.getState().status).toBe('authenticated'), { timeout: 60_000 });
  });
});

test('the sign-in tabs take the arrows, Home and End', async () => {
  render(<AuthScreen SignUp={noSignUp} />);
  expectTabStripKeys(await screen.findByRole('tablist', { name: 'How to sign in' }));
});
