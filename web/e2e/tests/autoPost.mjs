import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { openAsOwner, linkTally } from './officeSession.mjs';

// Automatic posting through the real program against qx_fake_office: a booked bill waits in
// Ready for Tally; with the switch off nothing is posted; its ledger is chosen on the review's
// Voucher tab; the switch turned on posts it by itself (the Day Book holds it with that ledger)
// and the posting bar says so. Then the booking is undone from the Voucher tab: once with the
// cloud refusing to hear that the voucher left Tally (the tab says what happened, from what
// Tally answers), then again to the end; booked once more, it is ticked and posted by hand.
export async function autoPostTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);
  await linkTally(page);

  // The Ready for Tally tab, the switch turned off before anything waits there.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('tab', { name: /Ready for Tally/ }).click();
  const autoSwitch = page.getByRole('main').getByRole('switch', { name: 'Post to Tally automatically' });
  await autoSwitch.waitFor({ timeout: 15_000 });
  assert.equal(await autoSwitch.getAttribute('aria-checked'), 'true', 'on by default');
  await autoSwitch.click();
  await page.getByText('Off on this computer: tick invoices and press Post to send them.').waitFor();

  await office.send('ready-bill');
  // A search asks the list afresh.
  const search = page.getByRole('searchbox', { name: 'Search uploads' });
  await search.fill('ravi');
  await search.press('Enter');
  const table = page.getByRole('table', { name: 'Uploads' });
  await table.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });

  // The Voucher tab: not in Tally yet (Tally's answer); its ledger chosen by a person.
  await page.getByRole('tab', { name: 'Voucher' }).waitFor({ timeout: 15_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'No' }).waitFor({ timeout: 15_000 });
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).click();
  const option = page.getByRole('option').first();
  await option.waitFor({ timeout: 15_000 });
  const ledger = (await option.innerText()).trim();
  await option.click();
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).filter({ hasText: ledger }).waitFor();
  await page.screenshot({ path: join(results, 'review-voucher-tab.png') });
  await expectNoAxeViolations(page, 'review-voucher-tab');
  assert.equal((await office.ask('day-book')).split(' | ')[0], '', 'nothing posted with the switch off');
  await page.getByRole('button', { name: 'Back to uploads' }).click();

  // On again: the poster counts Ready for Tally, posts the bill and the bar says so.
  await autoSwitch.click();
  const bar = page.getByRole('region', { name: 'Posting to Tally' });
  await bar.getByText('Posted 1 invoice to Tally.').waitFor({ timeout: 90_000 });
  await bar.getByText('1 posted').waitFor();
  await page.screenshot({ path: join(results, 'posting-bar.png') });
  const held = (await office.ask('day-book')).split(' | ')[0];
  assert.match(held, /^QX-PI-8201 Purchase /, held);
  const entries = Object.fromEntries(
    held
      .replace(/^QX-PI-8201 Purchase /, '')
      .split(',')
      .map((e) => e.split('=')),
  );
  assert.equal(entries['Ravi Traders'], '1180.00', held);
  assert.equal(entries[ledger], '-1000.00', held);

  // The In Tally tab holds it; its Voucher tab shows Tally's answer.
  await page.getByRole('tab', { name: /In Tally/ }).click();
  await table.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 15_000 });
  const shown = page.getByRole('region', { name: 'Voucher in Tally' });
  await shown.waitFor({ timeout: 15_000 });
  await shown.getByRole('cell', { name: ledger, exact: true }).waitFor();
  await page.screenshot({ path: join(results, 'review-voucher-in-tally.png') });

  // Undo with the cloud not hearing that the voucher left Tally: said as it happened.
  await office.send('refuse 1 POST /api/v1/tally/push_registrations/unlink 503 The service is down');
  const undo = async () => {
    await page.getByRole('button', { name: 'Undo booking' }).click();
    await page.getByRole('dialog', { name: 'Undo this booking?' }).getByRole('button', { name: 'Undo booking' }).click();
  };
  await undo();
  await page.getByText(/^The voucher was taken out of Tally, but Quorvane could not be told/).waitFor({ timeout: 30_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'No' }).waitFor({ timeout: 15_000 });
  assert.match(await office.ask('day-book'), /\| deleted QX-PI-8201$/);

  // Again: Tally has none to delete, the cloud hears it now and the booking is undone.
  await undo();
  await page.getByText('The voucher was taken out of Tally and the booking undone.').waitFor({ timeout: 30_000 });
  // Back in review: the Voucher tab says so.
  await page.getByText('Not booked yet. Approve it in review first.').waitFor({ timeout: 15_000 });

  // Booked again with the switch off: ticked on Ready for Tally and posted by hand.
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  await page.getByRole('tab', { name: /Ready for Tally/ }).click();
  await autoSwitch.click();
  await page.getByText('Off on this computer: tick invoices and press Post to send them.').waitFor();
  await office.send('ready-bill');
  // Another search, so the list is asked afresh.
  await search.fill('ravi-bill');
  await search.press('Enter');
  await table.getByRole('checkbox', { name: 'Tick ravi-bill-0412.pdf' }).check({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Post 1 to Tally' }).click();
  await page.getByText('Posted 1 invoice to Tally.').waitFor({ timeout: 60_000 });
  assert.match((await office.ask('day-book')).split(' | ')[0], /^QX-PI-8201 Purchase /);
  assert.deepEqual(errors, []);
  await page.close();
}
