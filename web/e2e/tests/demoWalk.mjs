import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { expectNoAxeViolations } from '../axe.mjs';

// The main job through the real program against the demo sandbox (qx_demo_sandbox), as a new
// user meets it: sign in with the demo account, pick the company, link the company open in the
// demo Tally, start the first sync and watch it go, see the history count every record of the
// book, change a voucher on the sandbox's control page, sync again and see just that one sent,
// then run a reconciliation and check the balances; open a synced voucher from its link in the
// register in the program's voucher panel; choose the ledger of a booked bill on its review and
// post it into Tally (the sandbox's Day Book shows it); approve the agent's drafts of a month's
// rent (the landlord's bill and its payment) into both books and into Tally as a Journal and a
// Payment voucher; ask the auditor and watch its answer stream in; match the bank
// statement's lines to the book's own receipts and payments (the lines no voucher explains left
// for review), post a matched one and post the quarter's bank charges to their ledger and on to
// Tally, undo that and post them again in bulk with the send and then, undone again, without it; connect Busy for the other company, link it and sync; and
// last sign in as the CA firm's partner.
// Every page of the walk passes axe, and the walk fails if the page asks anything of an address
// other than 127.0.0.1.
// The sign-in is by e-mailed code, read off the sandbox's page as a new user would; the page's
// clock runs 10 minutes ahead of the sandbox's, as a computer's clock may. A screenshot per step
// goes to the results folder (demo-NN-<step>.png).

// Ten minutes ahead: Date only (timers and performance.now keep the real pace).
const CLOCK_AHEAD_MS = 10 * 60 * 1000;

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

// offsite: every request or socket of the context that goes anywhere but 127.0.0.1.
function watchOffsite(context) {
  const offsite = [];
  const check = (address) => {
    let u;
    try {
      u = new URL(address);
    } catch {
      return;
    }
    if (['http:', 'https:', 'ws:', 'wss:'].includes(u.protocol) && u.hostname !== '127.0.0.1') offsite.push(address);
  };
  context.on('request', (r) => check(r.url()));
  context.on('page', (p) => p.on('websocket', (ws) => check(ws.url())));
  return offsite;
}

// tallyBook: the demo Tally's ledgers and vouchers as Tally itself answers them over its XML
// port: each ledger's group, and its opening and closing balance in paise (a debit positive);
// `moved` and `closing` total the ledgers of one group, `closingOf` is one ledger's, `groupOf`
// its group; `vouchers` are every voucher of the books with its type, number and entries (each
// ledger with its debit in paise, a credit negative); `openingStock` and `closingStock` what the
// stock items held at cost when the year opened (their masters) and hold now (the stock report).
async function tallyBook(port) {
  const ask = async (id, variables = '') => {
    const r = await fetch(`http://127.0.0.1:${port}/`, {
      method: 'POST',
      body: `<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</TYPE><ID>${id}</ID></HEADER><BODY><DESC><STATICVARIABLES>${variables}</STATICVARIABLES></DESC></BODY></ENVELOPE>`,
    });
    return r.text();
  };
  const unescape = (t) =>
    t
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&quot;/g, '"')
      .replace(/&apos;/g, "'")
      .replace(/&amp;/g, '&');
  const paise = (amount, isDr) => Math.round(Number(amount) * 100) * (isDr === 'Yes' ? 1 : -1);
  const group = new Map();
  for (const m of (await ask('QXLedgers')).matchAll(/<LEDGER NAME="([^"]*)"[\s\S]*?<PARENT[^>]*>([^<]*)<\/PARENT>/g))
    group.set(unescape(m[1]), unescape(m[2]));
  const ledgers = [];
  const balances = await ask('QXLedgerBalances');
  for (const m of balances.matchAll(
    /<LEDGER><NAME>([^<]*)<\/NAME>[\s\S]*?<OPENING>([^<]*)<\/OPENING><OPENINGISDR>(\w+)<\/OPENINGISDR><CLOSING>([^<]*)<\/CLOSING><CLOSINGISDR>(\w+)<\/CLOSINGISDR>/g,
  )) {
    const name = unescape(m[1]);
    ledgers.push({ name, group: group.get(name), opening: paise(m[2], m[3]), closing: paise(m[4], m[5]) });
  }
  assert.ok(ledgers.length >= 300 && ledgers.every((l) => l.group), `Tally's ledgers: ${ledgers.length}`);
  const of = (g) => ledgers.filter((l) => l.group === g);
  // A debit is negative in Tally's report; a sold item credits its sales ledger through its
  // accounting allocation.
  const vouchers = [];
  const report = await ask('QXVchReport', '<SVFROMDATE>19000101</SVFROMDATE><SVTODATE>99991231</SVTODATE>');
  for (const [, v] of report.matchAll(/<VOUCHER>([\s\S]*?)<\/VOUCHER>/g)) {
    const entries = [];
    for (const [, e] of v.matchAll(/<ENTRY>([\s\S]*?)<\/ENTRY>/g))
      entries.push([unescape(/<LEDGERNAME>([^<]*)/.exec(e)[1]), -Math.round(Number(/<AMOUNT>([^<]*)/.exec(e)[1]) * 100)]);
    for (const [, a] of v.matchAll(/<ACCALLOC>([\s\S]*?)<\/ACCALLOC>/g))
      entries.push([unescape(/<ACCLEDGERNAME>([^<]*)/.exec(a)[1]), -Math.round(Number(/<ACCAMOUNT>([^<]*)/.exec(a)[1]) * 100)]);
    vouchers.push({ type: /<VOUCHERTYPENAME>([^<]*)/.exec(v)[1], number: /<VOUCHERNUMBER>([^<]*)/.exec(v)[1], entries });
  }
  assert.ok(vouchers.length > 0, "Tally's vouchers");
  // A stock item's value is a debit, negative as Tally writes it.
  const stockValue = (reply, tag) =>
    [...reply.matchAll(new RegExp(`<${tag}[^>]*>([^<]*)</${tag}>`, 'g'))].reduce((sum, m) => sum - Math.round(Number(m[1]) * 100), 0);
  const openingStock = stockValue(await ask('QXStockItems'), 'OPENINGVALUE');
  const closingStock = stockValue(
    await ask('QXStockItems', '<SVFROMDATE>19000101</SVFROMDATE><SVTODATE>99991231</SVTODATE>'),
    'CLOSINGVALUE',
  );
  assert.ok(openingStock > 0 && closingStock > 0, `Tally's stock: ${openingStock}, ${closingStock}`);
  return {
    moved: (g) => of(g).reduce((sum, l) => sum + l.closing - l.opening, 0),
    closing: (g) => of(g).reduce((sum, l) => sum + l.closing, 0),
    closingOf: (name) => ledgers.find((l) => l.name === name)?.closing,
    groupOf: (name) => group.get(name),
    vouchers,
    openingStock,
    closingStock,
  };
}

// lastNumber: the highest number of a voucher type in Tally's books (its series runs 1, 2, 3 ...).
const lastNumber = (book, type) => Math.max(0, ...book.vouchers.filter((v) => v.type === type).map((v) => Number(v.number) || 0));

// bookFigures: the dashboard's figures for the year to date, recomputed from Tally's own books as
// an accountant reads them: revenue what the sales ledgers moved, other income the other income
// ledgers, expenses the purchase and expense ledgers, the purchases taken as the cost of the goods
// sold (with the opening stock, less the closing stock, as the profit and loss account takes
// them), the surplus all income less all expenses, the book's net profit;
// money in and out what the banks, the cash and the overdraft took from and gave to anyone else
// (a voucher moving nothing but them is a transfer, neither); output GST the tax the sales
// charge (and the bills under reverse charge raise) and input GST the tax the bills carry, what is still to pay the GST ledgers' balance,
// and GST paid the rest; receivables and payables the parties' balances.
function bookFigures(book) {
  const MONEY = new Set(['Bank Accounts', 'Cash-in-Hand', 'Bank OD A/c']);
  const BOUGHT = new Set(['Purchase Accounts', 'Direct Expenses', 'Indirect Expenses']);
  const gst = (ledger) => book.groupOf(ledger) === 'Duties & Taxes' && /^(Output|Input) /.test(ledger);
  let moneyIn = 0;
  let moneyOut = 0;
  let output = 0;
  let input = 0;
  for (const v of book.vouchers) {
    const groups = v.entries.map(([ledger]) => book.groupOf(ledger));
    if (groups.every((g) => MONEY.has(g))) continue; // a transfer between the company's own money
    const sells = v.entries.some(([, debit], k) => groups[k] === 'Sales Accounts' && debit < 0);
    const buys = v.entries.some(([, debit], k) => BOUGHT.has(groups[k]) && debit > 0);
    v.entries.forEach(([ledger, debit], k) => {
      if (MONEY.has(groups[k])) {
        if (debit > 0) moneyIn += debit;
        else moneyOut -= debit;
      }
      // A bill under reverse charge carries the output tax the company owes on it, and its credit.
      if (gst(ledger) && (sells || buys) && ledger.startsWith('Output ')) output -= debit;
      if (gst(ledger) && buys && ledger.startsWith('Input ')) input += debit;
    });
  }
  const payable = -['CGST', 'SGST', 'IGST'].reduce(
    (sum, head) => sum + book.closingOf(`Output ${head}`) + book.closingOf(`Input ${head}`),
    0,
  );
  const revenue = -book.moved('Sales Accounts');
  const otherIncome = -book.moved('Direct Incomes') - book.moved('Indirect Incomes');
  const soldAtCost = book.moved('Purchase Accounts') + book.openingStock - book.closingStock;
  const expenses = soldAtCost + book.moved('Direct Expenses') + book.moved('Indirect Expenses');
  return {
    revenue,
    otherIncome,
    expenses,
    surplus: revenue + otherIncome - expenses,
    moneyIn,
    moneyOut,
    netCashFlow: book.moved('Bank Accounts') + book.moved('Cash-in-Hand') + book.moved('Bank OD A/c'),
    receivables: book.closing('Sundry Debtors'),
    payables: -book.closing('Sundry Creditors'),
    output,
    input,
    gstPaid: output - input - payable,
    payable,
  };
}

// paiseOf: a figure as the page shows it ("₹1,23,456.78", "-₹12.00") in paise.
function paiseOf(text) {
  const digits = text.replace(/[^\d.]/g, '');
  assert.match(digits, /^\d+\.\d\d$/, `a figure in rupees: ${text}`);
  const negative = /[-−(]/.test(text);
  return Math.round(Number(digits) * 100) * (negative ? -1 : 1);
}

// settled: once the page's finite animations (a drawer sliding in, a toast fading) have ended.
const settled = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ),
  );

// The two window sizes the program is used at: every page of the walk passes axe at both.
const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];
const sizeName = ({ width, height }) => `${width}x${height}`;

// atTheOtherSize: runs `look` with the window at the walk's other size, then puts the size back.
async function atTheOtherSize(page, look) {
  const now = page.viewportSize();
  for (const size of SIZES.filter((s) => s.width !== now.width || s.height !== now.height)) {
    await page.setViewportSize(size);
    await settled(page);
    await look(sizeName(size));
  }
  await page.setViewportSize(now);
  await settled(page);
}

// quiet: once the page shows no loading placeholder and no busy region (generous: a busy
// machine can be slow to answer); a screen that stays busy is looked at as it stands.
const quiet = (page) =>
  page
    .waitForFunction(() => !document.querySelector('main [aria-busy="true"], main .qx-bone, main [role="status"][aria-busy]'), null, {
      timeout: 30_000,
    })
    .catch(() => {});

// The side rail's section panel: open or closed as asked (the choice is the user's, kept).
async function sectionPanel(page, open) {
  const now = (await page.locator('aside[data-sidebar]').getAttribute('data-sidebar')) === 'open';
  if (now !== open) await page.getByRole('button', { name: now ? 'Collapse sidebar' : 'Expand sidebar' }).click();
  await page.locator(`aside[data-sidebar="${open ? 'open' : 'rail'}"]`).waitFor();
  await settled(page);
}

// everyScreen: each screen of `screens` (opened by its words in Jump to anything, then its own
// step), and each tab of the tab strips on it, at both window sizes: a picture of each and axe
// over it. The first screen of each rail area is also looked at with the section panel open.
async function everyScreen(page, { jump, results, inaccessible, tag, screens }) {
  let area = null;
  const look = async (name) => {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await settled(page);
      await quiet(page);
      await settled(page);
      const where = `${tag} ${name} at ${sizeName(size)}`;
      await page.screenshot({ path: join(results, `${where.replace(/[^\w]+/g, '-')}.png`) });
      await expectNoAxeViolations(page, where).catch((e) => inaccessible.push(e.message));
    }
  };
  for (const s of screens) {
    await jump(s.words);
    if (s.ready) await s.ready().waitFor({ timeout: 30_000 });
    await s.then?.();
    if (s.area !== area) {
      area = s.area;
      await page.setViewportSize(SIZES[0]);
      await sectionPanel(page, true);
      await quiet(page);
      await expectNoAxeViolations(page, `${tag} ${s.name} with the section panel open`).catch((e) => inaccessible.push(e.message));
      await sectionPanel(page, false);
    }
    await look(s.name);
    // The tab strips of the page itself (not of a dialog over it), each tab in turn.
    const tabs = page.locator('main [role="tablist"]').filter({ visible: true }).first().getByRole('tab');
    const count = s.tabs === false ? 0 : await tabs.count();
    for (let i = 0; count > 1 && i < count; i += 1) {
      const tab = tabs.nth(i);
      if ((await tab.getAttribute('aria-selected')) === 'true' || (await tab.isDisabled())) continue;
      const name = (await tab.innerText()).replace(/\s+/g, ' ').trim();
      await tab.click();
      await look(`${s.name} ${name}`);
    }
  }
  await page.setViewportSize(SIZES[0]);
  await settled(page);
}

// The screens of a company's rail areas, each opened by its words in Jump to anything.
function companyScreens(page) {
  const heading = (name) => () => page.getByRole('heading', { name }).first();
  return [
    { area: 'tally', name: 'tally-overview', words: 'tally overview', ready: () => page.getByRole('region', { name: 'Tally' }) },
    { area: 'tally', name: 'tally-sync', words: 'tally sync' },
    { area: 'tally', name: 'tally-activity', words: 'tally activity', ready: () => page.getByRole('region', { name: 'Sync history' }) },
    { area: 'tally', name: 'tally-reconcile', words: 'reconcile tally', ready: () => page.getByTestId('recon-headline') },
    { area: 'busy', name: 'busy-overview', words: 'busy overview' },
    { area: 'busy', name: 'busy-sync', words: 'busy sync' },
    { area: 'busy', name: 'busy-activity', words: 'busy activity' },
    // The dashboard's tabs are its panel's rows as well: each is opened by name.
    ...['Overview', 'Profitability', 'Liquidity', 'Efficiency', 'Taxation', 'Growth', 'Risk', 'VaspInsights'].map((t) => ({
      area: 'dashboard',
      name: `dashboard-${t.toLowerCase()}`,
      words: `dashboard ${t}`,
      ready: () => page.getByRole('heading', { name: /^Dashboard/, level: 1 }),
      tabs: false,
    })),
    { area: 'auditor', name: 'auditor-new-chat', words: 'vasp auditor new chat', ready: heading('VaspAuditor') },
    { area: 'auditor', name: 'auditor-chats', words: 'vasp auditor chats', ready: heading('VaspAuditor') },
    { area: 'auditor', name: 'auditor-scheduled', words: 'vasp auditor scheduled', ready: heading('VaspAuditor') },
    { area: 'accounting', name: 'vouchers', words: 'go to vouchers', ready: () => page.getByRole('table', { name: 'Vouchers' }) },
    {
      area: 'accounting',
      name: 'chart-of-accounts',
      words: 'chart of accounts',
      ready: () => page.getByRole('table', { name: 'Accounts' }),
    },
    {
      area: 'banking',
      name: 'bank-reconciliation',
      words: 'bank reconciliation',
      ready: () => page.getByRole('table', { name: 'Bank lines' }),
    },
    { area: 'banking', name: 'bank-statements', words: 'bank statements', ready: () => page.getByRole('table', { name: 'Statements' }) },
    { area: 'banking', name: 'bank-matching-rules', words: 'bank matching rules', ready: heading('Matching Rules') },
    { area: 'banking', name: 'bank-accounts', words: 'bank accounts', ready: () => page.getByRole('table', { name: 'Bank accounts' }) },
    {
      area: 'banking',
      name: 'bank-accounts-grid',
      words: 'bank accounts',
      ready: () => page.getByRole('table', { name: 'Bank accounts' }),
      then: () => page.getByRole('button', { name: 'Grid view' }).click(),
    },
    { area: 'uploads', name: 'uploads', words: 'go to vaspuploads', ready: () => page.getByRole('table', { name: 'Uploads' }) },
  ];
}

// pinnedColumnsClear: each default column header of a table with pinned columns, brought into
// view as a user brings it (scrolled into view from either end of the table, as the keyboard and
// a screen reader do), shows whole, inside the region and clear of every pinned column; a pinned
// cell is opaque, so what scrolls under it does not show through. Checked at both window sizes,
// with the section panel open and closed. Tells every header that is not.
async function pinnedColumnsClear(page, region, results, tag) {
  const faults = [];
  for (const open of [false, true]) {
    for (const size of SIZES) {
      await page.setViewportSize(size);
      await sectionPanel(page, open);
      await region.waitFor();
      const where = `${tag} at ${sizeName(size)}, section panel ${open ? 'open' : 'closed'}`;
      await page.screenshot({ path: join(results, `${where.replace(/[^\w]+/g, '-')}.png`) });
      const found = await region.evaluate(async (el) => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const heads = [...el.querySelectorAll('thead th')];
        const pinned = heads.filter((th) => getComputedStyle(th).position === 'sticky');
        const out = [];
        const opaque = (c) => !/^rgba\(.*,\s*0(\.\d+)?\)$/.test(c) && c !== 'transparent';
        for (const th of pinned) {
          const cells = [th, ...el.querySelectorAll(`tbody tr > :nth-child(${th.cellIndex + 1})`)].filter((c) => c.colSpan === 1);
          const see = cells.find((c) => !opaque(getComputedStyle(c).backgroundColor));
          if (see)
            out.push(`pinned "${th.textContent.trim()}" lets the row under it show through (${getComputedStyle(see).backgroundColor})`);
          // Each of its cells covers the whole column, or what scrolls under it shows beside it.
          const span = th.getBoundingClientRect();
          const short = cells.find((c) => {
            const r = c.getBoundingClientRect();
            return Math.abs(r.left - span.left) > 1 || Math.abs(r.right - span.right) > 1;
          });
          if (short) {
            const r = short.getBoundingClientRect();
            out.push(
              `pinned "${th.textContent.trim()}" has a cell narrower than its column (${Math.round(r.left)}-${Math.round(r.right)} of ${Math.round(span.left)}-${Math.round(span.right)})`,
            );
          }
        }
        const box = el.getBoundingClientRect();
        const inside = { left: box.left + el.clientLeft, right: box.left + el.clientLeft + el.clientWidth };
        for (const th of heads.filter((h) => !pinned.includes(h))) {
          const name = th.textContent.trim();
          const clear = () => {
            const r = th.getBoundingClientRect();
            const covers = pinned.map((p) => p.getBoundingClientRect()).filter((p) => p.left < r.right - 0.5 && p.right > r.left + 0.5);
            return { ok: covers.length === 0 && r.left >= inside.left - 0.5 && r.right <= inside.right + 0.5 && r.right <= innerWidth, r };
          };
          // Brought into view as the keyboard or a screen reader brings it, from either end of
          // the table: it comes to rest whole and beside the pinned columns.
          let seen = null;
          let ok = true;
          for (const from of [0, el.scrollWidth]) {
            el.scrollLeft = from;
            await frame();
            th.scrollIntoView({ block: 'nearest', inline: 'nearest' });
            await frame();
            const c = clear();
            if (!c.ok) {
              ok = false;
              seen = c.r;
              break;
            }
          }
          if (!ok)
            out.push(
              `"${name}" is left under a pinned column or outside the table (at ${Math.round(seen.left)}-${Math.round(seen.right)}; region ${Math.round(inside.left)}-${Math.round(inside.right)}, scrolls ${el.scrollWidth} of ${el.clientWidth}; pinned ${pinned
                .map((p) => {
                  const b = p.getBoundingClientRect();
                  return `${Math.round(b.left)}-${Math.round(b.right)}`;
                })
                .join(', ')})`,
            );
        }
        el.scrollLeft = 0;
        return out;
      });
      faults.push(...found.map((f) => `${where}: ${f}`));
      // And a picture with the last of them scrolled into view.
      await region.evaluate((el) =>
        [...el.querySelectorAll('thead th')]
          .filter((th) => getComputedStyle(th).position !== 'sticky')
          .at(-1)
          ?.scrollIntoView({ block: 'nearest', inline: 'nearest' }),
      );
      await page.screenshot({ path: join(results, `${where.replace(/[^\w]+/g, '-')}-scrolled.png`) });
      await region.evaluate((el) => (el.scrollLeft = 0));
    }
  }
  await sectionPanel(page, false);
  await page.setViewportSize(SIZES[0]);
  await settled(page);
  return faults;
}

// restart: stops the program and starts it again on the same data folder; resolves with its new
// address.
export async function demoWalkTest(context, url, sandbox, results, restart) {
  const opened = [];
  try {
    await walk(context, url, sandbox, results, opened, restart);
  } catch (e) {
    // The page as it stood when the walk stopped, to see why.
    if (opened[0] && !opened[0].isClosed()) await opened[0].screenshot({ path: join(results, 'demo-failed.png') }).catch(() => {});
    if (opened.errors?.length) e.message += `\npage errors: ${opened.errors.join(' | ')}`;
    if (opened.inaccessible?.length) e.message += `\npages failing axe so far:\n${opened.inaccessible.join('\n')}`;
    throw e;
  }
}

async function walk(context, url, sandbox, results, opened, restart) {
  const offsite = watchOffsite(context);
  const page = await context.newPage();
  opened.push(page);
  await page.addInitScript((ahead) => {
    const RealDate = Date;
    class AheadDate extends RealDate {
      constructor(...args) {
        super(...(args.length ? args : [RealDate.now() + ahead]));
      }
      static now() {
        return RealDate.now() + ahead;
      }
    }
    globalThis.Date = AheadDate;
  }, CLOCK_AHEAD_MS);
  const errors = [];
  opened.errors = errors;
  page.on('pageerror', (e) => errors.push(`${e}\n${e.stack ?? ''}`));
  // Console errors, each with what the walk was doing: only a wrong code and a wrong password,
  // typed on purpose, may leave one (the refused sign-in).
  let doing = 'walking';
  const consoleErrors = [];
  opened.consoleErrors = consoleErrors;
  context.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push({ doing, step, text: m.text(), at: m.location()?.url ?? '' });
  });
  let step = 0;
  // shot: the page's picture, and axe over it (the page as it stands, popups included).
  // Every page's violations are gathered and told together at the end of the walk.
  const inaccessible = [];
  opened.inaccessible = inaccessible;
  const shot = async (name, { popup = false } = {}) => {
    step += 1;
    await settled(page);
    await page.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-${name}.png`) });
    await expectNoAxeViolations(page, `demo ${name}`, { popup }).catch((e) => inaccessible.push(e.message));
    await atTheOtherSize(page, async (size) => {
      await page.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-${name}-${size}.png`) });
      await expectNoAxeViolations(page, `demo ${name} at ${size}`, { popup }).catch((e) => inaccessible.push(e.message));
    });
  };
  const sandboxPage = async (name) => {
    const other = await context.newPage();
    await other.goto(sandbox.QX_DEMO_CONTROL_URL);
    await expectNoAxeViolations(other, `the sandbox's page (${name})`).catch((e) => inaccessible.push(e.message));
    step += 1;
    return {
      other,
      shot: () => other.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-${name}.png`), fullPage: true }),
    };
  };
  const dayBook = async () => (await fetch(new URL('/day-book', sandbox.QX_DEMO_CONTROL_URL))).json();

  // 1. Sign in with a code e-mailed to the demo account: the sandbox's page shows the code.
  await page.goto(url);
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  // Links to the web app go to the sandbox, never to the real site.
  const token = new URL(url).searchParams.get('token');
  const info = await page.evaluate(
    (t) =>
      fetch('/ipc/app_info', { method: 'POST', headers: { 'X-Qx-Token': t, 'Content-Type': 'application/json' }, body: '{}' }).then((r) =>
        r.json(),
      ),
    token,
  );
  assert.equal(info.web_url, sandbox.QX_DEMO_WEB_URL);
  await page.getByRole('tab', { name: 'Email code' }).click();
  const byCode = page.getByRole('form', { name: 'Sign in with an email code' });
  await byCode.getByLabel('Email').fill(sandbox.QX_DEMO_EMAIL);
  await shot('sign-in');
  await byCode.getByRole('button', { name: 'Email me a code' }).click();
  const codes = await context.newPage();
  await codes.goto(sandbox.QX_DEMO_CONTROL_URL);
  const sent = codes.getByRole('table', { name: 'Codes sent' }).locator('tr', { hasText: sandbox.QX_DEMO_EMAIL });
  await sent.filter({ hasText: 'sign-in' }).first().waitFor({ timeout: 15_000 });
  const code = (await sent.filter({ hasText: 'sign-in' }).first().locator('td').nth(2).textContent()).trim();
  assert.match(code, /^\d{6}$/);
  step += 1;
  await codes.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-codes-sent.png`) });
  await codes.close();
  await page.bringToFront();
  // A wrong code first: the words say the code is wrong, not a password.
  const wrong = code === '000000' ? '111111' : '000000';
  doing = 'wrong code';
  await page.getByLabel('Sign-in code').fill(wrong);
  await page.getByText('That code is not right or has expired', { exact: false }).waitFor({ timeout: 15_000 });
  doing = 'walking';
  await page.getByLabel('Sign-in code').fill(code);

  // 2. Pick the company.
  await page.getByRole('heading', { name: 'Select a company' }).waitFor({ timeout: 15_000 });
  await shot('select-company');
  await page
    .getByRole('button', { name: /Demo Traders/ })
    .first()
    .click();

  // 3. Link the company open in the demo Tally.
  const card = page.getByRole('region', { name: 'Tally' });
  await card.getByTestId('tally-label').filter({ hasText: 'Tally not linked' }).waitFor({ timeout: 15_000 });
  await card
    .getByTestId('fact-open')
    .filter({ hasText: /Demo Traders FY\d\d/ })
    .waitFor();
  await shot('tally-not-linked');
  await card.getByRole('button', { name: 'Link…' }).click();
  const ask = page.getByRole('dialog', { name: 'Link Tally to Demo Traders?' });
  await ask.getByRole('button', { name: 'Link Tally' }).click();
  await card
    .getByTestId('tally-label')
    .filter({ hasText: /Tally · Demo Traders FY\d\d/ })
    .waitFor({ timeout: 15_000 });
  await shot('linked');

  // 4. Start the first sync and watch it: the whole book is read from Tally and sent.
  const book = Number(sandbox.QX_DEMO_BOOK_RECORDS);
  const vouchers = Number(sandbox.QX_DEMO_VOUCHERS);
  assert.ok(book > vouchers && vouchers > 0, `the sandbox's book: ${book} records, ${vouchers} vouchers`);
  const figure = (n) => n.toLocaleString('en-IN');
  await card.getByRole('button', { name: 'Start first sync' }).click();
  const progress = page.getByRole('region', { name: 'Sync progress' });
  await progress.first().waitFor({ timeout: 60_000 });
  await shot('sync-progress');
  await progress.getByTestId('sync-heading').filter({ hasText: 'Synced' }).waitFor({ timeout: 180_000 });
  await progress
    .getByTestId('sync-summary')
    .filter({ hasText: `${figure(book)} new of ${figure(book)} records` })
    .waitFor();
  await shot('sync-done');

  // 5. The history counts every record of the book.
  const jump = async (words) => {
    await page.keyboard.press('Control+k');
    await page.getByRole('dialog', { name: 'Jump to anything' }).getByRole('combobox').fill(words);
    await page.keyboard.press('Enter');
  };
  const history = page.getByRole('region', { name: 'Sync history' });
  const rows = history.locator('tr[data-session]');
  const newest = async (runs, records) => {
    try {
      await page.waitForFunction((n) => document.querySelectorAll('tr[data-session]').length === n, runs, { timeout: 120_000 });
      const row = rows.first();
      await row.getByText(`${figure(records)} of ${figure(records)}`, { exact: true }).waitFor({ timeout: 120_000 });
      await row.getByTestId('result-chip').filter({ hasText: 'Synced' }).waitFor({ timeout: 60_000 });
      return row;
    } catch (e) {
      await page.screenshot({ path: join(results, 'demo-failed.png') });
      throw new Error(
        `wanted ${runs} runs, the newest with ${figure(records)} of ${figure(records)}; the history shows: ${(await rows.allTextContents()).join(' | ')}`,
      );
    }
  };
  await jump('tally activity');
  // Started by the person, not by auto-sync: the first sync after a link is theirs.
  const first = await newest(1, book);
  await first.getByText(sandbox.QX_DEMO_EMAIL).waitFor();
  // Said by its trigger, though it sends every voucher as the one-time re-check would.
  await first.getByText('First sync after linking').waitFor();
  await shot('history-whole-book');

  // 6. Change a voucher in the demo Tally, on the sandbox's control page.
  const control = await context.newPage();
  await control.goto(sandbox.QX_DEMO_CONTROL_URL);
  await control.getByRole('button', { name: 'Change a voucher' }).click();
  await control.getByRole('status').filter({ hasText: 'Changed the voucher of' }).waitFor({ timeout: 10_000 });
  step += 1;
  await control.screenshot({ path: join(results, `demo-${String(step).padStart(2, '0')}-voucher-changed.png`) });
  await control.close();

  // 7. The next sync sends just that voucher, which the cloud already holds: it is updated.
  await page.bringToFront();
  await jump('tally sync');
  await page.getByRole('button', { name: 'Sync now' }).click({ timeout: 30_000 });
  await page.getByTestId('sync-summary').filter({ hasText: '1 updated of 1 records' }).waitFor({ timeout: 120_000 });
  await jump('tally activity');
  await newest(2, 1);
  await shot('next-sync-just-the-change');

  // 8. Reconcile: the cloud matched what Tally sent; then check the balances now.
  await jump('reconcile tally');
  await page
    .getByTestId('recon-headline')
    .filter({ hasText: `Tally has ${figure(vouchers)} vouchers, Quorvane holds ${figure(vouchers)}` })
    .waitFor({ timeout: 120_000 });
  await shot('reconciliation');
  // Check balances now: a sync reads the ledger balances, its manifest goes to the cloud, and
  // the cloud's match of it takes the page's place.
  // The run was made today, by the sandbox's clock (this test's own clock is the real one).
  const today = new Date().toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' });
  await page.getByText(`Checked ${today}`, { exact: false }).first().waitFor();
  const asked = Date.now();
  await page.getByRole('button', { name: 'Check balances now' }).click();
  await page
    .getByRole('button', { name: /^(Reading Tally|Syncing|Sending|Waiting to match|Matching|Writing differences)/ })
    .waitFor({ timeout: 15_000 });
  await page.getByText(/^Balances read /).waitFor({ timeout: 180_000 });
  await page
    .getByTestId('recon-headline')
    .filter({ hasText: `Tally has ${figure(vouchers)} vouchers, Quorvane holds ${figure(vouchers)}` })
    .waitFor({ timeout: 60_000 });
  // The check settles on the cloud's new run, though this page's clock is 10 minutes ahead: the
  // button is free again well before its 5-minute give-up.
  await page.getByRole('button', { name: 'Check balances now' }).waitFor({ timeout: 120_000 });
  console.log(`      balance check settled after ${Math.round((Date.now() - asked) / 1000)} s`);
  // Real figures: every ledger matches, so with "Exceptions only" none is listed; without it the
  // balances show with their sides and the book's movements.
  const ledgers = page.getByRole('region', { name: 'Ledgers' });
  await ledgers.getByText('Every ledger matches.').waitFor({ timeout: 120_000 });
  await ledgers.getByRole('checkbox', { name: 'Exceptions only' }).uncheck();
  const firstRow = ledgers.locator('tbody tr').first();
  await firstRow.waitFor({ timeout: 30_000 });
  const cells = await ledgers
    .locator('tbody tr')
    .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent.trim())));
  assert.ok(cells.length >= 300, `${cells.length} ledgers listed`);
  const moved = cells.filter((c) => c[2] !== '0.00');
  // A voucher posts its party and one other ledger: some 120 of the 300 move.
  assert.ok(moved.length >= cells.length / 4, `${moved.length} of ${cells.length} ledgers moved`);
  assert.ok(
    cells.every((c) => [1, 2, 3].every((k) => /^(\d[\d,]*\.\d\d (Dr|Cr)|0\.00)$/.test(c[k]))),
    `balances with their sides: ${JSON.stringify(cells.slice(0, 3))}`,
  );
  await shot('balances-checked');
  // At 1024 px the ledger table scrolls sideways, in a region the keyboard reaches: axe checks
  // it there with every ledger shown.
  await page.setViewportSize({ width: 1024, height: 700 });
  const ledgerTable = ledgers.getByRole('region', { name: 'Ledger table' });
  assert.ok(await ledgerTable.evaluate((el) => el.scrollWidth > el.clientWidth), 'the ledger table scrolls sideways at 1024 px');
  await shot('balances-checked-1024');
  await page.setViewportSize({ width: 1280, height: 800 });

  // 8b. The dashboard's figures are the book's, each card its period's (the financial year to
  // date), worked out here from Tally's own ledgers, balances and vouchers (bookFigures): the
  // expenses take the purchases as the cost of the goods sold (the stock's change with them), the
  // surplus takes in the bank's interest, money in and out leave out the transfers between the
  // company's banks and its overdraft, and the taxation tab's output and input GST are the year's
  // tax on its sales and bills, what is still to pay beside them.
  {
    const wanted = bookFigures(await tallyBook(sandbox.QX_FAKE_TALLY_PORT));
    await jump('dashboard overview');
    await page.getByRole('heading', { name: /^Dashboard/, level: 1 }).waitFor({ timeout: 15_000 });
    const cardOf = async (region, label) => {
      const value = page
        .getByRole('region', { name: region })
        .getByText(label, { exact: true })
        .locator('xpath=following-sibling::span[1]');
      await value.waitFor({ timeout: 30_000 });
      return paiseOf(await value.innerText());
    };
    const shown = {
      revenue: await cardOf('Key figures', 'Revenue'),
      otherIncome: await cardOf('Key figures', 'Other income'),
      expenses: await cardOf('Key figures', 'Expenses'),
      surplus: await cardOf('Key figures', 'Surplus'),
      moneyIn: await cardOf('Accounts', 'Money in'),
      moneyOut: await cardOf('Accounts', 'Money out'),
      netCashFlow: await cardOf('Accounts', 'Net cash flow'),
      receivables: await cardOf('Receivables and payables', 'Billed and not yet received'),
      payables: await cardOf('Receivables and payables', 'Owed to suppliers'),
    };
    console.log(`      dashboard, in paise: ${JSON.stringify(shown)}`);
    const overview = Object.fromEntries(Object.keys(shown).map((k) => [k, wanted[k]]));
    assert.deepEqual(shown, overview, "the dashboard's figures are the book's");
    assert.ok(shown.receivables > 0 && shown.expenses > 0, 'the book has debtors to collect from and expenses');
    assert.equal(shown.moneyIn - shown.moneyOut, shown.netCashFlow, 'money in less money out is the net cash flow');
    await shot('dashboard');

    await page.getByRole('tablist', { name: 'Dashboard tabs' }).getByRole('tab', { name: 'Taxation' }).click();
    const taxShown = {
      taxable: await cardOf('Taxation', 'Taxable sales'),
      output: await cardOf('Taxation', 'Output GST'),
      input: await cardOf('Taxation', 'Input GST'),
      gstPaid: await cardOf('Taxation', 'GST paid'),
      payable: await cardOf('Taxation', 'GST payable'),
    };
    console.log(`      taxation, in paise: ${JSON.stringify(taxShown)}`);
    assert.deepEqual(
      taxShown,
      { taxable: wanted.revenue, output: wanted.output, input: wanted.input, gstPaid: wanted.gstPaid, payable: wanted.payable },
      "the taxation tab's GST is the year's",
    );
    assert.ok(taxShown.output > 0 && taxShown.input > 0, 'the book charges output tax and takes input tax');
    await shot('dashboard-taxation');
  }

  // 9. A synced voucher, opened from its link in the register: the program's voucher panel
  // shows it with its lines, read from the cloud's books.
  await jump('vouchers');
  const register = page.getByRole('table', { name: 'Vouchers' });
  const opener = register.getByRole('button', { name: /^Open voucher / }).first();
  await opener.waitFor({ timeout: 30_000 });
  const number = (await opener.innerText()).trim();
  await opener.click();
  const panel = page.getByRole('dialog', { name: 'Voucher' });
  // The panel reads the voucher from the cloud's books: on a busy two-core machine that read can
  // take a while, so the wait is for the voucher, not a short deadline.
  await panel.getByText(`Voucher ${number}`).waitFor({ timeout: 60_000 });
  const voucherLines = panel.getByRole('table', { name: 'Voucher lines' });
  await voucherLines.waitFor({ timeout: 60_000 });
  const totals = await voucherLines.locator('tfoot td').allInnerTexts();
  assert.equal(totals[1], totals[2], `the voucher balances: ${totals.join(' | ')}`);
  assert.match(totals[1], /^₹[\d,]+\.\d\d$/);
  await shot('voucher-panel');
  await panel.getByRole('button', { name: 'Close' }).click();
  await panel.waitFor({ state: 'detached', timeout: 15_000 });

  // 9b. The chart of accounts is the book's: every account on its first page is a ledger of the
  // book with its balance (the cloud's own accounts of the same names among them).
  await jump('chart of accounts');
  const chart = page.getByRole('table', { name: 'Accounts' });
  await chart.locator('tbody tr').first().waitFor({ timeout: 30_000 });
  const chartRows = await chart
    .locator('tbody tr')
    .evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent.trim())));
  assert.ok(
    chartRows.length > 0 && chartRows.every((r) => r[3] !== '—'),
    `accounts without a balance: ${JSON.stringify(chartRows.filter((r) => r[3] === '—'))}`,
  );
  await shot('chart-of-accounts');

  // 10. A booked bill waits in Ready for Tally: its ledger chosen on the review's Voucher tab, it
  // posts into Tally by itself, and the sandbox's Day Book shows it.
  await page.getByRole('button', { name: 'VaspUploads' }).first().click();
  const uploads = page.getByRole('table', { name: 'Uploads' });
  await uploads.getByText('bill-march-0311.pdf').waitFor({ timeout: 15_000 });
  await uploads.getByText('blurred-receipt.jpg').waitFor();
  await shot('uploads');
  // Duplicates lists the one upload that looks like a copy of another, nothing else.
  await page.getByRole('tab', { name: /^Duplicates/ }).click();
  await uploads.getByText('duplicate-bill-0311.pdf').waitFor({ timeout: 15_000 });
  assert.equal(await uploads.getByText('bill-march-0311.pdf', { exact: true }).count(), 0, 'only the copy is listed');
  assert.equal(await uploads.locator('tbody tr').count(), 1, await uploads.innerText());
  await page.getByRole('tab', { name: /Ready for Tally/ }).click();
  await uploads.getByText('ravi-bill-0412.pdf').click({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Voucher' }).waitFor({ timeout: 15_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'No' }).waitFor({ timeout: 15_000 });
  // The bill is for goods at 18% from a supplier in the company's state (CGST and SGST): booked to
  // the book's purchase ledger of that rate (the picker lists the Purchase Accounts first).
  const purchaseLedger = 'Purchase @ 18% (Local)';
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).click();
  await page.getByRole('option', { name: purchaseLedger, exact: true }).click({ timeout: 15_000 });
  await page.getByRole('combobox', { name: 'Ledger in Tally' }).filter({ hasText: purchaseLedger }).waitFor();
  await shot('review-voucher-tab');
  // No ledger was chosen for it before, so posting by itself left it for a person: it is posted
  // from its review, and the review then shows Tally's own voucher.
  await page.getByRole('button', { name: 'Post to Tally' }).click();
  await page.getByText('Posted to Tally.').first().waitFor({ timeout: 120_000 });
  await page.getByTestId('in-tally').filter({ hasText: 'Yes' }).waitFor({ timeout: 30_000 });
  await shot('posted-to-tally');
  const posted = (await dayBook()).find((v) => v.remote_id === 'QX-PI-8201');
  assert.ok(posted, `the Day Book holds the bill: ${JSON.stringify(await dayBook())}`);
  assert.ok(
    posted.entries.some((e) => e.ledger === purchaseLedger),
    JSON.stringify(posted),
  );
  {
    const { other, shot: picture } = await sandboxPage('day-book');
    await other.getByRole('table', { name: 'Day Book' }).getByText('Purchase', { exact: false }).first().waitFor({ timeout: 15_000 });
    await picture();
    await other.close();
    await page.bringToFront();
  }

  // 11. The agent's drafts on an Other document, a month's rent as the book holds every other
  // month's: the landlord's bill, a Journal (Rent and the GST on it debited, the TDS kept back and
  // the rest owed to the landlord, the party whose GSTIN the credit and the TDS need), then its
  // payment from the bank. Each approved into both books and into Tally as the voucher a Tally
  // user would make, named and numbered as its type on its created row (the review drawer calls
  // the records journal entries): the bill next in the book's Journal series, the payment next in
  // its Payment series, in Quorvane and in Tally alike.
  const bookBefore = await tallyBook(sandbox.QX_FAKE_TALLY_PORT);
  const billNumber = String(lastNumber(bookBefore, 'Journal') + 1);
  const rentNumber = String(lastNumber(bookBefore, 'Payment') + 1);
  await page.getByRole('button', { name: 'Back to uploads' }).click();
  await page.getByRole('tab', { name: /^All/ }).click();
  await uploads.getByText(/^Rent agreement \w+\.pdf$/).click({ timeout: 15_000 });
  const draftCard = page.getByRole('article', { name: '2 draft journal entries' });
  await draftCard
    .getByText('Waiting for approval')
    .or(draftCard.getByRole('img', { name: 'Waiting for approval' }))
    .first()
    .waitFor({ timeout: 15_000 });
  // Opened at the smaller window size, where its form scrolls in the drawer (and still under
  // the approval's question); each look is at both sizes.
  await page.setViewportSize(SIZES[1]);
  await draftCard.getByRole('button', { name: 'Review all', exact: true }).click();
  const drawer = page.getByRole('dialog', { name: 'Review Journal entry Draft' });
  const confirm = page.getByRole('dialog', { name: 'Approve and create this journal entry?' });
  const created = page.getByText('Journal entry created, and posted to Tally.');
  // approveDraft: the drawer's draft, a voucher of `type` moving `ledgers`, approved and posted;
  // its pictures `name` (the drawer) and `name`-approve (the approval's question).
  const approveDraft = async (type, ledgers, name) => {
    await drawer.getByText(`${type} voucher · Draft`).waitFor({ timeout: 15_000 });
    await drawer.getByText('Balanced').waitFor({ timeout: 15_000 });
    const draftText = await drawer.innerText();
    for (const ledger of ledgers) assert.ok(draftText.includes(ledger), `${ledger} in the draft: ${draftText}`);
    await shot(`${name}-drawer`);
    const toasts = await created.count();
    // On a busy machine the first click has once gone untaken (the drawer re-rendering under it, it
    // seems); a user clicks again, and so does the walk, saying so.
    for (let tries = 1; ; tries += 1) {
      await drawer.getByRole('button', { name: 'Approve and create' }).click();
      const shown = await confirm
        .waitFor({ timeout: 20_000 })
        .then(() => true)
        .catch(() => false);
      if (shown) break;
      assert.ok(tries < 3, 'Approve and create opened no confirmation in three clicks');
      await page.screenshot({ path: join(results, `demo-approve-untaken-${tries}.png`) });
      console.log(`      Approve and create: click ${tries} opened no confirmation; clicking again`);
    }
    await confirm.getByText(`Creates a posted journal entry in Quorvane, and a ${type} voucher in Tally.`).waitFor({ timeout: 15_000 });
    await shot(`${name}-approve`, { popup: true });
    await confirm.getByRole('button', { name: 'Create and post to Tally' }).click({ timeout: 15_000 });
    await created.nth(toasts).waitFor({ timeout: 30_000 });
  };
  // The bill first: the landlord is the party it credits, its TDS kept back from him.
  await approveDraft('Journal', ['Rent', 'Input CGST', 'Input SGST', 'TDS Payable', 'Shah Estates'], 'agent-draft');
  // Then the drawer goes on to the payment.
  await approveDraft('Payment', ['Shah Estates', 'HDFC Bank'], 'agent-draft-payment');
  await drawer.waitFor({ state: 'detached', timeout: 15_000 });
  await page.setViewportSize(SIZES[0]);
  const createdHere = page.getByRole('region', { name: 'Created from this file' });
  // Named and numbered as its type: a journal entry, the next of the Journal series, and a payment
  // voucher, the next of the Payment series; both in Tally.
  for (const [number, noun] of [
    [billNumber, 'Journal entry'],
    [rentNumber, 'Payment voucher'],
  ]) {
    const row = createdHere.getByRole('listitem', { name: number, exact: true });
    await row
      .getByTestId('record-tally-action')
      .getByText(/^In Tally/)
      .waitFor({ timeout: 15_000 });
    await row.getByText(noun, { exact: true }).waitFor({ timeout: 15_000 });
  }
  await shot('agent-draft-in-tally');
  // Tally's Day Book holds them as a Journal and a Payment of the same numbers (a debit is
  // negative in Tally): the bill debits Rent and the input GST and credits TDS Payable and the
  // landlord, the payment debits the landlord and credits HDFC Bank.
  const inTally = await dayBook();
  const rentBill = inTally.find((v) => v.type === 'Journal');
  const rentPaid = inTally.find((v) => v.type === 'Payment');
  assert.ok(rentBill && rentPaid, `the Day Book holds the bill and its payment: ${JSON.stringify(inTally)}`);
  assert.equal(rentBill.number, billNumber, "Tally numbers the bill next in the book's Journal series");
  assert.equal(rentPaid.number, rentNumber, "Tally numbers the payment next in the book's Payment series");
  const sidesOf = (voucher) => Object.fromEntries(voucher.entries.map((e) => [e.ledger, Math.sign(e.amount)]));
  assert.deepEqual(
    sidesOf(rentBill),
    { Rent: -1, 'Input CGST': -1, 'Input SGST': -1, 'TDS Payable': 1, 'Shah Estates': 1 },
    JSON.stringify(rentBill),
  );
  assert.deepEqual(sidesOf(rentPaid), { 'Shah Estates': -1, 'HDFC Bank': 1 }, JSON.stringify(rentPaid));
  // What the landlord is owed is what the bank paid him.
  const amountOf = (voucher, ledger) => voucher.entries.find((e) => e.ledger === ledger).amount;
  assert.equal(amountOf(rentBill, 'Shah Estates'), -amountOf(rentPaid, 'Shah Estates'), JSON.stringify([rentBill, rentPaid]));
  await page.getByRole('button', { name: /Back to uploads/ }).click();

  // 12. An auditor chat: the answer streams in as it is written.
  await page.getByRole('button', { name: 'Vasp Auditor' }).first().click();
  await page.getByRole('heading', { name: 'VaspAuditor' }).waitFor({ timeout: 15_000 });
  await page.evaluate(() => {
    window.__seen = new Set();
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('[data-role="assistant"]')) window.__seen.add(el.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const box = page.getByRole('textbox', { name: 'Ask VaspAuditor' });
  await box.fill('Do the bank and the books agree this month?');
  await box.press('Enter');
  const chat = page.getByRole('log', { name: 'VaspAuditor chat' });
  const answer = 'a transfer from Kavya Enterprises).';
  await chat.getByText(answer, { exact: false }).waitFor({ timeout: 30_000 });
  const seen = await page.evaluate(() => [...window.__seen]);
  assert.ok(
    seen.some((t) => t.startsWith('I looked at') && !t.includes(answer)),
    `the answer never showed in part: ${JSON.stringify(seen)}`,
  );
  await page.getByRole('button', { name: 'Send' }).waitFor({ timeout: 15_000 });
  await shot('auditor-answer');

  // 13. The bank statement, its lines the book's own receipts and payments, the rent paid to the
  // landlord (whose payment the agent drafted and step 11 posted) and three no voucher explains,
  // taken off the sandbox's page as a newcomer would and imported on Bank Statements: read,
  // reviewed and added to the books. Matching then finds their vouchers, the rent's payment among
  // them, and leaves the lines no voucher explains for review.
  const statementLink = await (async () => {
    const { other } = await sandboxPage('statement-file');
    step -= 1; // no picture of the sandbox's page here
    const link = other.getByRole('link', { name: /^hdfc-current-\w+-\d{4}\.csv$/ });
    const found = { name: await link.innerText(), href: new URL(await link.getAttribute('href'), sandbox.QX_DEMO_CONTROL_URL) };
    await other.close();
    return found;
  })();
  const statementFile = Buffer.from(await (await fetch(statementLink.href)).arrayBuffer());
  const statementLines = statementFile.toString('utf8').trim().split('\n').length - 3;
  assert.ok(statementLines >= 4, `the sandbox's statement: ${statementLines} lines`);
  await jump('bank statements');
  await page.getByRole('heading', { name: 'No statements yet' }).waitFor({ timeout: 15_000 });
  await page.getByRole('button', { name: 'Import statements' }).first().click();
  const importDialog = page.getByRole('dialog', { name: 'Import statements' });
  await importDialog
    .getByTestId('statement-files')
    .setInputFiles({ name: statementLink.name, mimeType: 'text/csv', buffer: statementFile });
  await importDialog.getByText('1 page').waitFor({ timeout: 15_000 });
  await importDialog.getByRole('button', { name: 'Import 1 file' }).click();
  const importPanel = page.getByRole('region', { name: 'Statement imports' });
  await importPanel
    .getByText(`${statementLines} lines · ready to review`)
    .waitFor({ timeout: 60_000 })
    .catch(async (e) => {
      throw new Error(`${e.message}\npanel: ${await importPanel.innerText().catch(() => '(none)')}`);
    });
  await shot('bank-statement-imported');
  await importPanel.getByRole('button', { name: 'Review' }).click();
  await page.getByRole('heading', { name: statementLink.name }).waitFor({ timeout: 15_000 });
  await page
    .getByRole('region', { name: 'Account' })
    .getByText(/HDFC Bank/)
    .first()
    .waitFor({ timeout: 15_000 });
  // The statement adds up: its opening, credits and debits come to its closing balance.
  await page.getByText('Balances tally: opening plus credits minus debits equals the closing balance').waitFor({ timeout: 15_000 });
  await shot('bank-statement-review');
  await page.getByRole('button', { name: 'Confirm & add' }).click();
  const addDialog = page.getByRole('dialog', { name: 'Add this statement to your books?' });
  await addDialog.getByText(new RegExp(`Joins the account already in Quorvane.*${statementLines} lines`)).waitFor({ timeout: 15_000 });
  await shot('bank-statement-confirm', { popup: true });
  // Added to the books today: the day on the sandbox's clock when it was confirmed.
  const addedOn = [new Date()];
  await addDialog.getByRole('button', { name: 'Confirm & add' }).click();
  await page.getByRole('button', { name: 'Start reconciliation' }).waitFor({ timeout: 30_000 });
  addedOn.push(new Date());
  {
    const summary = page.getByRole('region', { name: 'Statement summary' });
    await summary.getByText(/^on \d\d \w{3} \d{4}$/).waitFor({ timeout: 15_000 });
    const shown = await summary.getByText(/^on \d\d \w{3} \d{4}$/).innerText();
    const days = addedOn.map(
      (d) =>
        `on ${String(d.getUTCDate()).padStart(2, '0')} ${d.toLocaleString('en-GB', { month: 'short', timeZone: 'UTC' })} ${d.getUTCFullYear()}`,
    );
    assert.ok(days.includes(shown.trim()), `added to the books ${shown}, not today (${days.join(' or ')})`);
  }
  await shot('bank-statement-added');
  await jump('bank reconciliation');
  await page.getByRole('heading', { name: 'Bank Reconciliation' }).first().waitFor({ timeout: 15_000 });
  const bankLines = page.getByRole('table', { name: 'Bank lines' });
  const bankRow = (name) => bankLines.getByRole('row', { name });
  await bankRow(/INT CREDIT Q\d/)
    .getByText('New')
    .waitFor({ timeout: 15_000 });
  await shot('bank-lines-new');
  await page.getByRole('button', { name: 'Run AI matching', exact: true }).click();
  const runs = page.getByRole('region', { name: 'Matching runs' });
  const ran = runs.getByText(/lines matched/);
  await ran.waitFor({ timeout: 30_000 });
  const ranText = await ran.innerText();
  const [, matched, lineCount] = /(\d+) of (\d+) lines matched/.exec(ranText) ?? [];
  assert.ok(Number(lineCount) >= 4 && Number(matched) === Number(lineCount) - 3, ranText);
  // The rate is the run's own counts', to one decimal (54 of 57 is 94.7%, not a whole number).
  assert.ok(ranText.includes(`(${((100 * Number(matched)) / Number(lineCount)).toFixed(1)}%)`), ranText);
  await bankRow(/INT CREDIT Q\d/)
    .getByText('Unmatched')
    .waitFor({ timeout: 15_000 });
  await bankRow(/NEFT CR /)
    .first()
    .getByText('Matched')
    .waitFor({ timeout: 15_000 });
  await ran.hover();
  // The statement's filter is named after its file.
  await page.getByRole('button', { name: `Statement: ${statementLink.name}` }).waitFor({ timeout: 15_000 });
  await shot('bank-matched');
  // A matched line confirmed: it is posted against its voucher and counts as reconciled.
  // Rows are named by their narration.
  const narration = await bankRow(/NEFT CR /)
    .first()
    .getAttribute('aria-label');
  const confirmed = bankLines.getByRole('row', { name: narration, exact: true }).first();
  await confirmed.getByRole('button', { name: /Confirm/ }).click();
  await confirmed.getByRole('button', { name: /Confirm/ }).waitFor({ state: 'detached', timeout: 30_000 });
  await bankLines
    .getByRole('row', { name: narration, exact: true })
    .filter({ hasText: /posted/i })
    .first()
    .waitFor({ timeout: 30_000 });
  await shot('bank-line-posted');
  // One statement, one count everywhere: the confirmed line is the one reconciled, and every
  // other line (matched but not confirmed, or left open) is still to do.
  const reconciledLines = 1;
  const toReconcile = Number(lineCount) - reconciledLines;
  await page.getByText(`${reconciledLines} of ${lineCount} lines posted`).waitFor({ timeout: 15_000 });
  // The lines with nothing found or a choice to make, as the Needs review card counts them: the
  // statement's "to review" on Bank Statements is the same figure.
  const needsReview = Number(
    (await page.locator('div[title^="Unmatched lines"]').locator('span').nth(1).innerText()).replace(/[^\d]/g, ''),
  );
  await jump('bank accounts');
  await page.getByRole('heading', { name: 'Bank Accounts' }).first().waitFor({ timeout: 15_000 });
  await page.getByText('HDFC Bank').first().waitFor({ timeout: 15_000 });
  // What the bank holds is what Tally's HDFC Bank ledger holds (the rent's payment posted into it
  // above among it), and the three lines the book does not have yet (charges 118.00 out; interest
  // 2,413.50 and a transfer of 7,777.00 in).
  {
    const hdfc = (await tallyBook(sandbox.QX_FAKE_TALLY_PORT)).closingOf('HDFC Bank');
    // The row's first figure is its bank balance.
    const row = await page.getByRole('table', { name: 'Bank accounts' }).getByRole('row', { name: 'HDFC Bank', exact: true }).innerText();
    const shown = paiseOf(/₹\s*[\d,]+\.\d\d/.exec(row)?.[0] ?? row);
    assert.ok(hdfc > 0, `HDFC Bank in Tally: ${hdfc}`);
    assert.equal(shown, hdfc - 11_800 + 241_350 + 777_700, "the bank's balance is the book's and the lines it lacks");
    // The lines left to reconcile are all but the one confirmed, here and on Bank Statements.
    assert.ok(row.includes(`${toReconcile} to reconcile`), `HDFC Bank's row: ${row}`);
    assert.ok(row.includes(`${reconciledLines} of ${lineCount} lines`), `HDFC Bank's row: ${row}`);
  }
  await shot('bank-accounts');
  // At 1024x700 the accounts table fits: its Status column shows with no sideways scroll.
  await page.setViewportSize({ width: 1024, height: 700 });
  const fit = await page.getByRole('region', { name: 'Bank accounts table' }).evaluate((el) => {
    const status = [...el.querySelectorAll('th')].find((th) => th.textContent.trim() === 'Status');
    return {
      scroll: el.scrollWidth,
      client: el.clientWidth,
      status: status?.getBoundingClientRect().right ?? Infinity,
      window: innerWidth,
    };
  });
  assert.ok(fit.scroll <= fit.client && fit.status <= fit.window, `the accounts table at 1024 px: ${JSON.stringify(fit)}`);
  await shot('bank-accounts-1024');
  await page.setViewportSize({ width: 1280, height: 800 });
  await jump('bank statements');
  // The imported file, sent by the person signed in.
  const statementRow = page.getByRole('row', { name: new RegExp(statementLink.name.replace(/\./g, '\\.')) }).first();
  await statementRow.waitFor({ timeout: 15_000 });
  await statementRow.getByText(/Uploaded .* by Demo User/).waitFor({ timeout: 15_000 });
  await page.getByText(`${toReconcile} to reconcile`, { exact: true }).first().waitFor({ timeout: 15_000 });
  // Matching ran on it, so it is under way (never "Not started"), as far along as the others say.
  await statementRow.getByText('Reconciling', { exact: true }).first().waitFor({ timeout: 15_000 });
  await statementRow.getByText(`${Math.round((100 * reconciledLines) / Number(lineCount))}%`, { exact: true }).waitFor({ timeout: 15_000 });
  await statementRow
    .getByText(needsReview > 0 ? `${needsReview} to review` : `${reconciledLines} of ${lineCount} matched`, { exact: true })
    .waitFor({ timeout: 15_000 });
  await shot('bank-statements');

  // 13a. The quarter's SMS alert charges, a line the book has not booked yet, given the Bank
  // Charges ledger and posted straight on to Tally: a payment voucher, numbered in the book's
  // Payment series after the rent, in Quorvane and in Tally alike.
  await jump('bank reconciliation');
  const chargesRow = bankRow(/CHGS GST ON SMS ALERTS/);
  await chargesRow.getByRole('button', { name: 'Resolve' }).click({ timeout: 15_000 });
  const resolve = page.getByRole('region', { name: /^Resolve CHGS GST ON SMS ALERTS/ });
  await resolve.getByRole('tab', { name: 'Assign ledger' }).click({ timeout: 15_000 });
  await resolve.getByRole('button', { name: /^Ledger: / }).click();
  await page
    .getByRole('listbox', { name: 'Ledgers' })
    .getByRole('option', { name: /^Bank Charges/ })
    .first()
    .click({ timeout: 15_000 });
  await resolve.getByRole('button', { name: 'Assign ledger' }).click();
  await page.getByText('Given to Bank Charges.').waitFor({ timeout: 15_000 });
  await chargesRow.getByRole('button', { name: 'Create payment voucher' }).click({ timeout: 15_000 });
  const postCharges = page.getByRole('dialog').filter({ has: page.getByRole('button', { name: 'Create and send to Tally' }) });
  await postCharges
    .getByRole('table', { name: 'Ledger effects' })
    .getByRole('cell', { name: 'Dr · Bank Charges' })
    .waitFor({ timeout: 15_000 });
  await shot('bank-charges-post', { popup: true });
  await postCharges.getByRole('button', { name: 'Create and send to Tally' }).click();
  await page.getByText('Payment voucher sent to Tally.').first().waitFor({ timeout: 60_000 });
  const chargesNumber = String(Number(rentNumber) + 1);
  const charges = (await dayBook()).filter((v) => v.type === 'Payment' && v.entries.some((e) => e.ledger === 'Bank Charges'));
  assert.equal(charges.length, 1, JSON.stringify(await dayBook()));
  assert.equal(charges[0].number, chargesNumber, "Tally numbers the charges next in the book's Payment series");
  await chargesRow.getByText(`Payment voucher ${chargesNumber}`, { exact: true }).first().waitFor({ timeout: 15_000 });
  await shot('bank-charges-in-tally');

  // 13a'. The charges' posting undone from their row: the voucher leaves Tally and the line is
  // open again. Posted again from the bulk bar with "Send to Tally after posting" ticked, it is
  // in Tally once more. Undone again and posted from the bulk bar as the drawer opens, the send
  // is not ticked (the tick was for the last batch): Tally is left as it was, and the row reads
  // what Tally holds, not sent.
  const chargesInTally = async () =>
    (await dayBook()).filter((v) => v.type === 'Payment' && v.entries.some((e) => e.ledger === 'Bank Charges'));
  await chargesRow.getByText('In Tally', { exact: true }).waitFor({ timeout: 30_000 });
  const undoCharges = async () => {
    await chargesRow.getByRole('button', { name: /^More actions for CHGS GST ON SMS ALERTS/ }).click();
    await page.getByRole('menuitem', { name: 'Undo posting' }).click();
    await page.getByRole('dialog', { name: 'Undo this posting?' }).getByRole('button', { name: 'Undo posting' }).click();
    await page.getByText('Posting undone.').first().waitFor({ timeout: 60_000 });
    await chargesRow.getByText('Ledger set').waitFor({ timeout: 15_000 });
    assert.deepEqual(await chargesInTally(), [], 'the undo takes the charges out of Tally');
  };
  // With `send` the send is ticked first; without, the drawer is posted as it opens, as a user
  // who does not look posts it (and it opens unticked).
  const bulkPostCharges = async (send) => {
    await chargesRow.getByRole('checkbox').check();
    await page.getByRole('region', { name: 'Selected lines' }).getByRole('button', { name: 'Post to books (1)' }).click();
    const drawer = page.getByRole('dialog', { name: 'Post to books' });
    const step = drawer.getByRole('region', { name: 'Send to Tally' });
    const tick = step.getByRole('checkbox', { name: 'Send to Tally after posting (1 of 1 line)' });
    assert.equal(await tick.isChecked(), false, 'the send is never ticked beforehand');
    if (send) {
      await tick.check();
      // Each ledger the voucher moves is found in Tally by its name before the post.
      await step.getByRole('combobox', { name: 'Tally ledger for Bank Charges' }).filter({ hasText: 'Bank Charges' }).waitFor();
      await step.getByRole('combobox').filter({ hasText: 'Choose a ledger' }).waitFor({ state: 'detached' });
      await shot('bank-charges-bulk-post-send', { popup: true });
    }
    const posted = drawer.getByText('1 line posted to your books.');
    for (let tries = 0; tries < 5 && !(await posted.isVisible()); tries++) {
      await drawer.getByRole('button', { name: 'Post 1 line' }).click();
      // Still reading Tally's ledgers, the post waits for them and says so; it is pressed again.
      await posted.or(drawer.getByText('Reading the ledgers from Tally.')).first().waitFor({ timeout: 30_000 });
    }
    await posted.waitFor();
    await drawer.getByRole('button', { name: 'Done' }).click();
    await chargesRow.getByText('Posted').waitFor({ timeout: 15_000 });
  };
  await undoCharges();
  await bulkPostCharges(true);
  await page.getByText('1 of 1 sent to Tally.').first().waitFor({ timeout: 60_000 });
  await chargesRow.getByText('In Tally', { exact: true }).waitFor({ timeout: 30_000 });
  assert.equal((await chargesInTally()).length, 1, JSON.stringify(await dayBook()));
  await shot('bank-charges-sent-in-bulk');

  // 13a''. Read again after a reload, and after a restart of the program (its data folder and the
  // sandbox the same): each posted line's Tally chip, and the charges line's panel, read "In
  // Tally" for exactly the vouchers Tally's Day Book holds (each carries its line's narration),
  // "Not sent to Tally" for the others; the rent the draft made reads as Tally holds it on its
  // upload. What Tally took reaches the cloud a moment later: the reads wait until the
  // program's registration outbox is empty.
  const registered = () =>
    page.waitForFunction(
      async () => {
        const token = new URLSearchParams(location.search).get('token');
        const r = await fetch('/ipc/uploads_link_status', {
          method: 'POST',
          headers: { 'X-Qx-Token': token, 'Content-Type': 'application/json' },
          body: '{}',
        }).catch(() => null);
        return !!r?.ok && (await r.json()).unregistered === 0;
      },
      null,
      { timeout: 60_000, polling: 500 },
    );
  const chipsAsTallyHolds = async (when) => {
    await page.locator('aside[data-sidebar]').waitFor({ timeout: 30_000 });
    await jump('bank reconciliation');
    await chargesRow.waitFor({ timeout: 30_000 });
    const book = await dayBook();
    const held = (name) => book.some((v) => v.narration.includes(name));
    const chipped = bankLines.getByRole('row').filter({ hasText: /In Tally|Not sent to Tally/ });
    await chipped.first().waitFor({ timeout: 15_000 });
    const seen = [];
    for (const row of await chipped.all()) {
      const name = await row.getAttribute('aria-label');
      const chip = held(name) ? 'In Tally' : 'Not sent to Tally';
      await row.getByText(chip, { exact: true }).waitFor({ timeout: 15_000 });
      seen.push(`${name}: ${chip}`);
    }
    assert.ok(
      seen.some((s) => s.startsWith('CHGS GST ON SMS ALERTS')),
      `${when}, the charges line has its chip: ${seen.join(' | ')}`,
    );
    console.log(`      ${when}: ${seen.join(' | ')}`);
    const charges = await chargesRow.getAttribute('aria-label');
    await chargesRow.getByRole('button', { name: `More actions for ${charges}` }).click();
    await page.getByRole('menuitem', { name: 'View details' }).click();
    const details = page.getByRole('dialog', { name: `Bank line ${charges}` });
    const tally = details.getByRole('region', { name: 'Tally' });
    if (held(charges)) await tally.getByText(/^In Tally/).waitFor({ timeout: 15_000 });
    else await tally.getByRole('button', { name: 'Send to Tally' }).waitFor({ timeout: 15_000 });
    await shot(`bank-chips-${when.replace(/\W+/g, '-')}`, { popup: true });
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
  };
  await registered();
  await page.reload();
  await chipsAsTallyHolds('after a reload');
  // The window goes with the program it shows, as when the app is closed and opened again: a page
  // left open on a program that is stopping only meets refused connections.
  await page.goto('about:blank');
  await page.goto(await restart());
  await chipsAsTallyHolds('after a restart');
  {
    // The rent's bill and its payment, each by its number.
    const held = await dayBook();
    await page.getByRole('button', { name: 'VaspUploads' }).first().click();
    await page.getByRole('tab', { name: /^All/ }).click();
    await uploads.getByText(/^Rent agreement \w+\.pdf$/).click({ timeout: 15_000 });
    for (const [type, number] of [
      ['Journal', billNumber],
      ['Payment', rentNumber],
    ]) {
      const inTally = held.some((v) => v.type === type && v.number === number && v.entries.some((e) => e.ledger === 'Shah Estates'));
      await createdHere
        .getByRole('listitem', { name: number, exact: true })
        .getByTestId('record-tally-action')
        .getByText(inTally ? /^In Tally/ : /^Not sent/)
        .waitFor({ timeout: 15_000 });
    }
    await page.getByRole('button', { name: /Back to uploads/ }).click();
  }
  // Back on the bank lines, the charges undone once more and posted from the bulk bar as the
  // drawer opens: unticked, Tally is left as it was, and a reload reads what Tally holds.
  await jump('bank reconciliation');
  await chargesRow.waitFor({ timeout: 30_000 });
  await undoCharges();
  await bulkPostCharges(false);
  await chargesRow.getByText('Not sent to Tally', { exact: true }).waitFor({ timeout: 15_000 });
  assert.deepEqual(await chargesInTally(), [], 'posted without the send, the charges are not in Tally');
  await shot('bank-charges-posted-not-sent');
  await registered();
  await page.reload();
  await chipsAsTallyHolds('after a reload, posted without the send');
  await jump('bank statements');
  await page.getByRole('table', { name: 'Statements' }).waitFor({ timeout: 15_000 });

  // 13b. The tables with pinned columns: every default column's header is in view, or reached by
  // scrolling the table sideways, and never left under a pinned column.
  {
    const faults = await pinnedColumnsClear(page, page.getByRole('region', { name: 'Statements table' }), results, 'demo-statements');
    await jump('bank accounts');
    await page
      .getByRole('table', { name: 'Bank accounts' })
      .getByRole('row', { name: 'HDFC Bank', exact: true })
      .waitFor({ timeout: 15_000 });
    faults.push(
      ...(await pinnedColumnsClear(page, page.getByRole('region', { name: 'Bank accounts table' }), results, 'demo-bank-accounts')),
    );
    assert.deepEqual(faults, [], 'every default column header clears the pinned columns');
  }

  // 13c. Every screen of the company's rail areas, and the tabs on each, passes axe at both sizes.
  await everyScreen(page, {
    jump,
    results,
    inaccessible,
    tag: 'demo-every',
    screens: companyScreens(page),
  });

  // 14. Busy, for the other company (Demo Traders takes its books from Tally): connected with
  // the sample company's login, linked and synced.
  await page.getByRole('button', { name: 'Switch company' }).click();
  await page.getByRole('dialog', { name: 'Your companies' }).getByText('Demo Exports').click();
  const rail = page.getByRole('list', { name: 'Sections' });
  await rail.getByRole('button', { name: 'Busy', exact: true }).click({ timeout: 15_000 });
  const busyCard = page.getByRole('region', { name: 'Busy' });
  const connect = busyCard.getByRole('form', { name: 'Connect to Busy' });
  // As a user would, the login is typed once the page is the chosen company's and its card says
  // where Busy stands for it: the first reads after the restart above can be slow.
  await page.getByRole('heading', { name: 'Recent syncs · Demo Exports' }).waitFor({ timeout: 60_000 });
  await connect.getByLabel('User name').fill('owner', { timeout: 60_000 });
  await connect.getByLabel('Password', { exact: true }).fill('s3cret');
  await connect.getByLabel('Port').fill(String(sandbox.QX_FAKE_BUSY_PORT));
  await connect.getByRole('button', { name: 'Connect' }).click();
  const link = busyCard.getByRole('form', { name: 'Link this company' });
  await link.getByLabel('Company name').fill('ABC Traders Pvt Ltd', { timeout: 20_000 });
  await link.getByRole('button', { name: 'Link and sync' }).click();
  const busyReport = page.getByRole('region', { name: 'Sync from Busy' });
  await busyReport.getByText('Finished', { exact: true }).waitFor({ timeout: 120_000 });
  assert.match(await busyReport.getByTestId('busy-sync-totals').innerText(), /^\d+ sent · \d+ created · \d+ updated/);
  await shot('busy-synced');
  // The Busy screens of a company linked to Busy, at both sizes.
  await everyScreen(page, {
    jump,
    results,
    inaccessible,
    tag: 'demo-every-busy',
    screens: [
      { area: 'busy', name: 'busy-overview', words: 'busy overview', ready: () => page.getByRole('region', { name: 'Busy' }) },
      { area: 'busy', name: 'busy-sync', words: 'busy sync' },
      { area: 'busy', name: 'busy-activity', words: 'busy activity' },
    ],
  });

  // 15. Account settings in a browser tab open the web app's page in a new tab of the browser
  // (the sandbox's stand-in), with no word of a browser that could not be opened.
  await page.getByRole('button', { name: /^Account / }).click();
  const [settingsTab] = await Promise.all([
    context.waitForEvent('page', { timeout: 15_000 }),
    page.getByRole('menuitem', { name: 'Account settings' }).click(),
  ]);
  await settingsTab.waitForLoadState();
  assert.ok(settingsTab.url().startsWith(sandbox.QX_DEMO_WEB_URL), settingsTab.url());
  await settingsTab.close();
  await page.bringToFront();
  assert.equal(await page.getByText('No browser could be opened', { exact: false }).count(), 0);

  // 16. The CA firm's partner: sign out, sign in with the sandbox's firm account, see the practice.
  await page.getByRole('button', { name: /^Account / }).click();
  await page.getByRole('menuitem', { name: 'Logout' }).click();
  await page.getByRole('heading', { name: 'Sign in to Quorvane' }).waitFor({ timeout: 15_000 });
  await page.getByRole('tab', { name: 'Password' }).click();
  const form = page.getByRole('form', { name: 'Sign in with password' });
  await form.getByLabel('Email').fill(sandbox.QX_DEMO_FIRM_EMAIL);
  // A wrong password first: the words say so.
  doing = 'wrong password';
  await form.getByLabel('Password').fill(`${sandbox.QX_DEMO_PASSWORD}-not`);
  await form.getByRole('button', { name: 'Sign in' }).click();
  await page.getByText('The email or password you entered is incorrect.').first().waitFor({ timeout: 15_000 });
  doing = 'walking';
  await form.getByLabel('Password').fill(sandbox.QX_DEMO_PASSWORD);
  await form.getByRole('button', { name: 'Sign in' }).click();
  await page.getByRole('heading', { name: 'Demo & Associates', level: 1 }).waitFor({ timeout: 30_000 });
  await page
    .getByRole('cell', { name: /^Mehta Foods/ })
    .first()
    .waitFor({ timeout: 30_000 });
  await shot('firm-practice');
  // The practice's screens: its home and each settings page, at both sizes.
  await everyScreen(page, {
    jump,
    results,
    inaccessible,
    tag: 'demo-every-firm',
    screens: [
      {
        area: 'practice',
        name: 'practice',
        words: 'go to practice',
        ready: () => page.getByRole('heading', { name: 'Demo & Associates', level: 1 }),
      },
      {
        area: 'settings',
        name: 'firm-settings',
        words: 'firm settings',
        ready: () => page.getByRole('heading', { name: 'Firm settings', level: 1 }),
      },
    ],
  });

  assert.deepEqual(errors, []);
  const unexpected = consoleErrors.filter((e) => e.doing === 'walking');
  assert.deepEqual(unexpected, [], 'no console error but those of the wrong code and the wrong password');
  console.log(`      console errors: ${consoleErrors.map((e) => `${e.doing}: ${e.text}`).join(' | ') || 'none'}`);
  assert.deepEqual(offsite, [], 'the walk asked nothing of any address but 127.0.0.1');
  assert.deepEqual(inaccessible, [], 'every page of the walk passes axe');
}
