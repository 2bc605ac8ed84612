import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';
import { openAsOwner, linkTally } from './officeSession.mjs';

// Push requests of kind "push" and "re_push" through the real program against qx_fake_office:
// the cloud asks this desktop to push a credit note, the runner claims the request, posts the
// note into Tally (its voucher lands in the Day Book against "Sales Returns") and reports it
// done; then the cloud asks for a re-push, the page asks the person first (nothing leaves Tally
// before the answer), and on "Delete and post again" the voucher is deleted and posted anew.
export async function pushRequestsTest(context, url, office, results) {
  // The page's own clock, so the runner's once-a-minute look at the queue can be brought forward
  // instead of waited for; between jumps time flows as usual.
  await context.clock.install();
  const { page, errors } = await openAsOwner(context, url);
  const nextLook = () => page.clock.fastForward('01:00');

  await linkTally(page);

  // The runner looks at the queue once a minute: when a request has not moved for a few seconds,
  // the next look is brought forward.
  const settled = async (expected) => {
    const until = Date.now() + 60_000;
    let still = Date.now();
    let last = '';
    for (;;) {
      const now = await office.ask('requests');
      if (now === expected) return;
      if (Date.now() > until) assert.fail(`push requests are "${now}", not "${expected}"`);
      if (now !== last) {
        last = now;
        still = Date.now();
      } else if (Date.now() - still > 3_000) {
        await nextLook();
        still = Date.now();
      }
      await page.waitForTimeout(500);
    }
  };
  const dayBook = async () => {
    const [held, deleted] = (await office.ask('day-book')).split(' | deleted');
    return { held: held ? held.split('; ') : [], deleted: deleted.trim() ? deleted.trim().split(' ') : [] };
  };
  // A credit note credits the party and debits Sales Returns and both GST heads.
  const creditNote = (line) => {
    const [remoteId, ...rest] = line.split(' ');
    const entries = Object.fromEntries(
      rest
        .join(' ')
        .replace(/^Credit Note /, '')
        .split(',')
        .map((e) => e.split('=')),
    );
    assert.equal(remoteId, 'QX-CN-8101', line);
    assert.match(line, /^QX-CN-8101 Credit Note /);
    assert.equal(entries['Mehta Fabrics'], '1180.00', line);
    assert.equal(entries['Sales Returns'], '-1000.00', line);
    const tax = Object.entries(entries).filter(([l]) => /CGST|SGST/.test(l));
    assert.deepEqual(
      tax.map(([, a]) => a),
      ['-90.00', '-90.00'],
      line,
    );
  };

  // "push": claimed, posted, reported done, with no question asked.
  await office.send('push-request push');
  await settled('push done');
  let book = await dayBook();
  assert.equal(book.held.length, 1, book.held.join('; '));
  creditNote(book.held[0]);
  assert.deepEqual(book.deleted, []);
  assert.equal(await office.ask('registrations'), 'QX-CN-8101');
  assert.equal(await page.getByRole('dialog').count(), 0);

  // "re_push": the page says what it will do before anything leaves Tally.
  await office.send('push-request re_push');
  const ask = page.getByRole('dialog', { name: 'Re-push requested from Quorvane' });
  for (let tries = 0; !(await ask.isVisible()); tries++) {
    assert.ok(tries < 20, 'the re-push question was never asked');
    await nextLook();
    await ask.waitFor({ timeout: 3_000 }).catch(() => {});
  }
  await ask
    .getByText(
      "Quorvane asks this computer to take credit_note 8101 out of Tally and post it again. Tally's current voucher is deleted first.",
    )
    .waitFor();
  await page.screenshot({ path: join(results, 'push-request-re-push.png') });
  await expectNoAxeViolations(page, 'push-request-re-push');
  book = await dayBook();
  assert.equal(book.held.length, 1);
  assert.deepEqual(book.deleted, [], 'nothing is deleted before the person agrees');
  assert.equal(await office.ask('requests'), 'push done; re_push queued');

  await ask.getByRole('button', { name: 'Delete and post again' }).click();
  await ask.waitFor({ state: 'detached' });
  await settled('push done; re_push done');
  book = await dayBook();
  assert.deepEqual(book.deleted, ['QX-CN-8101'], 'the old voucher was deleted');
  assert.equal(await office.ask('registrations'), 'QX-CN-8101; QX-CN-8101');
  assert.equal(book.held.length, 1, book.held.join('; '));
  creditNote(book.held[0]);
  assert.deepEqual(errors, []);
}
