// The Busy pages' rules apart from their screens: where the focus goes after a card step, the
// details text a user copies, and the reading progress as a percent.
import type { BusyDetection, BusyStatus } from '../../shared/lib/busyRecords';

export type Notice = { tone: 'error' | 'warning' | 'info' | 'success'; message: string } | null;

/** Where the focus may go after a card step, marked on the element with data-busy-focus. */
type FocusPlace = 'companyName' | 'main' | 'title' | 'user' | 'change';
/** A focus move waiting for the card to show its step's outcome: the first present place. */
export interface FocusAfter {
  places: FocusPlace[];
  shown: (s: { status: BusyStatus | undefined; connectOpen: boolean }) => boolean;
}

export const FOCUS_AFTER = {
  connect: { places: ['companyName', 'main', 'title'], shown: ({ connectOpen }) => !connectOpen },
  firstSyncRefused: { places: ['main', 'title'], shown: () => true },
  unlink: { places: ['companyName', 'title'], shown: ({ status }) => !status?.link },
  forget: { places: ['user', 'title'], shown: ({ status }) => !status?.settings },
  cancel: { places: ['change', 'main', 'title'], shown: ({ connectOpen }) => !connectOpen },
} satisfies Record<string, FocusAfter>;

/** The details text: one item a line; never the password, never the whole company fingerprint. */
export function busyDetailsText(status: BusyStatus, now: Date, companyId: number | null, detection: BusyDetection | null = null): string {
  const none = '<none>';
  const s = status;
  const d = detection;
  const lines = [
    `Quorvane Busy details · ${now.toISOString()}`,
    `state: ${s.state}${s.state === 'ready' ? ` (${s.gate})` : ''}`,
    `address: ${s.address ?? none}`,
    `user name: ${s.settings?.user ?? none}`,
    `password: ${s.settings?.has_password ? 'saved on this computer (never shown)' : 'not saved'}`,
    `looking for Busy: ${
      d
        ? `${d.program_running == null ? 'program: not known' : `program: ${d.program_running ? 'open' : 'not open'}`} · ${
            d.ports.length ? `answers on port ${d.ports.join(', ')}` : 'answers on no port'
          }`
        : '<not looked for yet>'
    }`,
    `program running (status): ${s.program_running == null ? '<not known>' : String(s.program_running)}`,
    `window: ${s.window?.title ?? d?.window?.title ?? none}`,
    `busy windows open: ${d?.open_windows ?? s.open_windows ?? '<not known>'}`,
    ...(d?.processes ?? []).map(
      (p) =>
        `  process ${p.pid} · ${p.ports.length ? `port ${p.ports.join(', ')}` : 'no port'} · title: ${p.window?.title || '<not known>'}`,
    ),
    `other companies open: ${s.other_companies.length ? s.other_companies.join(', ') : none}`,
    `busy said: ${s.detail ?? none}`,
    `checked: ${s.checked_at}`,
    `takes books from Tally: ${s.tally_linked ? 'yes' : 'no'}`,
    'link:',
    `  Quorvane company id: ${companyId ?? none}`,
    `  integration id: ${s.link?.integration_id ?? none}`,
    `  linked company: ${s.link?.company_name ?? none}`,
    `  year synced here: ${s.link?.financial_year_from ?? none}`,
    `  link started from: ${s.link?.books_from ?? none}`,
    `  last sync: ${s.link?.last_sync_at ?? '<never>'}`,
    'open in Busy:',
    `  company: ${s.window?.company_name ?? none} · year: ${s.window?.financial_year ?? none}`,
    `  fingerprint: ${s.company ? `${s.company.key.slice(0, 8)}…` : none}`,
    `  masters: ${s.company?.masters ?? none} · vouchers: ${s.company?.vouchers ?? none}`,
    `  voucher dates: ${s.company?.first_voucher_date ?? none} to ${s.company?.last_voucher_date ?? none}`,
  ];
  return lines.join('\n');
}

/** done/total of the reading progress as a whole percent: total at least 0, done within it. */
export function readPercent(read: { done: number; total: number }): { done: number; total: number; percent: number } {
  const total = Math.max(0, read.total);
  const done = Math.min(Math.max(0, read.done), total);
  return { done, total, percent: total === 0 ? 0 : Math.round((done / total) * 100) };
}
