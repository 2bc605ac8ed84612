import { beforeEach, expect, test } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';
import { StatementImportHost } from './StatementImport';
import { useStatementImport, type StatementUpload } from './statementImport';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  useStatementImport.setState({ uploads: [], collapsed: false, dialog: { open: false, account: null } });
});

const failedRead = {
  key: 'k1',
  name: 'june.pdf',
  size: 1,
  pageCount: 1,
  expectedBankDetailId: null,
  phase: 'done',
  uploadPercent: 100,
  readPercent: 100,
  stage: null,
  vaspUploadId: 81,
  error: null,
  statements: [{ id: 5, vasp_upload_id: 81, status: 'failed', failure_reason: 'The pages are blank.' }],
  startedAt: 0,
} as unknown as StatementUpload;

test('a refused Retry shows its sentence on the row until the row next changes', async () => {
  host.on('events_subscribe', { reply: null });
  host.on('events_unsubscribe', { reply: null });
  host.on('banking_call', (args) =>
    (args!.call as { op: string }).op === 'upload_retry_parsing'
      ? { status: 422, body: { error: 'This file is still being read.' }, timed_out: false }
      : { status: 503, body: null, timed_out: false },
  );
  useStatementImport.setState({ uploads: [failedRead] });
  render(<StatementImportHost />);
  const panel = screen.getByRole('region', { name: 'Statement imports' });
  expect(within(panel).getByText('The pages are blank.')).toBeTruthy();
  fireEvent.click(within(panel).getByRole('button', { name: 'Retry' }));
  await within(panel).findByText('This file is still being read.');
  expect(host.callsOf('banking_call').map((c) => c.args!.call)).toContainEqual({ op: 'upload_retry_parsing', id: 81 });
  // The row keeps its statements; once it changes, its own outcome is shown again.
  act(() =>
    useStatementImport.setState((s) => ({
      uploads: s.uploads.map((u) => ({ ...u, statements: [{ ...u.statements[0], failure_reason: 'No lines on any page.' }] })),
    })),
  );
  await waitFor(() => expect(within(panel).getByText('No lines on any page.')).toBeTruthy());
  expect(within(panel).queryByText('This file is still being read.')).toBeNull();
});
