import assert from 'node:assert/strict';
import { expectNoAxeViolations } from '../axe.mjs';
import { jump, shot, signInToSharma } from './bankingScreens.mjs';

// A bank line's record drawer and a banking confirmation through the real program against
// qx_fake_office: the rent the Rent rule booked opens with its pair mark and the rule's words,
// and the undo of its posting asks in the warning tone; both pass the accessibility check at the
// two window sizes the program is used at.
const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

export async function lineRecordScreensTest(context, url, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await signInToSharma(page, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  await jump(page, 'bank reconciliation');
  await page.getByRole('heading', { name: 'Bank Reconciliation' }).first().waitFor({ timeout: 15_000 });
  const rent = page.getByRole('table', { name: 'Bank lines' }).getByRole('row', { name: 'NEFT DR RENT APRIL' });
  await rent.getByText('Posted').waitFor({ timeout: 15_000 });

  await rent.getByRole('button', { name: 'View', exact: true }).click();
  const glance = page.getByRole('list', { name: 'This line at a glance' });
  await glance.getByRole('img', { name: 'booked to' }).waitFor({ timeout: 15_000 });
  const why = await page.getByRole('region', { name: 'Why it matched' }).textContent();
  assert.match(why, /the rule “Rent” books matching lines to its ledger/);
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await expectNoAxeViolations(page, `the record drawer at ${size.width}x${size.height}`);
    await shot(page, results, `line-record-${size.width}`);
  }
  await page.keyboard.press('Escape');
  await glance.waitFor({ state: 'detached', timeout: 15_000 });

  await rent.getByRole('button', { name: 'More actions for NEFT DR RENT APRIL' }).click();
  await page.getByRole('menuitem', { name: 'Undo posting' }).click();
  const ask = page.getByRole('dialog', { name: 'Undo this posting?' });
  await ask.locator('h2 svg[data-tone="warning"]').waitFor({ timeout: 15_000 });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await expectNoAxeViolations(page, `the undo confirmation at ${size.width}x${size.height}`);
  }
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await ask.waitFor({ state: 'detached', timeout: 15_000 });
  await page.setViewportSize(SIZES[0]);
  assert.deepEqual(errors, []);
  await page.close();
}
