// The accessibility check of the browser tests: axe-core's WCAG 2.x A and AA rules (contrast,
// names, headings, landmarks) on the page as it stands; fails with every violation listed.
// A component harness is not a page of the program: the rules about a whole page (one main
// landmark, a level-one heading, content inside landmarks) are left to the program's screens.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const PAGE_RULES = ['landmark-one-main', 'page-has-heading-one', 'region'];

// An open popup (a menu) lives in a portal over the page, outside its landmarks, as menus do.
export async function expectNoAxeViolations(page, where, { harness = false, popup = false } = {}) {
  // Evaluated by the browser's debugger, so a page's own script policy does not stop it.
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  // A toast or panel still fading in reads as low contrast: let the finite animations end first
  // (a busy machine can be mid-fade when the check runs).
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );
  const off = harness ? PAGE_RULES : popup ? ['region'] : [];
  const rules = Object.fromEntries(off.map((id) => [id, { enabled: false }]));
  const result = await page.evaluate(
    (rules) =>
      window.axe.run(document, {
        runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
        rules,
        resultTypes: ['violations'],
      }),
    rules,
  );
  if (result.violations.length === 0) return;
  const lines = result.violations.flatMap((v) => [
    `${v.id} (${v.impact}): ${v.help}`,
    ...v.nodes.slice(0, 6).map((n) => `    ${n.target.join(' ')}: ${n.failureSummary?.split('\n').slice(1).join(' ').trim()}`),
  ]);
  throw new Error(`accessibility violations on ${where}:\n${lines.join('\n')}`);
}
