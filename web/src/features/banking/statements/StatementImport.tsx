// The statement import on screen: the button, the picker dialog and the floating panel that
// follows every file until its read ends. A banking page mounts StatementImportHost once.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Dialog } from '../../../shared/ui/overlays';
import { plural } from '../core/bankingFormat';
import { bankingNavigate } from '../core/bankingNav';
import { retryStatementRead } from '../core/bankingApi';
import { bankingErrorMessage } from '../core/bankingClient';
import { useBankingCable } from '../core/bankingLive';
import {
  ACCEPT_ATTR,
  applyUploadFrame,
  FORMATS_TEXT,
  admitFiles,
  clearFinishedUploads,
  closeStatementImport,
  countPages,
  doneOutcome,
  importStatementFiles,
  isActive,
  openStatementImport,
  panelHeader,
  pollImports,
  settleFinishedImports,
  removeUpload,
  setImportFinishedHandler,
  sizeText,
  useStatementImport,
  type ImportTarget,
  type StatementUpload,
} from './statementImport';

export function ImportStatementsButton({
  label = 'Import statements',
  account = null,
  variant = 'primary',
}: {
  label?: string;
  account?: ImportTarget | null;
  variant?: 'primary' | 'secondary';
}) {
  return (
    <Button variant={variant} onClick={() => openStatementImport(account)}>
      {label}
    </Button>
  );
}

interface Picked {
  id: string;
  file: File;
  pages: number;
  counting: boolean;
}

function ImportStatementsDialog() {
  const { open, account } = useStatementImport((s) => s.dialog);
  const [picked, setPicked] = useState<Picked[]>([]);
  const [notice, setNotice] = useState('');
  const [busy, setBusy] = useState(false);
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) {
      setPicked([]);
      setNotice('');
      setBusy(false);
    }
  }, [open]);

  const add = (files: File[]) => {
    const { added, notice: line } = admitFiles(picked.length, files);
    setNotice(line);
    const rows = added.map((file) => ({
      id: `${file.name}-${file.size}-${file.lastModified}-${Math.random().toString(36).slice(2, 6)}`,
      file,
      pages: 1,
      counting: true,
    }));
    setPicked((p) => [...p, ...rows]);
    for (const r of rows)
      void countPages(r.file).then((pages) => setPicked((p) => p.map((x) => (x.id === r.id ? { ...x, pages, counting: false } : x))));
  };

  const counting = picked.some((p) => p.counting);
  const start = () => {
    if (!picked.length || counting) return;
    setBusy(true);
    const files = picked.map((p) => ({ file: p.file, pages: p.pages }));
    closeStatementImport();
    void importStatementFiles(files, account?.id ?? null);
  };

  return (
    <Dialog
      open={open}
      onClose={() => !busy && closeStatementImport()}
      title="Import statements"
      busy={busy}
      footer={
        <div className="flex w-full items-center justify-between gap-3">
          <span className="text-body-sm text-ink-muted">
            Nothing is added to your books until you review each statement and confirm it.
          </span>
          <div className="flex shrink-0 gap-2">
            <Button variant="secondary" onClick={closeStatementImport} disabled={busy}>
              Cancel
            </Button>
            <Button onClick={start} loading={counting || busy} disabled={!picked.length}>
              {picked.length ? `Import ${plural(picked.length, 'file')}` : 'Import'}
            </Button>
          </div>
        </div>
      }
    >
      <p className="mb-3 text-body-sm text-ink-muted">
        {account
          ? `Into ${account.label}. If a file belongs to another account, it goes there and you are told.`
          : 'Each account in a file becomes a statement you review before anything is added to your books.'}
      </p>
      <div
        role="button"
        tabIndex={0}
        className={`cursor-pointer rounded-md border-2 border-dashed p-6 text-center ${over ? 'border-qx-navy bg-blue-50' : 'border-[#D0D5DD]'}`}
        onClick={() => input.current?.click()}
        onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
          add(Array.from(e.dataTransfer.files));
        }}
      >
        <div className="text-body-md font-semibold text-qx-navy">
          {over ? 'Drop the files to import them' : 'Drop bank statements here, or click to choose'}
        </div>
        <div className="mt-1 text-body-sm text-ink-muted">
          {FORMATS_TEXT}. Password-protected PDFs are fine; you will be asked for the password.
        </div>
        <input
          ref={input}
          type="file"
          multiple
          accept={ACCEPT_ATTR}
          className="hidden"
          aria-label="Choose statement files"
          data-testid="statement-files"
          onChange={(e) => {
            add(Array.from(e.target.files ?? []));
            e.target.value = '';
          }}
        />
      </div>
      {notice && (
        <p role="status" className="mt-2 text-body-sm text-amber-700">
          {notice}
        </p>
      )}
      {picked.length > 0 && (
        <ul className="mt-3 divide-y divide-[#EEEEEE]" aria-label="Picked files">
          {picked.map((p) => (
            <li key={p.id} className="flex items-center justify-between gap-3 py-2 text-body-sm">
              <span className="min-w-0 truncate font-medium">{p.file.name}</span>
              <span className="flex shrink-0 items-center gap-3 text-ink-muted">
                {sizeText(p.file.size)} · {p.counting ? 'Counting pages…' : plural(p.pages, 'page')}
                <Button
                  size="sm"
                  variant="ghost"
                  aria-label={`Remove ${p.file.name}`}
                  onClick={() => setPicked((all) => all.filter((x) => x.id !== p.id))}
                >
                  ✕
                </Button>
              </span>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

function stageWord(stage: string | null): string {
  return stage === 'reading_pages'
    ? 'Reading pages'
    : stage === 'reading_transactions'
      ? 'Reading transactions'
      : stage === 'reading_spreadsheet'
        ? 'Reading the sheet'
        : 'Reading';
}

function UploadRow({ u }: { u: StatementUpload }) {
  const [retryError, setRetryError] = useState<string | null>(null);
  // A refused retry's sentence stands in for the status line until the row next changes.
  useEffect(() => setRetryError(null), [u]);
  let text: string;
  let tone: 'ok' | 'warning' | 'error' | 'muted' = 'muted';
  if (u.phase === 'uploading') text = `Uploading ${u.uploadPercent}%`;
  else if (u.phase === 'queued') text = 'Waiting to be read';
  else if (u.phase === 'reading') text = `${stageWord(u.stage)}${u.readPercent != null ? ` · ${u.readPercent}%` : '…'}`;
  else if (u.phase === 'failed') {
    text = u.error || "This file couldn't be imported.";
    tone = 'error';
  } else {
    ({ text, tone } = doneOutcome(u.statements));
  }
  if (retryError) {
    text = retryError;
    tone = 'error';
  }
  const failedRead = u.statements.some((s) => s.status === 'failed');
  const locked = u.statements.some((s) => s.status === 'locked');
  const toneCls =
    tone === 'error' ? 'text-red-700' : tone === 'warning' ? 'text-amber-700' : tone === 'ok' ? 'text-green-700' : 'text-ink-muted';
  const retry = async () => {
    try {
      await retryStatementRead(u.vaspUploadId!);
      useStatementImport.setState((s) => ({
        uploads: s.uploads.map((x) =>
          x.key === u.key ? { ...x, phase: 'reading', statements: [], readPercent: null, stage: null, error: null } : x,
        ),
      }));
      setRetryError(null);
    } catch (e) {
      setRetryError(bankingErrorMessage(e, "This file couldn't be read again."));
    }
  };
  return (
    <li className="flex items-center justify-between gap-2 py-2" data-testid="upload-row">
      <div className="min-w-0">
        <div className="truncate text-body-sm font-medium">{u.name}</div>
        <div className={`text-body-xs ${toneCls}`}>{text}</div>
        {isActive(u) && (
          <div
            className="mt-1 h-1 w-40 overflow-hidden rounded bg-[#EEEEEE]"
            role="progressbar"
            aria-label={`${u.phase === 'uploading' ? 'Uploading' : 'Reading'} ${u.name}`}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={u.phase === 'uploading' ? u.uploadPercent : (u.readPercent ?? undefined)}
          >
            <div className="h-1 bg-qx-navy" style={{ width: `${u.phase === 'uploading' ? u.uploadPercent : (u.readPercent ?? 30)}%` }} />
          </div>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1">
        {u.phase === 'done' && u.vaspUploadId != null && !failedRead && (
          <Button size="sm" variant="secondary" onClick={() => bankingNavigate(`/bank-statements/${u.vaspUploadId}/review`)}>
            {locked ? 'Unlock' : 'Review'}
          </Button>
        )}
        {u.phase === 'done' && failedRead && u.vaspUploadId != null && (
          <Button size="sm" variant="secondary" onClick={() => void retry()}>
            Retry
          </Button>
        )}
        {!isActive(u) && (
          <Button size="sm" variant="ghost" aria-label={`Dismiss ${u.name}`} onClick={() => removeUpload(u.key)}>
            ✕
          </Button>
        )}
      </div>
    </li>
  );
}

function StatementUploadPanel() {
  const uploads = useStatementImport((s) => s.uploads);
  const collapsed = useStatementImport((s) => s.collapsed);
  if (!uploads.length) return null;
  const active = uploads.some(isActive);
  return (
    <section
      aria-label="Statement imports"
      className="fixed right-4 bottom-14 z-40 w-[360px] max-w-[calc(100vw-2rem)] rounded-lg border border-[#EEEEEE] bg-white shadow-lg"
    >
      <header className="flex items-center justify-between gap-2 border-b border-[#EEEEEE] px-3 py-2">
        <h2 className="text-body-md font-semibold text-qx-navy">{panelHeader(uploads)}</h2>
        <div className="flex gap-1">
          <Button size="sm" variant="ghost" onClick={() => useStatementImport.setState({ collapsed: !collapsed })}>
            {collapsed ? 'Expand imports' : 'Collapse imports'}
          </Button>
          {!active && (
            <Button size="sm" variant="ghost" aria-label="Close imports" onClick={clearFinishedUploads}>
              ✕
            </Button>
          )}
        </div>
      </header>
      {!collapsed && (
        <ul className="max-h-72 divide-y divide-[#EEEEEE] overflow-y-auto px-3">
          {uploads.map((u) => (
            <UploadRow key={u.key} u={u} />
          ))}
        </ul>
      )}
    </section>
  );
}

/** The dialog, the panel and the tracker; `onFileRead` runs for each file whose read ended. */
export function StatementImportHost({ onFileRead }: { onFileRead?: (vaspUploadId: number) => void }) {
  const active = useStatementImport((s) => s.uploads.some(isActive));
  const handler = useRef(onFileRead);
  handler.current = onFileRead;
  useEffect(() => {
    setImportFinishedHandler((id) => handler.current?.(id));
    return () => setImportFinishedHandler(null);
  }, []);
  // A statement added to the books (here or on another page) takes its file off the panel.
  useEffect(() => {
    void settleFinishedImports();
  }, []);
  useBankingCable({
    onUpload: (frame) => void applyUploadFrame(frame),
    onReconciliation: (frame) => {
      if (frame.event === 'statement_approved') void settleFinishedImports();
    },
    onResync: () => {
      void pollImports();
      void settleFinishedImports();
    },
  });
  useEffect(() => {
    if (!active) return;
    const tick = setInterval(() => void pollImports(), 5000);
    return () => clearInterval(tick);
  }, [active]);
  return (
    <>
      <ImportStatementsDialog />
      <StatementUploadPanel />
    </>
  );
}
