import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { SignupFlow } from './SignupFlow';
import type { Resume } from './signupSteps';

let host: FakeHost;
const onClose = vi.fn();
const onSignedIn = vi.fn();
const login = {
  user_email: null,
  user_name: 'Asha Rao',
  company_id: 9,
  company_name: 'Acme',
  multi_company: false,
  message: null,
  workspace: 'company',
  firms: [],
};
const step = (state: string, account_type: string | null = 'company') => ({ reply: { state, email: 'asha@x.in', account_type } });

beforeEach(() => {
  host = installFakeHost();
  onClose.mockReset();
  onSignedIn.mockReset();
});
afterEach(() => vi.useRealTimers());

const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const flow = (resume: Resume | null = null) => render(<SignupFlow resume={resume} onClose={onClose} onSignedIn={onSignedIn} />);

function fillProfile() {
  type('Full name', ' Asha Rao ');
  type('Mobile number (optional)', ' 919800000001 ');
  type('Password', 'Abcdefg1');
  type('Confirm password', 'Abcdefg1');
  fireEvent.click(screen.getByLabelText(/I accept the terms/));
}

describe('sign-up wizard', () => {
  test('a company sign-up runs to the welcome, verifying the mobile number when the cloud asks', async () => {
    host.on('onboarding_start', step('otp_pending', null));
    host.on(
      'onboarding_verify',
      { reject: appError('invalid_input', 'QX-ONB-INVALID-CODE', 'Invalid or expired verification code.') },
      step('profile_pending', null),
    );
    host.on('onboarding_profile', { reply: { state: 'company_pending', email: 'asha@x.in', ca_firms: [], company_seo: null } });
    host.on('onboarding_lookup_gstin', {
      reply: {
        gstin: '29AAACB1234D1Z2',
        legal_name: 'Bharat Supplies Pvt Ltd',
        trade_name: null,
        pan: 'AAACB1234D',
        constitution: null,
        taxpayer_type: null,
        registered_address: null,
        state_code: '29',
        state_name: 'Karnataka',
        registration_date: null,
        status: 'Active',
      },
    });
    host.on(
      'onboarding_create_company',
      { reject: appError('invalid_input', 'QX-PHONE-UNVERIFIED', 'Verify your mobile number first') },
      {
        reply: {
          state: 'active',
          company: {
            id: 9,
            name: 'Bharat Supplies Pvt Ltd',
            schema_name: null,
            legal_name: null,
            trade_name: null,
            pan: null,
            registered_address: null,
          },
        },
      },
    );
    host.on('phone_verification_show', { reply: { phone_number: '919800000001', verified: false } });
    host.on('phone_verification_send_code', { reply: { phone_number: '919800000001', verified: false } });
    host.on(
      'phone_verification_verify',
      { reject: appError('invalid_input', 'QX-ONB-REJECTED', 'The code is invalid or expired') },
      { reply: { phone_number: '919800000001', verified: true } },
    );
    host.on('onboarding_state', {
      reply: { state: 'active', email: 'asha@x.in', account_type: 'company', id: 4, full_name: ' Asha Rao ', phone_number: null },
    });
    host.on('onboarding_finish', { reply: login });
    flow();

    fireEvent.click(screen.getByRole('button', { name: /My company/ }));
    type('Work email', ' asha@x.in ');
    fireEvent.submit(screen.getByRole('form', { name: 'Sign-up email' }));
    await screen.findByRole('heading', { name: 'Check your email' });
    expect(host.callsOf('onboarding_start')[0].args).toEqual({ email: 'asha@x.in', accountType: 'company' });

    // The code goes by itself on the sixth digit; a wrong one is said and the field emptied.
    type('Verification code', '111111');
    expect((await screen.findByRole('alert')).textContent).toContain('Invalid or expired verification code.');
    expect((screen.getByLabelText('Verification code') as HTMLInputElement).value).toBe('');
    type('Verification code', '123456');
    await screen.findByRole('heading', { name: 'About you' });
    expect(host.callsOf('onboarding_verify')[1].args).toEqual({ email: 'asha@x.in', otp: '123456' });

    fireEvent.submit(screen.getByRole('form', { name: 'Your profile' }));
    expect(screen.getByText('Enter your full name.')).toBeTruthy();
    expect(host.callsOf('onboarding_profile')).toHaveLength(0);
    fillProfile();
    fireEvent.submit(screen.getByRole('form', { name: 'Your profile' }));
    await screen.findByRole('heading', { name: 'Your company' });
    expect(host.callsOf('onboarding_profile')[0].args).toEqual({
      input: {
        email: 'asha@x.in',
        account_type: 'company',
        full_name: 'Asha Rao',
        phone_number: '919800000001',
        password: 'Abcdefg1',
        password_confirmation: 'Abcdefg1',
        terms_accepted: true,
      },
    });

    type('GSTIN (optional)', '29aaacb1234d1z2');
    fireEvent.click(screen.getByRole('button', { name: 'Look up' }));
    await vi.waitFor(() => expect((screen.getByLabelText('Company name') as HTMLInputElement).value).toBe('Bharat Supplies Pvt Ltd'), {
      timeout: 60_000,
    });
    expect(host.callsOf('onboarding_lookup_gstin')[0].args).toEqual({ gstin: '29AAACB1234D1Z2' });
    fireEvent.submit(screen.getByRole('form', { name: 'Your company' }));

    // The cloud holds the company back until the number is proved; then it is sent again.
    const dialog = await screen.findByRole('dialog', { name: 'Verify your mobile number' });
    await vi.waitFor(
      () => expect((within(dialog).getByLabelText('Mobile number (with country code)') as HTMLInputElement).value).toBe('919800000001'),
      { timeout: 60_000 },
    );
    fireEvent.submit(within(dialog).getByRole('form', { name: 'Mobile number' }));
    await within(dialog).findByText('We sent a code to 919800000001 on WhatsApp.');
    expect((within(dialog).getByRole('button', { name: 'Resend code' }) as HTMLButtonElement).disabled).toBe(true);
    type('Code', '000000');
    expect((await within(dialog).findByRole('alert')).textContent).toContain('The code is invalid or expired');
    type('Code', '654321');
    await screen.findByRole('heading', { name: 'You are all set' });
    expect(host.callsOf('phone_verification_verify').map((c) => c.args)).toEqual([{ code: '000000' }, { code: '654321' }]);
    const creates = host.callsOf('onboarding_create_company').map((c) => c.args);
    expect(creates).toHaveLength(2);
    expect(creates[1]).toEqual(creates[0]);
    expect(creates[0]).toEqual({
      input: {
        name: 'Bharat Supplies Pvt Ltd',
        gstin: '29AAACB1234D1Z2',
        legal_name: 'Bharat Supplies Pvt Ltd',
        pan: 'AAACB1234D',
        state_name: 'Karnataka',
      },
    });

    expect(await screen.findByText('Welcome to Quorvane, Asha Rao.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Open Dashboard' }));
    await vi.waitFor(() => expect(onSignedIn).toHaveBeenCalledWith(login, 'asha@x.in'), { timeout: 60_000 });
  });

  test('a company the cloud knows: access can be asked for, or a workspace made anyway', async () => {
    const exists = appError(
      'invalid_input',
      'QX-ONB-COMPANY-EXISTS',
      '{"match_token":"match-1","message":"A workspace for this GSTIN already exists","name":"Sharma Textiles"}',
    );
    host.on(
      'onboarding_create_company',
      { reject: exists },
      {
        reply: {
          state: 'active',
          company: { id: 3, name: 'S', schema_name: null, legal_name: null, trade_name: null, pan: null, registered_address: null },
        },
      },
    );
    host.on('onboarding_request_access', { reject: appError('cloud_unavailable', 'QX-ONB-NET') });
    host.on('onboarding_state', { reject: appError('cloud_unavailable', 'QX-ONB-NET') });
    flow({ state: 'company_pending', email: 'asha@x.in', accountType: 'company', hasSession: true });

    type('Company name', 'Sharma Textiles');
    type('GSTIN (optional)', '27AAPFU0939F1ZV');
    fireEvent.submit(screen.getByRole('form', { name: 'Your company' }));
    await screen.findByRole('heading', { name: 'This company is already on Quorvane' });
    expect(screen.getByText('Sharma Textiles')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Request access' }));
    expect((await screen.findByRole('alert')).textContent).toMatch(/reach/i);
    expect(host.callsOf('onboarding_request_access')[0].args).toEqual({ matchToken: 'match-1' });

    fireEvent.click(screen.getByRole('button', { name: 'Create my own workspace anyway' }));
    await screen.findByRole('heading', { name: 'You are all set' });
    expect(host.callsOf('onboarding_create_company')[1].args).toEqual({
      input: { name: 'Sharma Textiles', gstin: '27AAPFU0939F1ZV', confirm_new_workspace: true },
    });
    // The name falls back to the e-mail's local part when the state cannot be read.
    expect(await screen.findByText('Welcome to Quorvane, asha.')).toBeTruthy();
  });

  test('a CA firm sends its profile once; a taken firm name is said on its field', async () => {
    host.on('onboarding_profile', { reply: { state: 'company_pending', email: 'asha@x.in', ca_firms: [], company_seo: null } });
    host.on(
      'onboarding_create_firm',
      { reject: appError('invalid_input', 'QX-ONB-FIRM-NAME-TAKEN', 'A firm with this name already exists') },
      {
        reply: {
          state: 'active',
          ca_firm: { id: 5, name: 'Rao & Co', slug: null, email: null, phone_number: null },
          default_company: null,
        },
      },
    );
    host.on('onboarding_state', {
      reply: { state: 'active', email: 'asha@x.in', account_type: 'ca_firm', id: 4, full_name: null, phone_number: null },
    });
    host.on('onboarding_finish', {
      reject: appError('invalid_input', 'QX-ONB-NOT-ACTIVE', 'Sign-up is not finished yet (at company_pending).'),
    });
    flow({ state: 'profile_pending', email: 'asha@x.in', accountType: 'ca_firm', hasSession: true });

    fillProfile();
    type('Firm name', ' Sharma & Co ');
    type('ICAI membership number (optional)', '123456');
    fireEvent.submit(screen.getByRole('form', { name: 'Your firm' }));
    expect((await screen.findByText('A firm with this name already exists')).id).toBe('firm-name-error');
    type('Firm name', 'Rao & Co');
    fireEvent.submit(screen.getByRole('form', { name: 'Your firm' }));
    await screen.findByRole('heading', { name: 'You are all set' });
    expect(host.callsOf('onboarding_profile')).toHaveLength(1);
    expect(host.callsOf('onboarding_create_firm').map((c) => c.args)).toEqual([
      { input: { name: 'Sharma & Co', phone_number: '919800000001', icai_membership_number: '123456' } },
      { input: { name: 'Rao & Co', phone_number: '919800000001', icai_membership_number: '123456' } },
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Open Practice' }));
    expect((await screen.findByRole('alert')).textContent).toContain('Sign-up is not finished yet (at company_pending).');
    expect(onSignedIn).not.toHaveBeenCalled();
  });

  test.each([
    ['QX-ONB-ACCOUNT-EXISTS', 'closes'],
    ['QX-ONB-NET', 'goes back to the e-mail'],
  ])('a resume whose new code fails with %s %s', async (code, _what) => {
    host.on('onboarding_start', {
      reject: appError(
        code === 'QX-ONB-NET' ? 'cloud_unavailable' : 'invalid_input',
        code,
        code === 'QX-ONB-NET' ? undefined : 'An account with this email already exists. Please sign in instead.',
      ),
    });
    flow({ state: 'company_pending', email: 'asha@x.in', accountType: 'company', hasSession: false });
    if (code === 'QX-ONB-ACCOUNT-EXISTS') {
      await vi.waitFor(() => expect(onClose).toHaveBeenCalledWith('An account with this email already exists. Please sign in instead.'), {
        timeout: 60_000,
      });
      return;
    }
    await screen.findByRole('heading', { name: 'Your email' });
    expect(screen.getByRole('alert').textContent).toMatch(/reach/i);
    expect((screen.getByLabelText('Work email') as HTMLInputElement).value).toBe('asha@x.in');
  });

  test('"Resend code" is offered 30 seconds after the code step opens', async () => {
    vi.useFakeTimers();
    host.on('onboarding_resend', { reply: { message: null } });
    host.on('onboarding_start', step('otp_pending'));
    flow({ state: 'otp_pending', email: 'asha@x.in', accountType: 'company', hasSession: true });
    const resend = () => screen.getByRole('button', { name: 'Resend code' }) as HTMLButtonElement;
    expect(resend().disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(29_000));
    expect(resend().disabled).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(resend().disabled).toBe(false);
    fireEvent.click(resend());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('A new code is on its way.')).toBeTruthy();
    expect(resend().disabled).toBe(true);
  });
});

describe('names with "<" or ">" are refused before anything is sent', () => {
  test.each([
    {
      what: 'a full name',
      state: 'profile_pending',
      accountType: 'company',
      form: 'Your profile',
      label: 'Full name',
      value: 'Ravi <Kumar',
      command: 'onboarding_profile',
    },
    {
      what: 'a firm name',
      state: 'profile_pending',
      accountType: 'ca_firm',
      form: 'Your firm',
      label: 'Firm name',
      value: 'Rao > Co',
      command: 'onboarding_create_firm',
    },
    {
      what: 'a company name',
      state: 'company_pending',
      accountType: 'company',
      form: 'Your company',
      label: 'Company name',
      value: 'Acme <Traders',
      command: 'onboarding_create_company',
    },
  ])('$what', async ({ state, accountType, form, label, value, command }) => {
    host.on('onboarding_profile', { reply: { state: 'company_pending', email: 'asha@x.in', ca_firms: [], company_seo: null } });
    flow({ state, email: 'asha@x.in', accountType, hasSession: true } as Resume);
    if (state === 'profile_pending') fillProfile();
    type(label, value);
    fireEvent.submit(screen.getByRole('form', { name: form }));
    expect((await screen.findByText(`${label} can't contain HTML tags or the characters < and >`)).id).toMatch(/-error$/);
    await act(async () => {});
    expect(host.callsOf(command)).toEqual([]);
  });
});
