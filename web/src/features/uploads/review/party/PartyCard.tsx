// The review's party card: the party of the books the document is linked to (its name and
// GSTIN as the cloud holds them), and the party picker over Tally's party ledgers with its
// "create new" panel, which makes the ledger in Tally and picks it. A vendor is linked through
// the document's save, a client of a sales invoice that has its record through the invoice's
// client; a staged document saves the client with the document.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../../../shared/lib/commands';
import { describeError } from '../../../../shared/lib/ipc';
import { toast } from '../../../../shared/lib/toast';
import type { PartyLedgerDraft } from '../../../../shared/lib/agentRecords';
import { Button } from '../../../../shared/ui/controls';
import { InlineAlert } from '../../../../shared/ui/feedback';
import { Dialog } from '../../../../shared/ui/overlays';
import { Field, INPUT } from '../../../../shared/ui/forms/accountFields';
import { LedgerCombo } from '../../../../shared/tally/LedgerCombo';
import { TALLY_LEDGERS_KEY, useTallyLedgers } from '../../../../shared/tally/tallyLedgers';
import { useTallyState } from '../../../../shared/tally/tallyState';
import { partySide, type ReviewDoc } from '../reviewDocument';
import type { PartyRecord } from './partyRecords';

export interface NewVendorLedger {
  name: string;
  gstin: string;
  pan: string;
  address: string;
  state: string;
  pincode: string;
  country: string;
  phone: string;
  email: string;
}

const EMPTY: NewVendorLedger = { name: '', gstin: '', pan: '', address: '', state: '', pincode: '', country: '', phone: '', email: '' };

/** The draft the create-party form sends: the name trimmed, GSTIN and PAN trimmed and upper-cased,
 *  the other fields trimmed, an empty field as null. */
export function ledgerDraft(f: NewVendorLedger): PartyLedgerDraft {
  const or = (v: string) => v.trim() || null;
  return {
    name: f.name.trim(),
    gstin: or(f.gstin.toUpperCase()),
    pan: or(f.pan.toUpperCase()),
    address: or(f.address),
    state: or(f.state),
    pincode: or(f.pincode),
    country: or(f.country),
    phone: or(f.phone),
    email: or(f.email),
  };
}

/** Links the picked party to the document; answers the toast. */
export async function linkParty(doc: ReviewDoc, name: string, gstin: string | null): Promise<string> {
  const u = doc.upload;
  const side = partySide(u.kind);
  const body = { [`${side}_name`]: name, ...(gstin ? { [`${side}_gstin`]: gstin } : {}) };
  if (side === 'client' && u.kind === 'sales' && !doc.staged && u.recordId)
    await ipc.uploadsSetClient(u.recordId, name, gstin ?? undefined);
  else if (doc.staged || !u.kind || !u.recordId) await ipc.uploadsStagedSave(String(u.id), body);
  else await ipc.uploadsSaveInvoice(u.kind, u.recordId, body);
  return `${side === 'client' ? 'Client' : 'Vendor'} set to ${name}.`;
}

export function PartyCard({
  doc,
  party,
  editable,
  onChanged,
  onPicked,
}: {
  doc: ReviewDoc;
  party: PartyRecord | null | undefined;
  /** Whether the party may be changed here (not once the document is rejected, nor once it is
   *  booked to a party of the books). */
  editable: boolean;
  onChanged: () => Promise<unknown>;
  /** The party ledger picked, once it is saved with the document. */
  onPicked?: (name: string) => void;
}) {
  const side = partySide(doc.upload.kind);
  const noun = side === 'client' ? 'Client' : 'Vendor';
  const [picking, setPicking] = useState(false);
  const name = party?.name ?? doc.fields.party;
  const gstin = party?.gstin || doc.fields.partyGstin;
  return (
    <section
      aria-label={noun}
      className="flex max-w-3xl flex-wrap items-center justify-between gap-3 rounded-panel border border-border px-4 py-3 text-body-sm"
    >
      <div>
        <p className="text-caption font-semibold text-ink-muted uppercase">{noun}</p>
        <p className="font-semibold text-qx-navy">{name || `No ${noun.toLowerCase()} read`}</p>
        <p className="text-ink-muted">
          {gstin ? `GSTIN ${gstin}` : 'No GSTIN'}
          {!party && name ? ' · not linked to a party of the books' : ''}
        </p>
      </div>
      {editable && (
        <Button variant="secondary" size="sm" onClick={() => setPicking(true)}>
          {`Change ${noun.toLowerCase()}`}
        </Button>
      )}
      {picking && <PartyPicker doc={doc} onClose={() => setPicking(false)} onChanged={onChanged} onPicked={onPicked} />}
    </section>
  );
}

function PartyPicker({
  doc,
  onClose,
  onChanged,
  onPicked,
}: {
  doc: ReviewDoc;
  onClose: () => void;
  onChanged: () => Promise<unknown>;
  onPicked?: (name: string) => void;
}) {
  const qc = useQueryClient();
  const tally = useTallyState();
  const ledgers = useTallyLedgers(tally.ready);
  const side = partySide(doc.upload.kind);
  const group = side === 'client' ? 'Sundry Debtors' : 'Sundry Creditors';
  const [picked, setPicked] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [form, setForm] = useState<NewVendorLedger>({ ...EMPTY, name: doc.fields.party, gstin: doc.fields.partyGstin });
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const parties = (ledgers.data ?? []).filter((l) => l.group === group);

  const use = async (name: string, gstin: string | null) => {
    setBusy(true);
    setProblem(null);
    try {
      toast.success(await linkParty(doc, name, gstin));
      onPicked?.(name);
      onClose();
      await onChanged();
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(false);
    }
  };
  const create = async () => {
    const draft = ledgerDraft(form);
    setBusy(true);
    setProblem(null);
    try {
      await ipc.uploadsCreateVendorLedger(draft, side);
      // The new party is in Tally's list, and picked.
      await qc.invalidateQueries({ queryKey: TALLY_LEDGERS_KEY });
      setPicked(draft.name);
      setCreating(false);
      toast.success(`${draft.name} was created in Tally.`);
    } catch (e) {
      setProblem(describeError(e).message);
    } finally {
      setBusy(false);
    }
  };
  const set = (k: keyof NewVendorLedger) => (e: React.ChangeEvent<HTMLInputElement>) => setForm((f) => ({ ...f, [k]: e.target.value }));
  const input = (k: keyof NewVendorLedger, label: string) => (
    <Field id={`new-party-${k}`} label={label}>
      <input id={`new-party-${k}`} className={INPUT} value={form[k]} disabled={busy} onChange={set(k)} />
    </Field>
  );
  const pickedGstin = parties.find((l) => l.name === picked)?.gstin ?? null;
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      size="lg"
      title={side === 'client' ? 'Choose the client' : 'Choose the vendor'}
      footer={
        creating ? (
          <>
            <Button variant="secondary" disabled={busy} onClick={() => setCreating(false)}>
              Back to the list
            </Button>
            <Button variant="primary" loading={busy} disabled={busy || !form.name.trim() || !tally.ready} onClick={() => void create()}>
              Create in Tally
            </Button>
          </>
        ) : (
          <>
            <Button variant="secondary" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            <Button variant="primary" loading={busy} disabled={busy || !picked} onClick={() => void use(picked!, pickedGstin)}>
              {side === 'client' ? 'Use this client' : 'Use this vendor'}
            </Button>
          </>
        )
      }
    >
      {problem && <InlineAlert message={problem} />}
      {!tally.ready && <p className="mb-2 text-body-sm text-ink-muted">{tally.sentence}</p>}
      {creating ? (
        <div aria-label={side === 'client' ? 'New client' : 'New vendor'} role="group" className="grid grid-cols-1 gap-3 sm:grid-cols-2">
          {input('name', 'Name')}
          {input('gstin', 'GSTIN')}
          {input('pan', 'PAN')}
          {input('phone', 'Phone')}
          {input('email', 'E-mail')}
          {input('address', 'Address')}
          {input('state', 'State')}
          {input('pincode', 'PIN code')}
          {input('country', 'Country')}
        </div>
      ) : (
        <div className="flex flex-col gap-3 text-body-sm">
          <LedgerCombo
            aria-label={side === 'client' ? 'Client in Tally' : 'Vendor in Tally'}
            options={parties}
            loading={ledgers.isPending && tally.ready}
            value={picked}
            defaultGroup={group}
            onChange={setPicked}
          />
          <div>
            <Button variant="ghost" size="sm" disabled={busy} onClick={() => setCreating(true)}>
              {side === 'client' ? 'Create a new client' : 'Create a new vendor'}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
