import { beforeEach, describe, expect, test } from 'vitest';
import {
  formatDay,
  formatDayShort,
  formatInstant,
  formatMonth,
  formatPeriod,
  formatWhen,
  last4,
  matchingFinancialYear,
  money,
  moneyCompact,
  moneySigned,
  percent,
  periodTouchesMatchingYear,
  plural,
} from './bankingFormat';
import {
  accountLabel,
  gapSentence,
  missingDetailsText,
  nextAction,
  periodText,
  readingProgress,
  rowActions,
  statusHover,
  statusInfo,
  type BankStatementItem,
  type StatementPermissions,
} from './statementStatus';
import { bankingCallFor, bankingClient, bankingErrorMessage, bankingQuery, serverErrorText, setBankingCompany } from './bankingClient';
import { appError, installFakeHost, type FakeHost } from '../../../testing/fakeHost';

describe('formats', () => {
  test.each([
    ['money inr', money('inr', 425000), '₹ 4,25,000.00'],
    ['money unknown code', money('XYZ', 1234.5), '₹ 1,234.50'],
    ['money usd any case', money('USD', 1234.5), '$ 1,234.50'],
    ['money aed', money('aed', 10), 'د.إ 10.00'],
    ['money text number', money('inr', '99.999'), '₹ 100.00'],
    ['money none', money('inr', null), '-'],
    ['money empty', money('inr', ''), '-'],
    ['money garbage', money('inr', 'abc'), '-'],
    ['compact crore', moneyCompact('inr', 42_500_000), '₹ 4.25 Cr'],
    ['compact lakh', moneyCompact('inr', 4_733_000), '₹ 47.33 L'],
    ['compact thousand, negative', moneyCompact('usd', -1200), '-$ 1.20 K'],
    ['compact small', moneyCompact('inr', 12), '₹ 12.00'],
    ['signed plus', moneySigned('inr', 10), '+₹ 10.00'],
    ['signed minus', moneySigned('inr', -1500), '-₹ 1,500.00'],
    ['signed zero', moneySigned('inr', 0), '₹ 0.00'],
    ['day', formatDay('2026-07-28'), '28 Jul 2026'],
    ['day short', formatDayShort('2026-07-28'), '28 Jul 26'],
    ['day unreadable', formatDay('soon'), '-'],
    ['day empty', formatDay(''), '-'],
    ['instant', formatInstant('2026-07-28T14:02:00'), '28 Jul 2026, 14:02'],
    ['when today', formatWhen('2026-07-28T14:02:00', new Date(2026, 6, 28, 18)), '14:02'],
    ['when other day', formatWhen('2026-07-28T14:02:00', new Date(2026, 6, 30)), '28 Jul, 14:02'],
    ['period both', formatPeriod('2026-04-01', '2026-04-30'), '01 Apr 2026 to 30 Apr 2026'],
    ['period one', formatPeriod(null, '2026-04-30'), '30 Apr 2026'],
    ['period none', formatPeriod(null, null), '-'],
    ['month', formatMonth('2026-07'), 'Jul 2026'],
    ['month other text', formatMonth('July'), 'July'],
    ['plural one', plural(1, 'line'), '1 line'],
    ['plural many', plural(12, 'line'), '12 lines'],
    ['plural grouped', plural(125000, 'line'), '1,25,000 lines'],
    ['last4', last4(' 001234565678 '), '••5678'],
    ['last4 empty', last4('  '), ''],
    ['percent', percent(0.85), '85%'],
    ['percent none', percent(undefined), '-'],
  ])('%s', (_name, got, want) => expect(got).toBe(want));

  test('a day text is a local calendar day in every time zone', () => {
    // new Date('2026-07-28') would be UTC midnight, the day before west of Greenwich.
    expect(formatDay('2026-07-01')).toBe('01 Jul 2026');
  });

  test.each([
    [new Date(2026, 2, 31), '2025-04-01', '2026-03-31'],
    [new Date(2026, 3, 1), '2026-04-01', '2027-03-31'],
  ])('matching year on %s', (today, start, end) => expect(matchingFinancialYear(today)).toEqual({ start, end }));

  test.each([
    [null, true],
    [{ start: '2026-05-01', end: '2026-05-31' }, true],
    [{ start: '2025-01-01', end: '2026-03-31' }, false],
    [{ start: '2027-04-01', end: null }, false],
  ])('period %j touches the matching year: %s', (period, want) =>
    expect(periodTouchesMatchingYear(period, new Date(2026, 6, 1))).toBe(want),
  );
});

const all: StatementPermissions = { canRead: true, canCreate: true, canUpdate: true, canDelete: true, canUseVaspUploads: true };
const readOnly: StatementPermissions = { canRead: true, canCreate: false, canUpdate: false, canDelete: false, canUseVaspUploads: false };
const st = (over: Partial<BankStatementItem>): BankStatementItem => ({
  id: 1,
  vasp_upload_id: 9,
  file_name: 'a.pdf',
  status: 'pending_review',
  ...over,
});

describe('status model', () => {
  test.each([
    ['processing', 'Reading', 'muted', null, 0, 'active'],
    ['locked', 'Locked', 'amber', 'Unlock', 1, 'blocked'],
    ['failed', 'Failed', 'danger', 'Retry', 1, 'blocked'],
    ['pending_review', 'To review', 'orange', 'Review', 1, 'active'],
    ['importing', 'Adding', 'navy', null, 2, 'active'],
    ['duplicate', 'Duplicate', 'amber', 'Review & add', 1, 'active'],
    ['ready', 'Ready', 'navy', 'Start reconciliation', 3, 'active'],
    ['reconciling', 'Reconciling', 'navy', 'Continue', 3, 'active'],
    ['matching_failed', 'Matching failed', 'danger', 'Continue', 3, 'blocked'],
    ['reconciled', 'Reconciled', 'green', 'View', 4, 'done'],
    ['deleting', 'Deleting', 'muted', null, 3, 'active'],
    ['archived_somehow', 'archived_somehow', 'muted', null, 0, 'active'],
  ])('%s', (status, label, tone, next, index, state) => {
    const s = statusInfo(status);
    expect([s.label, s.tone, s.next?.label ?? null, s.step.index, s.step.state]).toEqual([label, tone, next, index, state]);
  });

  test('an unknown status has no hover text', () => expect(statusInfo('x').hover).toBe(''));

  test.each([
    [
      'failed with a reason and dates out of order',
      st({ status: 'failed', failure_reason: 'The file is empty.', attention_reasons: ['failed', 'dates_out_of_order'] }),
      'The file is empty. Needs a look: Dates out of order.',
    ],
    [
      'a failed approval goes in front',
      st({ approval: { in_progress: false, error: 'The account was archived.' } }),
      'The account was archived. Nothing is in your books yet. Check the account and the lines, then confirm to add them.',
    ],
    [
      'an approval still running says nothing of its error',
      st({ approval: { in_progress: true, error: 'old' } }),
      'Nothing is in your books yet. Check the account and the lines, then confirm to add them.',
    ],
    [
      'duplicate of the same file',
      st({ status: 'duplicate', duplicate_of: { reason: 'same_file', file_name: 'april.pdf' } }),
      'The same file was already imported as april.pdf.',
    ],
    [
      'a gap with its months',
      st({ status: 'ready', attention_reasons: ['coverage_gap', 'holder_mismatch'], gap_months_before: ['2026-05'] }),
      'In your books. Start reconciliation to match its lines. Needs a look: May 2026 not imported, Holder is not your company.',
    ],
  ])('hover: %s', (_n, s, want) => expect(statusHover(s)).toBe(want));

  test.each([
    [[], ''],
    [['2026-05'], 'May 2026 not imported'],
    [['2026-05', '2026-06'], 'May 2026 and Jun 2026 not imported'],
    [['2026-05', '2026-06', '2026-07'], 'May 2026 and 2 more months not imported'],
  ])('gap %j', (months, want) => expect(gapSentence(months)).toBe(want));

  test.each([
    [{ bank_name: 'HDFC Bank', account_number: '50100012345678' }, 'HDFC Bank ••5678'],
    [{ bank_name: 'HDFC Bank', last4: '0421', account_number: '50100012345678' }, 'HDFC Bank ••0421'],
    [{ account_number: '1234' }, 'Bank account ••1234'],
    [{}, 'Account not read yet'],
    [null, 'Account not read yet'],
  ])('account label %j', (a, want) => expect(accountLabel(a)).toBe(want));

  test.each([
    [null, 'Reading the file'],
    [{ stage: 'reading_pages', pages_done: 2, pages_total: 5 }, 'Reading pages, 2 of 5'],
    [{ stage: 'reading_transactions' }, 'Reading transactions'],
    [{ stage: 'reading_spreadsheet', pages_done: 1, pages_total: 3 }, 'Reading the sheet, part 1 of 3'],
    [{ stage: 'ocr' }, 'Reading the file'],
  ])('progress %j', (p, want) => expect(readingProgress(p)).toBe(want));

  test.each([
    [{ start: '2026-04-01', end: '2026-06-30' }, '01 Apr – 30 Jun 26'],
    [{ start: '2025-12-01', end: '2026-01-31' }, '01 Dec 25 – 31 Jan 26'],
    [{ start: null, end: '2026-06-30' }, '30 Jun 26'],
    [null, '-'],
  ])('period text %j', (p, want) => expect(periodText(p)).toBe(want));

  test('missing details read as one sentence', () =>
    expect(missingDetailsText(['opening_balance', 'branch', 'ifsc'])).toBe('IFSC, branch and opening balance'));
});

describe('row actions', () => {
  const keys = (status: string, can: StatementPermissions) =>
    rowActions({ status }, can).map((a) => `${a.key}${a.disabled ? '(off)' : ''}:${a.label}`);
  test.each([
    ['pending_review', all, ['next:Review', 'download:Download file', 'rename:Rename', 'delete:Delete statement']],
    ['failed', all, ['next:Retry', 'delete-failed:Delete', 'download:Download file', 'rename:Rename', 'delete:Delete statement']],
    ['failed', readOnly, ['download:Download file']],
    [
      'ready',
      all,
      [
        'next:Start reconciliation',
        'download:Download file',
        'rename:Rename',
        'show-lines:Show lines in reconciliation',
        'delete:Delete statement',
      ],
    ],
    ['ready', readOnly, ['download:Download file', 'show-lines:Show lines in reconciliation']],
    ['reconciled', readOnly, ['next:View', 'download:Download file', 'show-lines:Show lines in reconciliation']],
    [
      'deleting',
      all,
      ['download:Download file', 'rename(off):Rename', 'show-lines(off):Show lines in reconciliation', 'delete(off):Delete statement'],
    ],
    ['processing', all, ['download:Download file', 'rename:Rename', 'delete:Delete statement']],
  ])('%s', (status, can, want) => expect(keys(status, can)).toEqual(want));

  test('an action the user may not take is left out, never disabled', () => {
    expect(nextAction('ready', { ...all, canUpdate: false })).toBeNull();
    expect(nextAction('failed', { ...all, canUseVaspUploads: false })).toBeNull();
    expect(nextAction('locked', readOnly)?.label).toBe('Unlock');
  });
});

describe('banking client', () => {
  test.each([
    ['GET', '/bank_reconciliations/runs/3', { op: 'run_show', id: 3 }],
    ['GET', '/bank_reconciliations/3', { op: 'entry_show', id: 3 }],
    ['GET', '/bank_details/5', { op: 'bank_account_show', key: '5' }],
    ['GET', '/bank_details/acme-bank', { op: 'bank_account_show', key: 'acme-bank' }],
    ['PATCH', '/bank_details/acme-bank', null],
    ['PATCH', '/bank_details/5/archive', { op: 'bank_account_archive', id: 5 }],
    ['GET', '/journal_entries/JE-12', { op: 'record_show', kind: 'journal_entry', key: 'JE-12' }],
    ['POST', '/journal_entries', { op: 'journal_entry_create' }],
    ['GET', '/journal_entries', null],
    ['GET', '/bank_statements/12/lines?x', null],
    ['PUT', '/bank_statements/12', null],
    ['GET', '/bank_statements/12/lines', { op: 'statement_lines', id: 12 }],
    ['POST', '/bank_statements/review_file', { op: 'statements_review_file' }],
    ['GET', '/accounts', { op: 'ledgers_list' }],
    ['GET', '/accounts/41', { op: 'ledger_show', id: 41 }],
    ['PATCH', '/accounts/41', null],
    ['GET', '/accounts/settlement_accounts', null],
    ['GET', '/vendors/a.b', null],
    ['GET', '/vendors/a b', null],
    ['GET', '/companies/current', { op: 'company_show' }],
  ])('%s %s', (method, path, want) => expect(bankingCallFor(method, path)).toEqual(want));

  test('query pairs keep the map order and skip blanks', () =>
    expect(bankingQuery({ page: 1, term: '', ids: [4, 5], gone: null, undo_postings: false })).toEqual([
      ['page', '1'],
      ['ids[]', '4'],
      ['ids[]', '5'],
      ['undo_postings', 'false'],
    ]));

  test.each([
    ['cancelled', { __canceled: true }, ''],
    [
      'timed out',
      { __networkError: true, __timeout: true },
      'This is taking longer than expected. It may still finish: refresh in a moment before trying again.',
    ],
    ['unreachable', { __networkError: true }, "We couldn't reach Quorvane. Check your connection and try again."],
    [
      '503 whatever its body',
      { status: 503, data: { error: 'x' } },
      'The server is temporarily unavailable. This usually clears in a few seconds.',
    ],
    ['500', { status: 500, data: {} }, serverErrorText()],
    ['html page', { status: 422, data: '<html><body>oops</body></html>' }, 'fallback'],
    ['errors list', { status: 422, data: { errors: ['Pick a ledger.'] } }, 'Pick a ledger.'],
    [
      'error text kept as it is',
      { status: 422, data: { error: 'This statement cannot be approved now.' } },
      'This statement cannot be approved now.',
    ],
    [
      'message',
      { status: 404, data: { message: 'No saved statement password for this account.' } },
      'No saved statement password for this account.',
    ],
    ['database words', { status: 422, data: { error: 'PG::UniqueViolation: duplicate key' } }, 'fallback'],
    [
      'page refusal',
      { status: 0, data: { message: 'This action is not available in the desktop app yet.' } },
      'This action is not available in the desktop app yet.',
    ],
    ['nothing said', { status: 422, data: {} }, 'fallback'],
  ])('sentence: %s', (_n, failure, want) => expect(bankingErrorMessage(failure, 'fallback')).toBe(want));
});

describe('a banking call through the command', () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    setBankingCompany(7);
  });
  const settle = (p: Promise<unknown>) =>
    p.then(
      (answer) => ({ answer }),
      (thrown: unknown) => ({ thrown }),
    );

  test.each([
    [
      'a 2xx with no body answers an empty object',
      { reply: { status: 204, body: null, timed_out: false } },
      { answer: { status: 204, data: {} } },
    ],
    [
      'a refusal carries its status and body',
      { reply: { status: 422, body: { error: 'No.' }, timed_out: false } },
      { thrown: { status: 422, data: { error: 'No.' } } },
    ],
    [
      'a reply the program stopped waiting for is a time-out',
      { reply: { status: 0, body: null, timed_out: true } },
      { thrown: { __networkError: true, __timeout: true } },
    ],
    ['an unreachable cloud', { reject: appError('cloud_unavailable', 'QX-UPLOAD-NET-001') }, { thrown: { __networkError: true } }],
  ])('%s', async (_name, step, want) => {
    host.on('banking_call', step);
    expect(await settle(bankingClient.get('/bank_statements/4', { params: { page: 2, term: '' } }))).toEqual(want);
    expect(host.callsOf('banking_call').map((c) => c.args)).toEqual([
      { companyId: 7, call: { op: 'statement_show', id: 4 }, query: [['page', '2']], body: null },
    ]);
  });

  test('a command refusal is a status 0 refusal with its sentence', async () => {
    host.on('banking_call', { reject: appError('invalid_input', 'QX-AGENT-COMPANY', 'The company changed. Open this file again.') });
    const out = (await settle(bankingClient.post('/bank_reconciliations/reconcile', { ids: [1] }))) as {
      thrown: { status: number; data: { message: string } };
    };
    expect(out.thrown.status).toBe(0);
    expect(bankingErrorMessage(out.thrown)).toBe('The company changed. Open this file again.');
  });

  test.each([
    ['no route', () => bankingClient.get('/bank_statements/4/nothing_here'), 'This action is not available in the desktop app yet.'],
    [
      'no banking company',
      () => (setBankingCompany(null), bankingClient.get('/bank_statements/4')),
      'The company changed. Open this page again.',
    ],
  ])('%s is refused in the page and sends nothing', async (_name, call, sentence) => {
    host.on('banking_call', { reply: { status: 200, body: {}, timed_out: false } });
    const out = (await settle(call())) as { thrown: unknown };
    expect(bankingErrorMessage(out.thrown)).toBe(sentence);
    expect(host.callsOf('banking_call')).toEqual([]);
  });

  test('an answer that comes after the company changed, or after a cancel, belongs to nobody', async () => {
    let answer!: (v: unknown) => void;
    host.on('banking_call', () => new Promise((r) => (answer = r)));
    const switched = settle(bankingClient.get('/bank_statements/4'));
    await Promise.resolve();
    setBankingCompany(8);
    answer({ status: 200, body: { id: 4 }, timed_out: false });
    expect(await switched).toEqual({ thrown: { __canceled: true } });

    setBankingCompany(7);
    const abort = new AbortController();
    const dropped = settle(bankingClient.get('/bank_statements/4', { signal: abort.signal }));
    await Promise.resolve();
    abort.abort();
    answer({ status: 200, body: { id: 4 }, timed_out: false });
    expect(await dropped).toEqual({ thrown: { __canceled: true } });
    expect(bankingErrorMessage({ __canceled: true })).toBe('');
  });
});
