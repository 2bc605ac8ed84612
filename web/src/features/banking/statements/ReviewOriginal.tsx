// The review's left pane: the statement's original file. It asks for the file's link first (the
// link lives 5 minutes and is never kept), then hands the file to the shared viewers: a PDF or an
// image to the document viewer, anything else (a spreadsheet, a Word or text file) to the file
// viewer. Each viewer asks for a fresh link whenever it loads and puts its page counter, zoom and
// download into the pane's toolbar. A missing original never blocks the review.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { IpcError } from '../../../shared/lib/ipc';
import { DocumentViewer, FileViewer, fileKindOf } from '../../../shared/ui/viewers/viewers';
import { bankingCompanyId, bankingErrorMessage, isCancelled, isUnreachable } from '../core/bankingClient';
import { fetchStatementDownload } from '../core/bankingApi';
import { saveOriginal } from './StatementBits';
import type { BankStatementItem } from '../core/statementStatus';

type Shown = { state: 'loading' } | { state: 'ready'; url: string; name: string } | { state: 'unavailable'; title: string; body: string };

const NOT_AVAILABLE = 'The original file could not be loaded. The statement’s details are not affected.';

/** What the pane says for a failed link: no answer at all, or a refusal. */
export function unavailableOf(e: unknown): { title: string; body: string } {
  if (isUnreachable(e) || (e instanceof IpcError && e.type === 'cloud_unavailable'))
    return { title: 'Couldn’t load the original file', body: bankingErrorMessage(e) };
  if (e instanceof IpcError) return { title: 'Original file not available', body: e.detail || NOT_AVAILABLE };
  return { title: 'Original file not available', body: bankingErrorMessage(e, NOT_AVAILABLE) };
}

/** `password`: the one typed to unlock this file in this visit, handed to the document viewer. */
export function ReviewOriginal({ statement: s, password }: { statement: BankStatementItem; password?: string }) {
  const [shown, setShown] = useState<Shown>({ state: 'loading' });
  const [ask, setAsk] = useState(0);
  const [toolbar, setToolbar] = useState<HTMLDivElement | null>(null);
  const locked = s.status === 'locked';
  const fileKey = `bank-statement-file-${s.vasp_upload_id}`;

  useEffect(() => {
    if (locked) return;
    let live = true;
    setShown({ state: 'loading' });
    fetchStatementDownload(s.id).then(
      (link) => live && setShown({ state: 'ready', url: link.url, name: link.file_name || s.file_name || '' }),
      (e) => live && !isCancelled(e) && setShown({ state: 'unavailable', ...unavailableOf(e) }),
    );
    return () => {
      live = false;
    };
    // The file, not the statement: every account of a file points at one original.
  }, [fileKey, locked, ask]); // eslint-disable-line react-hooks/exhaustive-deps

  const freshLink = () => fetchStatementDownload(s.id).then((l) => l.url);
  const viewer = (() => {
    if (shown.state !== 'ready') return null;
    const common = {
      url: shown.url,
      refreshUrl: freshLink,
      docKey: fileKey,
      fileName: shown.name,
      toolbar,
      onDownload: () => void saveOriginal(s),
    };
    const kind = fileKindOf(shown.name || shown.url);
    // With no company on screen the file viewer has no company to read for; the document viewer
    // then takes the file whatever it is.
    if (kind === 'pdf' || kind === 'image' || bankingCompanyId() == null) return <DocumentViewer {...common} password={password} />;
    return <FileViewer {...common} companyId={bankingCompanyId()} />;
  })();

  return (
    <section aria-label="Original file" className="flex h-full min-h-0 min-w-0 flex-col rounded-md border border-[#EEEEEE] bg-[#F8F9FB]">
      <div
        role="toolbar"
        aria-label="Original file tools"
        className="flex min-w-0 items-center gap-2 border-b border-[#EEEEEE] bg-white px-3 py-2"
      >
        <span className="min-w-0 flex-1 truncate text-body-sm font-medium" title={s.file_name}>
          {s.file_name}
        </span>
        <div ref={setToolbar} className="flex items-center gap-2" />
      </div>
      {/* Scrolls by keyboard too: the pane takes focus, as a long file needs it. */}
      <div className="min-h-0 flex-1 overflow-auto p-3" tabIndex={0} role="group" aria-label="File contents" data-viewer-scroll="">
        {locked ? (
          <Placeholder
            title="This document is password protected"
            body="Enter its password to read it. The preview shows once the file opens."
          />
        ) : shown.state === 'loading' ? (
          <div
            role="status"
            aria-busy="true"
            aria-label="Loading the original file"
            className="mx-auto aspect-[1/1.414] w-full max-w-[520px] animate-pulse rounded bg-white shadow-sm"
          />
        ) : shown.state === 'unavailable' ? (
          <Placeholder
            title={shown.title}
            body={shown.body}
            action={
              <Button size="sm" variant="secondary" onClick={() => setAsk((n) => n + 1)}>
                Retry
              </Button>
            }
          />
        ) : (
          viewer
        )}
      </div>
    </section>
  );
}

function Placeholder({ title, body, action }: { title: string; body: string; action?: React.ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center">
      <div className="text-body-md font-semibold text-qx-navy">{title}</div>
      <div className="max-w-sm text-body-sm text-ink-muted">{body}</div>
      {action}
    </div>
  );
}
