import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// Create & link through the real program: the drawer fills from the company open in the fake
// Tally, creates the cloud company, and links that Tally file to it.
export async function createAndLinkTest(open, office, results) {
  const { page } = await open();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill('owner@sharma.test');
  await form.getByLabel('Password').fill('owner-password');
  await form.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Rao Exports/ })
    .first()
    .click();

  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally not linked' }).waitFor({ timeout: 15_000 });
  await card.getByRole('button', { name: /Create a new company/ }).click();
  const drawer = page.getByRole('dialog');
  await drawer.getByText('New company from Sharma Textiles FY26').waitFor({ timeout: 10_000 });
  await drawer.getByRole('button', { name: 'Create & link' }).waitFor();
  await page.waitForFunction(() => document.querySelector('#nc-name')?.value === 'Sharma Textiles FY26', null, { timeout: 10_000 });
  await page.screenshot({ path: join(results, 'new-company-drawer.png') });
  await expectNoAxeViolations(page, 'new company drawer', { popup: true });
  await drawer.getByRole('button', { name: 'Create & link' }).click();
  await page.getByText(/^Created Sharma Textiles FY26 and linked Sharma Textiles FY26 in Tally to it\./).waitFor({ timeout: 15_000 });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally · Sharma Textiles FY26' }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('dialog').count(), 0);
  assert.deepEqual(errors, []);
}
