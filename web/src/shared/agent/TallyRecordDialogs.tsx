// The Tally dialogs of an invoice (its sales or purchase ledger) and of a party (its ledger's
// details before it is created in Tally).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import type { DraftRow } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { rupees } from '../lib/format';
import { toast } from '../lib/toast';
import { Button } from '../ui/controls';
import { InlineAlert, LoadingRegion, SkeletonText } from '../ui/feedback';
import { Dialog } from '../ui/overlays';
import { Select } from '../ui/select';
import { ONLY_INDIAN_STATES, resolvePlaceOfSupplyCode } from '../lib/gst';
import { LedgerCombo } from '../tally/LedgerCombo';
import { mainLedgerGroup, type DocKind } from '../tally/postingPipeline';
import { runSend } from './legCore';
import { pushKindOf, rowNounOf, titleOf } from './recordKinds';
import { SEND_FALLBACK, wording, useTallyLedgerNames } from './tallyDialogKit';

export const MAIN_LEDGER: Record<string, string> = {
  purchase: 'Purchase',
  sales: 'Sales',
  credit_note: 'Sales Returns',
  debit_note: 'Purchase Return',
};

/** The ledger an invoice or note starts with: where this record was pushed before, else the one
 *  remembered for its party's GSTIN, else the kind's default. */
export function startingLedger(
  pushKind: string,
  createdId: number,
  gstin: string | null | undefined,
  pushed: Record<string, string>,
  byGstin: Record<string, string>,
): string {
  const before = (pushed[String(createdId)] ?? '').trim();
  if (before) return before;
  const remembered = gstin ? (byGstin[gstin.trim().toUpperCase()] ?? byGstin[gstin.trim()] ?? '').trim() : '';
  return remembered || MAIN_LEDGER[pushKind] || '';
}

export function InvoiceSendDialog({
  open,
  onClose,
  companyId,
  uploadId,
  row,
  tallyReady,
}: {
  open: boolean;
  onClose: () => void;
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
  tallyReady: boolean;
}) {
  const qc = useQueryClient();
  const pushKind = pushKindOf(row.kind);
  const id = row.created?.id ?? 0;
  const pushed = useQuery({
    queryKey: ['uploads-pushed', companyId],
    queryFn: () => ipc.uploadsPushed(),
    enabled: open,
    staleTime: 0,
    retry: false,
  });
  const byGstin = useQuery({
    queryKey: ['vendor-ledgers', companyId],
    queryFn: () => ipc.uploadsVendorLedgers(),
    enabled: open,
    staleTime: 30_000,
    retry: false,
  });
  const ledgers = useTallyLedgerNames(open && tallyReady);
  const [picked, setPicked] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  if (!pushKind || !row.created) return null;
  const known = pushed.data !== undefined && byGstin.data !== undefined;
  const start = known ? startingLedger(pushKind, id, row.party?.gstin, pushed.data ?? {}, byGstin.data ?? {}) : '';
  const ledger = (picked ?? start).trim();
  const title = titleOf(row);
  const send = async () => {
    setAlert(null);
    setBusy(true);
    try {
      const r = await runSend(qc, companyId, uploadId, row.kind, id, () => ipc.uploadsPushToTally(pushKind, String(id), ledger));
      toast.success(
        r.outcome === 'linked' || r.outcome === 'already_recorded'
          ? `${title} is already in Tally. It is linked, and no new voucher was made.`
          : `${title} is posted to Tally.`,
      );
      onClose();
    } catch (e) {
      setAlert(wording(e, SEND_FALLBACK));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      size="md"
      title="Send to Tally"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" disabled={!ledger || !tallyReady || busy} loading={busy} onClick={() => void send()}>
            Send to Tally
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-2 text-body-sm">
        {alert && <InlineAlert message={alert} />}
        <div className="flex justify-between gap-3">
          <span className="text-ink-muted">{rowNounOf(row)}</span>
          <span className="font-medium">{title}</span>
        </div>
        {row.party?.name && (
          <div className="flex justify-between gap-3">
            <span className="text-ink-muted">Party</span>
            <span>{row.party.name}</span>
          </div>
        )}
        {row.total_amount != null && (
          <div className="flex justify-between gap-3">
            <span className="text-ink-muted">Amount</span>
            <span className="tabular-nums">{rupees(row.total_amount)}</span>
          </div>
        )}
        <div className="mt-2 flex flex-col gap-1">
          <span className="font-medium">Post to ledger</span>
          <LedgerCombo
            aria-label="Post to ledger"
            field
            options={ledgers.options ?? []}
            loading={ledgers.loading}
            value={ledger || null}
            defaultGroup={mainLedgerGroup(pushKind as DocKind)}
            proposedName={ledger}
            placeholder="Choose a ledger"
            disabled={busy}
            onChange={(v) => setPicked(v)}
          />
          <span className="text-caption text-ink-muted">The Tally ledger the main amount posts to.</span>
        </div>
      </div>
    </Dialog>
  );
}

export const STATE_OPTIONS = ONLY_INDIAN_STATES.map((o) => ({ value: o.name, label: o.name }));

/** A stored state (a name, a slug or a GST code) as the GST state list names it; empty when unknown. */
export function canonicalState(stored: string | null | undefined): string {
  const code = resolvePlaceOfSupplyCode(stored);
  return ONLY_INDIAN_STATES.find((o) => o.code === code)?.name ?? '';
}

export function PartyLedgerDialog({
  open,
  onClose,
  companyId,
  uploadId,
  row,
}: {
  open: boolean;
  onClose: () => void;
  companyId: number;
  uploadId: number | string;
  row: DraftRow;
}) {
  const qc = useQueryClient();
  const kind = row.kind === 'client' ? 'client' : 'vendor';
  const id = row.created?.id ?? 0;
  const preview = useQuery({
    queryKey: ['other-doc-party-preview', companyId, kind, id],
    queryFn: () => ipc.agentPartyPreview(companyId, kind, id),
    enabled: open && id > 0,
    staleTime: 0,
    retry: false,
  });
  const [fields, setFields] = useState({ state: '', address: '', pincode: '' });
  const [alert, setAlert] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const draft = preview.data?.draft;
  useEffect(() => {
    if (draft) setFields({ state: canonicalState(draft.state), address: draft.address ?? '', pincode: draft.pincode ?? '' });
  }, [draft]);
  const name = draft?.name || row.display_title || row.party?.name || 'this party';
  const create = async () => {
    if (!draft) return;
    setAlert(null);
    setBusy(true);
    try {
      const orNull = (s: string) => s.trim() || null;
      const r = await runSend(qc, companyId, uploadId, row.kind, id, () =>
        ipc.agentPushParty(companyId, kind, id, {
          ...draft,
          state: orNull(fields.state),
          address: orNull(fields.address),
          pincode: orNull(fields.pincode),
        }),
      );
      toast.success(r.outcome === 'already_there' ? `${r.ledger_name} was already in Tally.` : `${r.ledger_name} is in Tally.`);
      onClose();
    } catch (e) {
      setAlert(wording(e, SEND_FALLBACK));
    } finally {
      setBusy(false);
    }
  };
  const exists = preview.data?.exists_in_tally === true;
  const stateMissing = !!preview.data?.gaps.includes('state') && !fields.state;
  const fact = (label: string, v: string | null | undefined) => (
    <div key={label} className="flex justify-between gap-3 text-body-sm">
      <span className="text-ink-muted">{label}</span>
      <span>{(v ?? '').trim() || 'Not set'}</span>
    </div>
  );
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      title={`Create ${name} in Tally`}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          {!exists && (
            <Button variant="primary" disabled={!draft || busy} loading={busy} onClick={() => void create()}>
              Create in Tally
            </Button>
          )}
        </>
      }
    >
      {preview.isPending ? (
        <LoadingRegion label="Loading the ledger">
          <SkeletonText lines={5} />
        </LoadingRegion>
      ) : preview.isError || !draft ? (
        <InlineAlert message={wording(preview.error, "Couldn't read this record. Try again.")} />
      ) : (
        <div className="flex flex-col gap-2">
          {exists && <InlineAlert tone="info" message={`A ledger called ${draft.name} is already in Tally.`} />}
          {alert && <InlineAlert message={alert} />}
          {fact('Name', draft.name)}
          {fact('Group', draft.group)}
          {fact('GSTIN', draft.gstin)}
          {fact('PAN', draft.pan)}
          {fact('Phone', draft.phone)}
          {fact('Email', draft.email)}
          {!exists && (
            <>
              <div className="flex flex-col gap-1 text-body-sm">
                <span>State</span>
                <div className={stateMissing ? 'rounded-md ring-1 ring-danger' : undefined}>
                  <Select
                    aria-label="State"
                    field
                    searchable
                    invalid={stateMissing}
                    options={STATE_OPTIONS}
                    value={fields.state || null}
                    placeholder="Choose a state"
                    disabled={busy}
                    onChange={(v) => setFields({ ...fields, state: String(v ?? '') })}
                  />
                </div>
              </div>
              {preview.data?.gaps.includes('state') && (
                <p className="text-caption text-ink-muted">Tally uses the state for GST place of supply.</p>
              )}
              <label className="text-body-sm">
                Address
                <input
                  className="mt-1 h-9 w-full rounded-md border border-border px-2"
                  value={fields.address}
                  onChange={(e) => setFields({ ...fields, address: e.target.value })}
                />
              </label>
              <label className="text-body-sm">
                Pincode
                <input
                  inputMode="numeric"
                  className="mt-1 h-9 w-full rounded-md border border-border px-2"
                  value={fields.pincode}
                  onChange={(e) => setFields({ ...fields, pincode: e.target.value })}
                />
              </label>
            </>
          )}
        </div>
      )}
    </Dialog>
  );
}
