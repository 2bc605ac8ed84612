import assert from 'node:assert/strict';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// The window host's injected bridge, faked in the page: answers commands from a table.
const FAKE_GTK_HOST = `
(() => {
  const replies = {
    app_info: { name: 'qx-application', version: '0.23.1', build_profile: 'release', web_url: 'https://app.example.test' },
    auth_session: { user_email: 'priya@example.test', default_workspace: 'business' },
    auth_companies: [{ id: 1, name: 'Sharma Textiles Pvt Ltd' }, { id: 2, name: 'Rao Exports' }],
    tally_active_company: { id: 1, name: 'Sharma Textiles Pvt Ltd', gst: '27AAPFU0939F1ZV' },
    screen_scale_get: { autoFactor: 1, multiplier: 1, effectiveZoom: 1, monitorLogicalWidth: 1920, monitorLogicalHeight: 1080, scaleFactor: 1 },
    screen_scale_set: { autoFactor: 1, multiplier: 1.1, effectiveZoom: 1.1, monitorLogicalWidth: 1920, monitorLogicalHeight: 1080, scaleFactor: 1 },
    update_pending: '0.24.0',
    update_check: null,
    tally_link_status: {
      tally_reachable: true, tally_running: true, open_company: 'Sharma Textiles FY 2026-27', open_company_guid: 'g-1',
      bound: true, integration_id: 4, bound_company_name: 'Sharma Textiles FY 2026-27', bound_company_guid: 'g-1',
      bound_qx_company_id: 1, gate: 'matched', message: null, role_can_change_link: true, linked_company_sync: null,
      unlinked_notice: null, open_file_holder: null,
    },
    tally_push_status: {
      state: 'done', groups: [], summary: { total: 1240, new: 12, held: 0, failed: 0, state: 'done' },
      last_synced_at: '2026-11-05T10:14:00',
    },
    busy_status: { state: 'not_set_up', link: null, gate: 'not_linked', tally_linked: false, settings: null },
    uploads_list: { data: [], total_count: 0 },
    tally_set_active_company: { company: { id: 2, name: 'Rao Exports', gst: null }, stopped_sync: true, sync_start_error: null },
    'plugin:window|is_fullscreen': false,
  };
  window.__calls = [];
  // The page may not write the clipboard: a copy must say so.
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => Promise.reject(new Error('denied')) } });
  const listeners = new Set();
  window.__QX_HOST__ = Object.freeze({
    kind: 'window',
    invoke(command, args) {
      window.__calls.push({ command, args });
      return new Promise((ok, fail) => setTimeout(() => {
        if (command in replies) ok(replies[command]);
        else fail('unknown command ' + command);
      }, 5));
    },
    listen(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    dispatch(m) { for (const fn of listeners) fn(m); },
  });
})();`;

export async function appFrameTest(context, url, results) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(FAKE_GTK_HOST);
  await page.goto(url);
  const status = page.locator('[data-shell="statusbar"]');
  await status.getByText('Display: Normal').waitFor({ timeout: 10_000 });
  await status.getByText('Update to v0.24.0 — restart').waitFor();
  await status.getByText('v0.23.1').waitFor();
  await page.locator('[data-shell="topbar"]').getByRole('navigation', { name: 'Breadcrumb' }).waitFor();
  await status.getByText('Tally · Sharma Textiles FY 2026-27').waitFor();
  await status.getByText('Last sync: 05 Nov 2026, 10:14 AM').waitFor();
  await page.locator('[data-shell="topbar"]').getByRole('button', { name: 'Switch company' }).waitFor();
  await page.screenshot({ path: join(results, 'app-frame.png') });
  await expectNoAxeViolations(page, 'app-frame');

  // The side rail's panel, expanded by the user (the window is under 1440 px, so it starts as the rail).
  await page.getByRole('button', { name: 'Expand sidebar' }).click();
  await page.getByRole('navigation', { name: 'Tally' }).waitFor();
  await page.mouse.move(900, 400);
  await page.waitForTimeout(400); // the width change takes 225 ms
  await page.screenshot({ path: join(results, 'app-frame-sidebar.png') });
  await expectNoAxeViolations(page, 'app-frame-sidebar');
  await page.getByRole('button', { name: 'Collapse sidebar' }).click();

  // A copy the page may not make raises the error toast with what was to be copied.
  await status.getByText('27AAPFU0939F1ZV').click();
  await page.getByRole('alert').filter({ hasText: 'Could not copy: 27AAPFU0939F1ZV' }).waitFor();

  // The display-size menu: opens anchored to the button, picking Large sends 1.1.
  await status.getByText('Display: Normal').click();
  const menu = page.getByRole('menu', { name: 'Display size' });
  await menu.waitFor();
  await page.screenshot({ path: join(results, 'app-frame-display-menu.png') });
  await expectNoAxeViolations(page, 'app-frame-display-menu', { popup: true });
  await menu.getByRole('menuitemradio', { name: 'Large' }).click();
  await status.getByText('Display: Large').waitFor();
  const set = await page.evaluate(() => window.__calls.filter((c) => c.command === 'screen_scale_set').map((c) => c.args));
  assert.deepEqual(set, [{ multiplier: 1.1 }]);

  // The jump palette from anywhere: words in any order, Enter goes there.
  await page.keyboard.press('Control+k');
  const palette = page.getByRole('dialog', { name: 'Jump to anything' });
  await palette.getByRole('combobox').fill('rec bank');
  await page.keyboard.press('Enter');
  await palette.waitFor({ state: 'detached' });
  const crumb = page.locator('[data-shell="topbar"]').getByRole('navigation', { name: 'Breadcrumb' });
  assert.match(await crumb.innerText(), /Banking\s*\/\s*Bank Reconciliation$/);

  // The company switcher: its list under the box; another company opens on the Overview.
  await page.getByRole('button', { name: 'Switch company' }).click();
  const list = page.getByRole('dialog', { name: 'Your companies' });
  await list.getByText('Rao Exports').waitFor();
  await page.screenshot({ path: join(results, 'app-frame-switcher.png') });
  await expectNoAxeViolations(page, 'app-frame-switcher', { popup: true });
  await list.getByText('Rao Exports').click();
  await page.getByText('The sync running for the previous company was stopped.').waitFor();
  const switched = await page.evaluate(() => window.__calls.filter((c) => c.command === 'tally_set_active_company').map((c) => c.args));
  assert.deepEqual(switched, [{ companyId: 2 }]);
  assert.match(await crumb.innerText(), /Overview$/);
  assert.deepEqual(errors, []);
}
