import { afterEach, expect, test, vi } from 'vitest';
import { setHostTransport } from '../../../shared/host/host';
import { LoopbackTransport } from '../../../shared/host/loopback';
import { WEB_APP_URL } from '../../../shared/lib/links';
import { useToast } from '../../../shared/lib/toast';
import { FakeHost } from '../../../testing/fakeHost';
import { openOutside } from './bankingShell';

// A browser tab's transport that refuses the shell's open, as the program does for a tab.
class TabHost extends LoopbackTransport {
  readonly commands: string[] = [];
  constructor() {
    super('http://127.0.0.1:9', 'token');
  }
  override invoke(command: string): Promise<unknown> {
    this.commands.push(command);
    return Promise.reject('not allowed from a browser tab');
  }
}

afterEach(() => {
  setHostTransport(null);
  useToast.setState({ toasts: [] });
  vi.restoreAllMocks();
});

const errors = () =>
  useToast
    .getState()
    .toasts.filter((t) => t.type === 'error')
    .map((t) => t.message);

// A link out of banking opens the web app: in the program window through the shell, in a browser
// tab as a new tab of it; only a link that could not open says so.
test.each([
  ['the window, opened', 'window', { reply: null }, []],
  ['the window, no browser', 'window', { reject: 'no browser' }, ['Could not open the web app.']],
  ['a browser tab', 'tab', null, []],
] as const)('%s', async (_name, where, step, toasts) => {
  const open = vi.spyOn(window, 'open').mockReturnValue(null);
  const host = where === 'window' ? new FakeHost().on('plugin:shell|open', step!) : new TabHost();
  setHostTransport(host);
  await openOutside('company/sales-invoices/7');
  const url = `${WEB_APP_URL}/company/sales-invoices/7`;
  if (host instanceof TabHost) {
    expect(host.commands).toEqual([]);
    expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
  } else {
    expect(host.callsOf('plugin:shell|open').map((c) => c.args)).toEqual([{ path: url }]);
    expect(open).not.toHaveBeenCalled();
  }
  expect(errors()).toEqual(toasts);
});
