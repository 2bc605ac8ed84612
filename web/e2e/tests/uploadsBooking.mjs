import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// A bill booked with the picks of its line, through the real program against the demo sandbox:
// bill-march-0311.pdf gets its line's Tally ledger and cost centre on the Details tab and a
// stock item with its quantity and godown on the Stock and assets tab (kept across a look at
// another tab), is saved and approved; after a reload the booked bill still shows the picks, and
// the voucher Tally's Day Book holds carries all three. Every screen passes axe at both sizes.

const LEDGER = 'Purchase @ 18% (Local)';
const CENTRE = 'Warehouse';
const ITEM = 'MS pipe 2 inch';
const LINE = 'The whole document';

export async function uploadsBookingTest(context, url, sandbox, results) {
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
      await page.screenshot({ path: join(results, `booking-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `booking ${name} at ${size.width}x${size.height}`, { popup }).catch((e) =>
        inaccessible.push(e.message),
      );
    }
    await page.setViewportSize(WINDOW_SIZES[0]);
  };
  const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();
  const choose = async (combobox, option) => {
    await page.getByRole('combobox', { name: combobox }).click();
    const filter = page.getByRole('textbox', { name: 'Filter options' });
    if (await filter.count()) await filter.fill(option);
    await page
      .getByRole('option', { name: option })
      .first()
      .click({ timeout: 30_000 })
      .catch(async (e) => {
        await page.screenshot({ path: join(results, `booking-failed-${combobox.replace(/\W+/g, '-')}.png`) });
        throw e;
      });
    await page
      .getByRole('combobox', { name: combobox })
      .filter({ hasText: option })
      .waitFor({ timeout: 15_000 })
      .catch(async (e) => {
        await page.screenshot({ path: join(results, `booking-unpicked-${combobox.replace(/\W+/g, '-')}.png`) });
        throw e;
      });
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
  // Link the company open in the demo Tally: the pickers list Tally's ledgers.
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally not linked' }).waitFor({ timeout: 15_000 });
  await card.getByRole('button', { name: 'Link…' }).click();
  await page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' }).getByRole('button', { name: 'Link Tally' }).click();
  await card
    .getByTestId('tally-label')
    .filter({ hasText: /Tally · Demo Traders FY\d\d/ })
    .waitFor({ timeout: 15_000 });

  // The bill's line: its ledger and its cost centre, saved.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('tab', { name: /^To review/ }).click();
  const uploads = page.getByRole('table', { name: 'Uploads' });
  await uploads.getByText('bill-march-0311.pdf', { exact: true }).click({ timeout: 15_000 });
  await page.getByRole('heading', { name: 'bill-march-0311.pdf' }).waitFor({ timeout: 15_000 });
  await choose(`Ledger in Tally of ${LINE}`, LEDGER);
  await choose(`Cost centre of ${LINE}`, CENTRE);
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await page.getByRole('button', { name: 'Save', exact: true, disabled: true }).waitFor({ timeout: 15_000 });
  await shot('line-picks');

  // Its stock: the item outlives a look at the File tab, then its quantity and godown, saved.
  await page.getByRole('tab', { name: 'Stock and assets' }).click();
  await choose(`Item of ${LINE}`, ITEM);
  await page.getByRole('tab', { name: 'File' }).click();
  await page.getByRole('tab', { name: 'Stock and assets' }).click();
  await page
    .getByRole('combobox', { name: `Item of ${LINE}` })
    .filter({ hasText: ITEM })
    .waitFor({ timeout: 15_000 })
    .catch(async (e) => {
      await page.screenshot({ path: join(results, 'booking-stock-lost.png') });
      throw e;
    });
  await page.getByRole('textbox', { name: `Quantity of ${LINE}` }).fill('10');
  await page.getByRole('combobox', { name: `Godown of ${LINE}` }).click();
  const godowns = page.getByRole('option');
  await godowns.nth(1).waitFor({ timeout: 15_000 });
  const godown = (await godowns.nth(1).textContent()).trim();
  await godowns.nth(1).click();
  await shot('stock-picks');
  await page.getByRole('button', { name: 'Save items' }).click();
  await page.getByRole('button', { name: 'Save items', disabled: true }).waitFor({ timeout: 15_000 });

  await page.getByRole('tab', { name: 'Details' }).click();
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByText('Purchase bill · Booked').waitFor({ timeout: 15_000 });

  // After a reload the booked bill shows what was picked.
  await page.reload();
  await page.getByRole('button', { name: 'VaspUploads' }).first().click({ timeout: 30_000 });
  await page.getByRole('tab', { name: /^Booked/ }).click();
  await uploads.getByText('bill-march-0311.pdf', { exact: true }).click({ timeout: 15_000 });
  await page.getByTestId('in-tally').waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Details' }).click();
  await page
    .getByRole('combobox', { name: `Ledger in Tally of ${LINE}` })
    .filter({ hasText: LEDGER })
    .waitFor({ timeout: 15_000 });
  await page
    .getByRole('combobox', { name: `Cost centre of ${LINE}` })
    .filter({ hasText: CENTRE })
    .waitFor({ timeout: 15_000 });
  await shot('booked-details');
  await page.getByRole('tab', { name: 'Stock and assets' }).click();
  await page
    .getByRole('combobox', { name: `Item of ${LINE}` })
    .filter({ hasText: ITEM })
    .waitFor({ timeout: 15_000 });

  // Posted with its picks (by itself, or from the Voucher tab when it has not gone yet).
  await page.getByRole('tab', { name: 'Voucher' }).click();
  const held = async () => (await dayBook()).find((v) => v.items.some((i) => i.stock_item === ITEM));
  const post = page.getByRole('button', { name: 'Post to Tally' });
  await page
    .getByTestId('in-tally')
    .filter({ hasText: /Yes|No/ })
    .waitFor({ timeout: 30_000 });
  if (!(await held()) && (await post.count())) {
    await page.getByRole('combobox', { name: 'Ledger in Tally' }).filter({ hasText: LEDGER }).waitFor({ timeout: 15_000 });
    await shot('booked-voucher');
    await post.click();
    await page.getByText('Posted to Tally.').first().waitFor({ timeout: 120_000 });
  }
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 60_000 });
  await shot('posted');
  const voucher = await held();
  assert.ok(voucher, `the Day Book holds the bill's stock: ${JSON.stringify(await dayBook())}`);
  assert.ok(
    voucher.items.some((i) => i.stock_item === ITEM && i.godown === godown && /^10 /.test(i.quantity) && i.ledger === LEDGER),
    JSON.stringify(voucher.items),
  );
  assert.ok(
    voucher.cost_centres.some((c) => c.cost_centre === CENTRE && c.ledger === LEDGER),
    JSON.stringify(voucher.cost_centres),
  );
  assert.equal((await dayBook()).filter((v) => v.remote_id === voucher.remote_id).length, 1, 'posted once');

  // The sandbox's Day Book page shows the three on the voucher's row.
  const control = await context.newPage();
  await control.goto(sandbox.QX_DEMO_CONTROL_URL);
  const row = control.getByRole('table', { name: 'Day Book' }).locator('tr', { hasText: ITEM });
  await row.first().waitFor({ timeout: 15_000 });
  const words = await row.first().innerText();
  for (const w of [LEDGER, CENTRE, ITEM, godown]) assert.ok(words.includes(w), `${w} in the Day Book row: ${words}`);
  await control.close();

  // A sales invoice whose client is not linked to a party of the books: booked, its Voucher tab
  // asks for the party ledger (the one of the name it carries, when Tally holds it), and it posts.
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  await page.getByRole('tab', { name: /^To review/ }).click();
  await uploads.getByText('invoice-march-0318.pdf', { exact: true }).click({ timeout: 15_000 });
  await page.getByRole('heading', { name: 'invoice-march-0318.pdf' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Approve' }).click();
  await page.getByText('Sales invoice · Booked').waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Details' }).click();
  await page.getByRole('button', { name: 'Change client' }).waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Voucher' }).click();
  const client = page.getByRole('combobox', { name: 'Client in Tally' });
  await client.waitFor({ timeout: 15_000 });
  await page.getByText(/which is not linked to a party of the books/).waitFor();
  await choose('Ledger in Tally', 'Sales @ 18% (Local)');
  const party = (await client.innerText()).trim();
  assert.ok(party && party !== 'Choose a ledger', `the party ledger of the name the booking carries: ${party}`);
  await shot('party-to-choose');
  await page.getByRole('button', { name: 'Post to Tally' }).click();
  await page.getByText('Posted to Tally.').first().waitFor({ timeout: 120_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 60_000 });
  const sale = (await dayBook()).find((v) => v.type === 'Sales' && v.entries.some((e) => e.ledger === 'Sales @ 18% (Local)'));
  assert.ok(sale, `the Day Book holds the sale: ${JSON.stringify(await dayBook())}`);
  assert.ok(
    sale.entries.some((e) => e.ledger === party),
    JSON.stringify(sale.entries),
  );

  assert.deepEqual(errors, [], 'no page errors');
  assert.deepEqual(inaccessible, [], 'axe over every booking screen');
}
