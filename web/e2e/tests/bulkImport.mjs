import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner, linkTally } from './officeSession.mjs';

// The bulk-import wizard through the real program against qx_fake_office: a spreadsheet upload
// opens its wizard; Step 1 maps the columns (one left out at first), Step 2 shows the projected
// invoices with the one whose amount is missing, mends it, skips another and adds one, and
// offers the validation report; Step 3 creates the ready invoices; the run is stopped and
// resumed; what it created is sent to Tally, one record is taken back alone (its voucher out of
// Tally first), the rest undone with their Tally copies; and the upload is deleted from the list.

export async function bulkImportTest(context, url, office, results) {
  await office.send('bulk');
  await office.send('tally-books');
  const { page, errors } = await openAsOwner(context, url);
  await linkTally(page);
  const dayBook = async () => {
    const [held, deleted] = (await office.ask('day-book')).split(' | deleted');
    return { held: held ? held.split('; ') : [], deleted: deleted.trim() ? deleted.trim().split(' ') : [] };
  };

  // The upload's row opens the wizard, named in the breadcrumb.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('table', { name: 'Uploads' }).getByText('march-sales.xlsx').click();
  const wizard = page.getByRole('region', { name: 'Bulk import' });
  await wizard.getByRole('heading', { name: 'Bulk import · march-sales.xlsx' }).waitFor({ timeout: 15_000 });
  await page.getByRole('navigation', { name: 'Breadcrumb' }).getByText('Bulk Import').waitFor();

  // Step 1: three columns matched, the party left out; Continue waits for it.
  await wizard.getByText('Step 1: Map the columns').waitFor();
  const sheet = wizard.getByRole('region', { name: 'Sheet Sheet1' });
  await sheet.getByRole('button', { name: 'Match the columns again' }).click();
  await sheet.getByLabel('Field for Party').selectOption('');
  await sheet.getByText('Choose a column for: Party name.').waitFor();
  assert.equal(await wizard.getByRole('button', { name: 'Continue' }).isDisabled(), true);
  await sheet.getByLabel('Field for Party').selectOption('party');
  assert.equal(await sheet.getByLabel('Field for Amount').inputValue(), 'amount');
  await page.screenshot({ path: join(results, 'bulk-import-step1.png') });
  await wizard.getByRole('button', { name: 'Continue' }).click();

  // Step 2: four invoices, the third without an amount.
  const grid = wizard.getByRole('table', { name: 'Invoices of Sheet1' });
  await grid.getByText('The amount is missing').waitFor({ timeout: 15_000 });
  await wizard.getByRole('radio', { name: 'With issues (1)' }).waitFor();
  await page.screenshot({ path: join(results, 'bulk-import-step2.png') });
  // The report goes through the native save dialog; the headless program has none to offer.
  await wizard.getByRole('button', { name: 'Download report' }).click();
  const refusal = page.getByRole('alert').first();
  await refusal.waitFor({ timeout: 10_000 });
  assert.match(await refusal.innerText(), /dialog/);

  await grid.getByLabel('Total amount of row 4').fill('7080');
  await grid.getByText('The amount is missing').waitFor({ state: 'detached', timeout: 15_000 });
  await wizard.getByRole('radio', { name: 'With issues (0)' }).waitFor();
  const row5 = grid.getByRole('row').filter({ has: page.getByLabel('Total amount of row 5') });
  await row5.getByRole('button', { name: 'Skip' }).click();
  await wizard.getByRole('radio', { name: 'Skipped (1)' }).waitFor({ timeout: 15_000 });
  // An invoice the sheet lacks, typed in; it is projected like the others.
  await wizard.getByRole('button', { name: 'Add an invoice' }).click();
  await grid.getByLabel('Invoice number of new invoice 1').fill('MS-105');
  await grid.getByLabel('Invoice date of new invoice 1').fill('2026-03-14');
  await grid.getByLabel('Party name of new invoice 1').fill('Kiran Stores');
  await grid.getByLabel('Total amount of new invoice 1').fill('4720');
  await wizard.getByRole('radio', { name: 'Ready (4)' }).waitFor({ timeout: 15_000 });
  await wizard.getByRole('radio', { name: 'With issues (0)' }).waitFor();
  await wizard.getByRole('button', { name: 'Continue' }).click();

  // Step 3: four ready, one skipped; created for review.
  await wizard.getByText('Step 3: Review and create').waitFor({ timeout: 15_000 });
  await wizard.getByRole('button', { name: 'Create 4 invoices' }).click();

  // The run: a row a read; stopped, then resumed to the end.
  await wizard.getByRole('button', { name: 'Stop', exact: true }).click({ timeout: 15_000 });
  await wizard.getByRole('button', { name: 'Resume' }).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'bulk-import-paused.png') });
  await wizard.getByRole('button', { name: 'Resume' }).click();
  const created = wizard.getByRole('table', { name: 'Created records' });
  await created.getByText('MS-103').waitFor({ timeout: 30_000 });
  await created.getByText('MS-101').waitFor();
  assert.equal(await created.getByText('MS-104').count(), 0, 'the skipped invoice is not created');
  await wizard.getByText('Finished', { exact: true }).waitFor();
  await created.getByText('MS-105').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'bulk-import-finished.png') });

  // Sent to Tally: a Purchase voucher for each of the four bills.
  const send = wizard.getByRole('region', { name: 'Push to Tally' });
  await send.getByRole('button', { name: 'Send to Tally' }).click();
  await send.getByText('4 sent to Tally · 0 already there').waitFor({ timeout: 60_000 });
  await created.getByText('In Tally').nth(3).waitFor({ timeout: 15_000 });
  let book = await dayBook();
  assert.equal(book.held.length, 4, book.held.join('; '));
  assert.ok(
    book.held.every((v) => /^QX-PI-\d+ Purchase /.test(v)),
    book.held.join('; '),
  );
  await page.screenshot({ path: join(results, 'bulk-import-in-tally.png') });

  // One record taken back alone, its voucher out of Tally first; the others stay.
  await created.getByLabel('Select MS-101').check();
  await wizard.getByRole('button', { name: 'Remove the 1 selected' }).click();
  await wizard.getByText('Removed 1 purchase bill.').waitFor({ timeout: 15_000 });
  await created.getByText('MS-101').waitFor({ state: 'detached', timeout: 15_000 });
  await created.getByText('MS-102').waitFor();
  book = await dayBook();
  assert.equal(book.deleted.length, 1, book.deleted.join(' '));
  assert.equal(book.held.length, 3, book.held.join('; '));

  // Undo takes every created record back, and their vouchers out of Tally; the batch can be
  // imported again.
  await wizard.getByLabel('Also remove their copies in Tally').check();
  await wizard.getByRole('button', { name: 'Undo this import' }).click();
  await wizard.getByRole('button', { name: 'Import again' }).waitFor({ timeout: 15_000 });
  await wizard.getByText('Nothing was created').waitFor({ timeout: 15_000 });
  book = await dayBook();
  assert.equal(book.held.length, 0, book.held.join('; '));
  assert.equal(book.deleted.length, 4, book.deleted.join(' '));
  await wizard.getByRole('button', { name: 'Import again' }).click();
  await wizard.getByText('Step 1: Map the columns').waitFor({ timeout: 15_000 });

  await wizard.getByRole('button', { name: 'Back to uploads' }).click();
  const uploads = page.getByRole('table', { name: 'Uploads' });
  await uploads.getByText('march-sales.xlsx').waitFor();

  // The upload is deleted from the list; its import created nothing any more.
  await uploads.getByRole('button', { name: 'Delete march-sales.xlsx' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Delete the upload' }).click();
  await uploads.getByText('march-sales.xlsx').waitFor({ state: 'detached', timeout: 15_000 });
  assert.deepEqual(errors, []);
  await page.close();
}
