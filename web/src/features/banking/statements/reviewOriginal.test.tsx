import { beforeEach, expect, test } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { ReviewOriginal } from './ReviewOriginal';
import type { BankStatementItem } from '../core/statementStatus';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { storedZip } from '../../../testing/storedZip';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
});

const reply = (body: unknown, status = 200) => ({ status, body, timed_out: false });
const statement = (file_name: string, over: Partial<BankStatementItem> = {}) =>
  ({ id: 41, vasp_upload_id: 9, file_name, status: 'pending_review', ...over }) as BankStatementItem;
const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const docx = storedZip({
  'word/document.xml':
    '<w:document><w:body><w:p><w:r><w:t>Axis Bank statement</w:t></w:r></w:p><w:p><w:r><w:t>Closing 1,300</w:t></w:r></w:p></w:body></w:document>',
});

/** Every link asked for is a new one, as the service signs each for minutes only. */
function serveLinks(name: string) {
  let n = 0;
  host.on('banking_call', (args) => {
    if ((args!.call as { op: string }).op !== 'statement_download') return reply({}, 404);
    n += 1;
    return reply({ url: `https://files.example/orig?sig=${n}`, file_name: name });
  });
}
const downloads = () => host.callsOf('banking_call').filter((c) => (c.args!.call as { op: string }).op === 'statement_download').length;

test.each([
  {
    kind: 'a text file',
    name: 'april.txt',
    document: { content_type: 'text/plain', data_url: `data:text/plain;base64,${btoa('HDFC Bank\nClosing 1,300')}` },
    shows: ['HDFC Bank', 'Closing 1,300'],
  },
  {
    kind: 'a Word file',
    name: 'april.docx',
    document: {
      content_type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
      data_url: `data:application/octet-stream;base64,${base64(docx)}`,
    },
    shows: ['Axis Bank statement', 'Closing 1,300'],
  },
])('$kind is drawn from a fresh link, with zoom and download in the pane’s toolbar', async ({ name, document, shows }) => {
  serveLinks(name);
  host.on('uploads_document', () => document);
  render(<ReviewOriginal statement={statement(name)} />);
  const text = await screen.findByRole('document', { name: 'File text' }, { timeout: 60_000 });
  for (const line of shows) expect(within(text).getByText(line)).toBeTruthy();
  // The pane read the link, then the viewer asked again before it loaded, and used that one.
  expect(downloads()).toBe(2);
  expect(host.callsOf('uploads_document').map((c) => c.args!.url)).toEqual(['https://files.example/orig?sig=2']);
  const tools = screen.getByRole('toolbar', { name: 'Original file tools' });
  expect(within(tools).getByRole('button', { name: 'Download' })).toBeTruthy();
  expect(within(tools).getByText('100%')).toBeTruthy();
  fireEvent.click(within(tools).getByRole('button', { name: 'Zoom in' }));
  expect(within(tools).getByText('125%')).toBeTruthy();
});

test('a spreadsheet goes to the file viewer, which reads its cells from a fresh link', async () => {
  serveLinks('april.xlsx');
  host.on('uploads_workbook', () => ({
    sheet: 'April',
    first_row: 1,
    rows: [
      ['Date', 'Amount'],
      ['01-04-2026', '500.00'],
    ],
  }));
  render(<ReviewOriginal statement={statement('april.xlsx')} />);
  const sheet = await screen.findByRole('table', { name: 'Sheet April' }, { timeout: 60_000 });
  expect(within(sheet).getByText('500.00')).toBeTruthy();
  expect(host.callsOf('uploads_workbook').map((c) => c.args!.url)).toEqual(['https://files.example/orig?sig=2']);
  expect(host.callsOf('uploads_document')).toHaveLength(0);
});

test('a viewer whose file cannot be fetched says so and, on Retry, asks for a fresh link again', async () => {
  serveLinks('april.txt');
  host.on(
    'uploads_document',
    () => Promise.reject(Object.assign(new Error('The file server is resting.'), { detail: 'The file server is resting.' })),
    () => ({ content_type: 'text/plain', data_url: `data:text/plain;base64,${btoa('Second try')}` }),
  );
  render(<ReviewOriginal statement={statement('april.txt')} />);
  expect(await screen.findByText('The file could not be loaded', undefined, { timeout: 60_000 })).toBeTruthy();
  fireEvent.click(within(screen.getByRole('group', { name: 'File contents' })).getByRole('button', { name: 'Retry' }));
  expect(await screen.findByText('Second try', undefined, { timeout: 60_000 })).toBeTruthy();
  expect(downloads()).toBe(3);
});

test('a locked statement asks for no link and offers no download', async () => {
  serveLinks('april.pdf');
  render(<ReviewOriginal statement={statement('april.pdf', { status: 'locked' })} />);
  expect(screen.getByText('This document is password protected')).toBeTruthy();
  await waitFor(() => expect(screen.queryByRole('button', { name: 'Download' })).toBeNull());
  expect(downloads()).toBe(0);
});

test.each([
  {
    said: { error: 'The original is gone from storage.' },
    title: 'Original file not available',
    body: 'The original is gone from storage.',
  },
  {
    said: null,
    title: 'Original file not available',
    body: 'The original file could not be loaded. The statement’s details are not affected.',
  },
])('a refused link says the original is not available ($body)', async ({ said, title, body }) => {
  host.on('banking_call', () => reply(said, 404));
  render(<ReviewOriginal statement={statement('april.pdf')} />);
  const pane = screen.getByRole('region', { name: 'Original file' });
  expect(await within(pane).findByText(title)).toBeTruthy();
  expect(within(pane).getByText(body)).toBeTruthy();
  expect(within(pane).getByRole('button', { name: 'Retry' })).toBeTruthy();
});
