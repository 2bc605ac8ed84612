import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// The firm screens through the real program against qx_fake_office's cloud: a CA-firm partner
// signs in to the practice home (a failed client list is an error with a retry), snoozes an
// action of the work queue, works on a client's books closure, opens a client and comes back, invites a member and changes the
// member's role (each refused once, the form keeping what was entered), reads the activity log
// under a filter and restores an archived client after a failed read of the archive; a business
// user never sees the firm screens. `open` starts a program (a fresh vault) and opens its page;
// `office` sends commands to the fakes.

function pageErrors(page) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

async function signIn(page, email, password) {
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill(email);
  await form.getByLabel('Password').fill(password);
  await form.getByRole('button', { name: 'Sign in' }).click();
}

export async function firmPartnerTest(open, results, office) {
  const { page } = await open();
  const errors = pageErrors(page);
  await office.send('refuse 1 GET /api/v1/ca_firm/companies 500 Client store is down');
  await signIn(page, 'partner@raoca.test', 'partner-password');

  // The practice home: the firm, its clients and what Tally has open on this computer. The
  // first read of the list fails: an error with a retry, never an empty list.
  await page.getByRole('heading', { name: 'Rao & Associates', level: 1 }).waitFor({ timeout: 15_000 });
  const failedList = page.getByRole('alert').filter({ hasText: 'The list couldn’t be loaded' });
  await failedList.waitFor({ timeout: 15_000 });
  assert.equal(await page.getByText(/No clients/).count(), 0);
  await failedList.getByRole('button', { name: 'Retry' }).click();
  const clients = page.getByRole('table');
  await clients.getByText('Mehta Foods').waitFor({ timeout: 15_000 });
  await clients.getByText('Gupta Traders').waitFor();
  await page.getByTestId('open-tally-line').filter({ hasText: 'Sharma Textiles FY26' }).waitFor({ timeout: 15_000 });
  await page.getByRole('region', { name: 'Set up your practice' }).waitFor();
  await page.screenshot({ path: join(results, 'firm-practice-home.png') });
  await expectNoAxeViolations(page, 'practice home');

  // The work queue holds the client's open closure action; a week's snooze takes it out.
  const queue = page.getByRole('region', { name: 'Work queue' });
  await queue.getByText('Book November sales').waitFor({ timeout: 15_000 });
  await queue.getByRole('button', { name: 'Snooze a week: Book November sales (Mehta Foods)' }).click();
  await page.getByText('Action snoozed').waitFor({ timeout: 15_000 });
  await queue.waitFor({ state: 'detached', timeout: 15_000 });

  // A client's books closure: pin the sales cadence, confirm a month with no entries and take
  // it back; each answer replaces the client's row. The snoozed action shows its day.
  await page.getByRole('button', { name: 'Books closure of Mehta Foods: Behind' }).click();
  const closure = page.getByRole('dialog', { name: 'Books closure · Mehta Foods' });
  await closure.getByText(/Book November sales/).waitFor();
  await closure.getByText(/snoozed until/).waitFor();
  await closure.getByLabel('Cadence of Sales').selectOption('weekly');
  await page.getByText('Cadence saved').waitFor({ timeout: 15_000 });
  assert.equal(await closure.getByLabel('Cadence of Sales').inputValue(), 'weekly');
  await closure.getByLabel('Month with no entries of Sales').fill('2026-10');
  await closure.getByRole('button', { name: 'Confirm month' }).click();
  const takeBack = closure.getByRole('button', { name: 'Take back Oct 2026 of Sales' });
  await takeBack.waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'firm-closure.png') });
  await expectNoAxeViolations(page, 'books closure');
  await takeBack.click();
  await takeBack.waitFor({ state: 'detached', timeout: 15_000 });
  await closure.getByRole('button', { name: 'Close' }).click();
  await closure.waitFor({ state: 'detached' });

  // Opening a client enters its workspace; "Back to practice" returns.
  await clients.getByText('Mehta Foods').click();
  await page.getByRole('button', { name: /Back to practice/ }).waitFor({ timeout: 15_000 });
  await page.getByText('Company:').waitFor();
  assert.match(await page.getByText('Company:').locator('..').innerText(), /Mehta Foods/);
  await page.getByRole('button', { name: /Back to practice/ }).click();
  await page.getByRole('heading', { name: 'Rao & Associates', level: 1 }).waitFor({ timeout: 15_000 });

  // Users and roles: invite a member, then change the member's role.
  await page.getByRole('button', { name: 'Settings' }).first().click();
  await page.getByRole('heading', { name: 'Firm settings' }).waitFor();
  await page.getByRole('tab', { name: 'Users' }).click();
  const members = page.getByRole('region', { name: 'Users and roles' });
  await members.getByText('partner@raoca.test').first().waitFor({ timeout: 15_000 });
  await members.getByRole('button', { name: 'Invite members' }).click();
  const invite = page.getByRole('dialog', { name: 'Invite members' });
  await invite.getByLabel('E-mail addresses').fill('kiran@raoca.test');
  await invite.getByLabel('Role').selectOption({ label: 'Staff' });
  // Refused once: the reason shows and the addresses and role stay as entered.
  await office.send('refuse 1 POST /api/v1/ca_firm/users 422 Seat limit reached for your plan');
  await invite.getByRole('button', { name: 'Send invites' }).click();
  await invite.getByText('Seat limit reached for your plan').waitFor({ timeout: 15_000 });
  assert.equal(await invite.getByLabel('E-mail addresses').inputValue(), 'kiran@raoca.test');
  assert.equal(await invite.getByLabel('Role').inputValue(), '2');
  await invite.getByRole('button', { name: 'Send invites' }).click();
  await page.getByText('Invited 1 member').waitFor({ timeout: 15_000 });
  await members.getByRole('row').filter({ hasText: 'kiran@raoca.test' }).getByText('Invited').waitFor({ timeout: 15_000 });
  await members.getByRole('button', { name: 'Change role of kiran@raoca.test' }).click();
  const change = page.getByRole('dialog', { name: 'Change role' });
  await change.getByLabel('Role').selectOption({ label: 'Manager' });
  await office.send('refuse 1 PATCH /api/v1/ca_firm/users/ 422 Manager seats are full');
  await change.getByRole('button', { name: 'Save role' }).click();
  await change.getByText('Manager seats are full').waitFor({ timeout: 15_000 });
  assert.equal(await change.getByLabel('Role').inputValue(), '3');
  await change.getByRole('button', { name: 'Save role' }).click();
  await page.getByText('Changed the role of kiran@raoca.test').waitFor({ timeout: 15_000 });
  await members.getByRole('row').filter({ hasText: 'kiran@raoca.test' }).getByText('Manager').waitFor({ timeout: 15_000 });
  await page.screenshot({ path: join(results, 'firm-users.png') });
  await expectNoAxeViolations(page, 'firm users');

  // The activity log under a filter.
  await page.getByRole('tab', { name: 'Activity Logs' }).click();
  const logs = page.getByRole('region', { name: 'Activity logs' });
  await logs.getByText('member_invited').waitFor({ timeout: 15_000 });
  await logs.getByText('client_created').waitFor();
  await logs.getByLabel('Category').selectOption({ label: 'Clients' });
  await logs.getByText('member_invited').waitFor({ state: 'detached', timeout: 15_000 });
  await logs.getByText('client_created').waitFor();
  await page.screenshot({ path: join(results, 'firm-activity-logs.png') });

  // Restoring an archived client, after a read of the archive that failed (and its one retry).
  await office.send('refuse 2 GET /api/v1/ca_firm/archives 500 Archive store is down');
  await page.getByRole('tab', { name: 'Archives' }).click();
  const archives = page.getByRole('region', { name: 'Archives' });
  const failedArchive = archives.getByRole('alert').filter({ hasText: 'The list couldn’t be loaded' });
  await failedArchive.waitFor({ timeout: 15_000 });
  await failedArchive.getByRole('button', { name: 'Retry' }).click();
  await archives.getByText('Old Client').waitFor({ timeout: 15_000 });
  await archives.getByRole('button', { name: 'Restore Old Client' }).click();
  await page.getByText('Restored Old Client').waitFor({ timeout: 15_000 });
  await archives.getByText('Old Client').waitFor({ state: 'detached', timeout: 15_000 });
  await page.screenshot({ path: join(results, 'firm-archives.png') });
  await expectNoAxeViolations(page, 'firm archives');
  assert.deepEqual(errors, []);
}

export async function businessUserTest(open, results) {
  const { page } = await open();
  const errors = pageErrors(page);
  await signIn(page, 'owner@sharma.test', 'owner-password');
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('button', { name: /Sharma Textiles/ })
    .first()
    .click();
  await page.getByRole('region', { name: 'Tally' }).waitFor({ timeout: 15_000 });
  // No practice, no firm settings, no way back to a practice.
  assert.equal(await page.getByRole('button', { name: 'Practice', exact: true }).count(), 0);
  assert.equal(await page.getByRole('heading', { name: 'Firm settings' }).count(), 0);
  assert.equal(await page.getByRole('button', { name: /Back to practice/ }).count(), 0);
  assert.equal(await page.getByRole('region', { name: 'Set up your practice' }).count(), 0);
  await page.screenshot({ path: join(results, 'business-user-no-firm.png') });

  // The company's dashboard: the overview's sections from the cloud's figures.
  await page.getByRole('button', { name: 'Dashboard', exact: true }).first().click();
  const cards = page.getByRole('region', { name: 'Key figures' });
  await cards.getByText('Revenue').waitFor({ timeout: 15_000 });
  await cards.getByText('₹1,25,000.00').waitFor();
  await page.getByRole('region', { name: 'Receivables and payables' }).getByText('Expenses').waitFor();
  await page.screenshot({ path: join(results, 'dashboard-overview.png') });
  await expectNoAxeViolations(page, 'dashboard');
  assert.deepEqual(errors, []);
}
