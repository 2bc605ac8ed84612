import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';

// The main job through the real program against the demo sandbox (qx_demo_sandbox), as a new
// user meets it: sign in with the demo account, pick the company, link the company open in the
// demo Tally, start the first sync, then change a voucher on the sandbox's control page. A
// screenshot per step goes to the results folder (demo-NN-<step>.png).

/** Starts qx_demo_sandbox; resolves with the lines it printed (QX_FAKE_*, QX_DEMO_*). */
export async function startSandbox(binary) {
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  const seen = {};
  const ready = await new Promise((ok, fail) => {
    const timer = setTimeout(() => fail(new Error('qx_demo_sandbox printed no addresses within 20 s')), 20_000);
    child.on('exit', (code) => fail(new Error(`qx_demo_sandbox exited with ${code}`)));
    child.stdout.on('data', (d) => {
      out += d;
      for (const m of out.matchAll(/^(QX_\w+)=(\S+)$/gm)) seen[m[1]] = m[2];
      if (seen.QX_DEMO_PASSWORD) {
        clearTimeout(timer);
        ok(seen);
      }
    });
  });
  const stop = async () => {
    if (child.exitCode !== null) return;
    child.kill('SIGTERM');
    await new Promise((r) => {
      const t = setTimeout(() => {
        child.kill('SIGKILL');
        r();
      }, 5000);
      child.on('exit', () => {
        clearTimeout(t);
        r();
      });
    });
  };
  return { ...ready, stop };
}

export async function demoWalkTest(context, url, sandbox, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  let step = 0;
  const shot = async (name) => {
    step += 1;
    await page.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-${name}.png`) });
  };

  // 1. Sign in with the demo account the script prints.
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill(sandbox.QX_DEMO_EMAIL);
  await form.getByLabel('Password').fill(sandbox.QX_DEMO_PASSWORD);
  await shot('sign-in');
  await form.getByRole('button', { name: 'Sign in' }).click();

  // 2. Pick the company.
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await shot('select-company');
  await page.getByRole('button', { name: /Demo Traders/ }).first().click();

  // 3. Link the company open in the demo Tally.
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally not linked' }).waitFor({ timeout: 15_000 });
  await card.getByTestId('fact-open').filter({ hasText: 'Demo Traders FY26' }).waitFor();
  await shot('tally-not-linked');
  await card.getByRole('button', { name: 'Link…' }).click();
  const ask = page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' });
  await ask.getByRole('button', { name: 'Link Tally' }).click();
  await card.getByTestId('tally-label').filter({ hasText: 'Tally · Demo Traders FY26' }).waitFor({ timeout: 15_000 });
  await shot('linked');

  // 4. Start the first sync: the whole book is read from Tally into the push queue.
  await card.getByRole('button', { name: 'Start first sync' }).click();
  await card.getByRole('button', { name: 'Start first sync' }).waitFor({ state: 'detached', timeout: 60_000 });
  await shot('first-sync-started');

  // 5. Change a voucher in the demo Tally, on the sandbox's control page.
  const control = await context.newPage();
  await control.goto(sandbox.QX_DEMO_CONTROL_URL);
  await control.getByRole('button', { name: 'Change a voucher' }).click();
  await control.getByRole('status').filter({ hasText: 'Changed the voucher of' }).waitFor({ timeout: 10_000 });
  step += 1;
  await control.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-voucher-changed.png`) });
  await control.close();

  assert.deepEqual(errors, []);
}
