import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { BlockFiles, reportSaveName, tableCsv } from './BlockFiles';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(cleanup);

test('a table as CSV text and the name a report is saved under', () => {
  const columns = [
    { key: 'party', label: 'Party', money: false },
    { key: 'amount', label: 'Amount, ₹', money: true },
  ];
  const rows = [
    { party: 'Shah "Estates"', amount: 15000 },
    { party: 'Line\nbreak', amount: null },
    { party: 'Plain', amount: { raw: 1 } },
  ];
  expect(tableCsv({ columns, rows })).toBe(
    '\uFEFFParty,"Amount, ₹"\r\n"Shah ""Estates""",15000\r\n"Line\nbreak",\r\nPlain,"{""raw"":1}"\r\n',
  );
  const names: Array<[Parameters<typeof reportSaveName>[0], string, string[]]> = [
    [{ filename: 'pnl-q3.xlsx', title: 'P&L' }, 'pnl-q3.xlsx', ['xlsx']],
    [{ title: 'P&L: Q3/Q4', format: 'pdf' }, 'P&L  Q3 Q4.pdf', ['pdf']],
    [{}, 'report', []],
  ];
  for (const [r, name, ext] of names) {
    const got = reportSaveName(r);
    expect([got.name, got.filters.flatMap((f) => f.extensions)], name).toEqual([name, ext]);
  }
});

test('a report is saved where the save dialog says, a table through the text saver; a cancelled dialog saves nothing', async () => {
  host.on('plugin:dialog|save', { reply: '/home/u/pnl.pdf' }, { reply: null }, { reply: '/home/u/sales.csv' });
  host.on('auditor_artifact_save', { reply: { path: '/home/u/pnl.pdf', bytes: 10 } });
  host.on('auditor_save_text', { reply: { path: '/home/u/sales.csv', bytes: 20 } });
  render(
    <BlockFiles
      companyId={1}
      viz={[
        { type: 'report_file', id: 'r', artifactId: 'art-1', title: 'P&L', filename: 'pnl.pdf' },
        { type: 'table', id: 't', title: 'Sales', columns: [{ key: 'a', label: 'A', money: false }], rows: [{ a: 1 }] },
        { type: 'unknown', id: 'u', kind: 'x', label: 'X' },
      ]}
    />,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Download P&L' }));
  await screen.findByText('Saved to /home/u/pnl.pdf');
  expect(host.callsOf('auditor_artifact_save')[0].args).toEqual({
    companyId: 1,
    artifactId: 'art-1',
    format: null,
    path: '/home/u/pnl.pdf',
    temp: false,
  });
  fireEvent.click(screen.getByRole('button', { name: 'Save Sales as CSV' }));
  await waitFor(() => expect(host.callsOf('plugin:dialog|save')).toHaveLength(2));
  expect(host.callsOf('auditor_save_text')).toEqual([]);
  fireEvent.click(screen.getByRole('button', { name: 'Save Sales as CSV' }));
  await screen.findByText('Saved to /home/u/sales.csv');
  expect(host.callsOf('auditor_save_text')[0].args).toEqual({ companyId: 1, path: '/home/u/sales.csv', content: '\uFEFFA\r\n1\r\n' });
});

test('a report opens with the system viewer from the temporary folder; a viewer that refuses is said in words', async () => {
  host.on('auditor_artifact_save', { reply: { path: '/tmp/quorvane-auditor-1/a-pnl.pdf', bytes: 10 } });
  host.on('plugin:shell|open', { reply: null }, { reject: 'no program on this computer opens this kind of file' });
  render(<BlockFiles companyId={3} viz={[{ type: 'report_file', id: 'r', artifactId: 'art-9', title: 'P&L', filename: 'pnl.pdf' }]} />);
  fireEvent.click(screen.getByRole('button', { name: 'Open P&L' }));
  await waitFor(() => expect(host.callsOf('plugin:shell|open')).toHaveLength(1));
  expect(host.callsOf('auditor_artifact_save')[0].args).toEqual({
    companyId: 3,
    artifactId: 'art-9',
    format: null,
    path: null,
    temp: true,
  });
  expect(host.callsOf('plugin:shell|open')[0].args).toEqual({ path: '/tmp/quorvane-auditor-1/a-pnl.pdf' });
  expect(host.callsOf('plugin:dialog|save')).toEqual([]);
  expect(screen.queryByText(/couldn't be opened/)).toBeNull();
  fireEvent.click(screen.getByRole('button', { name: 'Open P&L' }));
  await screen.findByText("P&L couldn't be opened. Try again.");
});
