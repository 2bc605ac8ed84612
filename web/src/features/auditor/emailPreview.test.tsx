import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { appError, installFakeHost, type FakeHost } from '../../testing/fakeHost';
import { NextEmailPreview, sanitizeEmailHtml } from './emailPreview';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(cleanup);

const body = (html: string) => new DOMParser().parseFromString(sanitizeEmailHtml(html), 'text/html');

test('the e-mail is cleaned of everything that runs, submits, frames or reaches out', () => {
  const doc = body(`
    <head><style>p{color:red}</style><script>alert(1)</script><meta http-equiv="refresh" content="0;url=https://x"></head>
    <body onload="steal()">
      <p style="font-weight:bold" onclick="x()">Summary</p>
      <a href="javascript:alert(1)">bad</a><a href=" JaVa&#x09;script:alert(1)">bad2</a><a href="https://app.quorvane.com/r/1">report</a>
      <img src="https://tracker.example/pixel.gif" onerror="x()"><img src="data:image/png;base64,AAAA" alt="chart">
      <iframe src="https://x"></iframe><form action="https://x"><input name="p"></form>
      <svg><script>alert(2)</script></svg><object data="x.swf"></object>
    </body>`);
  const html = doc.documentElement.outerHTML;
  for (const gone of [
    '<script',
    'alert(2)',
    'onload',
    'onclick',
    'onerror',
    'javascript',
    '<iframe',
    '<form',
    '<input',
    '<svg',
    '<object',
    'tracker.example',
    'refresh',
  ])
    expect(html.toLowerCase(), gone).not.toContain(gone.toLowerCase());
  expect(doc.querySelector('p')?.textContent).toBe('Summary');
  expect(doc.querySelector('p')?.getAttribute('style')).toBe('font-weight:bold');
  expect(doc.querySelector('style')?.textContent).toBe('p{color:red}');
  expect([...doc.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([null, null, 'https://app.quorvane.com/r/1']);
  expect([...doc.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([null, 'data:image/png;base64,AAAA']);
  expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content')).toBe(
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:",
  );
});

test('the next e-mail is read when asked for and shown in a frame where nothing runs; a failure is said', async () => {
  host.on(
    'sched_email_preview',
    { reply: { subject: 'Weekly GST check', html: '<p>Summary</p><script>x()</script>' } },
    { reject: appError('not_found', 'QX-AUDITOR-NOT-FOUND', 'That schedule no longer exists.') },
  );
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = (
    <QueryClientProvider client={client}>
      <NextEmailPreview companyId={2} scheduleId="sched-1" />
    </QueryClientProvider>
  );
  render(view);
  expect(host.callsOf('sched_email_preview')).toEqual([]);
  fireEvent.click(screen.getByRole('button', { name: 'Preview the next e-mail' }));
  expect(await screen.findByText('Weekly GST check')).toBeTruthy();
  expect(host.callsOf('sched_email_preview')[0].args).toEqual({ companyId: 2, scheduleId: 'sched-1', runId: null });
  const frame = screen.getByTitle('E-mail preview') as HTMLIFrameElement;
  expect(frame.getAttribute('sandbox')).toBe('');
  expect(frame.getAttribute('srcdoc')).toContain('<p>Summary</p>');
  expect(frame.getAttribute('srcdoc')).not.toContain('script');
  // Hidden and asked for again: read again, and this time the service says no.
  fireEvent.click(screen.getByRole('button', { name: 'Hide the next e-mail' }));
  client.clear();
  fireEvent.click(screen.getByRole('button', { name: 'Preview the next e-mail' }));
  expect(await screen.findByText(/no longer exists|couldn't|could not/i)).toBeTruthy();
  expect(screen.queryByTitle('E-mail preview')).toBeNull();
});
