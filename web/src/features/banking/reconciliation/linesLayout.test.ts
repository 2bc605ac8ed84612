import { beforeEach, describe, expect, it } from 'vitest';
import {
  carryLayoutForward,
  chartVisible,
  exportColumnKeys,
  saveDensity,
  savedDensity,
  saveShownColumns,
  shownColumns,
  toggleColumn,
} from './linesLayout';

const COLUMNS = 'qx:v9:bank-reconciliation-lines-v9:columns';

beforeEach(() => localStorage.clear());

describe('bank lines layout', () => {
  it('carries older layouts forward once', () => {
    const cases: Array<{ before: Record<string, string>; after: Record<string, string | null> }> = [
      // v2 becomes v3 (variance and confidence out, confidence last), then the v9 columns entry.
      {
        before: { 'bank-reconciliation-entries-columns-v2': JSON.stringify(['date', 'confidence', 'variance', 'amount', 'actions']) },
        after: {
          'bank-reconciliation-entries-columns-v2': null,
          'bank-reconciliation-entries-columns-v3': JSON.stringify(['date', 'amount', 'actions', 'confidence']),
          [COLUMNS]: JSON.stringify(['amount', 'confidence']),
        },
      },
      // A v3 list already there wins over v2, which then stays.
      {
        before: {
          'bank-reconciliation-entries-columns-v2': JSON.stringify(['amount']),
          'bank-reconciliation-entries-columns-v3': JSON.stringify(['status']),
        },
        after: { 'bank-reconciliation-entries-columns-v2': JSON.stringify(['amount']), [COLUMNS]: JSON.stringify(['status']) },
      },
      // The table's own entry is never overwritten.
      {
        before: { 'bank-reconciliation-entries-columns-v3': JSON.stringify(['status']), [COLUMNS]: JSON.stringify(['bank']) },
        after: { [COLUMNS]: JSON.stringify(['bank']) },
      },
      // An unreadable old list changes nothing.
      { before: { 'bank-reconciliation-entries-columns-v2': '{oops' }, after: { [COLUMNS]: null } },
    ];
    for (const c of cases) {
      localStorage.clear();
      for (const [k, v] of Object.entries(c.before)) localStorage.setItem(k, v);
      carryLayoutForward();
      for (const [k, v] of Object.entries(c.after)) expect(localStorage.getItem(k), k).toBe(v);
    }
  });

  it('shows the defaults, then the saved hideable columns with the locked ones, and stores only the hideable', () => {
    expect(shownColumns()).toEqual(['date', 'description', 'bank', 'amount', 'match', 'confidence', 'status', 'actions']);
    const shown = toggleColumn(toggleColumn(shownColumns(), 'variance'), 'bank');
    expect(toggleColumn(shown, 'date')).toEqual(shown);
    saveShownColumns(shown);
    expect(JSON.parse(localStorage.getItem(COLUMNS)!)).toEqual(['description', 'amount', 'match', 'variance', 'confidence', 'status']);
    expect(shownColumns()).toEqual(['date', 'description', 'amount', 'match', 'variance', 'confidence', 'status', 'actions']);
    expect(exportColumnKeys(shownColumns())).toBe(
      'transaction_date,description,reference,money_in,money_out,document_type,document_number,ledger,variance,match_confidence,status',
    );
    expect(exportColumnKeys(['bank', 'actions'])).toBe('');
  });
});

describe('remembered choices beside the columns', () => {
  it.each([
    [null, true],
    ['false', false],
    ['true', true],
    ['0', true],
  ])('chart stored %s: shown %s', (stored, want) => {
    if (stored == null) localStorage.removeItem('bank-reconciliation-chart-visible');
    else localStorage.setItem('bank-reconciliation-chart-visible', stored);
    expect(chartVisible()).toBe(want);
  });

  it('an unreadable store shows the chart', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
    } as unknown as Storage;
    expect(chartVisible(broken)).toBe(true);
  });

  it('density: compact kept, anything else standard', () => {
    saveDensity('compact');
    expect(savedDensity()).toBe('compact');
    localStorage.setItem('qx:v9:bank-reconciliation-lines-v9:density', '"tiny"');
    expect(savedDensity()).toBe('standard');
  });
});
