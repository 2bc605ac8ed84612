import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { signInToLinkedDemoTraders } from './demoSession.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// The vouchers register and the bulk import through the real program against the demo
// sandbox: the register narrowed by its Book filter, its Journals menu and its Cost centre
// filter; an erase the cloud refuses and one it allows (with the reversal that goes with it);
// an entry still in the books deleted with a reason;
// then the demo's bulk import, whose validate step books a remembered spelling of a party and
// asks about another, pushed to Tally, with the Push to Tally panel's links waiting
// after the sweep (the cloud was busy) until the user retries, then linked, and the
// Done step reading which vouchers Tally holds. Every new screen passes axe at both window sizes.

export async function registerAndImportTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const inaccessible = [];
  let step = 0;
  // look: the page's picture and axe over it at both window sizes, popups included.
  const look = async (name, { popup = false } = {}) => {
    step += 1;
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({ path: join(results, `register-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `${name} at ${size.width}x${size.height}`, { popup }).catch((e) => inaccessible.push(e.message));
    }
  };

  // Signed in with the demo account; Demo Traders chosen and linked to the demo Tally's company.
  await signInToLinkedDemoTraders(page, url, sandbox);
  const jump = async (words) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(words);
    await page.keyboard.press('Enter');
  };

  // The register: the Journal book, then one cost centre of it.
  await jump('go to vouchers');
  const register = page.getByRole('table', { name: 'Vouchers' });
  await register.waitFor({ timeout: 30_000 });
  const book = page.getByRole('combobox', { name: 'Book' });
  await book.locator('option', { hasText: 'Journal' }).waitFor({ state: 'attached', timeout: 15_000 });
  await book.selectOption({ label: 'Journal' });
  const numbers = async () => (await register.getByRole('button', { name: /^Open voucher / }).allInnerTexts()).map((t) => t.trim()).sort();
  const shows = async (wanted) => {
    const want = [...wanted].sort();
    for (let i = 0; i < 60; i++) {
      if (JSON.stringify(await numbers()) === JSON.stringify(want)) return;
      await page.waitForTimeout(500);
    }
    await page.screenshot({ path: join(results, 'register-failed.png') });
    assert.deepEqual(await numbers(), want);
  };
  await shows(['JV/0003', 'JV/0011', 'JV/0011-R', 'JV/0014']);
  const centre = page.getByRole('combobox', { name: 'Cost centre' });
  const centres = await centre.locator('option').allInnerTexts();
  assert.ok(centres.length >= 3, `the cost centres: ${centres.join(', ')}`);
  await centre.selectOption({ index: 1 });
  await shows(['JV/0003', 'JV/0011', 'JV/0011-R']);
  await look('filtered');
  // The Journals menu names each book with its count.
  await page.getByRole('button', { name: 'Journals' }).click();
  const menu = page.getByRole('menu', { name: 'Journals' });
  await menu.getByRole('menuitemradio', { name: /Journal\s*4/ }).waitFor({ timeout: 10_000 });
  await look('journals-menu', { popup: true });
  await page.keyboard.press('Escape');

  // An erase refused: the voucher falls in a closed period.
  await register.getByRole('button', { name: 'Erase voucher JV/0003' }).click();
  let dialog = page.getByRole('dialog', { name: 'Erase voucher JV/0003' });
  await dialog.getByText('It falls in a period closed for GST filing.', { exact: false }).waitFor({ timeout: 15_000 });
  assert.equal(await dialog.getByRole('button', { name: 'Erase for good' }).count(), 0);
  await look('erase-refused');
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  // An erase allowed: the deleted entry goes for good with its reversal.
  await register.getByRole('button', { name: 'Erase voucher JV/0011', exact: true }).click();
  dialog = page.getByRole('dialog', { name: 'Erase voucher JV/0011', exact: true });
  await dialog.getByRole('table', { name: 'Vouchers erased with it' }).getByText('JV/0011-R').waitFor({ timeout: 15_000 });
  await look('erase-allowed');
  await dialog.getByRole('button', { name: 'Erase for good' }).click();
  await page.getByText('Erased 2 vouchers.').waitFor({ timeout: 15_000 });
  await shows(['JV/0003']);
  // The entry still in the books, deleted: its record goes, and its voucher is out of the books.
  await centre.selectOption('');
  await shows(['JV/0003', 'JV/0014']);
  await register.getByRole('button', { name: 'Delete voucher JV/0014' }).click();
  dialog = page.getByRole('dialog', { name: 'Delete voucher JV/0014' });
  await dialog.getByRole('textbox', { name: 'Reason (optional)' }).fill('Entered in the wrong month');
  await look('delete-dialog');
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByText('The journal entry was deleted.').waitFor({ timeout: 15_000 });
  await register
    .getByRole('row', { name: /JV\/0014/ })
    .getByText('removed')
    .waitFor({ timeout: 15_000 });

  // The bulk import: Step 1's columns, then the validate step's party spellings.
  await jump('go to vaspuploads');
  await page.getByRole('table', { name: 'Uploads' }).getByText('march-sales.xlsx').click({ timeout: 30_000 });
  const wizard = page.getByRole('region', { name: 'Bulk import' });
  await wizard.getByText('Step 1: Map the columns').waitFor({ timeout: 30_000 });
  const fields = { 'Invoice No': 'invoice_number', 'Invoice Date': 'date', Party: 'party', Amount: 'amount' };
  for (const [column, field] of Object.entries(fields)) await wizard.getByLabel(`Field for ${column}`).first().selectOption(field);
  await wizard.getByRole('button', { name: 'Continue' }).click();
  const spellings = wizard.getByRole('region', { name: 'Look-alike parties' });
  await spellings.getByText('1 invoice is booked under a party name the company chose before.').waitFor({ timeout: 30_000 });
  await look('look-alike-parties');
  await spellings.getByRole('button', { name: 'Same party' }).click();
  await spellings.getByRole('group').waitFor({ state: 'detached', timeout: 15_000 });
  // The row without an amount is skipped, the rest created.
  const skip = wizard.getByRole('button', { name: /^Skip the \d+ with issues$/ });
  if (await skip.count()) await skip.first().click();
  await wizard.getByRole('radio', { name: 'With issues (0)' }).waitFor({ timeout: 15_000 });
  await wizard.getByRole('button', { name: 'Continue' }).click();
  await wizard.getByText('Step 3: Review and create').waitFor({ timeout: 15_000 });
  await wizard.getByRole('button', { name: /^Create \d+ invoices$/ }).click();
  await wizard.getByText('Finished', { exact: true }).waitFor({ timeout: 120_000 });

  // The push to Tally, its links retried, and the Done step's check of Tally.
  // The sheet's invoices are the company's sales: they go to one of the book's sales ledgers.
  const push = wizard.getByRole('region', { name: 'Push to Tally' });
  const ledger = push.getByLabel('Ledger for sales invoices');
  await ledger.selectOption({ label: (await ledger.locator('option').allInnerTexts()).find((o) => o.endsWith(' · Sales Accounts')) });
  await push.getByRole('button', { name: 'Send to Tally' }).click();
  await push.getByText(/^[1-9]\d* sent to Tally · 0 already there$/).waitFor({ timeout: 120_000 });
  const linking = push.getByRole('group', { name: 'Linking with Tally' });
  // The cloud was too busy to take the vouchers' Tally ids when the sweep read them back, so
  // once the sweep is over they wait for the user: the panel says so and nothing else.
  const linkStatus = linking.getByRole('list', { name: 'Link status' });
  await page
    .waitForFunction(
      (list) => /^\d+ vouchers? waits? to be linked to Tally\.$/.test(list?.innerText.trim() ?? ''),
      await linkStatus.elementHandle({ timeout: 60_000 }),
      {
        timeout: 240_000,
        polling: 500,
      },
    )
    .catch(async (e) => {
      throw new Error(`${e.message}\nthe panel says: ${await linking.innerText()}`);
    });
  await look('links-waiting');
  await linking.getByRole('button', { name: 'Retry linking' }).click();
  await linking
    .getByText('Every voucher sent from this computer is linked.')
    .waitFor({ timeout: 120_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'register-failed.png') });
      throw new Error(`${e.message}\nthe panel says: ${await linking.innerText()}`);
    });
  const created = wizard.getByRole('table', { name: 'Created records' });
  await created.getByText('In Tally').first().waitFor({ timeout: 30_000 });
  assert.equal(await created.getByText('Not in Tally').count(), 0);
  await look('done-in-tally');

  assert.deepEqual(errors, []);
  if (inaccessible.length) throw new Error(`screens failing axe:\n${inaccessible.join('\n')}`);
}
