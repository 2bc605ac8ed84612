import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { openAsOwner } from './officeSession.mjs';

// The Busy screens through the real program against the fake Busy, cloud and integrations
// service of qx_fake_office: connect with the Busy login, link the company open in Busy, a sync
// watched while it sends, its run in Activity, unlink; and the rail's dot following Busy's state.
async function jumpTo(page, words) {
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(words);
  await page.keyboard.press('Enter');
}

export async function busyScreensTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);

  const rail = page.getByRole('list', { name: 'Sections' });
  const dot = rail.locator('[data-busy-dot]');
  await rail.getByRole('button', { name: 'Busy', exact: true }).click();
  const card = page.getByRole('region', { name: 'Busy' });
  await card.getByRole('heading', { name: 'Busy is not set up' }).waitFor({ timeout: 15_000 });
  assert.equal(await dot.count(), 0, 'no dot while Busy is not set up');

  // Connect: the form opens by itself; the password goes to busy_connect only.
  const form = card.getByRole('form', { name: 'Connect to Busy' });
  // Looking for Busy answers: no Busy program runs here, so the port is typed.
  await form.getByText(/^We couldn't find Busy on this computer\./).waitFor({ timeout: 15_000 });
  await form.getByLabel('User name').fill('owner');
  await form.getByLabel('Password', { exact: true }).fill('s3cret');
  await form.getByLabel('Port').fill(String(office.QX_FAKE_BUSY_PORT));
  await page.screenshot({ path: join(results, 'busy-connect.png') });
  await form.getByRole('button', { name: 'Connect' }).click();
  await card.getByRole('heading', { name: 'Busy is not linked' }).waitFor({ timeout: 20_000 });
  await dot.and(page.locator('[data-busy-dot="warn"]')).waitFor({ timeout: 15_000 });
  assert.equal(await card.getByText('s3cret').count(), 0);
  assert.ok((await card.innerText()).includes(`127.0.0.1:${office.QX_FAKE_BUSY_PORT}`));
  await expectNoAxeViolations(page, 'busy-overview-connected');

  // Link and sync: the integrations service answers each batch slowly, so the run is seen
  // while it sends, then finished.
  await office.send('slow 1500');
  const link = card.getByRole('form', { name: 'Link this company' });
  // After a connect the focus waits in the link form's first field.
  await page.waitForFunction(() => document.activeElement?.id === 'busy-company-name', null, { timeout: 15_000 });
  await link.getByLabel('Company name').fill('ABC Traders Pvt Ltd');
  const year = link.getByLabel('Financial year starting on');
  assert.equal(await year.inputValue(), '01 Apr 2024');
  // The field takes a month as the first day of it.
  await year.fill('Apr 2024');
  await year.press('Tab');
  assert.equal(await year.inputValue(), '01 Apr 2024');
  await link.getByRole('button', { name: 'Link and sync' }).click();
  await page.getByRole('heading', { name: 'Sync from Busy' }).waitFor({ timeout: 20_000 });
  const report = page.getByRole('region', { name: 'Sync from Busy' });
  await report.getByText(/^(Reading from Busy|Sending to Quorvane)$/).waitFor({ timeout: 20_000 });
  await page.getByRole('button', { name: 'Stop sync…' }).waitFor();
  await page.screenshot({ path: join(results, 'busy-sync-running.png') });
  await report.getByText('Finished', { exact: true }).waitFor({ timeout: 90_000 });
  assert.match(await report.getByTestId('busy-sync-totals').innerText(), /^\d+ sent · \d+ created · \d+ updated/);
  await report.getByRole('cell', { name: 'Customers' }).waitFor();
  await dot.and(page.locator('[data-busy-dot="ok"]')).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'busy-sync-done.png') });
  await expectNoAxeViolations(page, 'busy-sync-done');

  // Activity lists the run. At this window's width the pages' panel is folded, so the pages are
  // reached through the jump palette.
  await jumpTo(page, 'busy activity');
  await page.getByRole('heading', { name: 'Activity', level: 1 }).waitFor();
  const row = page.getByTestId('busy-history-row').first();
  await row.getByText('Synced').waitFor({ timeout: 15_000 });
  assert.ok((await row.innerText()).includes('ABC Traders Pvt Ltd'));

  // After a reload the program still holds the run: the Sync page reports it and the Overview
  // lists it under Recent syncs, with View all.
  await page.reload();
  await rail.waitFor({ timeout: 15_000 });
  await jumpTo(page, 'busy sync');
  await page.getByRole('heading', { name: 'Sync from Busy' }).waitFor({ timeout: 15_000 });
  await report.getByText('Finished', { exact: true }).waitFor({ timeout: 15_000 });
  assert.ok((await report.innerText()).includes('Took '), 'a finished run says how long it took');
  await jumpTo(page, 'busy overview');
  await page.getByRole('heading', { name: /^Recent syncs/ }).waitFor({ timeout: 15_000 });
  await page.getByTestId('busy-history-row').first().getByText('Synced').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'View all' }).waitFor();

  // Unlink from the Overview: asked first, then every computer stops syncing it.
  await jumpTo(page, 'busy overview');
  await card.getByRole('heading', { name: 'Busy · ABC Traders Pvt Ltd' }).waitFor({ timeout: 15_000 });
  await card.getByRole('button', { name: 'Unlink…' }).click();
  const ask = page.getByRole('dialog', { name: 'Unlink Busy from Sharma Textiles?' });
  await ask.getByRole('button', { name: 'Unlink Busy' }).click();
  await card
    .getByText('Busy is unlinked. Records already in Quorvane stay, and the saved Busy login was removed from this computer.')
    .waitFor({ timeout: 15_000 });
  await card.getByRole('heading', { name: 'Busy is not set up' }).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'busy-unlinked.png') });
  await dot.waitFor({ state: 'detached', timeout: 15_000 });

  // The second time through: the form is fresh (the removed login does not linger), and the
  // same login connects again.
  const again = card.getByRole('form', { name: 'Connect to Busy' });
  assert.equal(await again.getByLabel('User name').inputValue(), '');
  await again.getByLabel('User name').fill('owner');
  await again.getByLabel('Password', { exact: true }).fill('s3cret');
  await again.getByLabel('Port').fill(String(office.QX_FAKE_BUSY_PORT));
  await again.getByRole('button', { name: 'Connect' }).click();
  await card.getByRole('heading', { name: 'Busy is not linked' }).waitFor({ timeout: 20_000 });
  assert.deepEqual(errors, []);
}
