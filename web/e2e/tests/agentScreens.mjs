import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner, ipcCall, linkTally } from './officeSession.mjs';

// The agent screens through the real program against qx_fake_office: Tally linked on the
// overview, an Other document opened with the journal entry the agent drafted from it, the draft
// edited in the review drawer (its narration saved by itself), approved and sent to Tally from
// the confirmation, its Tally state read under "Created from this file", and undone; then the
// same draft proposed in the file's chat, approved from the chat's card and sent to Tally from
// the card's row.

async function shot(page, results, name) {
  const text = await page.locator('body').innerText();
  assert.ok(!/[{[]\s*"[a-z_]+"\s*:/.test(text), `${name} shows raw JSON`);
  await page.waitForTimeout(400); // the drawer and dialogs finish sliding in before the picture
  await page.screenshot({ path: join(results, `${name}.png`) });
}

export async function agentScreensTest(context, url, office, results) {
  await office.send('agent');
  const { page, errors } = await openAsOwner(context, url);

  // Tally linked, so a send may run.
  const card = await linkTally(page);

  // The Other document opens with the agent's draft.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await page.getByRole('table', { name: 'Uploads' }).getByText('Rent agreement May.pdf').click({ timeout: 15_000 });
  const draftCard = page.getByRole('article', { name: 'Draft journal entry' });
  await draftCard
    .getByText('Waiting for approval')
    .or(draftCard.getByRole('img', { name: 'Waiting for approval' }))
    .first()
    .waitFor({ timeout: 15_000 });
  await draftCard.getByRole('button', { name: 'Review', exact: true }).click();

  // The drawer: the voucher balances; the narration is edited and saved by itself.
  const drawer = page.getByRole('dialog', { name: 'Review Journal entry Draft' });
  await drawer.getByText('Journal voucher · Draft').waitFor({ timeout: 15_000 });
  await drawer.getByText('Balanced').waitFor();
  // The lines read as the voucher, its debits and credits apart; the narration reads until edited.
  const sheet = drawer.getByRole('table', { name: 'Journal lines' });
  await sheet.getByRole('rowgroup', { name: 'Debits' }).waitFor();
  await sheet.getByRole('rowgroup', { name: 'Credits' }).waitFor();
  await drawer.getByRole('button', { name: 'Edit the narration' }).click();
  const narration = drawer.getByPlaceholder('Enter notes or bank transfer details (optional)');
  await narration.fill('Office rent for May, Shah Estates');
  await shot(page, results, 'agent-drawer');
  const listed = await ipcCall(page, 'agent_drafts', { companyId: 1, filter: { vaspUploadId: 7001 } });
  const draftId = listed.body.rows[0].draft_id;
  // The form marks the entry posted and the narration is typed: two edits, which a slow machine
  // may save apart; read the saved copy until both are in. (Polled here, not by waitForFunction:
  // that takes an async predicate's promise as a truthy answer and so would not wait.)
  const bothSaved = (doc) => doc?.notes === 'Office rent for May, Shah Estates' && doc?.status === 'posted';
  let saved = await ipcCall(page, 'agent_draft_get', { companyId: 1, id: draftId });
  for (let tries = 0; !bothSaved(saved.body.document) && tries < 50; tries++) {
    await page.waitForTimeout(300);
    saved = await ipcCall(page, 'agent_draft_get', { companyId: 1, id: draftId });
  }
  assert.equal(saved.status, 200);
  assert.equal(saved.body.document.notes, 'Office rent for May, Shah Estates');
  assert.equal(saved.body.document.status, 'posted');

  // Approve and create: both books, the ledgers Tally already has.
  await drawer.getByRole('button', { name: 'Approve and create' }).click();
  const confirm = page.getByRole('dialog', { name: 'Approve and create this journal entry?' });
  await confirm.getByText('In Tally').first().waitFor({ timeout: 15_000 });
  await shot(page, results, 'agent-approve');
  await confirm.getByRole('button', { name: 'Create and post to Tally' }).click();
  await page.getByText('Journal entry created, and posted to Tally.').waitFor({ timeout: 20_000 });
  await drawer.waitFor({ state: 'detached', timeout: 15_000 });

  // Its Tally state, read back under "Created from this file".
  const created = page.getByRole('region', { name: 'Created from this file' });
  await created
    .getByTestId('record-tally-action')
    .getByText(/^In Tally/)
    .waitFor({ timeout: 15_000 });
  await page.getByRole('article', { name: 'Draft journal entry' }).getByText(/✓/).waitFor();
  await shot(page, results, 'agent-created');

  // Undo: the voucher leaves Tally, the entry is reversed, the draft waits again.
  await created.getByRole('button', { name: 'Undo' }).click();
  const undo = page.getByRole('dialog', { name: /^Undo journal entry/ });
  await undo.getByRole('button', { name: 'Yes, undo' }).click();
  await page.getByText('Journal entry undone, and its voucher removed from Tally. Its draft is open again.').waitFor({ timeout: 20_000 });
  const journalCard = page.getByRole('article', { name: 'Draft journal entry' });
  await journalCard
    .getByText('Waiting for approval')
    .or(journalCard.getByRole('img', { name: 'Waiting for approval' }))
    .first()
    .waitFor({ timeout: 15_000 });
  await created.waitFor({ state: 'detached', timeout: 15_000 });
  await shot(page, results, 'agent-undone');

  // The file's chat: the agent proposes the draft again; the chat's card approves it, and the
  // created entry goes to Tally from the card's own row.
  await office.send('chat drafts');
  await page.getByRole('button', { name: '‹ Back to uploads' }).click();
  await page
    .getByRole('table', { name: 'Uploads' })
    .getByRole('row', { name: /Rent agreement May\.pdf/ })
    .getByRole('button', { name: 'Process with VaspAuditor' })
    .click({ timeout: 15_000 });
  const dock = page.getByRole('region', { name: 'VaspAuditor' });
  const box = dock.getByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await box.fill('Record the rent');
  await box.press('Enter');
  const chatCard = dock.getByRole('article', { name: 'Draft journal entry' });
  await chatCard
    .getByText('Waiting for approval')
    .or(chatCard.getByRole('img', { name: 'Waiting for approval' }))
    .first()
    .waitFor({ timeout: 15_000 });
  await chatCard.getByRole('button', { name: 'Approve' }).click();
  await page.getByRole('dialog', { name: 'Create this journal entry?' }).getByRole('button', { name: 'Create' }).click();
  await chatCard.getByText(/✓/).waitFor({ timeout: 15_000 });
  await chatCard.getByRole('button', { name: 'Send to Tally' }).click({ timeout: 15_000 });
  const send = page.getByRole('dialog', { name: 'Send journal entry to Tally' });
  await send.getByText('Debit and credit match.').waitFor({ timeout: 15_000 });
  await send.getByRole('button', { name: 'Send to Tally' }).click();
  await page.getByText('Journal entry sent to Tally.').waitFor({ timeout: 20_000 });
  await chatCard
    .getByTestId('record-tally-action')
    .getByText(/^In Tally/)
    .waitFor({ timeout: 15_000 });
  await shot(page, results, 'agent-chat-card');
  const [held] = (await office.ask('day-book')).split(' | deleted');
  assert.ok(held.trim().length > 0, 'Tally holds the voucher sent from the chat card');

  assert.deepEqual(errors, []);
  await page.close();
}
