import { describe, expect, it } from 'vitest';
import { buildReport, failedRows, parseCsv, reportCell, reportFileName, runFigures } from './importReport';
import {
  filterInvoices,
  mappingFromMatch,
  mergePreview,
  needsReopen,
  pollInterval,
  rowLabel,
  setColumn,
  unmappedFields,
  viewOf,
  withOverride,
  withSkipped,
  withAdded,
  withDeleted,
  withRestored,
  withSplit,
  withIssuesSkipped,
  canSplit,
  editsOf,
  unreadDates,
  NO_EDITS,
  type ImportSheet,
  type PreviewInvoice,
} from './importRules';
import {
  evaluationFigures,
  mappingFromModel,
  readQuestions,
  accountBodyFor,
  accountFor,
  chosenLedger,
  flattenAccounts,
  ledgerColumnMap,
  undoReportWords,
  undoProgress,
} from './importLedgers';

describe('a batch status', () => {
  it.each([
    // status, view, read again (no undo asked), read again just after an undo was asked, reopen first
    ['pending', 'reading', 2000, 2000, false],
    ['parsing', 'reading', 2000, 2000, false],
    ['awaiting_mapping', 'steps', false, false, false],
    ['ready', 'steps', false, false, false],
    ['processing', 'running', 1800, 1800, false],
    ['paused', 'running', 1800, 1800, false],
    ['cancelling', 'running', 1800, 1800, false],
    ['undoing', 'running', 1800, 1800, false],
    ['completed', 'finished', false, 1500, false],
    ['partially_completed', 'finished', false, 1500, false],
    ['failed', 'finished', false, 1500, false],
    ['cancelled', 'finished', false, false, true],
    ['cancel_failed', 'finished', false, false, true],
    ['undone', 'finished', false, false, true],
    ['undo_failed', 'finished', false, false, true],
  ] as const)('%s: view %s, read again after %s / %s ms', (status, view, poll, pollAfterUndo, reopen) => {
    expect(viewOf(status)).toBe(view);
    expect(pollInterval(status, false)).toBe(poll);
    expect(pollInterval(status, true)).toBe(pollAfterUndo);
    expect(needsReopen(status)).toBe(reopen);
  });

  it('is not read again before it is known', () => {
    expect(pollInterval(undefined, true)).toBe(false);
  });
});

describe('the column mapping', () => {
  const headers = ['Invoice No', 'Date', 'Party', 'Amount', 'Notes'];
  it.each([
    ['a free field', {}, 'Date', 'date', { Date: 'date' }],
    ['a field moves from the column that fed it', { Date: 'date' }, 'Notes', 'date', { Notes: 'date' }],
    ['a column takes another field', { Date: 'date' }, 'Date', 'amount', { Date: 'amount' }],
    ['the empty field leaves the column out', { Date: 'date', Party: 'party' }, 'Date', '', { Party: 'party' }],
  ])('%s', (_, before: Record<string, string>, header, field, after) => {
    expect(setColumn(before, header, field)).toEqual(after);
  });

  it('names the required fields no column feeds, a column outside the sheet counting for nothing', () => {
    expect(unmappedFields(headers, { 'Invoice No': 'invoice_number', Gone: 'date', Amount: 'amount' }).map((f) => f.key)).toEqual([
      'date',
      'party',
    ]);
    expect(unmappedFields(headers, { 'Invoice No': 'invoice_number', Date: 'date', Party: 'party', Amount: 'amount' })).toEqual([]);
  });

  it("takes the matching's header and line answers for this sheet's columns and known fields only", () => {
    const match = {
      header: { 'Invoice No': 'invoice_number', Ghost: 'date', Notes: 'colour' },
      line: { Amount: 'amount' },
      confidence: 0.8,
    };
    expect(mappingFromMatch(headers, match)).toEqual({ 'Invoice No': 'invoice_number', Amount: 'amount' });
    expect(mappingFromMatch(headers, null)).toEqual({});
  });
});

const inv = (sheet: number, key: string, status: string, fields: Record<string, unknown> = {}, issues: string[] = []): PreviewInvoice => ({
  group_key: key,
  sheet_id: sheet,
  row_numbers: [Number(key.slice(1))],
  status,
  issues: issues.map((message) => ({ message, field: 'amount' })),
  ...fields,
});

describe('the edits of Step 2', () => {
  it('keep each invoice its own typed values and skip marks', () => {
    let e = withOverride(NO_EDITS, 'r2', 'amount', '100');
    e = withOverride(e, 'r2', 'date', '2026-03-01');
    e = withOverride(e, 'r3', 'amount', '5');
    expect(e.field_overrides).toEqual({ r2: { amount: '100', date: '2026-03-01' }, r3: { amount: '5' } });
    e = withSkipped(withSkipped(e, 'r2', true), 'r2', true);
    expect(e.skipped_groups).toEqual(['r2']);
    expect(withSkipped(e, 'r2', false).skipped_groups).toEqual([]);
    expect(NO_EDITS).toEqual({ field_overrides: {}, skipped_groups: [], deleted_groups: [], split_groups: [], added_invoices: [] });
  });

  it('put a partial projection over the shown invoices in place, and a whole one instead of them', () => {
    const shown = [inv(1, 'r2', 'ready'), inv(1, 'r3', 'issue'), inv(2, 'r3', 'ready')];
    const fresh = { invoices: [inv(1, 'r3', 'ready')] };
    expect(mergePreview(shown, fresh, true).map((i) => `${i.sheet_id}${i.group_key}${i.status}`)).toEqual([
      '1r2ready',
      '1r3ready',
      '2r3ready',
    ]);
    expect(mergePreview(shown, fresh, false)).toEqual(fresh.invoices);
  });

  it('put a newly added invoice after the last of its own sheet, and leave deleted ones out', () => {
    const shown = [inv(1, 'r2', 'ready'), inv(1, 'r3', 'issue'), inv(2, 'r2', 'ready')];
    const keys = (l: PreviewInvoice[]) => l.map((i) => `${i.sheet_id}${i.group_key}`);
    expect(keys(mergePreview(shown, { invoices: [inv(1, 'added-1', 'issue')] }, true))).toEqual(['1r2', '1r3', '1added-1', '2r2']);
    expect(keys(mergePreview(shown, { invoices: [inv(3, 'added-1', 'issue')] }, true))).toEqual(['1r2', '1r3', '2r2', '3added-1']);
    const edits = { '1': { ...NO_EDITS, deleted_groups: ['r3'] } };
    expect(keys(mergePreview([], { invoices: shown }, false, edits))).toEqual(['1r2', '2r2']);
    // An added invoice dropped while its projection was under way does not come back with it.
    expect(keys(mergePreview(shown, { invoices: [inv(1, 'added-1', 'issue')] }, true, { '1': NO_EDITS }))).toEqual(['1r2', '1r3', '2r2']);
  });

  it('add, delete, restore and split invoices', () => {
    const first = withAdded(NO_EDITS);
    expect(first.group).toBe('added-1');
    const second = withAdded(first.edits);
    expect(second.group).toBe('added-2');
    let e = withOverride(second.edits, 'added-1', 'party', 'Mehta');
    // An added invoice leaves nothing behind when it is deleted; a source invoice is marked.
    e = withDeleted(e, 'added-1');
    expect(e.added_invoices).toEqual([{ group_key: 'added-2' }]);
    expect(e.field_overrides).toEqual({});
    expect(e.deleted_groups).toEqual([]);
    expect(withAdded(e).group).toBe('added-3');
    e = withDeleted(withDeleted(withSkipped(e, 'r4', true), 'r4'), 'r4');
    expect(e.deleted_groups).toEqual(['r4']);
    expect(e.skipped_groups).toEqual([]);
    expect(withRestored(e).deleted_groups).toEqual([]);
    // What was typed over a joined invoice does not follow its rows once split.
    e = withSplit(withOverride(e, 'r6', 'amount', '9'), 'r6', true);
    expect(e.split_groups).toEqual(['r6']);
    expect(e.field_overrides.r6).toBeUndefined();
    expect(withSplit(e, 'r6', false).split_groups).toEqual([]);
    expect(canSplit(inv(1, 'r6', 'ready', { row_numbers: [6, 7] }))).toBe(true);
    expect(canSplit(inv(1, 'r6', 'ready', { row_numbers: [6] }))).toBe(false);
  });

  it('read the saved overlays back, ignoring what is not theirs', () => {
    const e = editsOf({
      id: 1,
      skipped_groups: ['r2'],
      deleted_groups: ['r3', 4],
      added_invoices: [{ group_key: 'added-1' }, null, { x: 1 }],
    } as ImportSheet);
    expect(e).toEqual({
      field_overrides: {},
      skipped_groups: ['r2'],
      deleted_groups: ['r3'],
      split_groups: [],
      added_invoices: [{ group_key: 'added-1' }],
    });
  });

  it('skip every invoice of a sheet that has issues, and count the unread dates', () => {
    const own = [
      inv(1, 'r2', 'issue', { issues: [{ field: 'date', message: 'The date is not a date' }] }),
      inv(1, 'r3', 'ready'),
      inv(1, 'r4', 'issue', { issues: [{ field: 'amount', message: 'The amount is missing' }] }),
    ];
    expect(withIssuesSkipped(withSkipped(NO_EDITS, 'r2', true), own).skipped_groups).toEqual(['r2', 'r4']);
    expect(unreadDates(own)).toBe(1);
  });

  it('filter by status and by a search over the fields', () => {
    const all = [inv(1, 'r2', 'ready', { party: 'Mehta Fabrics' }), inv(1, 'r3', 'issue', { party: 'Kiran' }), inv(1, 'r4', 'skipped')];
    expect(filterInvoices(all, 'issue', '').map((i) => i.group_key)).toEqual(['r3']);
    expect(filterInvoices(all, 'all', ' mehta ').map((i) => i.group_key)).toEqual(['r2']);
    expect(filterInvoices(all, 'ready', 'kiran')).toEqual([]);
  });
});

describe('the validation report', () => {
  it.each([
    ['amount', '₹ 1,18,000.50', 118000.5],
    ['amount', '', null],
    ['amount', 'n/a', 'n/a'],
    ['invoice_number', '00123', '00123'],
    ['date', '2026-03-02', '2026-03-02'],
    ['party', '  ', null],
    ['party', null, null],
  ] as const)('writes %s %j as %j', (field, value, cell) => {
    expect(reportCell(field, value)).toEqual(cell);
  });

  const sheets: ImportSheet[] = [
    { id: 11, sheet_name: 'Sales', headers: ['No', 'Amount', 'Notes'], column_mapping: { No: 'invoice_number', Amount: 'amount' } },
    { id: 12, sheet_name: '', headers: ['No', 'Amount'], column_mapping: { No: 'invoice_number', Amount: 'amount' } },
  ];
  const all = [
    inv(11, 'r2', 'ready', { invoice_number: 'A-1', amount: '1,000' }),
    inv(11, 'r3', 'issue', { invoice_number: 'A-2', amount: '' }, ['The amount is missing', 'The date is not a date']),
    inv(11, 'r4', 'skipped', { invoice_number: 'A-3', amount: '50' }),
    inv(12, 'r2', 'issue', { invoice_number: 'B-1', amount: '' }, ['The amount is missing']),
    inv(12, 'r3', 'ready', { invoice_number: 'B-2', amount: '200', update: true }),
  ];
  const base = { fileName: 'march.xlsx', reportTime: '15/3/2026, 10:00', sheets, all, statedTotal: null };

  it('holds every sheet, its statuses and issues, and the findings counted per invoice, largest first', () => {
    const r = buildReport({ ...base, scope: 'all', filter: null, rows: all });
    expect(r.title).toBe('Bulk import — validation report');
    expect(r.subtitle).toBe('march.xlsx · 15/3/2026, 10:00');
    expect(r.sheets?.map((s) => s.name)).toEqual(['Sales', 'Sheet 2']);
    expect(r.sheets?.[0].columns).toEqual(['No\n→ Invoice number', 'Amount\n→ Total amount', 'Notes\n(not imported)']);
    expect(r.sheets?.[0].rows).toEqual([
      { row_number: 2, status: 'READY', issues: '', cells: ['A-1', 1000, null] },
      { row_number: 3, status: 'ISSUE', issues: 'The amount is missing · The date is not a date', cells: ['A-2', null, null] },
      { row_number: 4, status: 'SKIPPED', issues: '', cells: ['A-3', 50, null] },
    ]);
    expect(r.findings).toEqual([
      {
        kind: 'table',
        heading: 'What is wrong, and where',
        headers: ['Finding', 'Invoices', 'Sales', 'Sheet 2'],
        rows: [
          ['The amount is missing', 2, 1, 1],
          ['The date is not a date', 1, 1, 0],
        ],
      },
    ]);
    const about = r.summary?.[0];
    expect(about?.kind === 'rows' && about.rows.find((x) => x.label === 'Cannot be imported')).toEqual({
      label: 'Cannot be imported',
      value: 2,
      tone: 'issue',
    });
    expect(about?.kind === 'rows' && about.rows.find((x) => x.label === 'Totals')?.tone).toBe('muted');
    const bySheet = r.summary?.[1];
    expect(bySheet?.kind === 'table' && bySheet.rows).toEqual([
      ['Sales', 3, 3, 1, 1, 1, 0, null, null, null],
      ['Sheet 2', 2, 2, 1, 1, 0, 1, null, null, null],
    ]);
    expect(r.summary?.[2].kind === 'rows' && r.summary[2].rows.map((x) => x.label)).toEqual(['READY', 'ISSUE', 'SKIPPED']);
  });

  it('narrowed by a filter says so, counts both, and drops the sheets the filter emptied', () => {
    const rows = all.filter((i) => i.sheet_id === 11 && i.status === 'ready');
    const r = buildReport({ ...base, scope: 'view', filter: { label: 'Ready' }, rows });
    expect(r.subtitle).toBe('march.xlsx · 15/3/2026, 10:00 · filtered view');
    expect(r.sheets?.map((s) => s.name)).toEqual(['Sales']);
    expect('findings' in r).toBe(false);
    const about = r.summary?.[0];
    expect(
      about?.kind === 'rows' && about.rows.filter((x) => x.tone === 'warning' || x.tone === 'muted').map((x) => [x.label, x.value]),
    ).toEqual([
      ['Scope', 'The rows shown'],
      ['Filter', 'Ready'],
      ['Rows in the whole import', 5],
      ['Totals', 'No total column was mapped, so the totals were not compared.'],
    ]);
  });

  it.each([
    [1200, 'muted'],
    [1201, 'muted'],
    [1199, 'muted'],
    [1202, 'issue'],
    [1198, 'issue'],
  ])('compares the ready total with a stated total of %s (%s)', (stated, tone) => {
    const r = buildReport({
      ...base,
      scope: 'all',
      filter: null,
      rows: all,
      statedTotal: stated,
      sheetFigures: [{ sheet_id: 11, stated_total: 1000 }],
    });
    const about = r.summary?.[0];
    expect(about?.kind === 'rows' && about.rows.find((x) => x.label === 'Difference')).toEqual({
      label: 'Difference',
      value: 1200 - stated,
      tone,
    });
    const bySheet = r.summary?.[1];
    expect(bySheet?.kind === 'table' && bySheet.rows.map((row) => row.slice(7))).toEqual([
      [1000, 1000, 0],
      [null, null, null],
    ]);
  });

  it('proposes a file name from the workbook, the scope and the date', () => {
    expect(reportFileName('march-sales.xlsx', 'all', '2026-03-15')).toBe('march-sales - validation report - 2026-03-15.xlsx');
    expect(reportFileName('', 'view', '2026-03-15')).toBe('import - filtered report - 2026-03-15.xlsx');
  });
});

describe('the results view', () => {
  it('reads quoted CSV fields, doubled quotes, line breaks inside quotes and CRLF lines', () => {
    expect(parseCsv('row,error\r\n3,"amount, or total, is missing"\r\n4,"says ""no"""\n5,"two\nlines"')).toEqual([
      ['row', 'error'],
      ['3', 'amount, or total, is missing'],
      ['4', 'says "no"'],
      ['5', 'two\nlines'],
    ]);
  });

  it('shows the header and at most 500 failed rows', () => {
    const csv = 'row,error\n' + Array.from({ length: 503 }, (_, i) => `${i + 2},bad`).join('\n') + '\n';
    const t = failedRows(csv);
    expect(t.header).toEqual(['row', 'error']);
    expect(t.rows).toHaveLength(500);
    expect(t.rows[499]).toEqual(['501', 'bad']);
    expect(t.more).toBe(3);
    expect(failedRows('')).toEqual({ header: [], rows: [], more: 0 });
  });

  it.each([
    [
      { success_count: 2, failed_count: 1, expected_count: 4, total_rows: 5 },
      { done: 2, failed: 1, skipped: 0, expected: 4 },
    ],
    [
      { success_count: 1, total_rows: 5 },
      { done: 1, failed: 0, skipped: 0, expected: 5 },
    ],
    [
      { success_count: 3, failed_count: 2, skipped_count: 1, expected_count: 4 },
      { done: 3, failed: 2, skipped: 1, expected: 6 },
    ],
    [undefined, { done: 0, failed: 0, skipped: 0, expected: 0 }],
  ])('counts the run of %j', (totals, figures) => {
    expect(runFigures(totals)).toEqual(figures);
  });
});

describe("the sheet's reading model", () => {
  it('reads questions with their options under their several keys, leaving out what cannot be answered', () => {
    expect(
      readQuestions([
        {
          key: 'tax',
          text: 'Does the amount include GST?',
          options: [
            { key: 'yes', label: 'Yes' },
            { value: 'no', text: 'No' },
          ],
        },
        { id: 'round', question: 'Round to rupees?', options: ['up', 'down'] },
        { key: 'empty', text: 'Nothing to pick', options: [] },
        { text: 'no key', options: ['a'] },
        'junk',
      ]),
    ).toEqual([
      {
        key: 'tax',
        text: 'Does the amount include GST?',
        options: [
          { key: 'yes', label: 'Yes' },
          { key: 'no', label: 'No' },
        ],
      },
      {
        key: 'round',
        text: 'Round to rupees?',
        options: [
          { key: 'up', label: 'up' },
          { key: 'down', label: 'down' },
        ],
      },
    ]);
    expect(readQuestions(null)).toEqual([]);
  });

  it('counts what the rows proved, as far as the cloud said', () => {
    expect(evaluationFigures({ rows: 40, explained_rows: 38, unexplained_rows: 2, failures: [{ row: 7 }] })).toEqual([
      { label: 'Rows', value: 40 },
      { label: 'Rows the model explains', value: 38 },
      { label: 'Rows it does not explain', value: 2 },
      { label: 'Failures', value: 1 },
    ]);
    expect(evaluationFigures(null)).toEqual([]);
  });

  it("takes the model's flat mapping for this sheet's columns, else the matching's answers", () => {
    const headers = ['No', 'Total'];
    expect(
      mappingFromModel(headers, { column_mapping: { No: 'invoice_number', Total: 'amount', Gone: 'date' }, header: { No: 'party' } }),
    ).toEqual({
      No: 'invoice_number',
      Total: 'amount',
    });
    expect(mappingFromModel(headers, { header: { Total: 'amount' } })).toEqual({ Total: 'amount' });
  });
});

describe('the ledgers the invoices post to', () => {
  const chart = flattenAccounts([
    {
      id: 1,
      name: 'Income',
      children: [
        { id: 2, name: 'Sales  Local', is_active: false },
        { id: 3, name: 'sales local' },
      ],
    },
    { id: 4, name: 'Purchase' },
  ]);

  it('mirror a Tally ledger onto the cloud account of its name, an active one first', () => {
    expect(chart.map((a) => a.id)).toEqual([1, 2, 3, 4]);
    expect(accountFor(chart, ' Sales Local ')?.id).toBe(3);
    expect(accountFor(chart, 'Freight')).toBeNull();
  });

  it.each([
    ['Sales Accounts', { account_group: 'income', account_type: 'income_type' }],
    [' purchase accounts ', { account_group: 'expense', account_type: 'cost_of_goods_sold' }],
    ['Indirect Expenses', { account_group: 'expense', account_type: 'operating_expenses' }],
    ['My own group', null],
  ])('make the account for a ledger under %s in the class its group stands for', (group, cls) => {
    expect(accountBodyFor({ name: ' Freight ', group })).toEqual(cls && { name: 'Freight', ...cls });
  });

  it('save the choice under the column that feeds the amount, and read it back', () => {
    const sheet = { id: 1, headers: ['No', 'Value'], column_mapping: { No: 'invoice_number', Value: 'amount' } };
    const map = ledgerColumnMap(sheet, { tally_ledger: 'Sales Local', account_id: 3, account_name: 'sales local' });
    expect(map).toEqual({ Value: { tally_ledger: 'Sales Local', account_id: 3, account_name: 'sales local' } });
    expect(chosenLedger({ ...sheet, ledger_column_map: map })).toBe('Sales Local');
    expect(chosenLedger(sheet)).toBe('');
  });
});

describe('the undo of selected records', () => {
  it.each([
    [{ deleted: { sales: 2, purchase: 1 }, skipped: [] }, 'Removed 2 sales invoices, 1 purchase bill.', []],
    [
      { deleted: { sales: 0 }, skipped: [{ id: 7, identifier: 'MS-7', reason: 'it has a payment' }, { id: 8 }] },
      'Nothing was removed.',
      ['MS-7 was kept: it has a payment.', '#8 was kept: the server gave no reason.'],
    ],
    [null, 'Nothing was removed.', []],
  ])('says what it did: %j', (report, removed, kept) => {
    expect(undoReportWords(report)).toEqual({ removed, kept });
  });

  it('counts the whole undo as it runs', () => {
    expect(undoProgress({ undo_success_count: 2, undo_expected_count: 5 })).toBe('Undoing 2 of 5');
    expect(undoProgress(undefined)).toBe('Undoing the import');
  });

  it('names a grid row to a screen reader by its source rows, or as the new invoice it is', () => {
    const cases: Array<[string, Partial<PreviewInvoice>, string]> = [
      ['one source row', { group_key: 'r7', row_numbers: [7] }, 'row 7'],
      ['an invoice over rows', { group_key: 'r4', row_numbers: [4, 5, 6] }, 'rows 4, 5, 6'],
      ['an invoice added here', { group_key: 'added-3', row_numbers: [9] }, 'new invoice 3'],
    ];
    for (const [name, over, label] of cases) expect(rowLabel({ ...inv(1, 'r1', 'ready'), ...over }), name).toBe(label);
  });
});
