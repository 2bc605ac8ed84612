import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { signInToLinkedDemoTraders } from './demoSession.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// The demo's march-sales.xlsx imported as a user who keeps what is offered would, through the
// real program against the demo sandbox: Step 1 offers the sheet as the cloud read it, sales
// invoices (its rows are the company's invoices to its customers), and the columns as the cloud
// matched them; the invoices created are sales invoices, sent to Tally as Sales vouchers (the demo
// Tally's Day Book holds them, and no Purchase voucher); "Retry linking" is pressed the moment the
// panel says the vouchers wait, while the sweep after the push is still under way, and the panel
// then reads that every voucher is linked. Each new screen passes axe at 1280x800 and 1024x700.

export async function salesImportTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const inaccessible = [];
  let step = 0;
  const look = async (name) => {
    step += 1;
    for (const size of WINDOW_SIZES) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({
        path: join(results, `sales-import-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`),
      });
      await expectNoAxeViolations(page, `${name} at ${size.width}x${size.height}`).catch((e) => inaccessible.push(e.message));
    }
  };
  const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();

  // Signed in with the demo account; Demo Traders chosen and linked to the demo Tally's company.
  await signInToLinkedDemoTraders(page, url, sandbox);
  const before = (await dayBook()).length;

  // Step 1: the sheet offered as sales invoices; the columns as the cloud matches them.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('table', { name: 'Uploads' }).getByText('march-sales.xlsx').click({ timeout: 30_000 });
  const wizard = page.getByRole('region', { name: 'Bulk import' });
  await wizard.getByText('Step 1: Map the columns').waitFor({ timeout: 30_000 });
  const sheet = wizard.getByRole('region', { name: /^Sheet / }).first();
  const type = sheet.getByLabel('This sheet holds');
  assert.equal(await type.locator('option:checked').innerText(), 'Sales invoices');
  await sheet.getByRole('button', { name: 'Match the columns again' }).click();
  await sheet.getByRole('button', { name: 'Match the columns again' }).and(page.locator(':enabled')).waitFor({ timeout: 30_000 });
  for (const [column, field] of Object.entries({
    'Invoice No': 'invoice_number',
    'Invoice Date': 'date',
    Party: 'party',
    Amount: 'amount',
  }))
    assert.equal(await sheet.getByLabel(`Field for ${column}`).inputValue(), field, column);
  await look('step1-sales');
  await wizard.getByRole('button', { name: 'Continue' }).click();

  // Step 2: the remembered spelling of a customer is its own; the row without an amount skipped.
  const spellings = wizard.getByRole('region', { name: 'Look-alike parties' });
  await spellings.getByText('1 invoice is booked under a party name the company chose before.').waitFor({ timeout: 30_000 });
  await spellings.getByRole('button', { name: 'Same party' }).click();
  await spellings.getByRole('group').waitFor({ state: 'detached', timeout: 15_000 });
  const skip = wizard.getByRole('button', { name: /^Skip the \d+ with issues$/ });
  if (await skip.count()) await skip.first().click();
  await wizard.getByRole('radio', { name: 'With issues (0)' }).waitFor({ timeout: 15_000 });
  await wizard.getByRole('button', { name: 'Continue' }).click();
  await wizard.getByText('Step 3: Review and create').waitFor({ timeout: 15_000 });
  await wizard.getByRole('button', { name: /^Create \d+ invoices$/ }).click();
  await wizard.getByText('Finished', { exact: true }).waitFor({ timeout: 120_000 });

  // What was created: sales invoices, none a purchase bill.
  const created = wizard.getByRole('table', { name: 'Created records' });
  await created.getByText('DT-101').waitFor({ timeout: 30_000 });
  const rows = await created.locator('tbody tr').count();
  assert.equal(await created.getByRole('cell', { name: 'Sales invoices', exact: true }).count(), rows);
  assert.equal(await created.getByRole('cell', { name: 'Purchase bills', exact: true }).count(), 0);
  await look('created-sales');

  // Sent to Tally; Retry linking pressed the moment the panel says the vouchers wait.
  // The sales go to one of the book's sales ledgers (the demo Tally has none named "Sales").
  const push = wizard.getByRole('region', { name: 'Push to Tally' });
  const ledger = push.getByLabel('Ledger for sales invoices');
  const salesLedger = (await ledger.locator('option').allInnerTexts()).find((o) => o.endsWith(' · Sales Accounts'));
  assert.ok(salesLedger, 'the demo Tally has a sales ledger');
  await ledger.selectOption({ label: salesLedger });
  await look('push-to-tally');
  await push.getByRole('button', { name: 'Send to Tally' }).click();
  const sentLine = push.getByText(/^[1-9]\d* sent to Tally · 0 already there$/);
  await sentLine.waitFor({ timeout: 120_000 });
  const sent = Number((await sentLine.innerText()).match(/^(\d+)/)[1]);
  const linking = push.getByRole('group', { name: 'Linking with Tally' });
  await linking
    .getByText(/^\d+ vouchers? waits? to be linked to Tally\.$/)
    .waitFor({ timeout: 60_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'sales-import-failed.png') });
      throw new Error(`${e.message}\nthe panel says: ${await push.innerText()}`);
    });
  await linking.getByRole('button', { name: 'Retry linking' }).click();
  await linking
    .getByText('Every voucher sent from this computer is linked.')
    .waitFor({ timeout: 120_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'sales-import-failed.png') });
      throw new Error(`${e.message}\nthe panel says: ${await linking.innerText()}`);
    });
  await created.getByText('In Tally').first().waitFor({ timeout: 30_000 });
  assert.equal(await created.getByText('Not in Tally').count(), 0);
  await look('linked');

  // The demo Tally's Day Book: a Sales voucher for each invoice sent, no Purchase voucher.
  const posted = (await dayBook()).slice(before);
  assert.ok(posted.length > 0, 'nothing reached the Day Book');
  for (const v of posted) {
    assert.equal(v.type, 'Sales', JSON.stringify(v));
    assert.match(v.narration, /QX-SI-\d+/, JSON.stringify(v));
  }
  assert.equal(posted.length, sent, JSON.stringify(posted.map((v) => v.number)));

  assert.deepEqual(errors, []);
  if (inaccessible.length) throw new Error(`screens failing axe:\n${inaccessible.join('\n')}`);
}
