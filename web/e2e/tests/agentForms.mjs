import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner } from './officeSession.mjs';

// A client draft's form through the real program against qx_fake_office: a typed GSTIN is looked
// up and fills the names and state; a second contact with the first one's phone is named; a
// delivery address apart from the billing one opens its own lines.

export async function agentFormsTest(context, url, office, results) {
  await office.send('agent');
  await office.send('agent client');
  const { page, errors } = await openAsOwner(context, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('table', { name: 'Uploads' }).getByText('Rent agreement May.pdf').click({ timeout: 15_000 });
  // The upload's drafts are one card; its client row opens that draft's review.
  await page.getByRole('article').first().getByText('New client').click({ timeout: 15_000 });
  const drawer = page.getByRole('dialog', { name: /Review .*Draft/ });

  // The GSTIN's registration fills the names and the state.
  await drawer.getByLabel('GSTIN', { exact: true }).fill('29AAACB1234D1Z9');
  await drawer.getByLabel('Client Name').and(page.locator('input')).waitFor({ timeout: 15_000 });
  await page.waitForFunction(() => [...document.querySelectorAll('input')].some((i) => i.value === 'Bharat Supplies Pvt Ltd'), null, {
    timeout: 15_000,
  });
  assert.equal(await drawer.getByLabel('Trade Name').inputValue(), 'Bharat Supplies');

  // The contact on the draft, and a second one with the same phone written otherwise.
  assert.equal(await drawer.getByLabel('Contact 1 name').inputValue(), 'Asha Rao');
  await drawer.getByRole('button', { name: 'Add contact' }).click();
  await drawer.getByLabel('Contact 2 phone').fill('98450 10002');
  await drawer.getByText('Already on contact 1', { exact: true }).waitFor();
  // Create waits for it, and says why.
  await drawer.getByText('Contact 2: Already on contact 1').waitFor();

  // A separate delivery address.
  await drawer.getByRole('radiogroup', { name: 'Delivery is the billing address' }).getByRole('radio', { name: 'No' }).click();
  await drawer.getByLabel('Delivery City').fill('Mysuru');
  await drawer.getByLabel('Delivery PIN Code').fill('5700');
  await drawer.getByLabel('Delivery City').click();
  await drawer.getByRole('alert').filter({ hasText: 'Enter a 6-digit PIN code' }).waitFor();
  await page.screenshot({ path: join(results, 'agent-client-form.png'), fullPage: true });
  await drawer.getByLabel('Contact 1 name').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(results, 'agent-client-contacts.png') });
  assert.deepEqual(errors, []);
  await page.close();
}
