import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// The review of the demo's uploads through the real program against the demo sandbox: the
// staged credit note's side question, the copy's strip and its compare dialog, then a sales
// invoice's form saved and read back, approved, and the next document opened from the queue.
// Every new screen passes axe at both window sizes.

export async function uploadsReviewTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const inaccessible = [];
  let step = 0;
  const shot = async (name, { popup = false } = {}) => {
    step += 1;
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({ path: join(results, `review-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `review ${name} at ${size.width}x${size.height}`, { popup }).catch((e) =>
        inaccessible.push(e.message),
      );
    }
    await page.setViewportSize(WINDOW_SIZES[0]);
  };

  // Sign in with the code the sandbox's page shows, and pick the company.
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Email code' }).click();
  const byCode = page.getByRole('form', { name: 'Sign in with an email code' });
  await byCode.getByLabel('Email').fill(sandbox.QX_DEMO_EMAIL);
  await byCode.getByRole('button', { name: 'Email me a code' }).click();
  const codes = await context.newPage();
  await codes.goto(sandbox.QX_DEMO_CONTROL_URL);
  const sent = codes
    .getByRole('table', { name: 'Codes sent' })
    .locator('tr', { hasText: sandbox.QX_DEMO_EMAIL })
    .filter({ hasText: 'sign-in' });
  await sent.first().waitFor({ timeout: 15_000 });
  const code = (await sent.first().locator('td').nth(2).textContent()).trim();
  await codes.close();
  await page.bringToFront();
  await page.getByLabel('Sign-in code').fill(code);
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Demo Traders/ })
    .first()
    .click();
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  // The documents left to review.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('tab', { name: /^To review/ }).click();
  const uploads = page.getByRole('table', { name: 'Uploads' });
  await uploads.getByText('credit-note-0322.pdf').click({ timeout: 15_000 });

  // The staged note asks whether it was issued or received.
  const place = page.getByTestId('queue-place');
  const question = page.getByRole('region', { name: 'Issued or received' });
  await question.waitFor({ timeout: 15_000 });
  await place.filter({ hasText: /^1 of \d+$/ }).waitFor({ timeout: 15_000 });
  const count = Number((await place.textContent()).split(' of ')[1]);
  assert.ok(count >= 3, `the queue holds the demo's documents to review: ${await place.textContent()}`);
  await shot('staged-note');
  await question.getByRole('button', { name: 'We received it' }).click();
  await question.waitFor({ state: 'detached', timeout: 15_000 });

  // The copy: its strip, and the two side by side.
  const nav = page.getByRole('navigation', { name: 'Review queue' });
  await nav.getByRole('button', { name: 'Next' }).click();
  const strip = page.getByRole('region', { name: 'Possible copy' });
  await strip.waitFor({ timeout: 15_000 });
  await place.filter({ hasText: `2 of ${count}` }).waitFor({ timeout: 15_000 });
  await strip.getByRole('button', { name: 'Compare' }).click();
  const compare = page.getByRole('dialog', { name: 'Compare with the earlier upload' });
  await compare.getByRole('table').getByText('bill-march-0311.pdf').waitFor();
  await shot('compare', { popup: true });
  await compare.getByRole('button', { name: 'Back to the review' }).click();

  // The sales invoice: saved, read back, approved; then the next document.
  await nav.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('heading', { name: 'invoice-march-0318.pdf' }).waitFor({ timeout: 15_000 });
  const number = page.getByRole('textbox', { name: 'Invoice number' });
  await number.waitFor();
  assert.equal(await number.inputValue(), 'DT-0318');
  await number.fill('DT-0318-A');
  await page.getByRole('button', { name: 'Save' }).click();
  // Read again after the save: the field holds what the cloud holds, and nothing is left to save.
  await page.getByRole('button', { name: 'Save', disabled: true }).waitFor({ timeout: 15_000 });
  assert.equal(await number.inputValue(), 'DT-0318-A');
  await shot('details');
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByText('Sales invoice · Booked').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Approve' }).waitFor({ state: 'detached' });
  await shot('booked');
  // Its entry in the books, and its receipt form.
  await page.getByRole('tab', { name: 'Entry' }).click();
  await page.getByRole('table', { name: 'Entry' }).waitFor({ timeout: 15_000 });
  await shot('entry');
  await page.getByRole('tab', { name: 'Receipt' }).click();
  await page
    .getByRole('form', { name: 'Record a receipt' })
    .getByRole('combobox', { name: 'Received into' })
    .filter({ hasText: 'Cash' })
    .waitFor({ timeout: 15_000 });
  await shot('receipt');
  const before = await page.getByRole('heading', { level: 1 }).textContent();
  await nav.getByRole('button', { name: 'Next' }).click();
  await page.waitForFunction((name) => document.querySelector('h1')?.textContent !== name, before, { timeout: 15_000 });
  await page.getByRole('textbox', { name: /^(Invoice|Note) number$/ }).waitFor({ timeout: 15_000 });
  await place.filter({ hasText: /^\d+ of \d+$/ }).waitFor({ timeout: 15_000 });

  // The booked invoice is in the Booked tab.
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  await page.getByRole('tab', { name: /^Booked/ }).click();
  await uploads.getByText('invoice-march-0318.pdf').waitFor({ timeout: 15_000 });

  // The bill: its supplier's GSTIN to add, its GST heads missing from the chart, the read-again
  // and party dialogs, its stock and its file.
  await page.getByRole('tab', { name: /^To review/ }).click();
  await uploads.getByText('bill-march-0311.pdf').click({ timeout: 15_000 });
  await page.getByRole('button', { name: /^Add GSTIN to / }).waitFor({ timeout: 15_000 });
  await page.getByRole('region', { name: 'Tax ledgers' }).waitFor({ timeout: 15_000 });
  await page.getByRole('combobox', { name: 'Cost centre of The whole document' }).waitFor();
  await shot('bill');
  await page.getByRole('button', { name: 'Read again' }).click();
  const again = page.getByRole('dialog', { name: 'Read again' });
  await again.getByRole('radio', { name: /With more care/ }).check();
  await shot('read-again', { popup: true });
  await again.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Change vendor' }).click();
  const picker = page.getByRole('dialog', { name: 'Choose the vendor' });
  await picker.getByRole('button', { name: 'Create a new vendor' }).click();
  await picker.getByRole('textbox', { name: 'Name' }).waitFor();
  await shot('new-vendor', { popup: true });
  await picker.getByRole('button', { name: 'Back to the list' }).click();
  await picker.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('tab', { name: 'Stock and assets' }).click();
  await page.getByRole('table', { name: 'Items of the lines' }).waitFor({ timeout: 15_000 });
  await shot('stock');
  // The File tab shows the bill the user reviews: its one page, drawn from the stored PDF.
  await page.getByRole('tab', { name: 'File' }).click();
  await page.getByRole('region', { name: 'File' }).getByRole('img', { name: 'Page 1 of 1' }).waitFor({ timeout: 30_000 });
  await shot('file');

  assert.deepEqual(errors, [], 'no page errors');
  assert.deepEqual(inaccessible, [], 'axe over every review screen');
}
