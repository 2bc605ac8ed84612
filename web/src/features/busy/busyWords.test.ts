import { expect, test } from 'vitest';
import type { BusySyncRun, BusySyncSnapshot } from '../../shared/lib/busyRecords';
import {
  BUSY_CONFIRM,
  BUSY_ERROR_WORDS,
  BUSY_FACT,
  BUSY_HISTORY,
  BUSY_LINK,
  BUSY_MORE,
  BUSY_SYNC,
  busyRunResult,
  busySyncSentence,
  busyTotalsLine,
} from './busyWords';

const group = (o: Partial<BusySyncSnapshot['groups'][number]> = {}) => ({
  resource_type: 'account',
  label: 'Accounts',
  total: 0,
  sent: 0,
  created: 0,
  updated: 0,
  deleted: 0,
  skipped: 0,
  failed: 0,
  ...o,
});
const snap = (o: Partial<BusySyncSnapshot>): BusySyncSnapshot => ({
  session_id: 's',
  state: 'done',
  full: false,
  started_at: '2026-11-05T10:00:00.000Z',
  finished_at: null,
  step: '',
  read: null,
  groups: [],
  issues: [],
  issues_total: 0,
  message: null,
  ...o,
});
const run = (state: BusySyncRun['state'], sent: number, failed: number): Pick<BusySyncRun, 'state' | 'totals'> => ({
  state,
  totals: { read: 0, sent, created: 0, updated: 0, deleted: 0, skipped: 0, failed },
});

test('the Busy words: computed sentences, singulars and the error table', () => {
  const cases: Array<[string, string]> = [
    [busySyncSentence(snap({ state: 'reading', step: ' Reading accounts and items from Busy ' })), 'Reading accounts and items from Busy'],
    [busySyncSentence(snap({ state: 'sending', step: '' })), 'Working…'],
    [busySyncSentence(snap({ state: 'done' })), 'Everything is up to date.'],
    [busySyncSentence(snap({ state: 'done', groups: [group({ sent: 3 })] })), 'Sync finished.'],
    [busySyncSentence(snap({ state: 'done_with_errors', groups: [group({ failed: 1 })] })), 'Sync finished with 1 problem.'],
    [busySyncSentence(snap({ state: 'done_with_errors', issues_total: 4 })), 'Sync finished with 4 problems.'],
    [busySyncSentence(snap({ state: 'done_with_errors' })), 'Sync finished with problems.'],
    [busySyncSentence(snap({ state: 'cancelled' })), 'Sync stopped.'],
    [busySyncSentence(snap({ state: 'failed', message: ' Busy went away. ' })), 'Busy went away.'],
    [busySyncSentence(snap({ state: 'failed' })), BUSY_SYNC.failed],
    [
      busyTotalsLine([group({ sent: 50, created: 40, updated: 9 }), group({ sent: 2, created: 2, deleted: 1 })]),
      '52 sent · 42 created · 9 updated · 1 deleted',
    ],
    [busyTotalsLine([]), '0 sent · 0 created · 0 updated'],
    [BUSY_HISTORY.result.problems(1), '1 record failed'],
    [BUSY_HISTORY.result.problems(0), 'Finished with problems'],
    [
      BUSY_LINK.answeringFor('Acme', '2024-25', 981),
      'Busy is answering for Acme, F.Y. 2024-25, on port 981. Check that this is the company you want to link.',
    ],
    [
      BUSY_LINK.answeringFor('Acme', null, null),
      "Busy is answering for Acme on Busy's port. Check that this is the company you want to link.",
    ],
    [BUSY_MORE.otherPort(982, 981), 'Busy is answering on port 982. The saved port is 981.'],
    [BUSY_MORE.otherPort(982, null), 'Busy is answering on port 982.'],
    [BUSY_FACT.dateRange('2024-04-02', null), 'No vouchers yet'],
    [BUSY_FACT.dateRange('2024-04-02', '2024-04-05'), '02 Apr 2024 to 05 Apr 2024'],
    [BUSY_FACT.openCompany(null, '2024-25'), 'Name not known · F.Y. 2024-25'],
    [BUSY_CONFIRM.unlink(null).title, 'Unlink Busy from this company?'],
    [
      BUSY_ERROR_WORDS['QX-BUSY-BAD-LOGIN'],
      'Busy did not accept this user name and password. Use your Busy login, not your Quorvane login.',
    ],
  ];
  for (const [got, want] of cases) expect(got).toBe(want);

  const results: Array<[BusySyncRun['state'], number, number, string, string, boolean]> = [
    ['reading', 0, 0, 'Syncing', 'info', true],
    ['done', 0, 0, 'Nothing changed', 'neutral', false],
    ['done', 5, 0, 'Synced', 'success', false],
    ['done_with_errors', 5, 2, '2 records failed', 'danger', false],
    ['done_with_errors', 5, 0, 'Finished with problems', 'warning', false],
    ['failed', 0, 0, 'Failed', 'danger', false],
    ['cancelled', 0, 0, 'Stopped', 'neutral', false],
  ];
  for (const [state, sent, failed, label, tone, running] of results)
    expect(busyRunResult(run(state, sent, failed))).toEqual({ label, tone, running });
});
