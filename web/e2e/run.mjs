// Browser tests in Debian's Chromium (never a downloaded browser). One entry for every
// Playwright test; exits non-zero when any fails. A test whose native binary is not built
// prints SKIP. Screenshots and timings go to web/test-results/.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveDir } from './serve.mjs';
import { appFrameTest } from './tests/appFrame.mjs';
import { signedOutTest } from './tests/signedOut.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '..');
const results = join(web, 'test-results');
mkdirSync(results, { recursive: true });

const CHROMIUM = '/usr/bin/chromium';
const ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function withBrowser(fn) {
  const profile = mkdtempSync(join(tmpdir(), 'qx-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: ARGS,
    viewport: { width: 1280, height: 800 },
  });
  try {
    return await fn(context);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

/** Starts the native program headless with a temp home (or the given one, as a program started
 *  again finds its data folder); resolves with its loopback URL, its home and its stop. */
async function startDesktop(binary, extraEnv = {}, home = mkdtempSync(join(tmpdir(), 'qx-home-'))) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_RUNTIME_DIR: join(home, 'run'),
    // The program clears its per-user auditor folder under the temporary directory at start and
    // at sign-out; a program under test uses a temporary directory of its own, so a Quorvane the
    // user runs beside the tests keeps its files.
    TMPDIR: join(home, 'tmp'),
    QX_UPDATE_CHECK: 'off', // the program under test never asks the update host
    ...extraEnv,
  };
  for (const k of ['config', 'data', 'cache', 'state', 'run', 'tmp']) mkdirSync(join(home, k), { recursive: true, mode: 0o700 });
  const child = spawn(binary, ['--headless'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const url = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error(`no QX_LOOPBACK_URL within 20 s\n${stderr.slice(-2000)}`)), 20_000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /QX_LOOPBACK_URL=(\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`desktop exited with ${code}\n${stderr.slice(-2000)}`));
    });
  });
  // stop: the program ended; its home is removed unless it is kept for a start again.
  const stop = async ({ keepHome = false } = {}) => {
    if (child.exitCode === null) {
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
    }
    if (!keepHome) rmSync(home, { recursive: true, force: true });
  };
  return { url, home, stop };
}

/** Starts qx_fake_office; resolves with its addresses and a way to send it commands. */
async function startOffice(binary) {
  const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  const waiting = [];
  child.stdout.on('data', (d) => {
    out += d;
    for (let i = out.indexOf('\n'); i >= 0; i = out.indexOf('\n')) {
      const line = out.slice(0, i);
      out = out.slice(i + 1);
      const m = /^(QX_FAKE_\w+)=(\S+)$/.exec(line);
      if (m) seen[m[1]] = m[2];
      else waiting.shift()?.(line);
      if (seen.QX_FAKE_TALLY_PORT && ready) {
        ready(seen);
        ready = null;
      }
    }
  });
  const seen = {};
  let ready;
  const addresses = await new Promise((ok, fail) => {
    ready = ok;
    setTimeout(() => fail(new Error('qx_fake_office printed no addresses within 20 s')), 20_000);
    child.on('exit', (code) => fail(new Error(`qx_fake_office exited with ${code}`)));
  });
  const send = (line) =>
    new Promise((ok, fail) => {
      waiting.push((answer) => (answer === 'ok' ? ok() : fail(new Error(`qx_fake_office: ${answer}`))));
      child.stdin.write(`${line}\n`);
    });
  // ask: a command whose answer is a line of its own (a code the fake cloud sent).
  const ask = (line) =>
    new Promise((ok) => {
      waiting.push(ok);
      child.stdin.write(`${line}\n`);
    });
  const stop = async () => {
    if (child.exitCode !== null) return;
    child.stdin.end();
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
  return { ...addresses, send, ask, stop };
}

const buildDir = process.env.QX_BUILD_DIR ? resolve(process.env.QX_BUILD_DIR) : resolve(web, '..', 'build');
const desktopBinary = join(buildDir, 'src', 'desktop', 'quorvane-desktop');
const dist = join(web, 'dist');
const officeBinary = join(buildDir, 'src', 'testing', 'qx_fake_office');
const sandboxBinary = join(buildDir, 'src', 'testing', 'qx_demo_sandbox');

// The settings that point the program at a set of fakes, the same ones a user would set.
const fakesEnv = (fakes) => ({
  QUORVANE_API_URL: fakes.QX_FAKE_CLOUD_URL,
  QUORVANE_INTEGRATIONS_URL: fakes.QX_FAKE_INTEGRATIONS_URL,
  TALLY_HOST: '127.0.0.1',
  TALLY_PORT: fakes.QX_FAKE_TALLY_PORT,
  ...(fakes.QX_DEMO_WEB_URL ? { QUORVANE_WEB_URL: fakes.QX_DEMO_WEB_URL } : {}),
  ...(fakes.QX_FAKE_AUDITOR_URL ? { QUORVANE_AUDITOR_URL: fakes.QX_FAKE_AUDITOR_URL } : {}),
  ...(fakes.QX_FAKE_BUSY_PORT ? { BUSY_HOST: '127.0.0.1' } : {}),
  ...(fakes.QX_FAKE_UPDATE_URL ? { QUORVANE_UPDATE_URL: fakes.QX_FAKE_UPDATE_URL } : {}),
});

// One program against running fakes with a browser on its page; the program is stopped after.
// The test may restart it: stopped and started again on the same home, it answers the new URL.
async function browseDesktop(fakes, test, extraEnv = {}) {
  const env = { ...fakesEnv(fakes), ...extraEnv };
  let desktop = await startDesktop(desktopBinary, env);
  const restart = async () => {
    await desktop.stop({ keepHome: true });
    desktop = await startDesktop(desktopBinary, env, desktop.home);
    return desktop.url;
  };
  try {
    await withBrowser((ctx) => test(ctx, desktop.url, restart));
  } finally {
    await desktop.stop();
  }
}

const tests = [
  {
    name: 'signed-out screen from the real LoopbackHost',
    alone: true, // prints first-paint figures
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      // A binary built before the loopback host landed cannot serve the page.
      if (!readFileSync(desktopBinary).includes('QX_LOOPBACK_URL')) return 'native binary has no loopback host yet';
      return null;
    },
    run: async () => {
      const desktop = await startDesktop(desktopBinary);
      try {
        await withBrowser((ctx) => signedOutTest(ctx, desktop.url, results));
        // The time to the first painted sign-in screen, served by the real host with its cache
        // headers: printed and kept in first-paint.json, never asserted.
        const { measureFirstPaint } = await import('./firstPaint.mjs');
        const figures = await measureFirstPaint(withBrowser, desktop.url);
        writeFileSync(join(results, 'first-paint.json'), `${JSON.stringify(figures, null, 2)}\n`);
        console.log(`      first paint of the sign-in screen: ${JSON.stringify(figures)}`);
      } finally {
        await desktop.stop();
      }
    },
  },
  {
    name: 'Tally overview, linking, the gate, a sync and its history through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { tallyScreensTest } = await import('./tests/tallyScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => tallyScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'Busy connect, link, a sync with its progress, its history and unlink through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { busyScreensTest } = await import('./tests/busyScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => busyScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'sign-in, sign-up, mobile verification, session expiry and Create & link through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const account = await import('./tests/account.mjs');
      const office = await startOffice(officeBinary);
      const started = [];
      const open = async () => {
        const desktop = await startDesktop(desktopBinary, fakesEnv(office));
        started.push(desktop);
        const page = await browser.newPage();
        await page.goto(desktop.url);
        return { page };
      };
      let browser;
      try {
        await withBrowser(async (ctx) => {
          browser = ctx;
          await account.passwordAndExpiryTest(open, office, results);
          await account.codeSignInTest(open, office, results);
          await account.signUpTest(open, office, results);
          await account.resumeAndPhoneTest(open, office, results);
          const { createAndLinkTest } = await import('./tests/newCompany.mjs');
          await createAndLinkTest(open, office, results);
        });
      } finally {
        for (const d of started) await d.stop();
        await office.stop();
      }
    },
  },
  {
    name: 'the main job through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { demoWalkTest, startSandbox } = await import('./tests/demoWalk.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url, restart) => demoWalkTest(ctx, url, sandbox, results, restart));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'the review of the demo uploads through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { uploadsReviewTest } = await import('./tests/uploadsReview.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => uploadsReviewTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'payments of a booked document, its undo out of Tally and the Journals counts, through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { uploadsPaymentsTest } = await import('./tests/uploadsPayments.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => uploadsPaymentsTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'a bill booked with its line picks through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { uploadsBookingTest } = await import('./tests/uploadsBooking.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => uploadsBookingTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'the vouchers register and the bulk import through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { registerAndImportTest } = await import('./tests/registerAndImport.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => registerAndImportTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'the demo sales sheet imported with what is offered as sales invoices, sent to Tally and linked by an early retry, through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { salesImportTest } = await import('./tests/salesImport.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => salesImportTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'a ledger made where it is picked and a created voucher opened, through the real program against the demo sandbox',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { createWherePickedTest } = await import('./tests/createWherePicked.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => createWherePickedTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'Reconcile page through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { tallyReconTest } = await import('./tests/tallyRecon.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => tallyReconTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'push requests of kind push and re_push through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { pushRequestsTest } = await import('./tests/pushRequests.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => pushRequestsTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'automatic posting of a booked bill, its Voucher tab and its undo through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { autoPostTest } = await import('./tests/autoPost.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => autoPostTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'the posting bar after a bill posted by hand, and 200 bills posted in one automatic pass, through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { autoPostPassTest } = await import('./tests/autoPostPass.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => autoPostPassTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: "the uploads list's retry, hand to the auditor and delete through the real program against the demo sandbox",
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(sandboxBinary)) return `qx_demo_sandbox not built (${sandboxBinary})`;
      return null;
    },
    run: async () => {
      const { startSandbox } = await import('./tests/demoWalk.mjs');
      const { uploadsListActionsTest } = await import('./tests/uploadsListActions.mjs');
      const sandbox = await startSandbox(sandboxBinary);
      try {
        await browseDesktop(sandbox, (ctx, url) => uploadsListActionsTest(ctx, url, sandbox, results));
      } finally {
        await sandbox.stop();
      }
    },
  },
  {
    name: 'the uploads list and the recent uploads of the sidebar through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { uploadsScreensTest } = await import('./tests/uploadsScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => uploadsScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'the bulk-import wizard from its upload to created invoices and their undo through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { bulkImportTest } = await import('./tests/bulkImport.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => bulkImportTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'a client draft form: GSTIN lookup, contacts and a delivery address through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { agentFormsTest } = await import('./tests/agentForms.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => agentFormsTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'a schedule proposal and an e-mail preview in a VaspAuditor chat through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { auditorCardsTest } = await import('./tests/auditorCards.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => auditorCardsTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'VaspAuditor chats, a stopped turn, an attached file, a schedule run and a file dock through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { auditorScreensTest } = await import('./tests/auditorScreens.mjs');
      const office = await startOffice(officeBinary);
      // The desktop's opener, as the program finds it on PATH: it notes what it was given.
      const bin = mkdtempSync(join(tmpdir(), 'qx-opener-'));
      const noted = join(bin, 'opened.txt');
      writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${noted}'\n`, { mode: 0o700 });
      const opened = () => (existsSync(noted) ? readFileSync(noted, 'utf8').split('\n').filter(Boolean) : []);
      try {
        await browseDesktop(office, (ctx, url) => auditorScreensTest(ctx, url, office, results, opened), {
          PATH: `${bin}:${process.env.PATH}`,
        });
      } finally {
        await office.stop();
        rmSync(bin, { recursive: true, force: true });
      }
    },
  },
  {
    name: 'an agent draft opened, edited, approved and sent to Tally, its Tally state and its undo through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { agentScreensTest } = await import('./tests/agentScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => agentScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'bank accounts, a statement imported, reviewed and added, and its lines through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { bankingScreensTest } = await import('./tests/bankingScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => bankingScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'bank accounts: views, filters, cards and an account sheet with its ledger figures, through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { bankAccountScreensTest } = await import('./tests/bankAccountScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => bankAccountScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'bank reconciliation and matching rules, with a live event, through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { reconciliationScreensTest } = await import('./tests/reconciliationScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        // The cloud through its live channel's address, so the program's live socket reaches it.
        const live = { ...office, QX_FAKE_CLOUD_URL: office.QX_FAKE_CLOUD_LIVE_URL };
        await browseDesktop(live, (ctx, url) => reconciliationScreensTest(ctx, url, office, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'a bank line record drawer and a banking confirmation, checked for accessibility, through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const { lineRecordScreensTest } = await import('./tests/lineRecordScreens.mjs');
      const office = await startOffice(officeBinary);
      try {
        await browseDesktop(office, (ctx, url) => lineRecordScreensTest(ctx, url, results));
      } finally {
        await office.stop();
      }
    },
  },
  {
    name: 'practice home, members, activity log and archives of a CA firm through the real program',
    skip: () => {
      if (!existsSync(desktopBinary)) return `native binary not built (${desktopBinary})`;
      if (!existsSync(officeBinary)) return `qx_fake_office not built (${officeBinary})`;
      return null;
    },
    run: async () => {
      const firm = await import('./tests/firmScreens.mjs');
      const office = await startOffice(officeBinary);
      const started = [];
      let browser;
      const open = async () => {
        const desktop = await startDesktop(desktopBinary, fakesEnv(office));
        started.push(desktop);
        const page = await browser.newPage();
        await page.goto(desktop.url);
        return { page };
      };
      try {
        await withBrowser(async (ctx) => {
          browser = ctx;
          await firm.firmPartnerTest(open, results, office);
          await firm.businessUserTest(open, results);
        });
      } finally {
        for (const d of started) await d.stop();
        await office.stop();
      }
    },
  },
  {
    name: 'app frame screenshot (fake window bridge)',
    skip: () => (existsSync(join(dist, 'index.html')) ? null : 'web/dist not built (npm run build)'),
    run: async () => {
      const server = await serveDir(dist);
      try {
        await withBrowser((ctx) => appFrameTest(ctx, server.url, results));
      } finally {
        await server.close();
      }
    },
  },
  {
    name: 'period input, range picker and a 1,000-row table',
    alone: true, // prints render figures
    skip: () => (existsSync(join(here, 'harness', 'build.mjs')) ? null : 'harness not present'),
    run: async () => {
      const { buildHarness } = await import('./harness/build.mjs');
      const { tablesTest } = await import('./tests/tables.mjs');
      const out = await buildHarness(web);
      const server = await serveDir(out);
      try {
        await withBrowser((ctx) => tablesTest(ctx, server.url, results));
      } finally {
        await server.close();
      }
    },
  },
  {
    name: 'stalled brand loader and the PDF worker',
    skip: () => (existsSync(join(here, 'kit', 'main.tsx')) ? null : 'kit harness not present'),
    run: async () => {
      const { buildHarness } = await import('./harness/build.mjs');
      const { kitTest } = await import('./tests/kit.mjs');
      const out = await buildHarness(web, 'kit');
      // The desktop's own policy for scripts, styles and fonts: no eval, workers only from the page.
      const server = await serveDir(out, {
        'Content-Security-Policy':
          "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'; object-src 'none'; base-uri 'self'",
      });
      try {
        await withBrowser((ctx) => kitTest(ctx, server.url, results));
      } finally {
        await server.close();
      }
    },
  },
];

const only = process.argv[2];
let failed = 0;
async function runOne(t) {
  const why = t.skip();
  if (why) {
    console.log(`SKIP  ${t.name}: ${why}`);
    return;
  }
  const started = Date.now();
  try {
    await t.run();
    console.log(`PASS  ${t.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed += 1;
    console.log(`FAIL  ${t.name}\n${e?.stack ?? e}`);
  }
}
// Each test has its own program, fakes and browser, so several run side by side: one per two
// cores, at least three and at most four (QX_E2E_JOBS sets it). A test mostly waits on its browser
// and program (two side by side used 0.6 of two cores: 265 CPU-s in 437 s), so even two cores
// hold three. The two that print timing figures run alone, afterwards.
const chosen = tests.filter((t) => !only || t.name.includes(only));
const jobs = Math.max(1, Number(process.env.QX_E2E_JOBS) || Math.min(4, Math.max(3, Math.floor(availableParallelism() / 2))));
const queue = chosen.filter((t) => !t.alone);
await Promise.all(
  Array.from({ length: Math.min(jobs, queue.length) }, async () => {
    while (queue.length) await runOne(queue.shift());
  }),
);
for (const t of chosen.filter((t) => t.alone)) await runOne(t);
console.log(`browser tests: ${chosen.length} on ${jobs} side by side`);
process.exit(failed ? 1 : 0);
