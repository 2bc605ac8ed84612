import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { openAsOwner, linkTally } from './officeSession.mjs';

// The Reconcile page through the real program against qx_fake_office: the cloud holds a
// matched reconciliation of the linked company with differences and proofs; the page shows
// them, an answer to one goes to the cloud and comes back in the list, a re-import asked from a
// difference is carried out by this desktop's push-request runner, "Check balances now" brings
// the cloud's match of a new sync's manifest, and a whole cause is answered at once.
export async function tallyReconTest(context, url, office, results) {
  const { page, errors } = await openAsOwner(context, url);

  await linkTally(page);

  await office.send('recon');
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill('reconcile tally');
  await page.keyboard.press('Enter');

  await page.getByTestId('recon-headline').filter({ hasText: 'Tally has 3 vouchers, Quorvane holds 3' }).waitFor({ timeout: 15_000 });
  await page.getByText('3 differences to settle').waitFor();
  await page.getByRole('row', { name: 'Open Edited in Quorvane' }).waitFor();
  await page.getByRole('row', { name: 'Open Never imported' }).waitFor();
  await page.getByRole('row', { name: 'Open Ready to push' }).waitFor();
  await page.screenshot({ path: join(results, 'tally-reconcile.png') });
  await expectNoAxeViolations(page, 'tally-reconcile');

  // Excluding the differing voucher: a reason is needed, the cloud takes it, the tab moves it.
  await page.getByRole('row', { name: 'Open Edited in Quorvane' }).click();
  const drawer = page.getByRole('dialog');
  await drawer.getByRole('button', { name: 'Exclude' }).first().click();
  await drawer.getByLabel('Reason (required)').fill('Booked twice in Quorvane');
  await drawer.getByRole('button', { name: 'Exclude' }).last().click();
  await page.getByText('2 differences to settle').waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('row', { name: 'Open Edited in Quorvane' }).count(), 0);

  // The proofs: ledgers and stock folded while voucher differences explain them; cost centres.
  await page.getByText(/^1 ledger differs because of the voucher differences above\./).waitFor();
  await page.getByRole('button', { name: 'Show ledgers and stock' }).click();
  const ledgers = page.getByRole('region', { name: 'Ledgers' });
  await ledgers.getByRole('row').filter({ hasText: 'Cash' }).getByText('Differs').waitFor();
  assert.equal(await ledgers.getByText('Profit & Loss A/c').count(), 0);
  const stock = page.getByRole('region', { name: 'Stock', exact: true });
  await stock.getByText('Stock · Weighted average · as on 31 Mar 2026').waitFor();
  await stock.getByText('12 nos').waitFor();
  const centres = page.getByRole('region', { name: 'Cost centres' });
  await centres.getByText('Cost centres · 2 in Tally').waitFor();
  await centres.getByText('1 tag is on vouchers Quorvane does not hold yet').waitFor();
  await page.screenshot({ path: join(results, 'tally-reconcile-proofs.png'), fullPage: true });
  await expectNoAxeViolations(page, 'tally-reconcile-proofs');

  // Exceptions only off asks the cloud for every ledger; on again, the cloud's exceptions alone.
  const exceptions = ledgers.getByRole('checkbox', { name: 'Exceptions only' });
  await exceptions.uncheck();
  await ledgers.getByText('Profit & Loss A/c').waitFor({ timeout: 15_000 });
  await exceptions.check();
  await ledgers.getByText('Profit & Loss A/c').waitFor({ state: 'detached', timeout: 15_000 });
  await ledgers.getByRole('row').filter({ hasText: 'Cash' }).waitFor();
  // After a reload the page starts with exceptions only again.
  await page.reload();
  await page.getByTestId('recon-headline').or(page.getByRole('heading').first()).first().waitFor({ timeout: 30_000 });
  if ((await page.getByTestId('recon-headline').count()) === 0) {
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill('reconcile tally');
    await page.keyboard.press('Enter');
  }
  await page.getByRole('button', { name: 'Show ledgers and stock' }).click({ timeout: 30_000 });
  assert.equal(await page.getByRole('region', { name: 'Ledgers' }).getByRole('checkbox', { name: 'Exceptions only' }).isChecked(), true);
  await page.getByRole('region', { name: 'Ledgers' }).getByRole('row').filter({ hasText: 'Cash' }).waitFor();

  // A push request end to end: the re-import asked here is queued by the cloud for a desktop,
  // this desktop's runner claims it, reads the voucher from Tally, sends it and reports it done.
  await page.getByRole('row', { name: 'Open Never imported' }).click();
  const item = page.getByRole('dialog');
  await item.getByRole('button', { name: 'Re-import' }).click();
  await item.waitFor({ state: 'detached', timeout: 15_000 });
  const settled = page.getByRole('row', { name: 'Open Never imported' });
  await settled.getByText('Resolved').waitFor({ timeout: 60_000 });
  await page.getByText('1 difference to settle').waitFor({ timeout: 15_000 });
  assert.equal(await office.ask('requests'), 'reimport done');
  await page.screenshot({ path: join(results, 'tally-reconcile-reimported.png') });

  // "Check balances now": the next sync reads the ledger balances, the reconciliation timer sends
  // that run's manifest, and the cloud's match of it takes the page's place.
  const check = page.getByRole('button', { name: 'Check balances now' });
  await check.click();
  await page
    .getByRole('button', { name: /^(Reading Tally|Syncing|Sending|Waiting to match|Matching|Writing differences)/ })
    .waitFor({ timeout: 15_000 });
  await page
    .getByTestId('recon-headline')
    .filter({ hasText: /^Tally has 40 vouchers/ })
    .waitFor({ timeout: 120_000 });
  await page.getByText(/^Balances read /).waitFor();
  await page.screenshot({ path: join(results, 'tally-reconcile-checked.png') });

  // A whole cause answered at once: every one of its differences is read and sent in turn.
  await page.getByRole('button', { name: 'Exclude all' }).click();
  const bulk = page.getByRole('dialog', { name: 'Exclude: all 40?' });
  await bulk.getByLabel('Reason (required)').fill('Opening entries, booked by hand');
  await bulk.getByRole('button', { name: 'Exclude all 40' }).click();
  await bulk.getByText('40 of 40 done.').waitFor({ timeout: 60_000 });
  await bulk.getByRole('button', { name: 'Close' }).last().click();
  await page.getByText('3 differences to settle').waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('button', { name: 'Exclude all' }).count(), 0);
  assert.deepEqual(errors, []);
}
