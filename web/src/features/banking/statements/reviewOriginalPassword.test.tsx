// The password typed to unlock a statement reaches the PDF renderer of the original-file pane:
// the locked panel hands it on when the unlock is taken, and the pane opens the file with it.
import { beforeEach, expect, test, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setBankingCompany } from '../core/bankingClient';
import { ReviewOriginal } from './ReviewOriginal';
import { LockedPanel } from './StatementStatusPanels';
import type { BankStatementItem } from '../core/statementStatus';
import { installFakeHost, type FakeHost } from '../../../testing/fakeHost';

// The renderer library, stood in for: it records what each document was opened with and never
// finishes opening (jsdom draws no canvas).
const opened = vi.hoisted(() => [] as Record<string, unknown>[]);
vi.mock('pdfjs-dist', () => ({
  GlobalWorkerOptions: { workerSrc: 'worker.js', workerPort: null },
  getDocument: (source: Record<string, unknown>) => {
    opened.push(source);
    return { promise: new Promise(() => {}) };
  },
}));

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  setBankingCompany(7);
  opened.length = 0;
});

const statement = { id: 41, vasp_upload_id: 9, file_name: 'hdfc.pdf', status: 'pending_review' } as unknown as BankStatementItem;

test('the locked panel hands on the password of an unlock that is taken', async () => {
  host.on('banking_call', { reply: { status: 202, body: { message: 'Opening the statement.' }, timed_out: false } });
  const onUnlocked = vi.fn();
  render(<LockedPanel statement={{ ...statement, status: 'locked' } as BankStatementItem} editable onUnlocked={onUnlocked} />);
  fireEvent.change(screen.getByPlaceholderText('Enter the statement password'), { target: { value: 'secret1' } });
  fireEvent.click(screen.getByRole('button', { name: 'Unlock statement' }));
  await waitFor(() => expect(onUnlocked).toHaveBeenCalledWith('secret1'));
});

test.each([
  { given: 'secret1', sent: { password: 'secret1' } },
  { given: undefined, sent: {} },
])('the original-file pane opens the PDF with the password it was given ($given)', async ({ given, sent }) => {
  host.on('banking_call', () => ({ status: 200, body: { url: 'https://files.example/orig', file_name: 'hdfc.pdf' }, timed_out: false }));
  host.on('uploads_document', () => ({ content_type: 'application/pdf', data_url: `data:application/pdf;base64,${btoa('%PDF-1.4')}` }));
  render(<ReviewOriginal statement={statement} password={given} />);
  await waitFor(() => expect(opened).toHaveLength(1), { timeout: 60_000 });
  expect(opened[0]).toMatchObject(sent);
  if (!given) expect(opened[0]).not.toHaveProperty('password');
});
