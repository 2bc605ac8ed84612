import assert from 'node:assert/strict';
import { jump, shot, signInToSharma } from './bankingScreens.mjs';

// Bank reconciliation and matching rules through the real program against qx_fake_office, with
// the cloud's live channel: the sample lines in their states, one unmatched line given a ledger
// from its resolve panel and another split, both posted together from the bulk bar, a suggestion
// confirmed and then, marked a false match, given a ledger from its row, Run matching with the
// run's end heard live, a run someone else started followed by the page on its own and then by
// the corner off the page, and a rule created and moved up.
// statusPillsCut: each pill of the bank lines' Status column (a text of its own in a box of its
// own) that does not show whole, with the table scrolled to either end: its text outside its box,
// or its box outside its cell or under another pinned column.
async function statusPillsCut(region) {
  return region.evaluate(async (el) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const heads = [...el.querySelectorAll('thead th')];
    const status = heads.find((th) => th.textContent.trim() === 'Status');
    const out = [];
    for (const [end, from] of [
      ['start', 0],
      ['end', el.scrollWidth],
    ]) {
      el.scrollLeft = from;
      await frame();
      const pinned = heads
        .filter((th) => th !== status && getComputedStyle(th).position === 'sticky')
        .map((th) => th.getBoundingClientRect());
      for (const tr of el.querySelectorAll('tbody tr')) {
        const td = tr.children[status.cellIndex];
        if (!td || tr.children.length !== heads.length) continue;
        const cell = td.getBoundingClientRect();
        const pills = [...td.querySelectorAll('span')].filter((s) =>
          [...s.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()),
        );
        for (const pill of pills) {
          const range = document.createRange();
          range.selectNodeContents(pill);
          const text = range.getBoundingClientRect();
          const box = pill.getBoundingClientRect();
          const under = pinned.some((p) => p.left < box.right - 0.5 && p.right > box.left + 0.5);
          const inBox = text.left >= box.left - 0.5 && text.right <= box.right + 0.5;
          const inCell = box.left >= cell.left - 0.5 && box.right <= cell.right + 0.5;
          const seen = box.left >= el.getBoundingClientRect().left - 0.5 && box.right <= el.getBoundingClientRect().right + 0.5;
          if (!inBox || !inCell || under || !seen)
            out.push(
              `scrolled to the ${end}, ${tr.getAttribute('aria-label')}: "${pill.textContent.trim()}" text ${Math.round(text.left)}-${Math.round(text.right)}, pill ${Math.round(box.left)}-${Math.round(box.right)}, cell ${Math.round(cell.left)}-${Math.round(cell.right)}${under ? ', under a pinned column' : ''}${seen ? '' : ', outside the table'}`,
            );
        }
      }
    }
    el.scrollLeft = 0;
    return out;
  });
}

export async function reconciliationScreensTest(context, url, office, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await signInToSharma(page, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  await jump(page, 'bank reconciliation');
  await page.getByRole('heading', { name: 'Bank Reconciliation' }).first().waitFor({ timeout: 15_000 });
  const lines = page.getByRole('table', { name: 'Bank lines' });
  const row = (name) => lines.getByRole('row', { name });
  await row('NEFT CR ACME TRADERS 4471').getByText('New').waitFor({ timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByText('Unmatched').waitFor();
  await row('NEFT DR RENT APRIL').getByText('Posted').waitFor();
  // The rent's voucher was made by the reconciliation and is not in Tally yet.
  await row('NEFT DR RENT APRIL').getByText('Not sent to Tally').waitFor();
  const totals = page.getByRole('region', { name: 'Reconciliation totals' });
  await totals.getByText('Needs review').waitFor();
  await page.getByRole('region', { name: 'Matching rules' }).getByText('2 active rules · Rent, Salaries').waitFor();
  await shot(page, results, 'reconciliation-lines');

  // The search is sent as the list's term: only the line it names stays.
  await page.getByRole('textbox', { name: 'Search bank lines' }).fill('MEHTA');
  await row('NEFT DR RENT APRIL').waitFor({ state: 'detached', timeout: 15_000 });
  await row('NEFT CR MEHTA FOODS').waitFor();
  await page.getByRole('textbox', { name: 'Search bank lines' }).fill('');
  await row('NEFT DR RENT APRIL').waitFor({ timeout: 15_000 });

  // Money out only, then an amount range: the list follows each filter.
  await page.getByRole('checkbox', { name: 'Money out' }).check();
  await row('NEFT CR MEHTA FOODS').waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByRole('textbox', { name: 'Amount from' }).fill('20,000');
  await row('UPI DR OFFICE SUPPLIES STAPLES').waitFor({ state: 'detached', timeout: 15_000 });
  await row('NEFT DR RENT APRIL').waitFor();
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').waitFor();

  // The lines a rule acted on: only the rent the Rent rule booked.
  await page.getByRole('button', { name: 'Matching rule', exact: true }).click();
  await page.getByRole('menuitemradio', { name: /^Rent/ }).click();
  await page.keyboard.press('Escape');
  await row('NEFT CR MEHTA FOODS').waitFor({ state: 'detached', timeout: 15_000 });
  await row('NEFT DR RENT APRIL').waitFor();
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });

  // The Bank filter takes several accounts; the one account here keeps every line.
  await page.getByRole('button', { name: 'Bank account', exact: true }).click();
  await page.getByRole('menuitemradio', { name: /^HDFC Bank ••5678/ }).click();
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Bank account: HDFC Bank ••5678' }).waitFor();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await page.getByRole('button', { name: 'Bank account', exact: true }).waitFor();

  // The period: last financial year holds none of these lines; this one holds them again.
  await page.getByRole('button', { name: 'Date Range: This Financial Year' }).click();
  await page.getByRole('menuitem', { name: 'Last Financial Year' }).click();
  await row('NEFT CR MEHTA FOODS').waitFor({ state: 'detached', timeout: 15_000 });
  await lines.getByText(/^No lines from 01 Apr \d{4} to 31 Mar \d{4}$/).waitFor();
  await shot(page, results, 'reconciliation-empty-period');
  await lines.getByRole('button', { name: 'Show this financial year' }).click();
  await page.getByRole('button', { name: 'Date Range: This Financial Year' }).waitFor();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });

  // A hidden column shown from the columns menu, and remembered.
  await page.getByRole('button', { name: 'Columns' }).click();
  await page.getByRole('menuitemradio', { name: 'Variance' }).click();
  await page.keyboard.press('Escape');
  await lines.getByRole('columnheader', { name: 'Variance' }).waitFor();
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('qx:v9:bank-reconciliation-lines-v9:columns'))), [
    'description',
    'bank',
    'amount',
    'match',
    'variance',
    'confidence',
    'status',
  ]);
  // Compact rows, remembered under the table's own key.
  await page.getByRole('button', { name: 'Row density' }).click();
  await page.getByRole('menuitemradio', { name: 'Compact rows' }).click();
  await page.locator('table[aria-label="Bank lines"][data-density="compact"]').waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('qx:v9:bank-reconciliation-lines-v9:density')), '"compact"');

  // The posted rent's View lays the line beside the voucher posting wrote, read from the books.
  await row('NEFT DR RENT APRIL').getByRole('button', { name: 'View', exact: true }).click();
  const record = page.getByRole('dialog', { name: /and its bank line$/ });
  await record.getByText('Posted from this bank line').waitFor({ timeout: 15_000 });
  await record.getByRole('region', { name: 'This bank line' }).getByText('NEFT DR RENT APRIL').waitFor();
  const books = record.getByRole('region', { name: 'In your books' });
  // A payment, named and numbered as one: the Payment series' voucher, not a journal's.
  await books.getByText('Payment voucher', { exact: true }).first().waitFor({ timeout: 15_000 });
  assert.equal(await books.getByText(/JV/).count(), 0, await books.innerText());
  await books.getByRole('table', { name: 'Ledger rows' }).getByText('Office Rent').waitFor();
  await record.getByRole('button', { name: 'Undo posting' }).waitFor();
  await shot(page, results, 'reconciliation-line-record');
  await page.keyboard.press('Escape');
  await record.waitFor({ state: 'detached' });
  // A matched line's menu opens the invoice it is matched to, with its own actions.
  await row('IMPS CR GUPTA TRADERS').getByRole('button', { name: 'More actions for IMPS CR GUPTA TRADERS' }).click();
  await page.getByRole('menuitem', { name: 'View matched document' }).click();
  await record.getByText('Matched to this bank line').waitFor({ timeout: 15_000 });
  // Its invoice, read from the books, is drawn as its sheet beside the line.
  const invoice = record.getByRole('region', { name: 'Matched document' }).getByRole('article', { name: 'The sales invoice' });
  await invoice.getByText('2026/INV/0005').waitFor({ timeout: 15_000 });
  await invoice.getByText('Gupta Traders').waitFor();
  await invoice.getByText('Account: Sales').waitFor();
  const bankLine = record.getByRole('region', { name: 'This bank line' });
  await bankLine.getByRole('region', { name: 'What posting will write' }).getByText('Accounts receivable (Gupta Traders)').waitFor();
  await record.getByRole('region', { name: 'Why it matched' }).getByText('Matched by the matcher.').waitFor();
  await record.getByRole('button', { name: 'Mark as false match' }).waitFor();
  await page.keyboard.press('Escape');
  await record.waitFor({ state: 'detached' });

  // Newest first by default; the Amount heading sorts smallest first, and Date goes back.
  await lines.locator('tbody tr:first-child[aria-label="ATM WDL SELF"]').waitFor({ timeout: 15_000 });
  await lines.getByRole('button', { name: 'Amount' }).click();
  await lines.locator('tbody tr:first-child[aria-label="UPI DR OFFICE SUPPLIES STAPLES"]').waitFor({ timeout: 15_000 });
  await lines.getByRole('button', { name: 'Date' }).click();
  await lines.locator('tbody tr:first-child[aria-label="ATM WDL SELF"]').waitFor({ timeout: 15_000 });

  // Resolve one: the unmatched line has no rule that fits it, and is given a ledger from its panel.
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByRole('button', { name: 'Resolve' }).click();
  const panel = page.getByRole('region', { name: 'Resolve UPI DR OFFICE SUPPLIES STAPLES' });
  await panel.getByText('No suggested match').waitFor();
  await panel.getByRole('button', { name: 'Search books' }).click();
  assert.equal(await panel.getByRole('searchbox', { name: 'Search your books' }).inputValue(), 'OFFICE SUPPLIES STAPLES');
  await panel.getByText('No open documents match "OFFICE SUPPLIES STAPLES"').waitFor({ timeout: 15_000 });
  await panel.getByRole('button', { name: 'Back' }).click();
  await panel.getByRole('tab', { name: 'Matching rules' }).click();
  await panel.getByText('No matching rule fits this line').waitFor({ timeout: 15_000 });
  await panel.getByRole('tab', { name: 'Assign ledger' }).click();
  await panel.getByRole('button', { name: /^Ledger: / }).click();
  await page
    .getByRole('listbox', { name: 'Ledgers' })
    .getByRole('option', { name: /^Purchases/ })
    .click();
  await panel.getByRole('button', { name: 'Ledger: Purchases' }).waitFor();
  await shot(page, results, 'reconciliation-resolve');
  await panel.getByRole('button', { name: 'Assign ledger' }).click();
  await page.getByText('Given to Purchases.').waitFor({ timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByText('Ledger set').waitFor({ timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByRole('button', { name: 'Create payment voucher' }).waitFor();

  // Its post confirmation offers the voucher straight on to Tally; cancelled, nothing is posted.
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByRole('button', { name: 'Create payment voucher' }).click();
  const confirmPost = page.getByRole('dialog').filter({ has: page.getByRole('button', { name: 'Create and send to Tally' }) });
  await confirmPost.getByRole('table', { name: 'Ledger effects' }).getByText('Purchases').waitFor({ timeout: 15_000 });
  await shot(page, results, 'reconciliation-post-confirm');
  await confirmPost.getByRole('button', { name: 'Cancel' }).click();
  await confirmPost.waitFor({ state: 'detached' });
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByText('Ledger set').waitFor();

  // An ignored line brought back and split over two ledgers, the allocation followed as typed.
  await row('ATM WDL SELF').getByRole('button', { name: 'Restore' }).click();
  await page.getByText('Line restored to Needs review.').waitFor({ timeout: 15_000 });
  await row('ATM WDL SELF').getByRole('button', { name: 'Resolve' }).click({ timeout: 15_000 });
  const atm = page.getByRole('region', { name: 'Resolve ATM WDL SELF' });
  await atm.getByRole('tab', { name: 'Split' }).click();
  await atm.getByRole('textbox', { name: 'Amount 1' }).fill('6,000');
  await atm
    .getByRole('status')
    .getByText(/unallocated of/)
    .waitFor();
  await atm.getByRole('button', { name: 'Apply split' }).click();
  await atm.getByText('Pick a ledger on every line.').waitFor();
  // Each row picks its ledger with the shared ledger picker.
  for (const [n, ledger] of [
    [1, 'Purchases'],
    [2, 'Cash'],
  ]) {
    await atm.getByRole('button', { name: new RegExp(`^Ledger ${n}: `) }).click();
    await page
      .getByRole('listbox', { name: 'Ledgers' })
      .getByRole('option', { name: new RegExp(`^${ledger}\\b`) })
      .click();
    await atm.getByRole('button', { name: `Ledger ${n}: ${ledger}` }).waitFor();
  }
  await atm.getByRole('textbox', { name: 'Amount 2' }).fill('4000');
  await atm
    .getByRole('status')
    .getByText(/^Fully allocated of/)
    .waitFor();
  await shot(page, results, 'reconciliation-split');
  await atm.getByRole('button', { name: 'Apply split' }).click();
  await page.getByText('Line split across ledgers.').waitFor({ timeout: 15_000 });
  await row('ATM WDL SELF').getByText('Split', { exact: true }).waitFor({ timeout: 15_000 });

  // Both decided lines picked and posted in one go from the bulk bar, each reported back.
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByRole('checkbox').check();
  await row('ATM WDL SELF').getByRole('checkbox').check();
  const bar = page.getByRole('region', { name: 'Selected lines' });
  await bar.getByText('2 lines selected').waitFor();
  await bar.getByRole('button', { name: 'Post to books (2)' }).click();
  const drawer = page.getByRole('dialog', { name: 'Post to books' });
  await drawer.getByText('Will be done (2)').waitFor();
  // What posting creates, and every ledger it moves added up over both lines.
  await drawer.getByRole('region', { name: 'What gets created' }).getByText('Journal vouchers').waitFor();
  const moved = drawer.getByRole('table', { name: 'Every ledger it moves, added up' });
  // Purchases from both lines, added up; Cash from the split.
  await moved
    .getByRole('row', { name: /Purchases/ })
    .getByText('₹ 9,450.00')
    .waitFor();
  await moved.getByRole('row', { name: /Cash/ }).getByText('₹ 4,000.00').waitFor();
  await drawer.getByRole('region', { name: 'Send to Tally' }).getByText('Send to Tally after posting (2 of 2 lines)').waitFor();
  await shot(page, results, 'reconciliation-bulk-post');
  await drawer.getByRole('button', { name: 'Post 2 lines' }).click();
  await drawer.getByText('2 lines posted to your books.').waitFor({ timeout: 15_000 });
  await drawer.getByText('Everything went through.').waitFor();
  await drawer.getByRole('button', { name: 'Done' }).click();
  await row('ATM WDL SELF').getByText('Posted').waitFor({ timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').getByText('Posted').waitFor({ timeout: 15_000 });
  await row('ATM WDL SELF').getByText('Not sent to Tally').waitFor();
  assert.equal(await bar.count(), 0);

  // With a posted line's panel open, the Status column keeps room for its pills at every width
  // the program is used at: each pill's text whole inside its pill, each pill inside its cell.
  await row('ATM WDL SELF').locator('td').nth(2).click();
  await page.getByRole('region', { name: /^Resolve ATM WDL SELF/ }).waitFor({ timeout: 15_000 });
  const cut = [];
  for (const width of [1024, 1280, 1440]) {
    await page.setViewportSize({ width, height: 800 });
    cut.push(...(await statusPillsCut(page.getByRole('region', { name: 'Bank lines table' }))).map((c) => `at ${width} px: ${c}`));
    await shot(page, results, `reconciliation-status-${width}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  assert.deepEqual(cut, [], 'every status pill shows whole');
  await page.keyboard.press('Escape');

  // The ledger filter waits under More filters: only the line given Purchases stays.
  await page.getByRole('button', { name: 'More filters' }).click();
  await page.getByRole('combobox', { name: 'Ledger' }).selectOption({ label: 'Purchases' });
  await row('NEFT CR MEHTA FOODS').waitFor({ state: 'detached', timeout: 15_000 });
  await row('UPI DR OFFICE SUPPLIES STAPLES').waitFor();
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });

  // A posted line's details carry its Tally row.
  await row('ATM WDL SELF').getByRole('button', { name: 'More actions for ATM WDL SELF' }).click();
  await page.getByRole('menuitem', { name: 'View details' }).click();
  const details = page.getByRole('dialog', { name: 'Bank line ATM WDL SELF' });
  await details.getByRole('region', { name: 'Tally' }).getByRole('button', { name: 'Send to Tally' }).waitFor({ timeout: 15_000 });
  // Its story's timeline marks each step by its kind.
  const happened = details.getByRole('region', { name: 'What happened' });
  await happened.getByRole('img', { name: 'Import' }).waitFor();
  await happened.getByRole('img', { name: 'Posted' }).waitFor();
  await shot(page, results, 'reconciliation-line-tally');
  await page.keyboard.press('Escape');
  await details.waitFor({ state: 'detached' });

  // Every line matching the filters, sorted by what it needs.
  await page.getByRole('button', { name: 'Review in bulk' }).click();
  const review = page.getByRole('dialog', { name: 'Review lines in bulk' });
  await review.getByText('6 lines matching the filters').waitFor({ timeout: 15_000 });
  await review.getByText('Already posted. Undo posting removes what it created and puts them back to ready to post.').waitFor();
  await review.getByRole('button', { name: 'Accept AI matches (1)' }).waitFor();
  await shot(page, results, 'reconciliation-bulk-overview');
  // Accept AI's review: the AI's pick opens beside its line, read only, over the review.
  await review.getByRole('button', { name: 'Accept AI matches (1)' }).click();
  const acceptAi = page.getByRole('dialog', { name: 'Accept AI matches' });
  const picks = acceptAi.getByRole('list', { name: 'Suggestions to accept' });
  await picks
    .getByRole('listitem', { name: 'NEFT CR MEHTA FOODS' })
    .getByRole('button', { name: /^View / })
    .click();
  const suggested = page.getByRole('dialog', { name: /and its bank line$/ });
  await suggested.getByText('Suggested for this bank line').waitFor({ timeout: 15_000 });
  await suggested
    .getByRole('region', { name: 'Why it is suggested' })
    .getByText(/Suggested by the AI\. Not matched yet\./)
    .waitFor();
  assert.equal(await suggested.getByRole('button', { name: 'Match this document' }).count(), 0);
  await page.keyboard.press('Escape');
  await suggested.waitFor({ state: 'detached' });
  await picks.waitFor();
  await acceptAi.getByRole('button', { name: 'Close', exact: true }).last().click();
  await acceptAi.waitFor({ state: 'detached' });

  // The AI's pick confirmed in one click.
  // A sales invoice's pick also offers recording the receipt in the same step.
  await row('NEFT CR MEHTA FOODS').getByRole('button', { name: 'More confirm options' }).click();
  await page.getByRole('menu', { name: 'Confirm options' }).getByRole('menuitem', { name: 'Confirm & record receipt' }).waitFor();
  await page.keyboard.press('Escape');
  await row('NEFT CR MEHTA FOODS').getByRole('button', { name: 'Confirm', exact: true }).click();
  await page.getByText('Suggestion confirmed.').waitFor({ timeout: 15_000 });
  await row('NEFT CR MEHTA FOODS').getByText('Matched').waitFor({ timeout: 15_000 });

  // The decided line's panel: Change match offers another document until Escape keeps this one.
  await lines.getByRole('row', { name: 'NEFT CR MEHTA FOODS', exact: true }).locator('td').nth(1).click();
  const mehta = page.getByRole('region', { name: 'Resolve NEFT CR MEHTA FOODS' });
  await mehta.getByRole('button', { name: 'Change match' }).click();
  await mehta.getByText(/Nothing changes until you match another document\./).waitFor();
  await mehta.getByText('Match to another document').waitFor();
  await shot(page, results, 'reconciliation-change-match');
  await page.keyboard.press('Escape');
  await mehta.getByRole('button', { name: 'Change match' }).waitFor();
  // Its statement's chip lists only that file's lines, on every date, the chip named after the file.
  await mehta.getByRole('button', { name: 'ready.pdf' }).click();
  await mehta.waitFor({ state: 'detached' });
  await page.getByRole('button', { name: 'Statement: ready.pdf' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Date Range: All Time' }).waitFor();
  await row('NEFT CR MEHTA FOODS').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await page.getByRole('button', { name: 'Statement: ready.pdf' }).waitFor({ state: 'detached' });

  // Marked as a false match, the line is given a ledger from its own row, without opening it.
  await row('NEFT CR MEHTA FOODS').getByRole('button', { name: 'More actions for NEFT CR MEHTA FOODS' }).click();
  await page.getByRole('menuitem', { name: 'Mark as false match' }).click();
  await page.getByText('Marked as a false match. The line is back in Needs review.').waitFor({ timeout: 15_000 });
  const mehtaLedger = row('NEFT CR MEHTA FOODS').getByRole('button', { name: /^(Select ledger|Suggested ledger .*\. Change ledger)$/ });
  await mehtaLedger.click({ timeout: 15_000 });
  const inline = page.getByRole('dialog', { name: 'Ledger for this line' });
  // Money in is booked to a customer on account, or to a ledger.
  await inline.getByRole('button', { name: 'Book to a customer, on account' }).waitFor({ timeout: 15_000 });
  await shot(page, results, 'reconciliation-row-ledger');
  await inline
    .getByRole('listbox', { name: 'Ledgers' })
    .getByRole('option', { name: /^Cash\b/ })
    .click();
  await inline.waitFor({ state: 'detached' });
  await page.getByText('Given to Cash.').waitFor({ timeout: 15_000 });
  await row('NEFT CR MEHTA FOODS').getByText('Ledger set').waitFor({ timeout: 15_000 });
  assert.equal(await page.getByRole('region', { name: 'Resolve NEFT CR MEHTA FOODS' }).count(), 0);

  // Run matching: the New line is matched, and the run's end arrives on the live channel.
  // The result strip closes itself after a few seconds, which on a busy machine can be sooner
  // than a look at the page comes round: every text it shows is noted as it appears, and the
  // checks below wait on that note.
  await page.evaluate(() => {
    window.__qxRunTexts = [];
    const note = () => {
      for (const r of document.querySelectorAll('[aria-label="Matching runs"]')) window.__qxRunTexts.push(r.textContent ?? '');
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const shown = (text, timeout) => page.waitForFunction((t) => window.__qxRunTexts.some((x) => x.includes(t)), text, { timeout });
  await page.getByRole('button', { name: 'Run AI matching', exact: true }).click();
  const runs = page.getByRole('region', { name: 'Matching runs' });
  await shown('HDFC Bank ••5678: 1 of 1 lines matched (100.0%).', 60_000);
  await row('NEFT CR ACME TRADERS 4471').getByText('Matched').waitFor({ timeout: 60_000 });
  await shot(page, results, 'reconciliation-after-matching');

  // A run someone else started: the page hears it live and says so without being asked (the
  // strip of the run before, if still open, dismissed first).
  await runs
    .getByRole('button', { name: 'Dismiss' })
    .click({ timeout: 2_000 })
    .catch(() => {});
  await office.send('bank-run');
  await shown('HDFC Bank: there was nothing to match.', 15_000);

  // Matching rules: a new rule goes to the bottom, then moves up one place.
  await page.getByRole('button', { name: 'Matching rules' }).click();
  await page.getByRole('heading', { name: 'Matching Rules' }).first().waitFor({ timeout: 15_000 });
  // Off the reconciliation page the corner follows the runs: one started elsewhere ends there.
  await office.send('bank-run');
  const corner = page.getByRole('region', { name: 'Matching runs' });
  await corner.getByText('Nothing to match on HDFC Bank ••5678').waitFor({ timeout: 15_000 });
  await shot(page, results, 'matching-corner');
  await corner.getByRole('button', { name: 'Dismiss' }).click();
  const rules = page.getByRole('table', { name: 'Matching rules' });
  await rules.getByRole('row', { name: 'Salaries' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'New rule' }).click();
  const editor = page.getByRole('dialog', { name: 'New matching rule' });
  await editor.getByRole('textbox', { name: 'Keywords' }).fill('CHARGES');
  await editor.getByRole('textbox', { name: 'Keywords' }).press('Enter');
  await editor.getByText('CHARGES: Contains "CHARGES" anywhere, e.g. …CHARGES…').waitFor();
  await editor.getByRole('combobox', { name: 'Type' }).selectOption('debit');
  await editor.getByRole('button', { name: /^Ledger: / }).click();
  await page
    .getByRole('listbox', { name: 'Ledgers' })
    .getByRole('option', { name: /^Purchases/ })
    .click();
  await editor.getByText('Goes in at #3, the bottom. The first rule that fits a line wins.').waitFor();
  await editor.getByRole('region', { name: 'Preview' }).getByText('No open lines to preview').waitFor({ timeout: 15_000 });
  await shot(page, results, 'matching-rule-editor');
  await editor.getByRole('button', { name: 'Save rule' }).click();
  const adding = page.getByRole('dialog', { name: 'Add this rule?' });
  await adding.getByText('at #3.').waitFor({ timeout: 15_000 });
  await adding
    .getByText('No open line changes now. Future lines are tried against it as saved.', { exact: true })
    .waitFor({ timeout: 15_000 });
  await adding.getByRole('button', { name: 'Add rule' }).click();
  await page.getByText('Rule added at #3. It has no open lines to act on right now.').waitFor({ timeout: 15_000 });
  const named = async () => await rules.locator('tbody tr').evaluateAll((rs) => rs.map((r) => r.getAttribute('aria-label')));
  await rules.getByRole('row', { name: 'CHARGES -> Purchases' }).waitFor({ timeout: 15_000 });
  assert.deepEqual(await named(), ['Rent', 'Salaries', 'CHARGES -> Purchases']);

  await rules.getByRole('button', { name: 'Move CHARGES -> Purchases up' }).click();
  const question = page.getByRole('dialog', { name: 'Change the order?' });
  await question.getByText('moves from #3 to #2, so it is tried before “Salaries”.').waitFor();
  await question
    .getByText('No open line changes now. Future lines are tried in the new order.', { exact: true })
    .waitFor({ timeout: 15_000 });
  await shot(page, results, 'matching-rule-move');
  await question.getByRole('button', { name: 'Move' }).click();
  await page.getByText('Moved “CHARGES -> Purchases” to #2.').waitFor({ timeout: 15_000 });
  await question.waitFor({ state: 'detached' });
  assert.deepEqual(await named(), ['Rent', 'CHARGES -> Purchases', 'Salaries']);
  await shot(page, results, 'matching-rules');

  // The move's toast undoes it: the rule goes back to the bottom.
  await page.getByRole('button', { name: 'Undo' }).click();
  await page.getByText('“CHARGES -> Purchases” is back at #3.').waitFor({ timeout: 15_000 });
  await rules.locator('tbody tr:nth-child(3)[aria-label="CHARGES -> Purchases"]').waitFor({ timeout: 15_000 });
  assert.deepEqual(await named(), ['Rent', 'Salaries', 'CHARGES -> Purchases']);

  // A rule's sheet: a pasted narration tested against it, then the rule duplicated to the top.
  await rules.getByRole('row', { name: 'Rent', exact: true }).locator('td').first().click();
  const sheet = page.getByRole('dialog', { name: 'Rent' });
  await sheet.getByText('Rule #1 of 3. The first rule that fits a line wins.').waitFor({ timeout: 15_000 });
  // j steps the sheet to the next row, k back.
  await page.keyboard.press('j');
  await page.getByRole('dialog', { name: 'Salaries' }).getByText('Rule #2 of 3. The first rule that fits a line wins.').waitFor();
  await page.keyboard.press('k');
  await sheet.getByText('Rule #1 of 3. The first rule that fits a line wins.').waitFor();
  await sheet.getByRole('textbox', { name: 'Narration to test' }).fill('NEFT DR RENT MAY');
  await sheet.getByRole('status', { name: 'Test result' }).getByText('Office Rent').waitFor({ timeout: 15_000 });
  assert.match(
    await sheet.getByRole('status', { name: 'Test result' }).innerText(),
    /Fits\. This rule would book it to Office Rent, ready to post\./,
  );
  await sheet.locator('mark', { hasText: 'RENT' }).waitFor();
  await shot(page, results, 'matching-rule-sheet');
  await sheet.getByRole('button', { name: 'Duplicate' }).click();
  const copy = page.getByRole('dialog', { name: 'Duplicate rule #1' });
  assert.equal(await copy.getByRole('textbox', { name: 'Rule name' }).inputValue(), 'Copy of Rent');
  await copy.getByRole('button', { name: 'Save rule' }).click();
  await page.getByRole('dialog', { name: 'Add this rule?' }).getByRole('button', { name: 'Add rule' }).click({ timeout: 15_000 });
  await page.getByText('Rule added at #1.', { exact: false }).waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Copy of Rent' }).waitFor({ timeout: 15_000 });
  assert.deepEqual(await named(), ['Copy of Rent', 'Rent', 'Salaries', 'CHARGES -> Purchases']);

  // Deleted from its row menu, then brought back by its toast's Undo.
  await rules.getByRole('button', { name: 'More actions for Copy of Rent' }).click();
  await page.getByRole('menuitem', { name: 'Delete rule' }).click();
  const deleting = page.getByRole('dialog', { name: 'Delete this rule?' });
  await deleting.getByText('No open line changes now.', { exact: true }).waitFor({ timeout: 15_000 });
  await deleting.getByRole('button', { name: 'Delete' }).click();
  const deleted = page.getByRole('status').filter({ hasText: '“Copy of Rent” deleted.' });
  await deleted.waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Copy of Rent' }).waitFor({ state: 'detached', timeout: 15_000 });
  // The focus moved to the row that took its place.
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Rent');
  await deleted.getByRole('button', { name: 'Undo' }).click();
  await page.getByText('“Copy of Rent” is back.').waitFor({ timeout: 15_000 });
  await rules.locator('tbody tr:first-child[aria-label="Copy of Rent"]').waitFor({ timeout: 15_000 });

  // An edit undone from its toast: the amount bound it added goes again.
  await rules.getByRole('row', { name: 'Salaries', exact: true }).getByRole('button', { name: 'Edit' }).click();
  const edit = page.getByRole('dialog', { name: /^Edit rule #/ });
  await edit.getByRole('textbox', { name: 'Max amount' }).fill('90000');
  await edit.getByRole('button', { name: 'Save changes' }).click();
  await page
    .getByRole('dialog', { name: 'Save changes to this rule?' })
    .getByRole('button', { name: 'Save changes' })
    .click({ timeout: 15_000 });
  const saved = page.getByRole('status').filter({ hasText: 'Rule saved.' });
  await saved.waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Salaries', exact: true }).getByText('≤').waitFor({ timeout: 15_000 });
  await saved.getByRole('button', { name: 'Undo' }).click();
  await page.getByText('“Salaries” is back as it was.').waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Salaries', exact: true }).getByText('≤').waitFor({ state: 'detached', timeout: 15_000 });

  // An edit that would stop the rules below from running goes to the bottom; its Undo puts the
  // rule back as it was, at its place.
  await rules.getByRole('row', { name: 'Copy of Rent', exact: true }).getByRole('button', { name: 'Edit' }).click();
  const widen = page.getByRole('dialog', { name: 'Edit rule #1' });
  await widen.getByRole('button', { name: '✱ All entries' }).click();
  assert.equal(await widen.getByRole('checkbox', { name: 'Move this rule to the bottom when saved' }).isChecked(), true);
  await widen.getByRole('button', { name: 'Save changes' }).click();
  const widening = page.getByRole('dialog', { name: 'Save changes to this rule?' });
  await widening.getByText('and move it to #4, the bottom.', { exact: false }).waitFor({ timeout: 15_000 });
  await widening.getByRole('button', { name: 'Save changes' }).click({ timeout: 15_000 });
  const widened = page.getByRole('status').filter({ hasText: 'Rule saved.' }).last();
  await widened.waitFor({ timeout: 15_000 });
  await rules.locator('tbody tr:nth-child(4)[aria-label="Copy of Rent"]').waitFor({ timeout: 15_000 });
  await widened.getByRole('button', { name: 'Undo' }).click();
  await page.getByText('“Copy of Rent” is back as it was.').waitFor({ timeout: 15_000 });
  await rules.locator('tbody tr:first-child[aria-label="Copy of Rent"]').waitFor({ timeout: 15_000 });
  assert.deepEqual(await named(), ['Copy of Rent', 'Rent', 'Salaries', 'CHARGES -> Purchases']);

  // An edit that meets someone else's newer copy: Load theirs starts again from it; the next time,
  // Save mine writes over it.
  const salaries = () => rules.getByRole('row', { name: 'Salaries', exact: true }).getByRole('button', { name: 'Edit' });
  const conflictEdit = async (fill) => {
    await salaries().click();
    const editor = page.getByRole('dialog', { name: /^Edit rule #/ });
    await editor.getByRole('textbox', { name: 'Rule name' }).waitFor();
    await office.send('bank-rule-rename Salaries|Payroll');
    await editor.getByRole('textbox', { name: 'Max amount' }).fill(fill);
    await editor.getByRole('button', { name: 'Save changes' }).click();
    await page
      .getByRole('dialog', { name: 'Save changes to this rule?' })
      .getByRole('button', { name: 'Save changes' })
      .click({ timeout: 15_000 });
    const box = editor.getByRole('alert', { name: 'Conflict' });
    await box.getByText('This rule changed while you were editing').waitFor({ timeout: 15_000 });
    return { editor, box };
  };
  const theirs = await conflictEdit('80000');
  await shot(page, results, 'matching-rule-conflict');
  await theirs.box.getByRole('button', { name: 'Load theirs' }).click();
  await theirs.box.waitFor({ state: 'detached' });
  assert.equal(await theirs.editor.getByRole('textbox', { name: 'Rule name' }).inputValue(), 'Payroll');
  assert.equal(await theirs.editor.getByRole('textbox', { name: 'Max amount' }).inputValue(), '');
  await theirs.editor.getByRole('textbox', { name: 'Rule name' }).fill('Salaries');
  await theirs.editor.getByRole('button', { name: 'Save changes' }).click();
  await page.getByRole('status').filter({ hasText: 'Rule saved.' }).last().waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Salaries', exact: true }).waitFor({ timeout: 15_000 });
  const mine = await conflictEdit('70000');
  await mine.box.getByRole('button', { name: 'Save mine' }).click();
  await page
    .getByRole('dialog', { name: 'Save changes to this rule?' })
    .getByRole('button', { name: 'Save changes' })
    .click({ timeout: 15_000 });
  await mine.editor.waitFor({ state: 'detached', timeout: 15_000 });
  await rules.getByRole('row', { name: 'Salaries', exact: true }).getByText('≤').waitFor({ timeout: 15_000 });

  // A search waits for three characters, narrows the list and holds the order still.
  await page.getByRole('textbox', { name: 'Search rules' }).fill('sa');
  await page.getByText('1 more character to search').waitFor();
  await page.getByRole('textbox', { name: 'Search rules' }).fill('sal');
  await rules.getByRole('row', { name: 'Rent', exact: true }).waitFor({ state: 'detached', timeout: 15_000 });
  await rules.getByRole('row', { name: 'Salaries', exact: true }).waitFor();
  assert.equal(await rules.getByRole('button', { name: 'Move Salaries up' }).isDisabled(), true);
  await page.getByRole('button', { name: 'Clear filters' }).click();
  await rules.getByRole('row', { name: 'Rent', exact: true }).waitFor({ timeout: 15_000 });

  // After a reload, the page read again from the start: a keyword list pasted from a sheet is
  // entered one keyword at a time, the first spelling kept.
  await page.reload();
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  await jump(page, 'bank matching rules');
  await page.getByRole('heading', { name: 'Matching Rules' }).first().waitFor({ timeout: 15_000 });
  await rules.getByRole('row', { name: 'Rent', exact: true }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'New rule' }).click();
  const fresh = page.getByRole('dialog', { name: 'New matching rule' });
  const box = fresh.getByRole('textbox', { name: 'Keywords' });
  // Pasted through the clipboard, as from a sheet: one keyword a line, or cut by semicolons.
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.evaluate(() => navigator.clipboard.writeText('Rent;RENT\nrent'));
  await box.click();
  await page.keyboard.press('Control+V');
  await fresh.getByRole('button', { name: 'Remove Rent' }).waitFor();
  await fresh.getByText('“RENT” is already added.').waitFor();
  assert.equal(await fresh.getByRole('button', { name: /^Remove / }).count(), 1);
  await shot(page, results, 'matching-rule-pasted-keywords');
  assert.deepEqual(errors, []);
  await page.close();
}
