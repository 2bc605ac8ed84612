// Who may change the Tally link, who loses one, and the plain words for a refused change.
import { IpcError } from '../../shared/lib/ipc';
import { LINK_ERROR_CODES } from '../../shared/lib/errorWords';
import type { LinkStatus } from '../../shared/lib/tallyRecords';

export const TALLY_LINK_MANAGER_ROLES = ['company_owner', 'company_admin'] as const;
export const NOT_ALLOWED_WORDS = 'Only an owner or admin can change the Tally link.';

export const canChangeTallyLink = (role: string | null | undefined) => (TALLY_LINK_MANAGER_ROLES as readonly string[]).includes(role ?? '');

// Said whatever the refusal's own detail says.
const FIXED_WORDS: Record<string, string> = {
  'QX-AUTH-SIGNIN': 'Quorvane could not confirm your companies. Sign in again, then link Tally.',
  'QX-LINK-UNCONFIRMED': 'Quorvane could not be reached to confirm your role. Check your connection and try again.',
  'QX-COMPANY-FORBIDDEN': "You don't have access to that company. Choose another one, or ask its owner to add you.",
  'QX-LINK-BUSY': 'A sync or a post to Tally is running. Wait for it to finish (or stop it), then try again.',
  'QX-TALLY-NO-COMPANY': 'No company is open in Tally. Open the company you want to link, then try again.',
  'QX-TALLY-NO-GUID':
    'Tally did not identify the open company, so it cannot be linked safely. Close and reopen it in Tally, then try again.',
};

// Said only when the refusal carries no detail of its own (the detail names the companies).
const NAMED_WORDS: Record<string, string> = {
  [LINK_ERROR_CODES.openChanged]: 'Tally has another company open now. Check which company is open in Tally and confirm again.',
  [LINK_ERROR_CODES.occupied]: 'That company is already linked to another Tally company. Replacing that link stops it for everyone.',
  [LINK_ERROR_CODES.fileLinked]:
    'This Tally company is already linked to another Quorvane company. Switch to that company, or move its link here.',
  [LINK_ERROR_CODES.reasonNeeded]: 'Say why the link is moving, then confirm again.',
  [LINK_ERROR_CODES.unlinked]: 'Tally was unlinked from this company by an admin. Link again to sync.',
  [LINK_ERROR_CODES.notAllowed]: 'Only an owner or admin can change the Tally link. Ask one of them to do it.',
};

export const errorCodeOf = (e: unknown): string | null => (e instanceof IpcError ? e.code : null);

export function linkErrorWords(e: unknown, fallback = 'Tally could not be linked. Try again.'): string {
  if (e instanceof IpcError) {
    if (e.code in NAMED_WORDS) return e.detail?.trim() ? e.detail : NAMED_WORDS[e.code];
    if (e.code in FIXED_WORDS) return FIXED_WORDS[e.code];
  }
  const own = e instanceof Error ? e.message : '';
  return own.trim() ? own : fallback;
}

export interface LinkLoser {
  companyId: number;
  name: string;
  file: string;
}

export type NameOf = (companyId: number) => string | null | undefined;

/** Who loses a link on this computer: the company the status is bound to. */
export function linkLoser(link: LinkStatus | null | undefined, nameOf: NameOf): LinkLoser | null {
  if (!link?.bound || link.bound_qx_company_id == null) return null;
  return {
    companyId: link.bound_qx_company_id,
    name: nameOf(link.bound_qx_company_id) || 'Another Quorvane company',
    file: link.bound_company_name || 'its Tally company',
  };
}

/** The company that already holds the Tally file with this GUID, by name; none when free. */
export function fileTakenBy(link: LinkStatus | null | undefined, guid: string, nameOf: NameOf): string | null {
  if (!link || link.open_company_guid !== guid) return null;
  if (link.bound && link.bound_company_guid === guid && link.bound_qx_company_id != null) {
    return nameOf(link.bound_qx_company_id) || 'another Quorvane company';
  }
  if (link.open_file_holder) return link.open_file_holder.qx_company_name || 'another Quorvane company';
  return null;
}
