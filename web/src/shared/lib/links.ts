// Links into the cloud web application, opened in the system browser.
import { useEffect, useState } from 'react';
import { hostInvoke, isBrowserTab } from '../host/host';
import { DEFAULT_WEB_APP_URL } from '../config/settings';

export let WEB_APP_URL = DEFAULT_WEB_APP_URL;

export function configureWebAppUrl(text: string | null | undefined): void {
  const t = (text ?? '').trim().replace(/\/+$/, '');
  if (/^https?:\/\//.test(t)) WEB_APP_URL = t;
}

export const WEB_MODULE_ROUTE: Record<string, string> = {
  account: '/chart-of-accounts',
  client: '/clients',
  vendor: '/vendors',
  inventory: '/inventory',
  sales_invoice: '/sales-invoices',
  purchase_invoice: '/purchase-invoices',
  journal_entry: '/journals',
  credit_note: '/credit-notes',
  debit_note: '/debit-notes',
};

const WEB_DETAIL_ROUTE: Record<string, string> = {
  account: '/chart-of-accounts',
  client: '/clients',
  vendor: '/vendors',
  inventory: '/inventory',
  item: '/inventory',
  salesinvoice: '/sales-invoices',
  purchaseinvoice: '/purchase-invoices',
  journalentry: '/journals/entries',
  journalvoucher: '/journals/entries',
  journal: '/journals/entries',
  creditnote: '/credit-notes',
  debitnote: '/debit-notes',
};

export function webRecordUrl(
  base: string | null | undefined,
  type: string | null | undefined,
  id: string | number | null | undefined,
): string | null {
  if (!base || !type || id === null || id === undefined || id === '') return null;
  const route = WEB_DETAIL_ROUTE[type.toLowerCase().replace(/[^a-z]/g, '')];
  return route ? `${base}${route}/${id}` : null;
}

/** Opens an address in the system browser: true once it opened, false when none could be
 *  opened (the host refused, or no browser answered), so the caller can say so. A page in a
 *  browser tab already is in a browser: the address opens in a new tab of it. */
export function openExternal(url: string): Promise<boolean> {
  if (isBrowserTab()) {
    // "noopener" makes open() answer null even when the tab opened, so only a throw (a page
    // that may not open windows) counts as a failure.
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
      return Promise.resolve(true);
    } catch {
      return Promise.resolve(false);
    }
  }
  return hostInvoke('plugin:shell|open', { path: url }).then(
    () => true,
    () => false,
  );
}

export function openSettings(companySlug?: string | null): Promise<boolean> {
  return openExternal(companySlug ? `${WEB_APP_URL}/${companySlug}/settings` : `${WEB_APP_URL}/settings`);
}

function firmPage(page: string) {
  return (firmSlug?: string | null): Promise<boolean> =>
    openExternal(firmSlug ? `${WEB_APP_URL}/${firmSlug}/${page}` : `${WEB_APP_URL}/firm`);
}

export const openFirmPractice = firmPage('practice');
export const openFirmTour = firmPage('practice/guided-tour');
export const openFirmSettings = firmPage('firm-settings');
export const openFirmCompliance = firmPage('compliance');
export const openFirmWork = firmPage('work');
export const openFirmTeam = firmPage('firm-settings/users');

/** True while the window is in native full screen; false outside the desktop host and in a
 *  browser tab, which has no program window to ask about. */
export function useFullscreenInset(): boolean {
  const [full, setFull] = useState(false);
  useEffect(() => {
    if (isBrowserTab()) return;
    let alive = true;
    const ask = () =>
      hostInvoke('plugin:window|is_fullscreen')
        .then((v) => alive && setFull(v === true))
        .catch(() => {});
    ask();
    window.addEventListener('resize', ask);
    return () => {
      alive = false;
      window.removeEventListener('resize', ask);
    };
  }, []);
  return full;
}
