import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// Sign-in, sign-up and the end of a session through the real program against qx_fake_office's
// cloud. Each flow gets a program of its own (a fresh vault); the cloud is shared, so the flows
// use different accounts. `open` starts a program and opens its page.

async function signInScreen(page) {
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
}

/** The code the fake cloud last sent; polled, since the program sends it a moment after the click. */
async function codeOf(office, kind, email) {
  for (let i = 0; i < 50; i += 1) {
    const code = await office.ask(`code ${kind} ${email}`);
    if (code) return code;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`the fake cloud sent no ${kind} code to ${email}`);
}

function pageErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

export async function passwordAndExpiryTest(open, office, results) {
  const { page } = await open();
  const errors = pageErrors(page);
  await signInScreen(page);
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill('owner@sharma.test');
  await form.getByLabel('Password').fill('not-the-password');
  await form.getByLabel('Password').press('Enter');
  await form.getByRole('alert').or(page.getByRole('alert')).first().waitFor({ timeout: 10_000 });
  await page.getByText('The email or password you entered is incorrect.').waitFor();
  assert.equal(await page.getByRole('button', { name: /Continue signing up/ }).count(), 0);
  await page.screenshot({ path: join(results, 'sign-in-wrong-password.png') });
  await expectNoAxeViolations(page, 'sign-in with an error');

  await form.getByLabel('Password').fill('owner-password');
  await form.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Sharma Textiles/ })
    .first()
    .click();
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByRole('button', { name: 'Link…' }).waitFor({ timeout: 15_000 });

  // The session ends on the cloud while the user works: the next command that needs it fails,
  // the one renewal is refused, and the program goes back to sign-in with a word why.
  await card.getByRole('button', { name: 'Link…' }).click();
  const ask = page.getByRole('dialog', { name: /Link Tally to/ });
  await ask.getByRole('button', { name: 'Link Tally' }).waitFor();
  assert.equal(await office.ask('expire'), 'ok');
  await ask.getByRole('button', { name: 'Link Tally' }).click();
  await page.getByText('Your session has expired. Please sign in again.').waitFor({ timeout: 15_000 });
  await signInScreen(page);
  await page.screenshot({ path: join(results, 'session-expired.png') });
  assert.deepEqual(errors, []);
}

export async function codeSignInTest(open, office, results) {
  const { page } = await open();
  const errors = pageErrors(page);
  await signInScreen(page);
  await page.getByRole('tab', { name: 'Email code' }).click();
  await page.getByRole('textbox', { name: 'Email' }).fill('owner@sharma.test');
  await page.getByRole('button', { name: 'Email me a code' }).click();
  await page.getByText('A sign-in code was sent to owner@sharma.test').waitFor({ timeout: 10_000 });
  const code = await codeOf(office, 'sign-in', 'owner@sharma.test');
  await page.screenshot({ path: join(results, 'sign-in-code.png') });
  // No button press: the code goes a second after its sixth digit.
  await page.getByLabel('Sign-in code').pressSequentially(code);
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  assert.deepEqual(errors, []);
}

/** A new company account from the sign-up button to the company step, then into the app. */
export async function signUpTest(open, office, results) {
  const { page } = await open();
  const errors = pageErrors(page);
  await signInScreen(page);
  await page.getByRole('button', { name: 'Create an account' }).click();
  await page.getByRole('heading', { name: 'Create your Quorvane account' }).waitFor();
  await page.screenshot({ path: join(results, 'sign-up-account-type.png') });
  await page.getByRole('button', { name: /My company/ }).click();

  await page.getByLabel('Work email').fill('meera@newco.test');
  await page.getByLabel('Work email').press('Enter');
  await page.getByRole('heading', { name: 'Check your email' }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(results, 'sign-up-code.png') });
  await page.getByLabel('Verification code').pressSequentially(await codeOf(office, 'sign-up', 'meera@newco.test'));

  await page.getByRole('heading', { name: 'About you' }).waitFor({ timeout: 10_000 });
  await page.getByLabel('Full name').fill('Meera Nair');
  await page.getByLabel('Password', { exact: true }).fill('Newco-pass1');
  await page.getByLabel('Confirm password').fill('Newco-pass1');
  await page.getByLabel(/I accept the terms/).check();
  await page.screenshot({ path: join(results, 'sign-up-profile.png') });
  await expectNoAxeViolations(page, 'sign-up profile');
  await page.getByRole('button', { name: 'Continue' }).click();

  await page.getByRole('heading', { name: 'Your company' }).waitFor({ timeout: 10_000 });
  await page.getByLabel('Company name').fill('Newco Traders');
  await page.screenshot({ path: join(results, 'sign-up-company.png') });
  await page.getByRole('button', { name: 'Create company' }).click();
  await page.getByText('Welcome to Quorvane, Meera Nair.').waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(results, 'sign-up-welcome.png') });
  await page.getByRole('button', { name: 'Open Dashboard' }).click();
  // One company: the workspace opens without a pick.
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  assert.deepEqual(errors, []);
}

/**
 * A sign-up stopped before its company: a sign-in names it and the wizard opens at that step;
 * a restart picks it up from the vault; the company is made after the mobile number is proved.
 */
export async function resumeAndPhoneTest(open, office, results) {
  const { page } = await open();
  const errors = pageErrors(page);
  await signInScreen(page);
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill('half@sharma.test');
  await form.getByLabel('Password').fill('half-password');
  await form.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Your company' }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(results, 'sign-up-resumed.png') });

  // The page starts again: the stored sign-up opens where it stopped, once the type is known.
  await page.reload();
  await page.getByRole('heading', { name: 'Create your Quorvane account' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: /My company/ }).click();
  await page.getByRole('heading', { name: 'Your company' }).waitFor();

  await page.getByLabel('GSTIN (optional)').fill('29aaacb1234d1z2');
  await page.getByRole('button', { name: 'Look up' }).click();
  await page.getByRole('region', { name: 'Registration details' }).getByText('Karnataka').waitFor({ timeout: 10_000 });
  assert.equal(await page.getByLabel('Company name').inputValue(), 'Bharat Supplies Pvt Ltd');

  assert.equal(await office.ask('phone-gate'), 'ok');
  await page.getByRole('button', { name: 'Create company' }).click();
  const dialog = page.getByRole('dialog', { name: 'Verify your mobile number' });
  await dialog.waitFor({ timeout: 10_000 });
  await dialog.getByLabel('Mobile number (with country code)').fill('919800000002');
  await dialog.getByRole('button', { name: 'Send code' }).click();
  await dialog.getByText('We sent a code to 919800000002 on WhatsApp.').waitFor({ timeout: 10_000 });
  await page.screenshot({ path: join(results, 'mobile-verification.png') });
  await expectNoAxeViolations(page, 'mobile verification', { popup: true });
  await dialog.getByRole('textbox', { name: 'Code' }).pressSequentially(await codeOf(office, 'phone', 'half@sharma.test'));
  // Proved: the company held back is created, and the welcome greets the profile's name.
  await page.getByText('Welcome to Quorvane, Kiran Half.').waitFor({ timeout: 10_000 });
  assert.equal(await dialog.count(), 0);
  await page.getByRole('button', { name: 'Open Dashboard' }).click();
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  assert.deepEqual(errors, []);
}
