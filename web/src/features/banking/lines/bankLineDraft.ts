// The bank-line draft drawer's words and its reading of the service's answers: a draft started
// from one bank line and, once created, linked to it.
import type { ApproveResult } from '../../../shared/lib/agentRecords';

/** A voucher a bank line can be made into. */
export type CreateKind = 'journal_entry' | 'payment' | 'sales_invoice' | 'purchase_invoice';

export interface BankLineDraftTarget {
  entryId: number;
  kind: CreateKind;
  /** The line's date as shown ("12 Sep 2026"), or null. */
  lineDate: string | null;
  /** Money left the bank on this line (a debit). */
  moneyOut: boolean;
}

export const DRAFT_START_FAILED = 'The draft could not be started. Try again.';

export function draftTitle(kind: CreateKind, moneyOut: boolean): string {
  if (kind === 'sales_invoice') return 'New sales invoice';
  if (kind === 'purchase_invoice') return 'New purchase invoice';
  if (kind === 'payment') return moneyOut ? 'Payment to supplier' : 'Receipt from customer';
  return moneyOut ? 'New payment voucher' : 'New receipt voucher';
}

export function draftSubtitle(lineDate: string | null): string {
  return lineDate ? `From the ${lineDate} bank line, linked when you create it` : 'Linked to the bank line when you create it';
}

export function drawerWidth(windowWidth: number | null): number {
  return windowWidth == null ? 1100 : Math.min(1100, Math.round(windowWidth * 0.7));
}

/** The draft's id from the start reply, or null when the reply has none. */
export function startedDraftId(reply: unknown): number | null {
  const data = reply && typeof reply === 'object' ? (reply as { data?: { staged_resource_id?: unknown } }).data : undefined;
  const id = data?.staged_resource_id;
  return typeof id === 'number' && Number.isFinite(id) ? id : null;
}

/** What an approve answer means for this one draft: created, or the sentence to show. */
export function approveOutcome(r: ApproveResult, draftId: number): { created: true } | { created: false; error: string } {
  if (r.approved.some((row) => row.draft_id === draftId)) return { created: true };
  const failed = r.failed.find((f) => f.id === draftId);
  if (failed?.error) return { created: false, error: failed.error };
  if (r.queued) return { created: false, error: 'This is being created in the background. Refresh the list in a moment.' };
  return { created: false, error: 'This could not be created. Check the draft and try again.' };
}
