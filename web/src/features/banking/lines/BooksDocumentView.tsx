// The record drawer's books half: the document read from its own show route while the drawer is
// open, drawn as the books screens' document sheet. A new document or a retry aborts the older
// read; the last document read for the same key stays while it reads again.
import { useEffect, useState } from 'react';
import { RecordLoadFailed } from '../../../shared/ui/feedback';
import { AttachmentList, DeclarationNote, DocumentPreview } from '../documents';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { readBooksDocument, type DocumentIssuer, type LoadedBooksDocument } from './booksDocument';
import { RECORD_NOUN, type BooksRecordRef } from './lineRecord';

type Loaded = { key: string; doc: LoadedBooksDocument | null; error: string | null };

export function BooksDocumentView({
  record,
  open,
  currency,
  issuer,
}: {
  record: BooksRecordRef;
  open: boolean;
  currency: string;
  issuer: DocumentIssuer;
}) {
  const key = `${record.kind}:${record.id}`;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [attempt, setAttempt] = useState(0);
  const noun = RECORD_NOUN[record.kind];
  useEffect(() => {
    if (!open) return;
    const ctl = new AbortController();
    readBooksDocument(record, { issuer, currency, signal: ctl.signal }).then(
      (doc) => {
        if (!ctl.signal.aborted) setLoaded({ key, doc, error: null });
      },
      (e) => {
        if (ctl.signal.aborted || isCancelled(e)) return;
        const error = bankingErrorMessage(e, `Could not open this ${noun}.`) || `Could not open this ${noun}.`;
        setLoaded((was) => ({ key, doc: was?.key === key ? was.doc : null, error }));
      },
    );
    return () => ctl.abort();
    // The issuer is the page's company; a new document or a retry reads again, a redraw does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, key, attempt]);
  const mine = loaded?.key === key ? loaded : null;
  if (mine?.error && !mine.doc) return <RecordLoadFailed noun={noun} detail={mine.error} onRetry={() => setAttempt((n) => n + 1)} />;
  const doc = mine?.doc ?? null;
  return (
    <DocumentPreview
      noun={noun}
      model={doc?.model ?? null}
      details={doc?.details ?? []}
      footer={
        doc && (doc.declaration || doc.attachments.length > 0) ? (
          <>
            {doc.declaration && <DeclarationNote text={doc.declaration} />}
            <AttachmentList files={doc.attachments} />
          </>
        ) : null
      }
    />
  );
}
