// Opening a record an approved draft created: a record that posts as a voucher is shown in the
// program's voucher panel, any other opens at its page in the web application. Only for the
// active company, and only while its web address (its company_seo) is known.
import type { DraftRow } from '../lib/agentRecords';
import { openExternal, WEB_APP_URL } from '../lib/links';
import { toast } from '../lib/toast';
import { useActiveCompany } from '../session/companies';
import { openRecordVoucher, opensAsVoucher } from '../session/voucherPanel';
import { webPathOf } from './recordKinds';

export interface CreatedRecordLink {
  /** The record's page in the web application. */
  url: string;
  /** Shown in the program's voucher panel rather than the web application. */
  voucher: boolean;
  open(): void;
}

/** Where a created record opens: none for a kind without a page, or when the company on screen
 *  is not the active one or its web address is not known. */
export function createdRecordLink(
  companyId: number,
  seo: string | null | undefined,
  row: Pick<DraftRow, 'kind' | 'created'>,
): CreatedRecordLink | null {
  const created = row.created;
  const path = created ? webPathOf(row.kind, created) : null;
  const slug = (seo ?? '').trim();
  if (!created || !path || !slug) return null;
  const url = `${WEB_APP_URL}/${encodeURIComponent(slug)}${path}`;
  const voucher = opensAsVoucher(row.kind);
  return {
    url,
    voucher,
    open: () => {
      if (voucher && openRecordVoucher(companyId, row.kind, created.id, url)) return;
      void openExternal(url).then((opened) => {
        if (!opened) toast.error('The web app could not be opened.');
      });
    },
  };
}

/** The active company's web address, only while it is the screen's company. */
export function useCompanySeo(companyId: number): string | null {
  const active = useActiveCompany();
  return active.data && active.data.id === companyId ? (active.data.company_seo ?? null) : null;
}
