// The party of a bill or sales invoice draft: the vendor or client on file, found by a search the
// server runs (so a long list is never cut at a first page), or a typed name proposed as a new
// party. A new name is offered only once the search for exactly that text has answered: before,
// an existing party would look absent and a duplicate could be proposed.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useState } from 'react';
import { ipc } from '../../lib/commands';
import { Badge } from '../../ui/controls';
import { SEARCH_DEBOUNCE_MS } from '../../ui/navigation';
import type { Doc } from '../draftModel';
import { Field, Marker, text, type DraftFormProps } from './formKit';

export interface PartyKeys {
  partyId: string;
  partyName: string;
  partyGst: string;
  party: 'vendor' | 'client';
}

export interface PartyRow {
  id: number;
  name: string;
  gstin: string;
  email: string;
  phone: string;
}

export const PICKER_ROWS = 8;

/** The lookup's rows as the picker shows them: at most eight with a positive id. */
export function partyRows(list: Array<Record<string, unknown>> | undefined): PartyRow[] {
  const rows: PartyRow[] = [];
  for (const r of list ?? []) {
    const id = Number(r.id);
    if (!Number.isFinite(id) || id <= 0) continue;
    rows.push({
      id,
      name: text(r.name) || text(r.client_name) || text(r.vendor_name),
      gstin: text(r.gst_number) || text(r.gstin),
      email: text(r.email),
      phone: text(r.phone_number) || text(r.phone),
    });
    if (rows.length === PICKER_ROWS) break;
  }
  return rows;
}

/** The typed text offered as a new party: only when it names no row exactly and the search for
 *  exactly that text has answered without error. */
export function newPartyOffer(typed: string, rows: PartyRow[], answeredFor: string | null, failed: boolean): string | null {
  const t = typed.trim();
  if (!t || failed || answeredFor !== typed) return null;
  return rows.some((r) => r.name.trim().toLowerCase() === t.toLowerCase()) ? null : t;
}

/** A party on file picked: its id, name and GSTIN, and for an invoice its e-mail and phone. */
export function pickPatch(k: PartyKeys, row: PartyRow): Doc {
  return {
    [k.partyId]: row.id,
    [k.partyName]: row.name,
    [k.partyGst]: row.gstin || null,
    ...(k.party === 'client' ? { buyer_email: row.email || null, buyer_number: row.phone || null } : {}),
  };
}

/** A typed name proposed: no id; when a party on file had been pinned, what it carried goes. */
export function proposePatch(k: PartyKeys, doc: Doc, name: string): Doc {
  const pinned = doc[k.partyId] != null;
  return {
    [k.partyId]: null,
    [k.partyName]: name.trim(),
    ...(pinned
      ? k.party === 'vendor'
        ? { [k.partyGst]: null, supplier_country: null }
        : { [k.partyGst]: null, buyer_email: null, buyer_number: null }
      : {}),
  };
}

export function PartyPicker({ f, k }: { f: DraftFormProps; k: PartyKeys }) {
  const id = useId();
  const word = k.party;
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [term, setTerm] = useState('');
  useEffect(() => {
    const t = setTimeout(() => setTerm(typed), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(t);
  }, [typed]);
  const lookup = useQuery({
    queryKey: ['draft-ref', f.companyId, word, term],
    queryFn: () => (word === 'vendor' ? ipc.agentRefVendors(f.companyId, term) : ipc.agentRefClients(f.companyId, term)),
    enabled: open,
    retry: false,
    staleTime: 30_000,
  });
  const rows = partyRows(lookup.data?.data);
  const settled = lookup.isSuccess && !lookup.isFetching && term === typed ? term : null;
  const offer = newPartyOffer(typed, rows, settled, lookup.isError);
  const name = text(f.document[k.partyName]).trim();
  const isNew = !!name && f.document[k.partyId] == null;
  const close = () => {
    setOpen(false);
    setTyped('');
    setTerm('');
  };
  const choose = (patch: Doc) => {
    f.onChange(patch);
    close();
  };
  return (
    <Field label={word === 'vendor' ? 'Vendor' : 'Client'} id={id} required marker={<Marker markers={f.markers} k={k.partyName} />}>
      <div className="relative">
        <button
          id={id}
          type="button"
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-invalid={!name || undefined}
          disabled={f.disabled}
          onClick={() => (open ? close() : setOpen(true))}
          className="flex h-9 w-full items-center justify-between gap-2 rounded-md border border-border bg-white px-2 text-left text-body-sm aria-[invalid=true]:border-danger"
        >
          <span className={name ? 'truncate text-qx-navy' : 'text-ink-muted'}>{name || `Select ${word}`}</span>
          {isNew && (
            <Badge tone="info" size="xs">
              New {word}
            </Badge>
          )}
        </button>
        {open && (
          <div className="absolute z-20 mt-1 w-full rounded-md border border-border bg-white p-2 shadow-lg">
            <input
              autoFocus
              aria-label={`Search ${word}s`}
              placeholder={`Search ${word}s…`}
              className="mb-2 h-8 w-full rounded-md border border-border px-2 text-body-sm"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={(e) => e.key === 'Escape' && close()}
            />
            {lookup.isPending ? (
              <div role="status" aria-label={`Loading ${word}s`} className="flex flex-col gap-1">
                {[0, 1, 2].map((i) => (
                  <span key={i} className="h-6 animate-pulse rounded bg-canvas-muted" />
                ))}
              </div>
            ) : lookup.isError ? (
              <p className="text-body-sm text-danger">The {word} list could not be loaded.</p>
            ) : rows.length === 0 && !typed.trim() ? (
              <p className="text-body-sm text-ink-muted">No {word}s on file yet. Type a name to add one.</p>
            ) : (
              <ul role="listbox" aria-label={`${word === 'vendor' ? 'Vendors' : 'Clients'} on file`} className="flex flex-col">
                {rows.map((r) => (
                  <li key={r.id} role="option" aria-selected={f.document[k.partyId] === r.id}>
                    <button
                      type="button"
                      className="flex w-full flex-col rounded px-2 py-1 text-left text-body-sm hover:bg-canvas-muted"
                      onClick={() => choose(pickPatch(k, r))}
                    >
                      <span className="text-qx-navy">{r.name}</span>
                      {r.gstin && <span className="text-caption text-ink-muted">GSTIN {r.gstin}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            {offer && (
              <button
                type="button"
                className="mt-1 w-full rounded px-2 py-1 text-left text-body-sm font-semibold text-qx-navy hover:bg-canvas-muted"
                onClick={() => choose(proposePatch(k, f.document, offer))}
              >
                Use “{offer}” as a new {word}
              </button>
            )}
          </div>
        )}
      </div>
    </Field>
  );
}
