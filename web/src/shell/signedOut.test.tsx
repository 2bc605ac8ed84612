// The signed-out screen as the app shows it: sign-in handing over to the sign-up flow.
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { appError, installFakeHost, type FakeHost } from '../testing/fakeHost';
import { useToast } from '../shared/lib/toast';
import { SignedOutScreen } from './SignedOut';
import { useAuth } from '../shared/session/authStore';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('app_info', { reply: { name: 'q', version: '0.23.1', build_profile: 'release', web_url: 'x' } });
  useAuth.setState(useAuth.getInitialState(), true);
  useAuth.setState({ status: 'unauthenticated' });
  useToast.setState({ toasts: [] });
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('sign-in hands over to sign-up', () => {
  test('a sign-in refused as an unfinished sign-up opens the wizard at its step', async () => {
    host.on('auth_sign_in_password', {
      reject: appError(
        'invalid_input',
        'QX-AUTH-ONBOARDING-INCOMPLETE',
        '{"account_type":"company","email":"n@x.in","has_token":true,"pending_invite":null,"state":"company_pending"}',
      ),
    });
    render(<SignedOutScreen />);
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
    render(<SignedOutScreen />);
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
    render(<SignedOutScreen />);
    expect(await screen.findByRole('heading', { name: heading })).toBeTruthy();
    // Picked up with the session it holds: no new code is sent.
    expect(host.callsOf('onboarding_start')).toHaveLength(0);
  });
});
