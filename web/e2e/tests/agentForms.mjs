import assert from 'node:assert/strict';
import { join } from 'node:path';
import { ipcCall, openAsOwner } from './officeSession.mjs';
import { settledValue } from './settled.mjs';

// A client draft's form through the real program against qx_fake_office: the file's auditor dock
// offers the agent lane's next steps as chips; a typed GSTIN is looked up and fills the names and
// state; a second contact with the first one's phone is named; a transporter's id is checked; a
// delivery address apart from the billing one opens its own lines; what was typed is saved by
// itself and is still there after the page is loaded again.

export async function agentFormsTest(context, url, office, results) {
  await office.send('agent');
  await office.send('agent client');
  const { page, errors } = await openAsOwner(context, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  // The file's two next steps (its two drafts) are the dock's ways to start; a chip fills the box.
  await page
    .getByRole('table', { name: 'Uploads' })
    .getByRole('row', { name: /Rent agreement May\.pdf/ })
    .getByRole('button', { name: 'Process with VaspAuditor' })
    .click({ timeout: 15_000 });
  const dock = page.getByRole('region', { name: 'VaspAuditor' });
  const chips = dock.getByRole('list', { name: 'Ways to start' });
  await chips.waitFor({ timeout: 15_000 });
  assert.deepEqual(await chips.getByRole('button').allInnerTexts(), ['Review the journal_entry', 'Review the client']);
  await chips.getByRole('button', { name: 'Review the client' }).click();
  const box = dock.getByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  assert.equal(await settledValue(box, 'Review the client'), 'Review the client');
  await box.fill('');
  await page.screenshot({ path: join(results, 'agent-dock-chips.png') });
  await dock.getByRole('button', { name: 'Close' }).click();
  await dock.waitFor({ state: 'detached' });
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

  // A transporter's id is a GSTIN or a TRANSIN.
  await drawer.getByRole('radiogroup', { name: 'E-commerce operator' }).waitFor();
  await drawer.getByRole('radiogroup', { name: 'Transporter' }).getByRole('radio', { name: 'Yes' }).click();
  await drawer.getByLabel('Transporter ID').fill('12ab');
  await drawer.getByLabel('Client Name').and(page.locator('input')).click();
  await drawer.getByRole('alert').filter({ hasText: 'A transporter ID is a GSTIN or a 15-character TRANSIN' }).waitFor();
  await drawer.getByLabel('Transporter ID').fill('29AAACB1234D1Z9');

  // A separate delivery address.
  await drawer.getByRole('radiogroup', { name: 'Delivery is the billing address' }).getByRole('radio', { name: 'No' }).click();
  await drawer.getByLabel('Delivery City').fill('Mysuru');
  await drawer.getByLabel('Delivery PIN Code').fill('5700');
  await drawer.getByLabel('Delivery City').click();
  await drawer.getByRole('alert').filter({ hasText: 'Enter a 6-digit PIN code' }).waitFor();
  await page.screenshot({ path: join(results, 'agent-client-form.png'), fullPage: true });
  await drawer.getByLabel('Contact 1 name').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(results, 'agent-client-contacts.png') });

  // What was typed is saved by itself and is still there after the page is loaded again.
  await drawer.getByLabel('Contact 2 phone').fill('98450 10003');
  await drawer.getByLabel('Contact 2 name').fill('Ravi Kumar');
  await drawer.getByLabel('Delivery PIN Code').fill('570001');
  await drawer.getByRole('button', { name: 'Save Draft' }).click();
  // The cloud holds it before the page goes: the client draft as the program reads it back.
  const company = (await ipcCall(page, 'tally_active_company', {})).body.id;
  const stored = async () => {
    const listed = await ipcCall(page, 'agent_drafts', { companyId: company, filter: { status: 'pending' } });
    const row = listed.body.rows.find((r) => r.kind === 'client');
    const got = await ipcCall(page, 'agent_draft_get', { companyId: company, id: row.draft_id });
    const doc = got.body.document;
    const delivery = typeof doc.shipping_address === 'string' ? JSON.parse(doc.shipping_address) : doc.shipping_address;
    return doc.contacts?.[1]?.name === 'Ravi Kumar' && delivery?.postal_code === '570001';
  };
  for (let i = 0; !(await stored()); i++) {
    assert.ok(i < 150, 'the client draft was not saved');
    await page.waitForTimeout(100);
  }
  await page.reload();
  await page
    .getByRole('button', { name: /Sharma Textiles/ })
    .first()
    .click({ timeout: 15_000 });
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('table', { name: 'Uploads' }).getByText('Rent agreement May.pdf').click({ timeout: 15_000 });
  await page.getByRole('article').first().getByRole('button', { name: 'Review New client' }).click({ timeout: 15_000 });
  const again = page.getByRole('dialog', { name: /Review .*Draft/ });
  await again.getByLabel('Contact 2 name').waitFor({ timeout: 15_000 });
  const kept = {
    trade: await again.getByLabel('Trade Name').inputValue(),
    contact: await again.getByLabel('Contact 2 name').inputValue(),
    phone: await again.getByLabel('Contact 2 phone').inputValue(),
    transporter: await again.getByLabel('Transporter ID').inputValue(),
    city: await again.getByLabel('Delivery City').inputValue(),
    pin: await again.getByLabel('Delivery PIN Code').inputValue(),
  };
  assert.deepEqual(kept, {
    trade: 'Bharat Supplies',
    contact: 'Ravi Kumar',
    phone: '98450 10003',
    transporter: '29AAACB1234D1Z9',
    city: 'Mysuru',
    pin: '570001',
  });
  assert.deepEqual(errors, []);
  await page.close();
}
