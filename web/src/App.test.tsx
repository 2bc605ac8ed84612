import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { QueryClientProvider } from '@tanstack/react-query';
import { create } from 'zustand';
import { App } from './App';
import { appError, installFakeHost, type FakeHost } from './testing/fakeHost';
import { queryClient } from './shared/lib/queryClient';
import { useToast } from './shared/lib/toast';
import { onUserChange, resetUserState, resetsWithUser } from './shared/lib/userChange';
import { useAuth } from './shared/session/authStore';
import { useView } from './shared/session/views';

let host: FakeHost;

function renderApp() {
  return render(
    <QueryClientProvider client={queryClient}>
      <App />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  host = installFakeHost();
  host.on('app_info', { reply: { name: 'qx-application', version: '0.23.1', build_profile: 'release', web_url: 'https://x' } });
  host.on('screen_scale_get', { reject: 'main window unavailable' });
  host.on('update_pending', { reply: null });
  useAuth.setState(useAuth.getInitialState(), true);
  useToast.setState({ toasts: [] });
  queryClient.clear();
});
afterEach(() => vi.useRealTimers());

// The signed-in app and its pages load apart from the sign-in screen.
const LAZY = 60_000;

const signedIn = (workspace = 'business') => ({ user_email: 'a@b.c', default_workspace: workspace });

describe('screen gating', () => {
  test('signed out: the sign-in screen with the version from app_info', async () => {
    host.on('auth_session', { reply: null });
    renderApp();
    expect(screen.getByRole('status', { name: 'Loading Quorvane' })).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Sign in to Quorvane' })).toBeTruthy();
    expect(await screen.findByText('Version 0.23.1')).toBeTruthy();
  });

  test('the desktop reporting signed_in false is the sign-in screen too', async () => {
    host.on('auth_session', {
      reply: {
        signed_in: false,
        tenant_id: null,
        user_email: null,
        user_name: null,
        company_name: null,
        workspace: 'company',
        firms: [],
        onboarding_state: null,
        onboarding_email: null,
      },
    });
    renderApp();
    expect(await screen.findByRole('heading', { name: 'Sign in to Quorvane' })).toBeTruthy();
  });

  test('a business user with one company lands in its workspace without a click', async () => {
    let active: unknown = null;
    host.on('auth_session', { reply: signedIn() });
    host.on('auth_companies', { reply: [{ id: 5, name: 'Acme Traders' }] });
    host.on('tally_active_company', () => active);
    host.on('tally_set_active_company', (args) => {
      active = { id: args?.companyId, name: 'Acme Traders', gst: '29ABCDE1234F1Z5' };
      return { company: active, stopped_sync: false, sync_start_error: null };
    });
    renderApp();
    expect((await screen.findByText('Company:')).parentElement?.textContent).toBe('Company:Acme Traders');
    // The switcher at the top right names it too.
    expect(screen.getByRole('button', { name: 'Switch company' })).toBeTruthy();
    expect(host.callsOf('tally_set_active_company')).toHaveLength(1);
  });

  test('a failing automatic selection toasts once, shows the picker and is not retried', async () => {
    host.on('auth_session', { reply: signedIn() });
    host.on('auth_companies', { reply: [{ id: 5, name: 'Acme Traders' }] });
    host.on('tally_active_company', { reply: null });
    host.on('tally_set_active_company', { reject: appError('cloud_error', 'QX-INT-NET') });
    renderApp();
    expect(await screen.findByRole('heading', { name: 'Select a company' })).toBeTruthy();
    const said = ['Could not reach Quorvane services. Check your connection and try again.'];
    await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(said));
    await new Promise((r) => setTimeout(r, 20)); // room for a retry that must not come
    expect(host.callsOf('tally_set_active_company')).toHaveLength(1);
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(said);
  });

  // The practice home's reads, for a firm with the one client "Client Co".
  function practice() {
    host.on('firm_active', {
      reply: {
        firm: { id: 3, name: 'Rao & Associates' },
        membership: { can_manage_firm: true },
        access: { capabilities: [] },
        overview: null,
      },
    });
    host.on('firm_tour', {
      reply: { tasks: [], done_count: 0, total: 0, all_done: true, next_task_id: null, hidden: false, launcher_hidden: false },
    });
    host.on('firm_setup_hidden', { reply: false });
    host.on('firm_clients', { reply: [{ id: 5, name: 'Client Co', gst: null, tally_link: null }] });
    host.on('firm_client_health', { reply: { as_of: null, clients: [] } });
    host.on('firm_open_tally', {
      reply: {
        tally_reachable: false,
        tally_running: false,
        open_company: null,
        open_company_guid: null,
        linked_client_id: null,
        linked_elsewhere: false,
        name_match_client_ids: [],
        sync_running_for: null,
        sync_progress: null,
      },
    });
  }

  test('a firm user with one client stays on the practice home', async () => {
    host.on('auth_session', { reply: signedIn('ca_firm') });
    host.on('auth_companies', { reply: [{ id: 5, name: 'Client Co' }] });
    host.on('tally_active_company', { reply: null });
    practice();
    renderApp();
    // The practice's pages load on first use: a loaded machine may take a while.
    expect(await screen.findByRole('heading', { name: 'Rao & Associates', level: 1 }, { timeout: LAZY })).toBeTruthy();
    expect(await screen.findByRole('cell', { name: /Client Co/ }, { timeout: LAZY })).toBeTruthy();
    expect(host.callsOf('tally_set_active_company')).toHaveLength(0);
  });

  test("a firm user's failed client entry and failed return to the practice are said", async () => {
    let active: unknown = null;
    host.on('auth_session', { reply: signedIn('ca_firm') });
    host.on('auth_companies', { reply: [{ id: 5, name: 'Client Co' }] });
    host.on('tally_active_company', () => active);
    host.on(
      'tally_set_active_company',
      { reject: appError('invalid_input', 'QX-COMPANY-FORBIDDEN', 'You no longer have access to this company.') },
      (args) => {
        active = { id: args?.companyId, name: 'Client Co' };
        return { company: active, stopped_sync: false, sync_start_error: null };
      },
    );
    host.on('firm_leave_company', { reject: appError('cloud_error', 'QX-FIRM-LEAVE', 'The practice could not be reached.') });
    practice();
    renderApp();
    const pick = await screen.findByRole('cell', { name: /Client Co/ }, { timeout: LAZY });
    act(() => pick.click());
    await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['You no longer have access to this company.']));
    act(() => pick.click());
    const back = await screen.findByRole('button', { name: /Back to practice/ }, { timeout: LAZY });
    act(() => back.click());
    await waitFor(() => expect(useToast.getState().toasts.map((t) => t.message)).toContain('The practice could not be reached.'));
  });

  test('qx-session-expired: nothing while signed out; expiry toast and sign-in while signed in', async () => {
    host.on('auth_session', { reply: null });
    const view = renderApp();
    await screen.findByRole('heading', { name: 'Sign in to Quorvane' });
    act(() => host.emit('qx-session-expired'));
    expect(useToast.getState().toasts).toHaveLength(0);
    view.unmount();

    host.on('auth_session', { reply: signedIn() });
    host.on('auth_companies', { reply: [{ id: 1 }, { id: 2 }] });
    host.on('tally_active_company', { reply: null });
    useAuth.setState(useAuth.getInitialState(), true);
    renderApp();
    await screen.findByRole('heading', { name: 'Select a company' });
    expect(queryClient.getQueryData(['auth-companies'])).toHaveLength(2);
    act(() => host.emit('qx-session-expired'));
    expect(await screen.findByRole('heading', { name: 'Sign in to Quorvane' })).toBeTruthy();
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['Your session has expired. Please sign in again.']);
    await waitFor(() => expect(queryClient.getQueryData(['auth-companies'])).toBeUndefined());
  });
});

describe('user-change registry', () => {
  test('the reset clears every registered store and the query cache, surviving a throwing reset', async () => {
    const useTray = resetsWithUser(create<{ files: string[] }>()(() => ({ files: [] })));
    useTray.setState({ files: ['a.pdf'] });
    useView.getState().setView('uploads');
    queryClient.setQueryData(['auth-companies'], [{ id: 1 }]);
    const boom = onUserChange(() => {
      throw new Error('broken reset');
    });
    const later = vi.fn();
    const off = onUserChange(later);
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    resetUserState();
    await waitFor(() => expect(queryClient.getQueryCache().getAll()).toHaveLength(0));
    expect(useTray.getState().files).toEqual([]);
    expect(useView.getState().view).toBe('overview');
    expect(later).toHaveBeenCalledTimes(1);
    off();
    boom();
    resetUserState();
    expect(later).toHaveBeenCalledTimes(1);
    err.mockRestore();
  });
});

describe('toasts', () => {
  test('timing, keys and owners', () => {
    vi.useFakeTimers();
    const { push, dismissOwner } = useToast.getState();
    const run = vi.fn();
    push('info', 'plain');
    push('success', 'undoable', { action: { label: 'Undo', run } });
    push('error', 'first', { key: 'k', owner: 'page-a' });
    const newer = push('error', 'second', { key: 'k', owner: 'page-a' });
    push('info', 'b', { owner: 'page-b', ms: 20_000 });
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['plain', 'undoable', 'second', 'b']);
    dismissOwner('page-a');
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['plain', 'undoable', 'b']);
    vi.advanceTimersByTime(5000);
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['undoable', 'b']);
    vi.advanceTimersByTime(3000);
    expect(useToast.getState().toasts.map((t) => t.message)).toEqual(['b']);
    expect(newer).toBeGreaterThan(1);
  });
});

describe('the local store', () => {
  test.each([
    [{ state: 'failed', path: '/home/asha/.local/share/com.quorvane.desktop/quorvane.db', error: 'file is not a database' }, true],
    [{ state: 'failed', path: null, error: 'app data dir unavailable: neither the XDG variable nor HOME is set' }, true],
    [{ state: 'open', path: '/home/asha/.local/share/com.quorvane.desktop/quorvane.db', error: null }, false],
    [{ state: 'starting', path: null, error: null }, false],
  ])('%o: said across the top when it could not be opened', async (status, said) => {
    host.on('auth_session', { reply: null });
    host.on('app_store_status', { reply: status });
    renderApp();
    expect(await screen.findByRole('heading', { name: 'Sign in to Quorvane' })).toBeTruthy();
    await waitFor(() => expect(host.callsOf('app_store_status')).toHaveLength(1));
    if (!said) {
      await act(() => new Promise((r) => setTimeout(r, 50)));
      expect(screen.queryByRole('alert', { name: 'The local store could not be opened' })).toBeNull();
      return;
    }
    const alert = await screen.findByRole('alert', { name: 'The local store could not be opened' });
    if (status.path) expect(alert.textContent).toContain(status.path);
    else expect(alert.textContent).toContain('Its folder could not be found.');
    expect(alert.textContent).toContain(`Reason: ${status.error}`);
    expect(alert.textContent).toContain('The file was left exactly as it was.');
  });
});
