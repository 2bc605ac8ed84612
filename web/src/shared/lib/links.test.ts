// The web links: the configured address and record addresses by type.
import { describe, expect, test } from 'vitest';

describe('web links', () => {
  test('the configured address: taken trimmed and without trailing slashes, only when http or https', async () => {
    const links = await import('./links');
    links.configureWebAppUrl('  https://books.example.in///  ');
    expect(links.WEB_APP_URL).toBe('https://books.example.in');
    for (const refused of ['ftp://books.example.in', 'books.example.in', '', '   ', null, undefined]) {
      links.configureWebAppUrl(refused);
      expect(links.WEB_APP_URL).toBe('https://books.example.in');
    }
    links.configureWebAppUrl('http://127.0.0.1:9300/');
    expect(links.WEB_APP_URL).toBe('http://127.0.0.1:9300');
  });

  test('record addresses by type, whatever its spelling; none for a missing part or an unknown type', async () => {
    const { webRecordUrl } = await import('./links');
    const base = 'https://w.example/acme';
    const cases: Array<[string | null, string | null, string | number | null, string | null]> = [
      [base, 'PurchaseInvoice', 7, `${base}/purchase-invoices/7`],
      [base, 'purchase_invoice', 7, `${base}/purchase-invoices/7`],
      [base, 'purchase-invoice', 7, `${base}/purchase-invoices/7`],
      [base, 'JournalVoucher', 'j-1', `${base}/journals/entries/j-1`],
      [base, 'item', 3, `${base}/inventory/3`],
      [base, 'account', 0, `${base}/chart-of-accounts/0`],
      [base, 'receipt', 3, null],
      [null, 'vendor', 3, null],
      [base, null, 3, null],
      [base, 'vendor', null, null],
    ];
    for (const [b, type, id, want] of cases) expect(webRecordUrl(b, type, id) ?? null).toBe(want);
  });
});
