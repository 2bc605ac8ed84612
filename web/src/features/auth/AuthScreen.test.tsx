import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { useToast } from '../../shared/lib/toast';
import { AuthScreen } from './AuthScreen';
import { useAuth } from '../../shared/session/authStore';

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

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('sign-in screen', () => {
  test('the password form checks its fields before asking the desktop', async () => {
    render(<AuthScreen />);
    type('Email', 'asha');
    type('Password', 'short');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    expect(await screen.findByText('Enter a valid email address.')).toBeTruthy();
    expect(screen.getByText('Your password has at least 8 characters.')).toBeTruthy();
    expect(host.callsOf('auth_sign_in_password')).toHaveLength(0);
  });

  test('a wrong password is shown on the form; the right one signs in', async () => {
    host.on('auth_sign_in_password', { reject: appError('unauthenticated', 'QX-AUTH-401', 'Invalid email or password') }, { reply: login });
    render(<AuthScreen />);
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

  test('a sign-in refused as an unfinished sign-up opens the wizard at its step', async () => {
    host.on('auth_sign_in_password', {
      reject: appError(
        'invalid_input',
        'QX-AUTH-ONBOARDING-INCOMPLETE',
        '{"account_type":"company","email":"n@x.in","has_token":true,"pending_invite":null,"state":"company_pending"}',
      ),
    });
    render(<AuthScreen />);
    type('Email', 'n@x.in');
    type('Password', 'correct horse');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    expect(await screen.findByRole('heading', { name: 'Your company' })).toBeTruthy();
    expect(host.callsOf('onboarding_state')).toHaveLength(0);
    expect(host.callsOf('onboarding_start')).toHaveLength(0);
  });

  test.each([
    ['active', 'stays', null],
    ['otp_pending', 'offers', null],
    ['company_pending', 'resumes', "You haven't finished setting up your account yet. Let's pick up where you left off."],
  ])('after a failed sign-in, a sign-up at %s %s', async (state, _what, notice) => {
    host.on('auth_sign_in_password', { reject: appError('unauthenticated', 'QX-AUTH-401', 'Invalid email or password') });
    host.on('onboarding_state', {
      reply: { state, email: 'n@x.in', account_type: 'company', id: null, full_name: null, phone_number: null },
    });
    host.on('onboarding_start', { reply: { state, email: 'n@x.in', account_type: 'company' } });
    render(<AuthScreen />);
    type('Email', ' N@X.in ');
    type('Password', 'wrong password');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign in with password' }));
    await vi.waitFor(() => expect(host.callsOf('onboarding_state')).toHaveLength(1), { timeout: 60_000 });
    expect(host.callsOf('onboarding_state')[0].args).toEqual({ email: 'n@x.in' });
    if (state === 'active') {
      expect((await screen.findByRole('alert')).textContent).toContain('Invalid email or password');
      expect(screen.queryByText(/Continue signing up/)).toBeNull();
      return;
    }
    if (state === 'otp_pending') {
      fireEvent.click(await screen.findByRole('button', { name: /Continue signing up with this email/ }));
    }
    // Picked up without a session: the code step, with a new code sent at once.
    expect(await screen.findByRole('heading', { name: 'Check your email' })).toBeTruthy();
    await vi.waitFor(() => expect(host.callsOf('onboarding_start')[0]?.args).toEqual({ email: 'n@x.in', accountType: 'company' }), {
      timeout: 60_000,
    });
    if (notice) expect(screen.getByText(notice)).toBeTruthy();
  });

  test('a code sign-in verifies one second after the sixth digit', async () => {
    host.on('auth_send_otp', { reply: { message: 'A sign-in code was sent to asha@example.in' } });
    host.on('auth_verify_otp', { reply: login });
    render(<AuthScreen />);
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

  test.each([
    ['profile_pending', 'Create your Quorvane account'],
    [' active ', 'Sign in to Quorvane'],
  ])('at launch, a stored sign-up state %j opens %s', async (state, heading) => {
    const out = {
      signed_in: false,
      tenant_id: null,
      user_email: null,
      user_name: null,
      company_name: null,
      workspace: 'company',
      firms: [],
    };
    host.on('auth_session', { reply: { ...out, onboarding_state: state, onboarding_email: 'n@x.in' } });
    await useAuth.getState().init();
    expect(useAuth.getState().status).toBe('unauthenticated');
    render(<AuthScreen />);
    expect(await screen.findByRole('heading', { name: heading })).toBeTruthy();
    // Picked up with the session it holds: no new code is sent.
    expect(host.callsOf('onboarding_start')).toHaveLength(0);
  });
});
