// The party of the books a document names, as the cloud holds it: a vendor on what the company
// receives, a client on what it issues. Kept five minutes.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../../../../shared/lib/commands';
import { obj, text } from '../reviewDocument';

export interface PartyRecord {
  id: string;
  name: string;
  gstin: string;
  /** Held as a party outside India. */
  international: boolean;
}

export const PARTY_FRESH_MS = 5 * 60_000;

export function partyRecord(reply: unknown): PartyRecord | null {
  const r = obj(obj(reply).data ?? reply);
  const id = text(r.id);
  if (!id) return null;
  const country = text(r.country).toLowerCase();
  return {
    id,
    name: text(r.name) || text(r.client_name) || text(r.vendor_name) || 'the party',
    gstin: (text(r.gstin) || text(r.gst_number)).toUpperCase(),
    international:
      r.international === true || text(r.party_type) === 'international' || (country !== '' && country !== 'india' && country !== 'in'),
  };
}

export function usePartyRecord(companyId: number, side: 'vendor' | 'client', id: string | null) {
  return useQuery({
    queryKey: ['upload-party', companyId, side, id],
    queryFn: async () => partyRecord(side === 'client' ? await ipc.uploadsClient(id!) : await ipc.uploadsVendor(id!)),
    enabled: id != null,
    retry: false,
    staleTime: PARTY_FRESH_MS,
  });
}
