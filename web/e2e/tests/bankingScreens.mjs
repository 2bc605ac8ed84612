import assert from 'node:assert/strict';
import { join } from 'node:path';

// The banking screens through the real program against qx_fake_office: a bank account added by
// hand, a two-page PDF statement imported (its pages counted on screen, its bytes stored through
// the presigned form, the file registered and read), reviewed and added to the books, and its
// lines seen. Each screen is photographed for a look at its layout.

// A small PDF of two pages; pdf.js counts its pages before the upload.
function twoPagePdf() {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>',
  ];
  let body = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(body.length);
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = body.length;
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) body += `${String(off).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}

export async function noRawJson(page, name) {
  const text = await page.locator('main, body').first().innerText();
  assert.ok(!/[{[]\s*"[a-z_]+"\s*:/.test(text), `${name} shows raw JSON`);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(overflow <= 1, `${name} overflows sideways by ${overflow}px`);
}

export async function shot(page, results, name) {
  await noRawJson(page, name);
  await page.waitForTimeout(400); // sheets and dialogs finish sliding in before the picture
  await page.screenshot({ path: join(results, `${name}.png`) });
}

export async function jump(page, query) {
  await page.keyboard.press('Control+k');
  await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(query);
  await page.keyboard.press('Enter');
}

/** Signs the business user in through the real program and opens Sharma Textiles. */
export async function signInToSharma(page, url) {
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  const signedIn = await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get('token');
    const res = await fetch('/ipc/auth_sign_in_password', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Qx-Token': token },
      body: JSON.stringify({ email: 'owner@sharma.test', password: 'owner-password' }),
    });
    return res.status;
  });
  assert.equal(signedIn, 200);
  await page.reload();
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Sharma Textiles/ })
    .first()
    .click();
}

export async function bankingScreensTest(context, url, office, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await signInToSharma(page, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  // Bank accounts: the sample accounts, then one added by hand with its bank ledger.
  await jump(page, 'bank accounts');
  const accounts = page.getByRole('table', { name: 'Bank accounts' });
  await accounts.getByText('HDFC Bank ••5678').waitFor({ timeout: 15_000 });
  await accounts.getByRole('row', { name: 'State Bank of India' }).getByText('Archived').waitFor();
  await page.getByText('Active accounts').waitFor();
  await shot(page, results, 'banking-accounts');

  // The account's sheet: its figures, its latest statements and what it still needs.
  await accounts.getByText('HDFC Bank ••5678').click();
  const sheet = page.getByRole('dialog', { name: 'Bank account HDFC Bank ••5678' });
  await sheet.getByRole('region', { name: 'Statements of this account' }).getByText('ready.pdf').waitFor({ timeout: 15_000 });
  await sheet.getByText('2 statements waiting for review').waitFor();
  await sheet.getByText('No bank ledger linked').first().waitFor();
  await sheet.getByRole('button', { name: /^View all \d+$/ }).waitFor();
  await shot(page, results, 'banking-account-sheet');
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Add account' }).click();
  const form = page.getByRole('dialog', { name: 'Add Bank Account' });
  await form.getByLabel(/Bank Name/).fill('Kotak Mahindra Bank');
  await form.getByLabel(/Account Number/).fill('1234 5678 4321');
  await form.getByLabel(/IFSC Code/).fill('KKBK0000123');
  assert.equal(await form.getByText('Bank ledger', { exact: true }).count(), 0);
  await shot(page, results, 'banking-account-form');
  await form.getByRole('button', { name: 'Add Bank' }).click();
  await accounts.getByText('Kotak Mahindra Bank ••4321').waitFor({ timeout: 15_000 });
  await page.getByText('Bank account added successfully').first().waitFor();
  await accounts.getByRole('button', { name: 'More account actions for Kotak Mahindra Bank ••4321' }).click();
  await page.getByRole('menu', { name: 'More account actions' }).getByRole('menuitem', { name: 'Edit account' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit Bank Account' });
  await edit.getByLabel(/Nickname/).fill('Operating current');
  // Its bank ledger is picked from the bank ledgers alone, with nothing to create here.
  await edit.getByRole('button', { name: 'Bank ledger: Linked when you first post a line' }).click();
  await page.getByRole('listbox', { name: 'Ledgers' }).waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('button', { name: /Create ledger/ }).count(), 0);
  await shot(page, results, 'banking-account-ledger-picker');
  await edit.getByRole('button', { name: /^Bank ledger: / }).click();
  await page.getByRole('listbox', { name: 'Ledgers' }).waitFor({ state: 'detached' });
  await edit.getByRole('button', { name: 'Save changes' }).click();
  await accounts.getByText('Operating current').waitFor({ timeout: 15_000 });
  await page.getByText('Bank account updated successfully').first().waitFor();

  // Statements: import a PDF; its two pages are counted before the upload.
  await jump(page, 'bank statements');
  const list = page.getByRole('table', { name: 'Statements' });
  await list.getByText('pending_review.pdf').waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: /To review.*2/ }).waitFor();
  const figures = page.getByRole('region', { name: 'Statement figures' });
  await figures.getByText(/\d+ accounts?$/).waitFor({ timeout: 15_000 });
  await figures.getByText(/^of \d+ approved$/).waitFor();
  await shot(page, results, 'banking-statements');

  // The filters: one account, then a status ticked in the Status filter, then everything again.
  await page.getByRole('button', { name: 'Bank account' }).click();
  await page
    .getByRole('menu', { name: 'Bank account' })
    .getByRole('menuitemradio', { name: /HDFC Bank ••5678/ })
    .click();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: /^Bank account: HDFC Bank ••5678/ }).waitFor();
  await list.getByText('ready.pdf').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Status' }).click();
  await page.getByRole('menu', { name: 'Status' }).getByRole('menuitemradio', { name: /Ready/ }).click();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Status: Ready' }).waitFor();
  // The rows of the filtered read replace the list's when it answers.
  await list.getByText('pending_review.pdf').waitFor({ state: 'detached', timeout: 15_000 });
  await list.getByText('ready.pdf').waitFor({ timeout: 15_000 });
  await shot(page, results, 'banking-statements-filtered');
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await page.getByRole('tab', { name: /All statements/, selected: true }).waitFor();
  await list.getByText('pending_review.pdf').waitFor({ timeout: 15_000 });

  // A row opens the statement's sheet: where it stands and what it offers.
  await list.getByText('ready.pdf').click();
  const stSheet = page.getByRole('dialog', { name: 'Bank statement ready.pdf' });
  await stSheet.getByRole('region', { name: 'Where it stands' }).getByText('Read 6 lines').waitFor({ timeout: 15_000 });
  await stSheet.getByRole('toolbar', { name: 'Statement actions' }).getByRole('button', { name: 'Start reconciliation' }).waitFor();
  await shot(page, results, 'banking-statement-sheet');
  await page.keyboard.press('Escape');
  await stSheet.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Import statements' }).first().click();
  const dialog = page.getByRole('dialog', { name: 'Import statements' });
  await dialog
    .getByTestId('statement-files')
    .setInputFiles({ name: 'Axis April 2026.pdf', mimeType: 'application/pdf', buffer: twoPagePdf() });
  await dialog.getByText('2 pages').waitFor({ timeout: 15_000 });
  await shot(page, results, 'banking-import-dialog');
  await dialog.getByRole('button', { name: 'Import 1 file' }).click();
  const panel = page.getByRole('region', { name: 'Statement imports' });
  await panel.getByText('Waiting to be read').waitFor({ timeout: 15_000 });
  await office.send('bank-read');
  await panel
    .getByText('6 lines · ready to review')
    .waitFor({ timeout: 30_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'banking-import-stuck.png') });
      throw new Error(`${e.message}\npanel: ${await panel.innerText()}`);
    });
  await shot(page, results, 'banking-import-panel');

  // Review: the original file beside the account read from it, its summary and its lines.
  await panel.getByRole('button', { name: 'Review' }).click();
  await page.getByRole('heading', { name: 'Axis April 2026.pdf' }).waitFor({ timeout: 15_000 });
  const original = page.getByRole('region', { name: 'Original file' });
  await original
    .getByRole('img', { name: 'Page 2 of 2' })
    .waitFor({ timeout: 15_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'banking-review-original-stuck.png') });
      throw new Error(`${e.message}\noriginal file pane: ${await original.innerText()}`);
    });
  // The shared viewer's page counter: the first page, then the next one as the pane scrolls by
  // keyboard (each page drawn at the pane's width, so the two overflow it), and back.
  const tools = original.getByRole('toolbar', { name: 'Original file tools' });
  await tools.getByText('Page 1 of 2', { exact: true }).waitFor({ timeout: 15_000 });
  await original.getByRole('group', { name: 'File contents' }).focus();
  await page.keyboard.press('End');
  await tools.getByText('Page 2 of 2', { exact: true }).waitFor({ timeout: 15_000 });
  await page.keyboard.press('Home');
  await tools.getByText('Page 1 of 2', { exact: true }).waitFor({ timeout: 15_000 });
  const card = page.getByRole('region', { name: 'Account' });
  await card.getByText('Adding this statement creates Axis Bank ••7788').waitFor({ timeout: 15_000 });
  await card.getByText('New bank account').waitFor();
  await page.getByRole('region', { name: 'Statement summary' }).getByText('₹ 1,00,000.00').first().waitFor();
  await shot(page, results, 'banking-review-account');
  await page.getByRole('button', { name: 'Nothing to check' }).click();
  const warnings = page.getByRole('dialog', { name: 'Warnings and errors' });
  await warnings.getByText('Nothing to check on Axis Bank ••7788').waitFor();
  await shot(page, results, 'banking-review-warnings');
  await page.keyboard.press('Escape');
  await warnings.waitFor({ state: 'detached' });

  // Account corrections: a masked number with a kept account's IFSC previews that account; the
  // branch fixed and saved comes back in the refreshed statement.
  await card.getByLabel('IFSC', { exact: true }).fill('hdfc0000123');
  await card.getByLabel('Account number', { exact: true }).fill('XXXXXXXXXX5678');
  await card.getByText('Matches HDFC Bank ••5678 in Quorvane.', { exact: false }).waitFor();
  await shot(page, results, 'banking-review-correcting');
  await card.getByRole('button', { name: 'Undo changes' }).click();
  await card.getByRole('button', { name: 'Attach to an existing account instead' }).click();
  await card.getByText('No account ends in 7788').waitFor({ timeout: 15_000 });
  await card.getByRole('button', { name: 'Cancel' }).click();
  await card.getByLabel('Branch').fill('Andheri West');
  await card.getByRole('button', { name: 'Save details' }).click();
  await card.getByRole('button', { name: 'Save details' }).waitFor({ state: 'detached', timeout: 15_000 });
  assert.equal(await card.getByLabel('Branch').inputValue(), 'Andheri West');

  // Lines: one fixed, one left out, one the reader missed added; the counts follow.
  await page.getByRole('tab', { name: 'Lines (6)' }).click();
  const lines = page.getByRole('table', { name: 'Statement lines' });
  await lines.getByText('NEFT from customer 1').waitFor({ timeout: 15_000 });
  assert.equal(await lines.getByRole('row').count(), 7);
  await lines.getByText('₹ 12,500.00 Cr').waitFor();
  await shot(page, results, 'banking-review-lines');
  await lines
    .getByRole('row', { name: /UPI to supplier 2/ })
    .getByRole('button', { name: 'Edit line' })
    .click();
  const editor = page.getByRole('form', { name: 'Edit the line' });
  await editor.getByLabel('Description').fill('UPI to Mehta Traders');
  await editor.getByLabel('Date', { exact: true }).fill('12/04');
  await editor.getByRole('button', { name: 'Save line' }).click();
  await editor.getByText('Enter the full date as DD/MM/YYYY.').waitFor();
  await shot(page, results, 'banking-review-line-editor');
  // The date is picked from the calendar beside the field; Escape there closes only the calendar.
  await editor.getByLabel('Date', { exact: true }).fill('01/04/2026');
  await editor.getByRole('button', { name: 'Pick the date' }).click();
  const calendar = page.getByRole('dialog', { name: 'Calendar' });
  await calendar.getByRole('button', { name: '2026-04-05' }).focus();
  await page.keyboard.press('Escape');
  await calendar.waitFor({ state: 'detached' });
  await editor.waitFor();
  await editor.getByRole('button', { name: 'Pick the date' }).click();
  await calendar.getByRole('button', { name: '2026-04-05' }).click();
  assert.equal(await editor.getByLabel('Date', { exact: true }).inputValue(), '05/04/2026');
  await editor.getByRole('button', { name: 'Save line' }).click();
  await editor.waitFor({ state: 'detached', timeout: 15_000 });
  const fixed = lines.getByRole('row', { name: /UPI to Mehta Traders/ });
  await fixed.getByText('Edited').waitFor({ timeout: 15_000 });
  assert.match(await fixed.getByText('Edited').getAttribute('title'), /Read as: Date 04 Apr 2026; Read as: Description UPI to supplier 2/);
  await lines
    .getByRole('row', { name: /UPI to supplier 6/ })
    .getByRole('button', { name: 'Exclude line' })
    .click();
  await page.getByRole('tab', { name: 'Excluded (1)' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Add a missed line' }).click();
  const missed = page.getByRole('form', { name: 'Add a missed line' });
  await missed.getByLabel('Date', { exact: true }).fill('29/04/2026');
  await missed.getByLabel('Description').fill('Cash deposit');
  await missed.getByLabel('Credit').fill('1,000');
  await missed.getByRole('button', { name: 'Add line' }).click();
  await page
    .getByText('Added the line of 29 Apr 2026, Cash deposit, ₹ 1,000.00 in.', { exact: false })
    .first()
    .waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Added (1)', selected: true }).waitFor({ timeout: 15_000 });
  await lines.getByText('Cash deposit').waitFor();
  await page.getByRole('tab', { name: 'Lines (7)' }).waitFor();
  await shot(page, results, 'banking-review-lines-edited');
  await page.getByRole('tab', { name: 'Account & summary' }).click();
  await page.getByRole('region', { name: 'Statement summary' }).getByText('6 (+1 excluded)').waitFor({ timeout: 15_000 });

  await page.getByRole('button', { name: 'Confirm & add' }).click();
  const confirm = page.getByRole('dialog', { name: 'Add this statement to your books?' });
  await confirm.getByText(/A new account in Quorvane.*6 lines/).waitFor();
  await shot(page, results, 'banking-review-confirm');
  await confirm.getByRole('button', { name: 'Confirm & add' }).click();
  await page.getByRole('button', { name: 'Open in reconciliation' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Start reconciliation' }).waitFor();
  await page.getByRole('tab', { name: 'Lines (6)' }).click();
  await lines.getByText('UPI to supplier 6').waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByText('These lines are in your books and can no longer change.').waitFor();
  await shot(page, results, 'banking-review-added');

  // Back on the list the statement is in the books, and its new account is kept.
  await page.getByRole('button', { name: 'Back to Statements' }).click();
  await list
    .getByRole('row', { name: /Axis April 2026\.pdf/ })
    .getByText('Ready')
    .waitFor({ timeout: 15_000 });
  // Its file has nothing left to review, so the import panel no longer says it has.
  await panel.waitFor({ state: 'detached', timeout: 15_000 });
  await jump(page, 'bank accounts');
  await accounts.getByText('Axis Bank ••7788').waitFor({ timeout: 15_000 });
  assert.equal(await panel.count(), 0);
  await shot(page, results, 'banking-accounts-after');
  assert.deepEqual(errors, []);
  await page.close();
}
