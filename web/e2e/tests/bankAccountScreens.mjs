import assert from 'node:assert/strict';
import { jump, shot, signInToSharma } from './bankingScreens.mjs';

// The two bank-account screens through the real program against qx_fake_office: the list's
// views, search, a filter and the card layout, then an account linked to its bank ledger and
// its sheet's sections, the ledger's figures in the books among them.

const rowNames = (table) => table.locator('tbody tr[aria-label]').evaluateAll((rows) => rows.map((r) => r.getAttribute('aria-label')));

async function rowsBecome(table, want) {
  for (let i = 0; i < 150; i += 1) {
    if (JSON.stringify(await rowNames(table)) === JSON.stringify(want)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(await rowNames(table), want);
}

export async function bankAccountScreensTest(context, url, office, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await signInToSharma(page, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  await jump(page, 'bank accounts');
  const table = page.getByRole('table', { name: 'Bank accounts' });
  await table.getByText('HDFC Bank ••5678').waitFor({ timeout: 15_000 });
  const views = page.getByRole('group', { name: 'Views' });
  // Each view with its count; HDFC has statements waiting for review, so it needs attention.
  const cases = [
    [/^Archived 1$/, ['State Bank of India']],
    [/^Needs attention 1$/, ['HDFC Bank']],
    [/^Active 2$/, ['HDFC Bank', 'ICICI Bank']],
    [/^All accounts 3$/, ['HDFC Bank', 'ICICI Bank', 'State Bank of India']],
  ];
  for (const [view, want] of cases) {
    await views.getByRole('button', { name: view }).click();
    await rowsBecome(table, want);
  }
  const search = page.getByRole('searchbox', { name: 'Search bank accounts' });
  await search.fill('icic');
  await rowsBecome(table, ['ICICI Bank']);
  await views.getByRole('button', { name: /^Active 1$/ }).waitFor();
  // Narrowed to nothing: the list says so and clears the search and filters.
  await search.fill('no such bank');
  const nothing = page.getByRole('status').filter({ hasText: 'No accounts match these filters' });
  await nothing.getByText('Try a broader search, or clear a filter.').waitFor();
  await nothing.getByRole('button', { name: 'Clear search and filters' }).click();
  await rowsBecome(table, ['HDFC Bank', 'ICICI Bank', 'State Bank of India']);
  assert.equal(await search.inputValue(), '');

  // The hidden columns come in by the columns menu; Account holder sorts the rows.
  const headers = () => table.getByRole('columnheader').allInnerTexts();
  assert.deepEqual(
    (await headers()).map((h) => h.trim()),
    ['Account', 'IFSC', 'Bank balance', 'Reconciliation', 'Statements', 'Status', 'Action'],
  );
  await page.getByRole('button', { name: 'Columns' }).click();
  const columns = page.getByRole('menu', { name: 'Columns shown' });
  await columns.getByRole('menuitemradio', { name: 'Account type' }).click();
  await columns.getByRole('menuitemradio', { name: 'Latest line' }).click();
  await page.keyboard.press('Escape');
  await columns.waitFor({ state: 'detached' });
  assert.deepEqual(
    (await headers()).map((h) => h.trim()),
    ['Account', 'IFSC', 'Bank balance', 'Reconciliation', 'Statements', 'Status', 'Account type', 'Latest line', 'Action'],
  );
  // The choice is remembered: away to the statements and back, the two columns are still there.
  await jump(page, 'bank statements');
  await page.getByRole('table', { name: 'Statements' }).waitFor({ timeout: 15_000 });
  await jump(page, 'bank accounts');
  await table.getByText('HDFC Bank ••5678').waitFor({ timeout: 15_000 });
  assert.deepEqual(
    (await headers()).map((h) => h.trim()),
    ['Account', 'IFSC', 'Bank balance', 'Reconciliation', 'Statements', 'Status', 'Account type', 'Latest line', 'Action'],
  );
  await table.getByRole('button', { name: 'Account', exact: true }).click();
  await rowsBecome(table, ['HDFC Bank', 'ICICI Bank', 'State Bank of India']);
  await table.getByRole('button', { name: /^Account ↑$/ }).click();
  await rowsBecome(table, ['State Bank of India', 'ICICI Bank', 'HDFC Bank']);
  await table.getByRole('button', { name: /^Account ↓$/ }).click();
  await rowsBecome(table, ['HDFC Bank', 'ICICI Bank', 'State Bank of India']);
  await shot(page, results, 'bank-accounts-columns');

  // The Bank filter, its chip, and Clear all.
  await page.getByRole('group', { name: 'Filters' }).getByRole('button', { name: 'Bank', exact: true }).click();
  await page.getByRole('dialog', { name: 'Bank' }).getByRole('menuitem', { name: 'State Bank of India' }).click();
  // The open choices hide the page from assistive technology; the rows are read once it closes.
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'Bank' }).waitFor({ state: 'detached' });
  await rowsBecome(table, ['State Bank of India']);
  await shot(page, results, 'bank-accounts-filtered');
  await page.getByRole('group', { name: 'Active filters' }).getByRole('button', { name: 'Clear all' }).click();
  await rowsBecome(table, ['HDFC Bank', 'ICICI Bank', 'State Bank of India']);

  // The card layout shows every account as a card, and is kept for the next showing.
  await page.getByRole('button', { name: 'Grid view' }).click();
  const cards = page.getByRole('list', { name: 'Bank accounts' });
  await cards.getByRole('listitem', { name: 'HDFC Bank ••5678' }).waitFor();
  assert.equal(await cards.getByRole('listitem').count(), 3);
  assert.equal(await page.evaluate(() => localStorage.getItem('bank-accounts-view-mode')), 'grid');
  await shot(page, results, 'bank-accounts-cards');
  await page.getByRole('button', { name: 'List view' }).click();
  await table.getByText('HDFC Bank ••5678').waitFor();

  // The archived row offers Restore; its menu holds Import disabled with the reason.
  const sbiRow = table.getByRole('row', { name: 'State Bank of India' });
  await sbiRow.getByRole('button', { name: 'Restore' }).waitFor();
  await sbiRow.getByRole('button', { name: /^More account actions for / }).click();
  const sbiMenu = page.getByRole('menu', { name: 'More account actions' });
  const sbiItems = (await sbiMenu.getByRole('menuitem').allInnerTexts()).map((t) => t.split('\n')[0].trim());
  assert.deepEqual(
    sbiItems.filter((t) => t !== 'View statements'),
    ['View details', 'Import statement', 'Edit account'],
  );
  assert.equal(await sbiMenu.getByRole('menuitem', { name: /^Import statement/ }).getAttribute('aria-disabled'), 'true');
  await sbiMenu.getByText('Restore this account to import into it').waitFor();
  await page.keyboard.press('Escape');
  await sbiMenu.waitFor({ state: 'detached' });

  // HDFC linked to its bank ledger through the form (its row menu's Edit account), so the sheet
  // reads the ledger's figures.
  const hdfcRow = table.getByRole('row', { name: 'HDFC Bank' });
  assert.match(await hdfcRow.getByRole('button', { name: /^Review/ }).getAttribute('title'), /waiting for review/);
  await hdfcRow.getByRole('button', { name: 'More account actions for HDFC Bank ••5678' }).click();
  await page.getByRole('menu', { name: 'More account actions' }).getByRole('menuitem', { name: 'Edit account' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit Bank Account' });
  await edit.getByRole('button', { name: /^Bank ledger: / }).click();
  await page
    .getByRole('listbox', { name: 'Ledgers' })
    .getByRole('option', { name: /^HDFC Bank/ })
    .first()
    .click({ timeout: 15_000 });
  await edit.getByRole('button', { name: 'Save changes' }).click();
  await page.getByText('Bank account updated successfully').first().waitFor({ timeout: 15_000 });
  await edit.waitFor({ state: 'detached' });

  await table.getByText('HDFC Bank ••5678').click();
  const sheet = page.getByRole('dialog', { name: 'Bank account HDFC Bank ••5678' });
  const statements = sheet.getByRole('region', { name: 'Statements of this account' });
  await statements.getByText('ready.pdf').waitFor({ timeout: 15_000 });
  // The latest statements as a table, each with its next action.
  const latest = statements.getByRole('table', { name: 'Latest statements' });
  assert.deepEqual((await latest.getByRole('columnheader').allInnerTexts()).map((h) => h.trim()).slice(0, 5), [
    'Statement',
    'Period',
    'Lines',
    'Status',
    'Reconciled',
  ]);
  const readyRow = latest.getByRole('row').filter({ hasText: 'ready.pdf' });
  await readyRow.getByRole('button', { name: /^(Reconcile|Continue|View) ready\.pdf$/ }).waitFor();
  const books = sheet.getByRole('region', { name: 'In your books' });
  // The ledger's figures came back from the books: a balance (or nothing posted yet), never the
  // failed read's dash.
  await books.getByText('Entries this year').waitFor({ timeout: 15_000 });
  await books.getByText(/^Ledger balance$/).waitFor();
  for (let i = 0; i < 150 && !/Ledger balance\s*(-?₹|Nothing posted yet)/.test(await books.innerText()); i += 1)
    await new Promise((r) => setTimeout(r, 100));
  assert.match(await books.innerText(), /Ledger balance\s*(-?₹|Nothing posted yet)/);
  assert.doesNotMatch(await books.innerText(), /couldn.t be loaded/);
  assert.match(await books.innerText(), /Entries this year\s*\d+/);
  assert.match(await books.innerText(), /Bank ledger\s*HDFC Bank/);
  assert.match(await sheet.getByText('Balance in your books').locator('..').innerText(), /₹|Nothing posted/);
  const details = sheet.getByRole('region', { name: 'Account details' });
  assert.match(await details.innerText(), /Account number\s*50100012345678/);
  await details.getByRole('button', { name: 'Copy account number' }).waitFor();
  await sheet.getByRole('region', { name: 'Needs your attention' }).getByText('2 statements waiting for review').waitFor();
  await sheet.getByRole('button', { name: 'More account actions' }).click();
  const menu = page.getByRole('menu', { name: 'More account actions' });
  await menu.getByRole('menuitem', { name: 'Copy account number' }).waitFor();
  await menu.getByRole('menuitem', { name: 'Copy IFSC' }).waitFor();
  await menu.getByRole('menuitem', { name: 'Archive account' }).waitFor();
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  await shot(page, results, 'bank-account-sheet-books');
  // The pager: j steps to the next account on screen, k back.
  const pager = sheet.getByRole('group', { name: 'Step through accounts' });
  assert.match(await pager.innerText(), /1 of 3/);
  await page.keyboard.press('j');
  const icici = page.getByRole('dialog', { name: /^Bank account ICICI Bank/ });
  await icici.getByRole('group', { name: 'Step through accounts' }).getByText('2 of 3').waitFor();
  await page.keyboard.press('k');
  await sheet.getByRole('group', { name: 'Step through accounts' }).getByText('1 of 3').waitFor();
  await page.keyboard.press('Escape');
  await sheet.waitFor({ state: 'detached' });
  assert.deepEqual(errors, []);
  await page.close();
}
