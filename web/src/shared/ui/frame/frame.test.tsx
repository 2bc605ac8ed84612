import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { StatusBar } from './Shell';
import { HintTip, ResizeHandle } from '../hints';
import { installFakeHost, appError, type FakeHost } from '../../../testing/fakeHost';
import { useToast } from '../../lib/toast';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  host.on('app_info', { reply: { version: '0.23.1' } });
  host.on('update_pending', { reply: null });
  host.on('screen_scale_get', { reject: 'main window unavailable' });
  useToast.setState({ toasts: [] });
});
afterEach(() => vi.useRealTimers());

const facts = { name: 'Sharma Textiles', gstin: '27AAPFU0939F1ZV', tallyCompany: 'Sharma FY26' };
const tally = { label: 'Tally connected', tone: 'ok' as const, lastSync: '05 Nov, 10:14 AM' };

test('a status bar 700 px wide shows the company and GSTIN but not the Tally company or the last sync', async () => {
  const RO = globalThis.ResizeObserver;
  globalThis.ResizeObserver = class {
    constructor(private cb: ResizeObserverCallback) {}
    observe() {
      this.cb([{ contentRect: { width: 700 } } as ResizeObserverEntry], this as unknown as ResizeObserver);
    }
    disconnect() {}
    unobserve() {}
  } as unknown as typeof ResizeObserver;
  render(<StatusBar company={facts} tally={tally} />);
  expect(await screen.findByText('Sharma Textiles')).toBeTruthy();
  expect(screen.getByText('27AAPFU0939F1ZV')).toBeTruthy();
  expect(screen.queryByText('Sharma FY26')).toBeNull();
  expect(screen.queryByText(/Last sync/)).toBeNull();
  expect(await screen.findByText('v0.23.1')).toBeTruthy();
  // Without the program's zoom the display-size control does not appear.
  expect(screen.queryByText(/^Display:/)).toBeNull();
  globalThis.ResizeObserver = RO;
});

test('version button: up to date for 3 s; a failed check raises its words', async () => {
  vi.useFakeTimers();
  host.on('update_check_now', { reply: null }, { reject: appError('cloud_unavailable', 'QX-UPD-NET') });
  render(<StatusBar company={facts} />);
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

test('update pill appears from the event and installs on press', async () => {
  host.on('update_install', { reject: 'offline' });
  render(<StatusBar />);
  await act(async () => {});
  act(() => host.emit('qx-update-available', { version: '0.24.0' }));
  fireEvent.click(screen.getByText('Update to v0.24.0 — restart'));
  await act(async () => {});
  expect(screen.getByText('Update to v0.24.0 — restart')).toBeTruthy();
  expect(useToast.getState().toasts[0].message).toBe('offline');
});

test('HintTip opens on hover and closes 120 ms after leaving; not on a click focus', () => {
  vi.useFakeTimers();
  render(<HintTip hint="Explains"><button>anchor</button></HintTip>);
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
  expect([s.getAttribute('aria-valuenow'), s.getAttribute('aria-valuemin'), s.getAttribute('aria-valuemax')]).toEqual(['321', '200', '641']);
  fireEvent.keyDown(s, { key: 'ArrowLeft' });
  fireEvent.keyDown(s, { key: 'ArrowRight' });
  fireEvent.keyDown(s, { key: 'Enter' });
  fireEvent.doubleClick(s);
  expect(step.mock.calls).toEqual([[-1], [1]]);
  expect(reset).toHaveBeenCalledTimes(2);
});

test('breadcrumbs: company sections and pages from the view; the firm variant shows practice or settings', async () => {
  const { Breadcrumbs, FirmBreadcrumbs } = await import('./Shell');
  const { useView } = await import('../../../features/workspace/views');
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
