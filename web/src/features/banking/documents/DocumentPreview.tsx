// The paper sheet of a books document, drawn from its model, with the list of its attached files
// and a sales invoice's supply declaration. No data of its own: callers read and show failures.
import type { ReactNode } from 'react';
import { openExternal } from '../../../shared/lib/links';
import type { BooksAttachment, DetailItem, DocumentSheetModel } from './documentSheet';

export function DocumentPreview({
  noun,
  model,
  details,
  footer,
}: {
  noun: string;
  model: DocumentSheetModel | null;
  details: DetailItem[];
  footer?: ReactNode;
}) {
  if (!model)
    return (
      <div role="status" aria-label={`Loading the ${noun}`} className="space-y-2 rounded border border-border bg-white p-4">
        <div className="h-4 w-1/3 animate-pulse rounded bg-[#EEF1F6]" />
        <div className="h-3 w-1/2 animate-pulse rounded bg-[#EEF1F6]" />
        <div className="h-20 animate-pulse rounded bg-[#F4F5F7]" />
      </div>
    );
  const ledger = model.layout === 'ledger';
  return (
    <div className="space-y-3">
      <article aria-label={`The ${noun}`} className="rounded border border-border bg-white p-4 text-body-sm shadow-sm">
        <header className="mb-3 flex items-start justify-between gap-3 border-b border-border pb-2">
          <div className="min-w-0">
            <div className="font-semibold">{model.issuer.name}</div>
            {model.issuer.gstin && <div className="text-body-xs text-ink-muted">GSTIN {model.issuer.gstin}</div>}
            {model.issuer.address && <div className="text-body-xs text-ink-muted">{model.issuer.address}</div>}
          </div>
          <div className="text-right">
            <div className="text-body-xs uppercase tracking-wide text-ink-muted">{model.title}</div>
            {model.number && <div className="font-semibold">{model.number}</div>}
            {model.date && <div className="text-body-xs text-ink-muted">{model.date}</div>}
          </div>
        </header>
        {model.party && (
          <div className="mb-3">
            <div className="text-body-xs text-ink-muted">{model.party.label}</div>
            <div className="font-semibold">{model.party.name}</div>
            {model.party.gstin && <div className="text-body-xs text-ink-muted">GSTIN {model.party.gstin}</div>}
          </div>
        )}
        <table className="w-full text-body-xs" aria-label={ledger ? 'Ledger rows' : 'Lines'}>
          <thead>
            <tr className="border-b border-border text-left text-ink-muted">
              <th className="py-1 font-normal">{ledger ? 'Ledger' : 'Item'}</th>
              {ledger ? (
                <>
                  <th className="py-1 text-right font-normal">Debit</th>
                  <th className="py-1 text-right font-normal">Credit</th>
                </>
              ) : (
                <>
                  <th className="py-1 text-right font-normal">Qty</th>
                  <th className="py-1 text-right font-normal">Rate</th>
                  <th className="py-1 text-right font-normal">Amount</th>
                </>
              )}
            </tr>
          </thead>
          <tbody>
            {model.lines.map((l) => (
              <tr key={l.source} className="border-b border-border/50 align-top">
                <td className="py-1">
                  <div>{l.title}</div>
                  {l.detail && <div className="text-ink-muted">{l.detail}</div>}
                  {l.hsn && <div className="text-ink-muted">HSN {l.hsn}</div>}
                  {l.meta.map((m) => (
                    <div key={m} className="text-ink-muted">
                      {m}
                    </div>
                  ))}
                </td>
                {ledger ? (
                  <>
                    <td className="py-1 text-right tabular-nums">{l.debit ?? ''}</td>
                    <td className="py-1 text-right tabular-nums">{l.credit ?? ''}</td>
                  </>
                ) : (
                  <>
                    <td className="py-1 text-right tabular-nums">{l.quantity ?? ''}</td>
                    <td className="py-1 text-right tabular-nums">{l.rate ?? ''}</td>
                    <td className="py-1 text-right tabular-nums">{l.amount ?? ''}</td>
                  </>
                )}
              </tr>
            ))}
          </tbody>
        </table>
        {model.totals.length > 0 && (
          <dl className="ml-auto mt-2 grid max-w-xs grid-cols-[1fr_auto] gap-x-4 text-body-xs">
            {model.totals.map((t) => (
              <div key={t.label} className={`contents ${t.strong ? 'font-semibold' : ''}`}>
                <dt>{t.label}</dt>
                <dd className="text-right tabular-nums">{t.value}</dd>
              </div>
            ))}
          </dl>
        )}
        {model.bank && (
          <dl className="mt-3 grid grid-cols-[8rem_1fr] gap-x-2 text-body-xs">
            {model.bank.map((b) => (
              <div key={b.label} className="contents">
                <dt className="text-ink-muted">{b.label}</dt>
                <dd>{b.value}</dd>
              </div>
            ))}
          </dl>
        )}
        {model.notes && (
          <div className="mt-3 text-body-xs">
            <div className="text-ink-muted">Notes</div>
            <p className="whitespace-pre-line">{model.notes}</p>
          </div>
        )}
        {model.terms && (
          <div className="mt-2 text-body-xs">
            <div className="text-ink-muted">Terms and conditions</div>
            <p className="whitespace-pre-line">{model.terms}</p>
          </div>
        )}
      </article>
      {details.length > 0 && (
        <dl aria-label="Details" className="flex flex-wrap gap-x-6 gap-y-1 text-body-xs">
          {details.map((d) => (
            <div key={d.label}>
              <dt className="text-ink-muted">{d.label}</dt>
              <dd>{d.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {footer}
    </div>
  );
}

const isWebLink = (path: string) => /^https?:\/\//i.test(path);

/** A record's attached files; a file with a web link opens in the system's viewer. */
export function AttachmentList({ files }: { files: BooksAttachment[] }) {
  const shown = files.filter((f) => (f.file_name ?? f.file_path ?? '').trim() !== '');
  if (!shown.length) return null;
  return (
    <section aria-label={`Attachments (${shown.length})`} className="text-body-sm">
      <h4 className="mb-1 font-semibold">Attachments ({shown.length})</h4>
      <ul className="space-y-1">
        {shown.map((f, i) => {
          const name = f.file_name?.trim() || f.file_path?.split('/').pop() || 'File';
          const path = f.file_path?.trim() ?? '';
          return (
            <li key={`${path}:${i}`}>
              {isWebLink(path) ? (
                <button type="button" className="text-[#2b4c9b] underline" onClick={() => openExternal(path)}>
                  {name}
                </button>
              ) : (
                <span>{name}</span>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** The supply declaration printed under a sales invoice. */
export function DeclarationNote({ text }: { text: string }) {
  return (
    <p className="rounded border border-border bg-[#F8F9FB] p-2 text-body-xs">
      <span className="font-semibold">Declaration: </span>
      {text}
    </p>
  );
}
