// One confirmation for every change of the Tally link: link, move and unlink. The names shown
// and the file identity sent come from one snapshot of the link status.
import { useEffect, useState } from 'react';
import { LINK_ERROR_CODES } from '../../shared/lib/errorWords';
import { ipc } from '../../shared/lib/commands';
import { linkOccupiedOf } from '../../shared/lib/ipc';
import { toast, useToast } from '../../shared/lib/toast';
import { FIRST_SYNC_HINT } from '../../shared/session/views';
import type { LinkStatus, UnlinkScope } from '../../shared/lib/tallyRecords';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { useAuthCompanies } from '../../shared/session/companies';
import { canChangeTallyLink, errorCodeOf, linkErrorWords, linkLoser } from './linkWords';
import { useLinkChange, useUnlinkTally } from './pushData';
import { useLinkStatus } from '../../shared/tally/tallyState';

export interface Target {
  id: number;
  name: string | null;
}

export type LinkChangeAsk = { kind: 'link'; target: Target } | { kind: 'move'; target: Target; holder: string | null } | { kind: 'unlink' };

const REASON_MAX = 500;

export function LinkChangeDialog({
  change,
  onClose,
  onDone,
}: {
  change: LinkChangeAsk | null;
  onClose: () => void;
  onDone?: (s: LinkStatus) => void;
}) {
  if (!change) return null;
  return <OpenLinkChange change={change} onClose={onClose} onDone={onDone} />;
}

function OpenLinkChange({ change, onClose, onDone }: { change: LinkChangeAsk; onClose: () => void; onDone?: (s: LinkStatus) => void }) {
  const poll = useLinkStatus();
  const companies = useAuthCompanies();
  const nameOf = (id: number) => companies.data?.find((c) => c.id === id)?.name ?? null;
  const [seen, setSeen] = useState<LinkStatus | null>(null);
  const [reason, setReason] = useState('');
  const [scope, setScope] = useState<UnlinkScope>('this_computer');
  const [occupant, setOccupant] = useState<{ tally_company_name: string | null } | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const link = useLinkChange();
  const unlink = useUnlinkTally();
  const busy = link.isPending || unlink.isPending;
  useEffect(() => {
    if (!seen && poll.data) setSeen(poll.data);
  }, [seen, poll.data]);

  const open = seen?.open_company ?? null;
  const guid = seen?.open_company_guid ?? null;
  const loser = linkLoser(seen, nameOf);
  const trimmed = reason.trim() || null;
  const targetName = change.kind !== 'unlink' ? change.target.name : null;

  const doLink = async (replaceTarget: boolean, moveFile: boolean) => {
    if (change.kind === 'unlink' || !guid) return;
    setProblem(null);
    try {
      const answer = await link.mutateAsync({
        qxCompanyId: change.target.id,
        expectedTallyGuid: guid,
        reason: trimmed,
        replaceTarget,
        moveFile,
      });
      const file = answer.bound_company_name || open || 'Tally';
      const first = answer.linked_company_sync?.first_sync_pending ? ' Start the first sync when you are ready.' : '';
      useToast.getState().push('success', `Linked ${file} in Tally to ${targetName || 'the company'}.${first}`, { owner: FIRST_SYNC_HINT });
      onDone?.(answer);
      onClose();
    } catch (e) {
      const code = errorCodeOf(e);
      if (code === LINK_ERROR_CODES.openChanged) {
        try {
          setSeen(await ipc.tallyLinkStatus());
        } catch {
          // the old snapshot stays; the words still say what happened
        }
        setOccupant(null);
      } else if (code === LINK_ERROR_CODES.occupied && !replaceTarget && !moveFile) {
        const o = linkOccupiedOf(e);
        setOccupant({ tally_company_name: o?.tally_company_name ?? null });
        return;
      }
      setProblem(linkErrorWords(e));
    }
  };

  const doUnlink = async () => {
    setProblem(null);
    try {
      const answer = await unlink.mutateAsync({ scope, reason: trimmed });
      const who = loser?.name || 'the company';
      toast.success(
        scope === 'everyone' ? `Tally was unlinked from ${who} for every computer.` : `Tally was unlinked from ${who} on this computer.`,
      );
      onDone?.(answer);
      onClose();
    } catch (e) {
      setProblem(linkErrorWords(e, 'Tally could not be unlinked. Try again.'));
    }
  };

  let title: string;
  let action: string;
  let destructive = false;
  let disabled = false;
  let confirm: () => void;
  let body: React.ReactNode;
  const target = targetName || 'this company';
  if (change.kind === 'move') {
    const file = open || 'this Tally company';
    const holder = change.holder || 'another Quorvane company';
    title = `Move ${file} to ${target}?`;
    action = 'Move link';
    destructive = true;
    disabled = !guid || !trimmed;
    confirm = () => void doLink(false, true);
    body = (
      <>
        <p className="mb-2">
          {open || 'The company open in Tally'} is linked to {holder}. Moving it unlinks {holder} from Tally on every computer: it stops
          syncing and posting there. What {holder} already has in Quorvane stays as it is.
        </p>
        <p className="mb-2">
          {open || 'The company open in Tally'} is then linked to {target}. Nothing syncs until you start the first sync. Quorvane keeps a
          record of who moved it and why.
        </p>
      </>
    );
  } else if (change.kind === 'link' && occupant) {
    const file = occupant.tally_company_name || 'another Tally company';
    title = `Replace ${file}'s link for everyone?`;
    action = 'Replace for everyone';
    destructive = true;
    disabled = !guid;
    confirm = () => void doLink(true, false);
    body = (
      <p className="mb-2">
        {target} is already linked to {file} in Tally, maybe on another computer. Replacing it stops {file} syncing and posting to {target}{' '}
        on every computer, and links {open || 'the company open in Tally'} instead. Quorvane keeps a record of who replaced it and why.
      </p>
    );
  } else if (change.kind === 'link') {
    title = `Link Tally to ${target}?`;
    action = 'Link Tally';
    disabled = !guid;
    confirm = () => void doLink(false, false);
    const samePair = !!loser && loser.companyId === change.target.id && seen?.bound_company_guid === guid;
    body = (
      <>
        <p className="mb-2">
          {!open
            ? 'No company is open in Tally. Open the company you want to link, then try again.'
            : !guid
              ? `Tally did not identify the company file of ${open}, so it cannot be linked safely. Close and reopen it in Tally, then try again.`
              : `${open}, open in Tally now, will be linked to ${target}.`}
        </p>
        {loser && !samePair && (
          <p className="mb-2">
            {loser.companyId === change.target.id
              ? `${loser.name} is linked to ${loser.file} in Tally now. A company has one Tally link, so this replaces it: you are asked once more before it is replaced for every computer.`
              : `On this computer, ${loser.name} loses its link to ${loser.file} in Tally: it stops syncing and posting to Tally here. Other computers keep their link.`}
          </p>
        )}
        {!samePair && <p className="mb-2">Nothing syncs until you start the first sync.</p>}
      </>
    );
  } else {
    const name = loser?.name || 'this company';
    const file = loser?.file || 'Tally';
    const manages = !!loser && canChangeTallyLink(companies.data?.find((c) => c.id === loser.companyId)?.role);
    title = `Unlink Tally from ${name}?`;
    action = scope === 'everyone' ? 'Unlink for everyone' : 'Unlink this computer';
    destructive = true;
    disabled = !loser;
    confirm = () => void doUnlink();
    body = (
      <fieldset className="mb-2 flex flex-col gap-2">
        <label className="flex gap-2">
          <input type="radio" name="scope" checked={scope === 'this_computer'} onChange={() => setScope('this_computer')} />
          <span>
            <b>This computer only.</b> {name} stops syncing and posting to {file} from this computer. Other computers keep their link, and
            past syncs stay listed.
          </span>
        </label>
        {manages && (
          <label className="flex gap-2">
            <input type="radio" name="scope" checked={scope === 'everyone'} onChange={() => setScope('everyone')} />
            <span>
              <b>Every computer.</b> {name}'s link to {file} is removed for everyone, until an owner or admin links it again. Its sync
              history is kept, with who removed the link, when and why.
            </span>
          </label>
        )}
      </fieldset>
    );
  }

  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      title={title}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant={destructive ? 'danger' : 'primary'} disabled={disabled} loading={busy} onClick={confirm}>
            {action}
          </Button>
        </>
      }
    >
      {body}
      <label className="mt-2 flex flex-col gap-1 text-body-sm">
        <span>{change.kind === 'move' ? 'Reason (required)' : 'Reason (optional)'}</span>
        <textarea
          className="rounded-control border border-border p-2"
          maxLength={REASON_MAX}
          value={reason}
          onChange={(e) => setReason(e.target.value.slice(0, REASON_MAX))}
        />
      </label>
      {problem && (
        <p role="alert" className="mt-2 text-body-sm text-qx-ink-error">
          {problem}
        </p>
      )}
    </Dialog>
  );
}
