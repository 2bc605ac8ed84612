import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner, linkTally } from './officeSession.mjs';

// The posting bar and one automatic pass over Ready for Tally through the real program against
// qx_fake_office: a bill whose party has no ledger on record is left for a person and the bar
// says so; posted by hand from its review's Voucher tab, it leaves the bar's count. Then 200
// bills of a party whose ledger is on record all post in one pass, although each posted bill
// leaves the list only once the cloud has registered it.
export async function autoPostPassTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);
  await linkTally(page);

  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('tab', { name: /Ready for Tally/ }).click();
  const autoSwitch = page.getByRole('main').getByRole('switch', { name: 'Post to Tally automatically' });
  await autoSwitch.waitFor({ timeout: 15_000 });
  assert.equal(await autoSwitch.getAttribute('aria-checked'), 'true', 'on by default');

  // A bill nobody chose a ledger for: the poster leaves it, and the bar says so.
  await office.send('ready-bill');
  const search = page.getByRole('searchbox', { name: 'Search uploads' });
  await search.fill('ravi');
  await search.press('Enter');
  const bar = page.getByRole('region', { name: 'Posting to Tally' });
  const waitsForLedger = bar.getByText('Nothing posted: 1 invoice needs a ledger.');
  await waitsForLedger.waitFor({ timeout: 90_000 });

  // Posted by hand from its review: the bar no longer counts it.
  const table = page.getByRole('table', { name: 'Uploads' });
  await table.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Voucher' }).waitFor({ timeout: 15_000 });
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).click({ timeout: 15_000 });
  await page.getByRole('option').first().click({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Post to Tally' }).click();
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 60_000 });
  await waitsForLedger.waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByRole('button', { name: 'Back to uploads' }).click();

  // 200 bills at once: every headline the bar gives a finished run is kept, to show there was one.
  await page.evaluate(() => {
    window.__qxPostedHeadlines = [];
    new MutationObserver(() => {
      const m = document.querySelector('[aria-label="Posting to Tally"]')?.textContent?.match(/Posted \d+ invoices? to Tally\./);
      if (m && window.__qxPostedHeadlines.at(-1) !== m[0]) window.__qxPostedHeadlines.push(m[0]);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await office.send('ready-bills 200');
  await search.fill('kiran');
  await search.press('Enter');
  await bar.getByText('Posted 200 invoices to Tally.').waitFor({ timeout: 300_000 });
  await page.screenshot({ path: join(results, 'posting-bar-200.png') });
  assert.deepEqual(await page.evaluate(() => window.__qxPostedHeadlines), ['Posted 200 invoices to Tally.']);
  const posted = (await office.ask('day-book'))
    .split(' | ')[0]
    .split('; ')
    .filter((v) => /^QX-PI-8(3\d\d|4\d\d|500) Purchase /.test(v));
  assert.equal(new Set(posted.map((v) => v.split(' ')[0])).size, 200);
  assert.deepEqual(errors, []);
  await page.close();
}
