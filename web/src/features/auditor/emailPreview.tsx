// The next e-mail a schedule sends, as the service renders it. Its HTML is the service's, built
// from the company's data: it is cleaned here (no scripts, frames, forms, handlers or script
// addresses) and shown in a sandboxed frame in which nothing runs and nothing is fetched.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { Button } from '../../shared/ui/controls';
import { LoadingRegion, SkeletonText } from '../../shared/ui/feedback';

const DROPPED =
  'script, iframe, frame, frameset, object, embed, applet, link, meta, base, form, input, button, textarea, select, noscript, template, svg, math, portal';
const ADDRESS_ATTRS = new Set(['href', 'src', 'action', 'formaction', 'xlink:href', 'background', 'poster', 'srcset', 'ping']);
// Inside the frame: inline styles and pictures carried in the mail itself, nothing from outside.
const FRAME_POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:";

const safeAddress = (name: string, value: string) => {
  const v = value.replace(/[\s\u0000-\u001f]+/g, '').toLowerCase();
  if (name === 'src' || name === 'srcset' || name === 'background' || name === 'poster')
    return v.startsWith('data:image/') || v.startsWith('cid:');
  return !/^(javascript|vbscript|data|file):/.test(v);
};

/** The e-mail's HTML cleaned for the preview frame: a whole document with its own strict policy. */
export function sanitizeEmailHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  doc.querySelectorAll(DROPPED).forEach((n) => n.remove());
  doc.querySelectorAll('*').forEach((el) => {
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name.startsWith('on') || (ADDRESS_ATTRS.has(name) && !safeAddress(name, attr.value))) el.removeAttribute(attr.name);
    }
  });
  const styles = Array.from(doc.head.querySelectorAll('style'))
    .map((s) => s.outerHTML)
    .join('');
  return `<!doctype html><html><head><meta http-equiv="Content-Security-Policy" content="${FRAME_POLICY}"><meta charset="utf-8">${styles}</head><body>${doc.body.innerHTML}</body></html>`;
}

/** The schedule's next e-mail, read when the user asks to see it. */
export function NextEmailPreview({ companyId, scheduleId }: { companyId: number; scheduleId: string }) {
  const [shown, setShown] = useState(false);
  const preview = useQuery({
    queryKey: ['auditor-sched-email-preview', companyId, scheduleId],
    queryFn: () => ipc.schedEmailPreview(companyId, scheduleId),
    enabled: shown,
    retry: false,
    staleTime: 0,
  });
  return (
    <div className="flex flex-col gap-2">
      <div>
        <Button size="sm" variant="ghost" aria-expanded={shown} onClick={() => setShown((s) => !s)}>
          {shown ? 'Hide the next e-mail' : 'Preview the next e-mail'}
        </Button>
      </div>
      {shown && (
        <section aria-label="Next e-mail" className="rounded-panel border border-border bg-white p-3">
          {preview.isPending ? (
            <LoadingRegion label="Loading the e-mail">
              <SkeletonText lines={3} />
            </LoadingRegion>
          ) : preview.isError ? (
            <p className="text-body-sm text-ink-muted">{describeError(preview.error).message}</p>
          ) : (
            <>
              <p className="text-body-sm">
                <span className="text-ink-muted">Subject: </span>
                <span className="font-semibold text-qx-navy">{preview.data.subject}</span>
              </p>
              <iframe
                title="E-mail preview"
                sandbox=""
                referrerPolicy="no-referrer"
                srcDoc={sanitizeEmailHtml(preview.data.html)}
                className="mt-2 h-80 w-full rounded-md border border-border bg-white"
              />
            </>
          )}
        </section>
      )}
    </div>
  );
}
