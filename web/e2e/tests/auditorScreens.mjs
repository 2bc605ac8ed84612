import assert from 'node:assert/strict';
import { join } from 'node:path';
import { openAsOwner, ipcCall } from './officeSession.mjs';
import { settledValue } from './settled.mjs';

// VaspAuditor through the real program against qx_fake_office's auditor service: a question
// whose answer streams in piece by piece, a turn stopped mid-answer, a file attached to a
// message, its follow-up turn once read and the sent file opened with the desktop's viewer,
// records mentioned, unsent words kept per chat, the
// sidebar's lists following a chat named later, the search dialog, archive, restore and delete
// in the table of chats, a schedule created, paused, edited and deleted, a schedule's run followed
// live and then marked read, the breadcrumb over it and its next e-mail previewed,
// and a file's chat in the dock of the uploads list.

export async function auditorScreensTest(context, url, office, results, opened = () => []) {
  const { page, errors } = await openAsOwner(context, url);
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });

  await page.getByRole('button', { name: 'Vasp Auditor' }).first().click();
  await page.getByRole('heading', { name: 'VaspAuditor' }).waitFor({ timeout: 15_000 });
  const log = page.getByRole('log', { name: 'VaspAuditor chat' });
  const box = page.getByRole('textbox', { name: 'Ask VaspAuditor' });

  // Every text the answer shows on its way is kept, so the stream is seen whatever the timing.
  await page.evaluate(() => {
    window.__seen = new Set();
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('[data-role="assistant"]')) window.__seen.add(el.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await office.send('chat slow');
  await box.fill('How are sales this quarter?');
  await box.press('Enter');
  await log.getByText('How are sales this quarter?').waitFor({ timeout: 15_000 });
  const final = 'Sales are up 12% this quarter.';
  await log.getByText(final).waitFor({ timeout: 15_000 });
  const seen = await page.evaluate(() => [...window.__seen]);
  assert.ok(
    seen.some((t) => t.startsWith('Sales are') && !t.includes(final)),
    `the answer never showed in part: ${JSON.stringify(seen)}`,
  );
  await page.getByRole('button', { name: 'Send' }).waitFor();
  // The chat the server named is titled in its header and is the current one of the list.
  await page.getByRole('heading', { name: 'Sales this quarter' }).waitFor({ timeout: 15_000 });
  const listed = page.getByRole('navigation', { name: 'Chats' }).getByRole('button', { name: /Sales this quarter/ });
  await listed.waitFor({ timeout: 15_000 });
  assert.equal(await listed.getAttribute('aria-current'), 'true');
  await page.screenshot({ path: join(results, 'auditor-answer.png') });

  // A turn stopped mid-answer ends as stopped, and the box is ready again.
  await office.send('chat hold');
  await box.fill('Count the ledgers');
  await box.press('Enter');
  await log.getByText('Counting the ledgers').waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Stop' }).click();
  await log.getByText('Stopped', { exact: true }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Send' }).waitFor({ timeout: 15_000 });

  // A file attached to the next message goes up through the program and is taken by the send.
  await page
    .getByLabel('Attach files')
    .setInputFiles({ name: 'bank-march.csv', mimeType: 'text/csv', buffer: Buffer.from('date,amount\n2026-03-01,500\n') });
  const attached = page.getByRole('list', { name: 'Attached files' });
  await attached.getByText('bank-march.csv').waitFor({ timeout: 15_000 });
  const inBox = await ipcCall(page, 'auditor_attach_list', { companyId: 1, inBox: { conversationId: 'conv-sales' } });
  assert.equal(inBox.status, 200, JSON.stringify(inBox.body));
  assert.ok(
    inBox.body.some((a) => a.file_name === 'bank-march.csv'),
    JSON.stringify(inBox.body),
  );
  await box.fill('Read this statement');
  await box.press('Enter');
  await log.getByText('All good.').waitFor({ timeout: 15_000 });
  await attached.waitFor({ state: 'detached' });
  // The service read the file at once: the page sends the follow-up turn by itself.
  await log.getByText('I read bank-march.csv.').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-chat.png') });

  // A record picked after an at sign, and one typed in full, go with the message.
  await box.fill('Compare @acm');
  await page.getByRole('option', { name: /Acme Traders/ }).click();
  assert.equal(await settledValue(box, 'Compare @Acme Traders '), 'Compare @Acme Traders ');
  await page.getByRole('list', { name: 'Mentioned records' }).getByText('@Acme Traders').waitFor();
  await box.press('End');
  await box.pressSequentially('with @Sales');
  await page.getByRole('option', { name: /Sales Returns/ }).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-mention.png') });
  await box.press('Escape');
  await page.getByRole('button', { name: 'Send' }).click();
  await log.getByText('Looked at Acme Traders, Sales.').waitFor({ timeout: 15_000 });

  // Words typed in one chat wait there while another chat is open.
  const nav = page.getByRole('navigation', { name: 'Chats' });
  await box.fill('a thought for later');
  await nav.getByRole('button', { name: 'New chat', exact: true }).click();
  await page.getByRole('heading', { name: 'New chat' }).waitFor();
  assert.equal(await box.inputValue(), '');
  await nav.getByRole('button', { name: /Sales this quarter/ }).click();
  await page.getByRole('heading', { name: 'Sales this quarter' }).waitFor({ timeout: 15_000 });
  assert.equal(await settledValue(box, 'a thought for later'), 'a thought for later');
  await box.fill('');
  // The chat read again shows the file its message sent; it opens with the desktop's viewer, from
  // the program's own temporary folder.
  await log.getByRole('button', { name: 'Open bank-march.csv' }).click({ timeout: 15_000 });
  for (let i = 0; i < 150 && opened().length === 0; i++) await page.waitForTimeout(100);
  assert.match(opened()[0] ?? '', /\/quorvane-auditor-\d+\/[0-9a-f-]{36}-bank-march\.csv$/, JSON.stringify(opened()));
  assert.equal(await log.getByRole('alert').count(), 0);

  // A new chat the service names only later: the sidebar reads its lists again until it has a title.
  await office.send('chat untitled');
  await nav.getByRole('button', { name: 'New chat', exact: true }).click();
  await box.fill('What rent did we pay?');
  await box.press('Enter');
  await log.getByText('All good.').waitFor({ timeout: 15_000 });
  const recent = nav.getByRole('region', { name: 'Recent chats' });
  await recent.getByRole('button', { name: 'New chat' }).waitFor({ timeout: 15_000 });
  await office.send('chat name Rent paid');
  await recent.getByRole('button', { name: /Rent paid/ }).waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-sidebar.png') });

  // The search dialog finds a chat by its words and opens it.
  await nav.getByRole('button', { name: 'New chat', exact: true }).click();
  await nav.getByRole('button', { name: 'Search' }).click();
  const search = page.getByRole('dialog', { name: 'Search chats' });
  await search.getByRole('searchbox', { name: 'Search chats' }).fill('rent');
  await search.getByRole('button', { name: /Rent paid/ }).click();
  await search.waitFor({ state: 'detached' });
  await page.getByRole('heading', { name: 'Rent paid' }).waitFor({ timeout: 15_000 });
  await log.getByText('What rent did we pay?').waitFor({ timeout: 15_000 });

  // Archived from the sidebar, restored and then deleted in the table of every chat.
  await nav.getByRole('button', { name: 'Archive' }).click();
  await recent.getByRole('button', { name: /Rent paid/ }).waitFor({ state: 'detached', timeout: 15_000 });
  await nav.getByRole('button', { name: 'All chats' }).click();
  const everyChat = page.getByRole('region', { name: 'All chats' });
  await everyChat.getByRole('radio', { name: 'Archived (1)' }).click();
  const chats = everyChat.getByRole('table', { name: 'Chats' });
  await chats.getByRole('button', { name: 'Rent paid', exact: true }).waitFor({ timeout: 15_000 });
  await chats.getByRole('button', { name: 'Restore' }).click();
  await everyChat.getByText('No archived chats.').waitFor({ timeout: 15_000 });
  await everyChat.getByRole('radio', { name: /^Active/ }).click();
  await everyChat.getByRole('checkbox', { name: 'Choose Rent paid' }).check();
  await page.screenshot({ path: join(results, 'auditor-table.png') });
  await everyChat.getByRole('toolbar', { name: 'Chosen chats' }).getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('dialog', { name: 'Delete this chat?' }).getByRole('button', { name: 'Delete' }).click();
  await chats.getByRole('button', { name: 'Rent paid', exact: true }).waitFor({ state: 'detached', timeout: 15_000 });
  await chats.getByRole('button', { name: 'Sales this quarter', exact: true }).waitFor();
  await recent.getByRole('button', { name: /Rent paid/ }).waitFor({ state: 'detached', timeout: 15_000 });

  // A schedule's run, started now and followed live to its end.
  await page.getByRole('tab', { name: 'Schedules' }).click();
  await page
    .getByRole('navigation', { name: 'Schedules' })
    .getByRole('button', { name: /Weekly ledger check/ })
    .click();
  await page.getByRole('button', { name: 'Run now' }).click();
  const run = page.getByRole('region', { name: 'Run in progress' });
  await run.getByText('Checked 12 ledgers.').waitFor({ timeout: 15_000 });
  await run.getByText('Run completed').waitFor({ timeout: 15_000 });
  await page.getByRole('table', { name: 'Runs' }).getByText('manual').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-schedule-run.png') });
  // The breadcrumb names the open schedule under Scheduled; its next e-mail shows in a frame.
  const crumb = page.getByRole('navigation', { name: 'Breadcrumb' });
  await crumb.getByText('Weekly ledger check').waitFor({ timeout: 15_000 });
  assert.equal(await crumb.textContent(), '/Vasp Auditor/Scheduled/Weekly ledger check');
  await page.getByRole('button', { name: 'Preview the next e-mail' }).click();
  const email = page.getByRole('region', { name: 'Next e-mail' });
  await email.getByText('Run of Weekly ledger check').waitFor({ timeout: 15_000 });
  await page.frameLocator('iframe[title="E-mail preview"]').getByText('Summary').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-email-preview.png') });
  // The finished run opened is marked read.
  const runsTable = page.getByRole('table', { name: 'Runs' });
  await runsTable.getByRole('button', { name: /New/ }).click();
  await page.getByRole('region', { name: 'Run', exact: true }).getByText('Checked 12 ledgers.').waitFor({ timeout: 15_000 });
  await runsTable.getByText('New').waitFor({ state: 'detached', timeout: 15_000 });

  // A schedule made in its dialog, paused and resumed, and edited.
  await page.getByRole('button', { name: 'New schedule' }).click();
  const dialog = page.getByRole('dialog', { name: 'New schedule' });
  await dialog.getByLabel('Title').fill('Month-end close');
  await dialog.getByLabel('Instructions').fill('Check the month-end entries.');
  await dialog.getByLabel('How often').selectOption('weekdays');
  await page.screenshot({ path: join(results, 'auditor-schedule-dialog.png'), animations: 'disabled' });
  await dialog.getByRole('button', { name: 'Create schedule' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByRole('heading', { name: 'Month-end close' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Pause' }).click();
  await page.getByRole('button', { name: 'Resume' }).waitFor({ timeout: 15_000 });
  await page.getByRole('navigation', { name: 'Schedules' }).getByRole('button', { name: 'Month-end close paused' }).waitFor();
  await page.getByRole('button', { name: 'Resume' }).click();
  await page.getByRole('button', { name: 'Pause' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Edit' }).click();
  const edit = page.getByRole('dialog', { name: 'Edit schedule' });
  assert.equal(await edit.getByLabel('Instructions').inputValue(), 'Check the month-end entries.');
  await edit.getByLabel('Title').fill('Month-end review');
  await edit.getByRole('button', { name: 'Save' }).click();
  await edit.waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByRole('heading', { name: 'Month-end review' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByRole('dialog', { name: 'Delete this schedule?' }).getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('navigation', { name: 'Schedules' }).getByText('Month-end review').waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByRole('navigation', { name: 'Schedules' }).getByText('Weekly ledger check').waitFor();

  // A file's own chat, in the dock beside the uploads list.
  const item = {
    name: 'lease-deed.pdf',
    file_path: 'https://files.example/lease-deed.pdf',
    s3_key: 'sharma/vasp-uploads-invoices/1/u-lease-deed.pdf',
  };
  const made = await ipcCall(page, 'uploads_create', { items: [item] });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  const table = page.getByRole('table', { name: 'Uploads' });
  await table.getByText('lease-deed.pdf').waitFor({ timeout: 15_000 });
  await table.getByRole('button', { name: 'Process with VaspAuditor' }).first().click();
  const dock = page.getByRole('region', { name: 'VaspAuditor' });
  await dock.getByText('Ask about this file').waitFor({ timeout: 15_000 });
  // The box takes the focus once the chat is read.
  await page.waitForFunction(
    () => document.activeElement?.getAttribute('aria-label') === 'Ask about this file, or tell VaspAuditor what to record',
    null,
    { timeout: 15_000 },
  );
  const fileBox = dock.getByRole('textbox', { name: 'Ask about this file, or tell VaspAuditor what to record' });
  await fileBox.fill('What is this lease for?');
  await fileBox.press('Enter');
  await dock.getByText('All good.').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'auditor-dock.png') });
  await dock.getByRole('button', { name: 'Close' }).click();
  await dock.waitFor({ state: 'detached' });

  // The second time through the chat is there, and the box takes the focus; after a reload the
  // chat is read back from the service.
  await table
    .getByRole('button', { name: /with VaspAuditor$/ })
    .first()
    .click();
  await dock.getByText('All good.').waitFor({ timeout: 15_000 });
  await page.waitForFunction(
    () => document.activeElement?.getAttribute('aria-label') === 'Ask about this file, or tell VaspAuditor what to record',
    null,
    { timeout: 15_000 },
  );
  await page.reload();
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  await table.getByText('lease-deed.pdf').waitFor({ timeout: 15_000 });
  await table
    .getByRole('button', { name: /with VaspAuditor$/ })
    .first()
    .click();
  await dock.getByText('What is this lease for?').waitFor({ timeout: 15_000 });
  await dock.getByText('All good.').waitFor({ timeout: 15_000 });
  await dock.getByRole('button', { name: 'Close' }).click();

  assert.deepEqual(errors, []);
  await page.close();
}
