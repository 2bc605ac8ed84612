// The workbook preview's rules apart from its screen: the column letters over the grid, the
// sheet's own row numbers beside it, and the note that says when the sheet holds more than the
// preview shows.
import type { WorkbookView } from '../../shared/lib/uploadsRecords';
import { count } from '../../shared/lib/format';

/** The spreadsheet's letters for a 0-based column: 0 is A, 25 is Z, 26 is AA. */
export function columnName(index: number): string {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

/** The sheet's row number of the grid's row i. */
export function sheetRow(view: WorkbookView, i: number): number {
  return view.first_row + i;
}

/** What the preview leaves out, in words; null when it shows the whole sheet. */
export function previewNote(view: WorkbookView): string | null {
  if (!view.truncated) return null;
  const shownRows = view.rows.length;
  const shownCols = view.rows.reduce((m, r) => Math.max(m, r.length), 0);
  const parts: string[] = [];
  if (view.total_rows > shownRows) parts.push(`the first ${count(shownRows)} of ${count(view.total_rows)} rows`);
  if (view.total_cols > shownCols) parts.push(`${count(shownCols)} of ${count(view.total_cols)} columns`);
  return `This preview shows ${parts.join(' and ')}. Open the file to see the rest.`;
}
