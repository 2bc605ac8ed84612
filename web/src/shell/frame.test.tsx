import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { StatusBar } from './Shell';
import { HintTip, ResizeHandle } from '../shared/ui/hints';
import { installFakeHost, appError, type FakeHost } from '../testing/fakeHost';
import { useToast } from '../shared/lib/toast';
import { linkStatusKey } from '../shared/tally/tallyState';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('app_info', { reply: { version: '0.23.1' } });
  host.on('update_pending', { reply: null });
  host.on('screen_scale_get', { reject: 'main window unavailable' });
  useToast.setState({ toasts: [] });
});
afterEach(() => vi.useRealTimers());

function renderBar(ui = <StatusBar />) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(<QueryClientProvider client={qc}>{ui}</QueryClientProvider>);
}

const ACTIVE = { id: 1, name: 'Sharma Textiles', gst: '27AAPFU0939F1ZV', company_seo: 'sharma' };
const LINK = {
  tally_reachable: true,
  tally_running: true,
  open_company: 'Sharma FY26',
  open_company_guid: 'g-1',
  bound: true,
  integration_id: 4,
  bound_company_name: 'Sharma FY26',
  bound_company_guid: 'g-1',
  bound_qx_company_id: 1,
  gate: 'matched',
  message: null,
  role_can_change_link: true,
  linked_company_sync: null,
  unlinked_notice: null,
  open_file_holder: null,
};
const SUMMARY = { total: 10, held: 0, failed: 0, state: 'done' };

function company(link: unknown = LINK, push: unknown = { state: 'done', summary: SUMMARY, last_synced_at: '2026-11-05T10:14:00' }) {
  host.on('tally_active_company', { reply: ACTIVE });
  host.on('tally_link_status', { reply: link });
  host.on('tally_push_status', { reply: push });
  host.on('busy_status', { reply: { state: 'not_set_up', link: null, gate: 'not_linked', tally_linked: false, settings: null } });
}

test('a status bar 700 px wide shows the company and GSTIN but not the Tally company or the last sync', async () => {
  company({ ...LINK, open_company: 'Other Books', gate: 'mismatch' });
  const RO = globalThis.ResizeObserver;
  globalThis.ResizeObserver = class {
    constructor(private cb: ResizeObserverCallback) {}
    observe() {
      this.cb([{ contentRect: { width: 700 } } as ResizeObserverEntry], this as unknown as ResizeObserver);
    }
    disconnect() {}
    unobserve() {}
  } as unknown as typeof ResizeObserver;
  renderBar();
  expect(await screen.findByText('Sharma Textiles', {}, { timeout: 60_000 })).toBeTruthy();
  expect(screen.getByText('27AAPFU0939F1ZV')).toBeTruthy();
  expect(await screen.findByText('Other company in Tally', {}, { timeout: 60_000 })).toBeTruthy();
  expect(screen.queryByText('Other Books')).toBeNull();
  expect(screen.queryByText(/Last sync/)).toBeNull();
  expect(await screen.findByText('v0.23.1', {}, { timeout: 60_000 })).toBeTruthy();
  // Without the program's zoom the display-size control does not appear.
  expect(screen.queryByText(/^Display:/)).toBeNull();
  globalThis.ResizeObserver = RO;
});

test('the status bar reads the Tally state and the push snapshot from the program', async () => {
  company();
  renderBar();
  const state = await screen.findByText('Tally · Sharma FY26', {}, { timeout: 60_000 });
  expect(state.closest('[title]')?.getAttribute('title')).toBe('Tally is open with the linked company.');
  // The label already names the Tally company, so it is not repeated.
  expect(screen.queryByText('Tally:')).toBeNull();
  expect(await screen.findByText('Last sync: 05 Nov 2026, 10:14 AM', {}, { timeout: 60_000 })).toBeTruthy();
  expect(host.callsOf('tally_push_status')).toHaveLength(1);
});

test('the firm status bar: Tally running when it runs, answering or not; what it has open only when it answers', async () => {
  const cases: Array<{ link: Record<string, unknown>; running: string; open: string }> = [
    { link: {}, running: 'Tally running', open: 'Sharma FY26 open in Tally' },
    {
      link: { open_company: null, open_company_guid: null, gate: 'no_company_open' },
      running: 'Tally running',
      open: 'No company open in Tally',
    },
    // Something holds Tally's port and does not answer: it runs, and what it has open is unknown.
    { link: { tally_reachable: false, tally_running: true, open_company: null }, running: 'Tally running', open: 'Practice home' },
    { link: { tally_reachable: false, tally_running: false, open_company: null }, running: 'Tally not running', open: 'Practice home' },
    // No answer, and no process check on this system.
    { link: { tally_reachable: false, tally_running: null, open_company: null }, running: 'Tally not running', open: 'Practice home' },
  ];
  for (const c of cases) {
    host.on('tally_active_company', { reply: null });
    host.on('tally_link_status', { reply: { ...LINK, ...c.link } });
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const view = render(
      <QueryClientProvider client={qc}>
        <StatusBar variant="firm" />
      </QueryClientProvider>,
    );
    await waitFor(() => expect(qc.getQueryState(linkStatusKey(null))?.status).toBe('success'), { timeout: 60_000 });
    // The left side: the running dot and its words, then what Tally has open.
    const left = view.container.querySelector('[data-shell="statusbar"]')?.firstElementChild;
    expect(left?.textContent, JSON.stringify(c.link)).toBe(c.running + c.open);
    view.unmount();
  }
});

test('a sync that finished with errors offers the Sync view with its failure phrase', async () => {
  const { useView } = await import('../shared/session/views');
  useView.setState({ view: 'overview' });
  company(LINK, {
    state: 'done_with_errors',
    summary: { ...SUMMARY, failed: 3, state: 'done_with_errors' },
    not_sent: { records: 3, last_error: 'request timed out' },
  });
  renderBar();
  const link = await screen.findByRole(
    'button',
    { name: /Not sent: Quorvane's import service did not answer in time/ },
    { timeout: 60_000 },
  );
  expect(link.getAttribute('title')).toBe("The latest sync's records did not reach Quorvane. Open Sync to send them again.");
  fireEvent.click(link);
  expect(useView.getState().view).toBe('import');
});

test('Busy leads for a linked company: its line comes first, the never-linked Tally state and last sync go', async () => {
  company({ ...LINK, bound: false, gate: 'unbound', open_company: null });
  host.on('busy_status', {
    reply: {
      state: 'ready',
      gate: 'matched',
      tally_linked: false,
      settings: { port: 981, user: 'u', has_password: true },
      link: { integration_id: 9, company_name: 'Sharma Busy', financial_year_from: '2026-04-01', books_from: null, last_sync_at: null },
    },
  });
  host.on('busy_sync_status', { reply: { state: 'idle' } });
  renderBar();
  expect(await screen.findByText('Busy · Sharma Busy', {}, { timeout: 60_000 })).toBeTruthy();
  expect(await screen.findByText('Last Busy sync: never', {}, { timeout: 60_000 })).toBeTruthy();
  await waitFor(() => expect(host.callsOf('tally_link_status')).toHaveLength(1), { timeout: 60_000 });
  expect(screen.queryByText('Tally not linked')).toBeNull();
  expect(screen.queryByText(/^Last sync/)).toBeNull();
});

test('a failed copy raises "Could not copy: " and the value', async () => {
  company();
  const clip = navigator.clipboard;
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => Promise.reject(new Error('denied')) } });
  renderBar();
  fireEvent.click(await screen.findByText('27AAPFU0939F1ZV', {}, { timeout: 60_000 }));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Could not copy: 27AAPFU0939F1ZV']), {
    timeout: 60_000,
  });
  // A page without clipboard access (no secure context) fails the same way instead of throwing.
  useToast.setState({ toasts: [] });
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: undefined });
  fireEvent.click(screen.getByText('Sharma Textiles'));
  await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Could not copy: Sharma Textiles']), {
    timeout: 60_000,
  });
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: clip });
});

test('a copy says Copied for 1.5 s after the latest click, and announces the value', async () => {
  company();
  const clip = navigator.clipboard;
  const copied: string[] = [];
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (t: string) => void copied.push(t) } });
  renderBar();
  const gstin = await screen.findByText('27AAPFU0939F1ZV', {}, { timeout: 60_000 });
  const button = gstin.closest('button')!;
  vi.useFakeTimers();
  fireEvent.click(button);
  await act(async () => {});
  expect(button.textContent).toContain('✓ Copied');
  expect(button.textContent).toContain('Copied 27AAPFU0939F1ZV');
  await act(async () => vi.advanceTimersByTime(1000));
  fireEvent.click(button);
  await act(async () => {});
  await act(async () => vi.advanceTimersByTime(1000));
  expect(button.textContent).toContain('✓ Copied');
  await act(async () => vi.advanceTimersByTime(500));
  expect(button.textContent).toBe('GSTIN:27AAPFU0939F1ZV');
  expect(copied).toEqual(['27AAPFU0939F1ZV', '27AAPFU0939F1ZV']);
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: clip });
});

test('version button: up to date for 3 s; a failed check raises its words', async () => {
  vi.useFakeTimers();
  host.on('update_check_now', { reply: null }, { reject: appError('cloud_unavailable', 'QX-UPD-NET') });
  renderBar();
  await act(async () => {});
  fireEvent.click(screen.getByTitle('Check for updates'));
  await act(async () => {});
  expect(screen.getByText('✓ Up to date')).toBeTruthy();
  await act(async () => vi.advanceTimersByTime(3000));
  expect(screen.getByText('v0.23.1')).toBeTruthy();
  fireEvent.click(screen.getByTitle('Check for updates'));
  await act(async () => {});
  expect(useToast.getState().toasts.map((t) => t.message)).toEqual([
    'Quorvane services are temporarily unreachable. Check your connection and try again.',
  ]);
});

test('a second check within the 3 s of Up to date keeps saying it checks until it answers', async () => {
  vi.useFakeTimers();
  host.on('update_check_now', { reply: null }, { reply: null, delayMs: 5000 });
  renderBar();
  await act(async () => {});
  fireEvent.click(screen.getByTitle('Check for updates'));
  await act(async () => {});
  await act(async () => vi.advanceTimersByTime(1000));
  fireEvent.click(screen.getByTitle('Check for updates'));
  await act(async () => vi.advanceTimersByTime(2500));
  expect(screen.getByText('Checking for updates…')).toBeTruthy();
  await act(async () => vi.advanceTimersByTime(2500));
  expect(screen.getByText('✓ Up to date')).toBeTruthy();
  await act(async () => vi.advanceTimersByTime(3000));
  expect(screen.getByText('v0.23.1')).toBeTruthy();
});

test('a pending update the program already holds shows its pill when the bar mounts', async () => {
  host.on('update_pending', { reply: '0.24.0' });
  renderBar();
  expect(await screen.findByText('Update to v0.24.0 — restart')).toBeTruthy();
});

test('update pill appears from the event and installs on press', async () => {
  host.on('update_install', { reject: 'offline' });
  renderBar();
  await act(async () => {});
  act(() => host.emit('qx-update-available', { version: '0.24.0' }));
  fireEvent.click(screen.getByText('Update to v0.24.0 — restart'));
  await act(async () => {});
  expect(screen.getByText('Update to v0.24.0 — restart')).toBeTruthy();
  expect(useToast.getState().toasts[0].message).toBe('offline');
});

test('HintTip opens on hover and closes 120 ms after leaving; not on a click focus', () => {
  vi.useFakeTimers();
  render(
    <HintTip hint="Explains">
      <button>anchor</button>
    </HintTip>,
  );
  const a = screen.getByText('anchor');
  fireEvent.mouseEnter(a.parentElement!);
  expect(screen.getByRole('tooltip').textContent).toBe('Explains');
  fireEvent.mouseLeave(a.parentElement!);
  act(() => vi.advanceTimersByTime(119));
  expect(screen.queryByRole('tooltip')).not.toBeNull();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByRole('tooltip')).toBeNull();
  fireEvent.focus(a);
  expect(screen.queryByRole('tooltip')).toBeNull();
  fireEvent.keyDown(document.body, { key: 'Tab' });
  fireEvent.focus(a);
  expect(screen.queryByRole('tooltip')).not.toBeNull();
});

test('ResizeHandle: arrows step, Enter and double click reset, values rounded for assistive tech', () => {
  const step = vi.fn();
  const reset = vi.fn();
  render(<ResizeHandle edge="right" value={320.6} min={200.2} max={640.9} onStep={step} onReset={reset} />);
  const s = screen.getByRole('separator');
  expect([s.getAttribute('aria-valuenow'), s.getAttribute('aria-valuemin'), s.getAttribute('aria-valuemax')]).toEqual([
    '321',
    '200',
    '641',
  ]);
  fireEvent.keyDown(s, { key: 'ArrowLeft' });
  fireEvent.keyDown(s, { key: 'ArrowRight' });
  fireEvent.keyDown(s, { key: 'Enter' });
  fireEvent.doubleClick(s);
  expect(step.mock.calls).toEqual([[-1], [1]]);
  expect(reset).toHaveBeenCalledTimes(2);
});

test('breadcrumbs: company sections and pages from the view; the firm variant shows practice or settings', async () => {
  const { Breadcrumbs, FirmBreadcrumbs } = await import('./Shell');
  const { useView } = await import('../shared/session/views');
  useView.setState({ view: 'bank-reconciliation' });
  const { unmount } = render(<Breadcrumbs />);
  expect(screen.getByRole('navigation', { name: 'Breadcrumb' }).textContent).toBe('/Banking/Bank Reconciliation');
  fireEvent.click(screen.getByRole('button', { name: 'Banking' }));
  expect(useView.getState().view).toBe('bank-statements');
  fireEvent.click(screen.getByRole('button', { name: 'Home' }));
  expect(screen.getByRole('navigation', { name: 'Breadcrumb' }).textContent).toBe('/Dashboard/Overview');
  unmount();
  const open = vi.fn();
  render(<FirmBreadcrumbs view="settings" settingsPage="activity-logs" onOpenSettings={open} />);
  expect(screen.getByRole('navigation', { name: 'Breadcrumb' }).textContent).toBe('/Settings/Activity Logs');
  fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
  expect(open).toHaveBeenCalledWith('general');
});

test('breadcrumbs: the dashboard tab and the uploads review or bulk import as pages', async () => {
  const { Breadcrumbs } = await import('./Shell');
  const { useView, useDashboardTab } = await import('../shared/session/views');
  const { useUploadsUi } = await import('../features/uploads');
  const crumb = () => screen.getByRole('navigation', { name: 'Breadcrumb' }).textContent;
  useView.setState({ view: 'dashboard' });
  useDashboardTab.setState({ tab: 'Liquidity' });
  render(<Breadcrumbs />);
  expect(crumb()).toBe('/Dashboard/Liquidity');
  fireEvent.click(screen.getByRole('button', { name: 'Home' }));
  expect(crumb()).toBe('/Dashboard/Overview');
  act(() => {
    useView.setState({ view: 'uploads' });
    useUploadsUi.setState({ review: { uploadId: 4 }, bulkImport: null });
  });
  expect(crumb()).toBe('/VaspUploads/Review');
  act(() => useUploadsUi.setState({ bulkImport: { batchId: 'imp-1' } }));
  expect(crumb()).toBe('/VaspUploads/Bulk Import');
  fireEvent.click(screen.getByRole('button', { name: 'VaspUploads' }));
  expect(useUploadsUi.getState()).toMatchObject({ review: null, bulkImport: null });
  expect(crumb()).toBe('/VaspUploads');
});
