import { expect, test } from 'vitest';
import type { WorkbookView } from '../../shared/lib/uploadsRecords';
import { columnName, previewNote, sheetRow } from './workbookPreview';

const view = (v: Partial<WorkbookView>): WorkbookView => ({
  sheets: ['Sheet1'],
  sheet: 'Sheet1',
  rows: [],
  first_row: 1,
  total_rows: 0,
  total_cols: 0,
  truncated: false,
  ...v,
});

test('column letters run A to Z, then AA', () => {
  const cases: Array<[number, string]> = [
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [51, 'AZ'],
    [52, 'BA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ];
  for (const [i, name] of cases) expect(columnName(i)).toBe(name);
});

test('rows keep the sheet’s own numbers and the note says what is left out', () => {
  expect(sheetRow(view({ first_row: 5 }), 0)).toBe(5);
  const wide = Array.from({ length: 1000 }, () => Array.from({ length: 200 }, () => ''));
  const cases: Array<[Partial<WorkbookView>, string | null]> = [
    [{ rows: [['a']], total_rows: 1, total_cols: 1 }, null],
    [
      { rows: wide, total_rows: 1500, total_cols: 250, truncated: true },
      'This preview shows the first 1,000 of 1,500 rows and 200 of 250 columns. Open the file to see the rest.',
    ],
    [
      { rows: wide, total_rows: 1000, total_cols: 201, truncated: true },
      'This preview shows 200 of 201 columns. Open the file to see the rest.',
    ],
  ];
  for (const [v, note] of cases) expect(previewNote(view(v))).toBe(note);
});
