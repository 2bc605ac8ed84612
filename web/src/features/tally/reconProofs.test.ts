import { expect, test } from 'vitest';
import { answerEach, bulkActionsFor, bulkResultLines, readCauseItems } from './reconActions';
import { costCentreLine, costingMethod, foldedLine, itemFigure, ledgerState, leftOutLine, pinHint, quantity } from './reconWords';
import { readItem, readRun, readRunPage, type Item, type RunPage } from './reconRead';

test('pin hints name the AlterIDs of a pinned read; other pins say why a missing voucher is not deleted', () => {
  const run = readRun({ id: '1', w1: { master: 410, voucher: 9120 } });
  expect(pinHint('pinned', run)).toBe('Tally did not change during the read (AlterIDs 410/9120)');
  expect(pinHint('pinned', readRun({ id: '1', w1: { voucher: 5 } }))).toBe('Tally did not change during the read (AlterIDs —/5)');
  expect(pinHint('pinned', readRun({ id: '1' }))).toBe('Tally did not change during the read (AlterIDs —)');
  expect(pinHint('incomplete', run)).toBe('Tally did not send every voucher, so a missing voucher is not called deleted');
  expect(pinHint('unpinned', run)).toMatch(/^Tally changed while it was read/);
});

test('ledger, stock and cost-centre words', () => {
  expect(ledgerState({ status: 'amber', difference: '-0.004' }).label).toBe('Agrees');
  expect(ledgerState({ status: 'amber', difference: '0.5' })).toEqual({ label: 'Rounding', hint: 'The balances differ by less than ₹1.' });
  expect(ledgerState({ status: 'grey', difference: '0.00' }).label).toBe('Not proven');
  const methods: Array<[string | null, string | null]> = [
    ['Avg. Cost', 'Weighted average'],
    [' FIFO ', 'FIFO'],
    ['Last In First Out', 'LIFO'],
    ['Not Applicable', null],
    ['', null],
    ['std_cost', 'Std cost'],
    ['\u0007fifo', 'FIFO'],
  ];
  for (const [m, want] of methods) expect(costingMethod(m), String(m)).toBe(want);
  expect(quantity('1234567.5', 'kg')).toBe('12,34,567.5 kg');
  expect(quantity(null, 'kg')).toBe('—');
  expect(leftOutLine({ voucher_not_in_quorvane: 1, cost_centre_not_updated: 3, odd_reason: 2 })).toBe(
    "1 tag is on vouchers Quorvane does not hold yet · 3 cost centres could not take Tally's new name · 2 left out (odd_reason)",
  );
  expect(leftOutLine({})).toBeNull();
  const page = readRunPage({ cost_centres: { status: 'error', rows: [], left_out: { ledger_not_in_quorvane: 0 } } });
  expect(page.costCentres?.leftOut).toEqual({});
  expect(costCentreLine(page.costCentres!)).toBe('Cost centres could not be read into Quorvane');
  expect(readRunPage({ stock: { items: [] } }).stock).toBeNull();
  expect(readRunPage({ cost_centres: null }).costCentres).toBeNull();
});

test('the folded line counts the red ledgers; a master carries its amount, a voucher its difference', () => {
  const led = (status: string) => ({ status }) as RunPage['ledgers'][number];
  expect(foldedLine([led('red'), led('green')])).toMatch(/^1 ledger differs because of the voucher differences above\./);
  expect(foldedLine([led('red'), led('red')])).toMatch(/^2 ledgers differ /);
  expect(foldedLine([])).toMatch(/^Ledger balances and stock may differ /);
  expect(itemFigure({ bucket: 'master_only_in_tally', amount: '900', differenceAmount: '5' })).toBe('900.00');
  expect(itemFigure({ bucket: 'only_in_tally', amount: '900', differenceAmount: '5' })).toBe('5.00');
});

test('a whole cause is answered only with the actions fit for many at once', () => {
  expect(bulkActionsFor('only_in_tally', 'never_delivered').map((a) => a.label)).toEqual(['Re-import', 'Exclude']);
  expect(bulkActionsFor('in_both_different', 'pushed_diverged').map((a) => a.label)).toEqual([
    'Take Tally',
    'Re-push',
    'Accept',
    'Exclude',
  ]);
  expect(bulkActionsFor('master_only_in_quorvane', null).map((a) => a.label)).toEqual(['Mark internal']);
});

const items = (from: number, n: number): unknown[] =>
  Array.from({ length: n }, (_, k) => ({ id: String(from + k), bucket: 'only_in_tally' }));

test('a cause of 250 differences is read in three pages of up to 100; Stop after the 10th call leaves 240', async () => {
  const asked: Array<Record<string, string>> = [];
  const all = await readCauseItems({ bucket: 'only_in_tally', reasonCode: 'never_delivered' }, async (f) => {
    asked.push(f);
    const page = Number(f.page);
    return readRunPage({ items: items((page - 1) * 100, Math.min(100, 250 - (page - 1) * 100)), items_meta: { total: 250 } });
  });
  expect(all).toHaveLength(250);
  expect(asked.map((f) => f.page)).toEqual(['1', '2', '3']);
  expect(asked[0]).toEqual({ bucket: 'only_in_tally', state: 'open', page: '1', per_page: '100', reason: 'never_delivered' });

  let calls = 0;
  let stop = false;
  const result = await answerEach(
    all,
    async () => {
      calls += 1;
      if (calls === 10) stop = true;
    },
    () => stop,
    () => {},
  );
  expect(calls).toBe(10);
  expect(result).toEqual({ done: 10, failed: [], notReached: 240 });
  expect(bulkResultLines(result, true)).toEqual(['10 of 250 done.', 'Stopped: 240 not reached, left as they were.']);
});

test("a refusal is noted by the difference's number and the rest are still sent", async () => {
  const three: Item[] = [
    readItem({ id: '1', tally_side: { number: 'S/1' } }),
    readItem({ id: '2', qx_side: { number: 'Q/2' } }),
    readItem({ id: '3' }),
  ];
  const result = await answerEach(
    three,
    async (i) => {
      if (i.id === '2') throw { detail: 'Someone settled this.' };
      if (i.id === '3') throw {};
    },
    () => false,
    () => {},
  );
  expect(bulkResultLines(result, false)).toEqual([
    '1 of 3 done.',
    '2 could not be done:',
    'Q/2: Someone settled this.',
    'Difference 3: It was refused.',
  ]);
});
