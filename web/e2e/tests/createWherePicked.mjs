import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { WINDOW_SIZES, animationsSettled } from './settled.mjs';

// Made where it is picked, and opened where it was made, through the real program against the
// demo sandbox: the agent's drafted rent bill approved into both books, then opened from its
// draft card in the program's voucher panel; the bank statement imported and matched; the
// quarter's SMS alert charges given a ledger the books lack, made from the line's own select;
// and, in the post confirmation, that ledger made in the demo Tally from the line's "Tally ledger"
// cell, then the line posted and sent to Tally with it (Tally's Day Book holds the voucher).
// Each screen looked at passes axe at 1280x800 and 1024x700.

const LEDGER = 'SMS Alert Charges';

export async function createWherePickedTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const inaccessible = [];
  let step = 0;
  // shot: the page's picture and axe over it, at both window sizes.
  const shot = async (name, { popup = false } = {}) => {
    step += 1;
    const now = page.viewportSize();
    for (const size of [now, ...WINDOW_SIZES.filter((s) => s.width !== now.width)]) {
      await page.setViewportSize(size);
      await animationsSettled(page);
      await page.screenshot({ path: join(results, `picked-${String(step).padStart(2, '0')}-${name}-${size.width}x${size.height}.png`) });
      await expectNoAxeViolations(page, `${name} at ${size.width}x${size.height}`, { popup }).catch((e) => inaccessible.push(e.message));
    }
    await page.setViewportSize(now);
    await animationsSettled(page);
  };
  const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();
  const jump = async (words) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(words);
    await page.keyboard.press('Enter');
  };
  try {
    // Signed in with the code the sandbox's page shows, the company picked and linked to the demo
    // Tally, and its book sent once.
    await page.goto(url);
    await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
    await page.getByRole('tab', { name: 'Email code' }).click();
    const byCode = page.getByRole('form', { name: 'Sign in with an email code' });
    await byCode.getByLabel('Email').fill(sandbox.QX_DEMO_EMAIL);
    await byCode.getByRole('button', { name: 'Email me a code' }).click();
    const codes = await context.newPage();
    await codes.goto(sandbox.QX_DEMO_CONTROL_URL);
    const sent = codes.getByRole('table', { name: 'Codes sent' }).locator('tr', { hasText: sandbox.QX_DEMO_EMAIL });
    await sent.filter({ hasText: 'sign-in' }).first().waitFor({ timeout: 15_000 });
    const code = (await sent.filter({ hasText: 'sign-in' }).first().locator('td').nth(2).textContent()).trim();
    await codes.close();
    await page.bringToFront();
    await page.getByLabel('Sign-in code').fill(code);
    await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
    await page
      .getByRole('button', { name: /Demo Traders/ })
      .first()
      .click();
    const card = page.getByRole('region', { name: 'Tally' });
    await card.getByRole('button', { name: 'Link…' }).click({ timeout: 30_000 });
    await page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' }).getByRole('button', { name: 'Link Tally' }).click();
    await card
      .getByTestId('tally-label')
      .filter({ hasText: /Tally · Demo Traders FY\d\d/ })
      .waitFor({ timeout: 15_000 });
    await card.getByRole('button', { name: 'Start first sync' }).click();
    await page
      .getByRole('region', { name: 'Sync progress' })
      .getByTestId('sync-heading')
      .filter({ hasText: 'Synced' })
      .waitFor({ timeout: 180_000 });

    // 1. The rent bill the agent drafted, approved into both books; its row on the draft card
    // then opens it in the voucher panel, read from the cloud's books.
    await page.getByRole('button', { name: 'VaspUploads' }).first().click();
    await page.getByRole('tab', { name: /^All/ }).click();
    await page
      .getByRole('table', { name: 'Uploads' })
      .getByText(/^Rent agreement \w+\.pdf$/)
      .click({ timeout: 15_000 });
    const draftCard = page.getByRole('article', { name: '2 draft journal entries' });
    await draftCard
      .getByText('Waiting for approval')
      .or(draftCard.getByRole('img', { name: 'Waiting for approval' }))
      .first()
      .waitFor({ timeout: 15_000 });
    await draftCard.getByRole('button', { name: 'Review all', exact: true }).click();
    const drawer = page.getByRole('dialog', { name: 'Review Journal entry Draft' });
    await drawer.getByText('Balanced').waitFor({ timeout: 15_000 });
    const confirm = page.getByRole('dialog', { name: 'Approve and create this journal entry?' });
    for (let tries = 1; ; tries += 1) {
      await drawer.getByRole('button', { name: 'Approve and create' }).click();
      if (
        await confirm
          .waitFor({ timeout: 20_000 })
          .then(() => true)
          .catch(() => false)
      )
        break;
      assert.ok(tries < 3, 'Approve and create opened no confirmation in three clicks');
    }
    await confirm.getByRole('button', { name: 'Create and post to Tally' }).click({ timeout: 15_000 });
    await page.getByText('Journal entry created, and posted to Tally.').first().waitFor({ timeout: 60_000 });
    // The drawer goes on to the payment, left waiting here.
    await drawer.getByText('Payment voucher · Draft').waitFor({ timeout: 15_000 });
    await drawer.getByRole('button', { name: 'Close' }).first().click();
    await drawer.waitFor({ state: 'detached', timeout: 15_000 });
    const made = draftCard.locator('button[title="View voucher"]').first();
    await made.waitFor({ timeout: 30_000 });
    const number = (await made.innerText()).trim();
    await shot('draft-card-created');
    await made.click();
    const panel = page.getByRole('dialog', { name: 'Voucher' });
    await panel.getByText(`Voucher ${number}`).waitFor({ timeout: 15_000 });
    const lines = panel.getByRole('table', { name: 'Voucher lines' });
    await lines.getByText('Shah Estates').first().waitFor({ timeout: 15_000 });
    const totals = await lines.locator('tfoot td').allInnerTexts();
    assert.equal(totals[1], totals[2], `the voucher balances: ${totals.join(' | ')}`);
    await shot('created-voucher-panel');
    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached', timeout: 15_000 });

    // 2. The bank statement from the sandbox's page, imported, added to the books and matched.
    const control = await context.newPage();
    await control.goto(sandbox.QX_DEMO_CONTROL_URL);
    const link = control.getByRole('link', { name: /^hdfc-current-\w+-\d{4}\.csv$/ });
    const statement = { name: await link.innerText(), href: new URL(await link.getAttribute('href'), sandbox.QX_DEMO_CONTROL_URL) };
    await control.close();
    await page.bringToFront();
    const file = Buffer.from(await (await fetch(statement.href)).arrayBuffer());
    await jump('bank statements');
    await page.getByRole('button', { name: 'Import statements' }).first().click({ timeout: 15_000 });
    const importDialog = page.getByRole('dialog', { name: 'Import statements' });
    await importDialog.getByTestId('statement-files').setInputFiles({ name: statement.name, mimeType: 'text/csv', buffer: file });
    await importDialog.getByText('1 page').waitFor({ timeout: 15_000 });
    await importDialog.getByRole('button', { name: 'Import 1 file' }).click();
    const imports = page.getByRole('region', { name: 'Statement imports' });
    await imports.getByText(/lines · ready to review/).waitFor({ timeout: 60_000 });
    await imports.getByRole('button', { name: 'Review' }).click();
    await page.getByRole('heading', { name: statement.name }).waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Confirm & add' }).click();
    await page.getByRole('dialog', { name: 'Add this statement to your books?' }).getByRole('button', { name: 'Confirm & add' }).click();
    await page.getByRole('button', { name: 'Start reconciliation' }).waitFor({ timeout: 30_000 });
    await jump('bank reconciliation');
    await page.getByRole('heading', { name: 'Bank Reconciliation' }).first().waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: 'Run AI matching', exact: true }).click();
    await page
      .getByRole('region', { name: 'Matching runs' })
      .getByText(/lines matched/)
      .waitFor({ timeout: 30_000 });
    const chargesRow = page.getByRole('table', { name: 'Bank lines' }).getByRole('row', { name: /CHGS GST ON SMS ALERTS/ });
    await chargesRow.getByText('Unmatched').waitFor({ timeout: 15_000 });

    // 3. A ledger the books lack, made from the line's own select and given to it.
    await chargesRow.getByRole('button', { name: /^(Select ledger|Suggested ledger .*)$/ }).click();
    const select = page.getByRole('dialog', { name: 'Ledger for this line' });
    await select.getByRole('searchbox', { name: 'Search ledgers' }).fill(LEDGER);
    await select.getByRole('button', { name: `Create ledger "${LEDGER}"` }).click({ timeout: 15_000 });
    const create = page.getByRole('dialog', { name: 'Create a ledger' });
    await create.getByRole('textbox', { name: 'New ledger name' }).waitFor({ timeout: 15_000 });
    await create.getByRole('button', { name: /^Create and give to/ }).click();
    await page.getByText(`Given to ${LEDGER}.`).first().waitFor({ timeout: 30_000 });

    // 4. Posted with "Create and send to Tally": Tally lacks the ledger, so its cell offers to
    // make it there, under the group of its class in the books; made, the line goes to Tally.
    await chargesRow.getByRole('button', { name: 'Create payment voucher' }).click({ timeout: 15_000 });
    const post = page.getByRole('dialog').filter({ has: page.getByRole('button', { name: 'Create and send to Tally' }) });
    const cell = post.getByRole('combobox', { name: `Tally ledger for ${LEDGER}` });
    await cell.filter({ hasText: 'Choose a ledger' }).waitFor({ timeout: 30_000 });
    await cell.click();
    const offer = page.getByRole('option', { name: /^Create in Tally/ });
    await offer.filter({ hasText: LEDGER }).waitFor({ timeout: 15_000 });
    await shot('tally-ledger-cell-offer', { popup: true });
    await offer.click();
    const ask = page.getByRole('dialog', { name: 'Create a ledger in Tally' });
    assert.equal(await ask.getByRole('textbox', { name: 'Ledger name' }).inputValue(), LEDGER);
    await ask.getByRole('combobox', { name: 'Under group' }).filter({ hasText: 'Indirect Expenses' }).waitFor({ timeout: 15_000 });
    await shot('create-ledger-in-tally', { popup: true });
    await ask.getByRole('button', { name: 'Create in Tally' }).click();
    await ask.waitFor({ state: 'detached', timeout: 30_000 });
    await cell.filter({ hasText: LEDGER }).waitFor({ timeout: 30_000 });
    // Tally lists the ledger now, as the program reads it.
    const listed = await page.evaluate(async () => {
      const token = new URLSearchParams(location.search).get('token');
      const r = await fetch('/ipc/tally_ledgers', {
        method: 'POST',
        headers: { 'X-Qx-Token': token, 'Content-Type': 'application/json' },
        body: '{}',
      });
      return (await r.json()).map((l) => l.name);
    });
    assert.ok(listed.includes(LEDGER), `Tally's ledgers: ${listed.join(', ')}`);
    const send = post.getByRole('button', { name: 'Create and send to Tally' });
    await page.waitForFunction((b) => !b.disabled, await send.elementHandle(), { timeout: 30_000 });
    await send.click();
    await page.getByText('Payment voucher sent to Tally.').first().waitFor({ timeout: 60_000 });
    const vouchers = (await dayBook()).filter((v) => v.type === 'Payment' && v.entries.some((e) => e.ledger === LEDGER));
    assert.equal(vouchers.length, 1, JSON.stringify(await dayBook()));
    await chargesRow.getByText('In Tally', { exact: true }).waitFor({ timeout: 30_000 });
    await shot('posted-to-the-new-ledger');
    assert.deepEqual(errors, [], 'no page errors');
    assert.deepEqual(inaccessible, [], inaccessible.join('\n'));
  } catch (e) {
    await page.screenshot({ path: join(results, 'picked-failed.png') }).catch(() => {});
    if (inaccessible.length) e.message += `\naxe:\n${inaccessible.join('\n')}`;
    throw e;
  }
}
