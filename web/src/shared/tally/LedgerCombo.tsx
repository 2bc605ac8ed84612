// The Tally ledger picker of the posting screens: Tally's ledgers searched by name, those of the
// default group first; a typed name Tally has no ledger of (or the proposed name, when Tally
// lacks it) is offered as "Create in Tally", which asks for the group from Tally's own groups
// ("tally_ledger_groups", the default group proposed) and makes the ledger there
// ("tally_create_ledger") before choosing it.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import type { TallyLedgerOption } from '../lib/agentRecords';
import { ipc } from '../lib/commands';
import { describeError } from '../lib/ipc';
import { Button } from '../ui/controls';
import { InlineAlert } from '../ui/feedback';
import { Dialog } from '../ui/overlays';
import { Select, type SelectOption } from '../ui/select';
import { TALLY_LEDGERS_KEY } from './tallyLedgers';
import { normaliseName } from './tallyLeg';

export const TALLY_GROUPS_KEY = ['tally-ledger-groups'] as const;
const CREATE = '\u0000create';

/** The picker's options: the default group's ledgers first, each part in Tally's order; then
 *  "Create in Tally" for the name to create, when there is one Tally has no ledger of. */
export function ledgerComboOptions(ledgers: TallyLedgerOption[], defaultGroup: string | undefined, createName: string): SelectOption[] {
  const group = defaultGroup ? normaliseName(defaultGroup) : null;
  const first = ledgers.filter((l) => group != null && normaliseName(l.group ?? '') === group);
  const rest = ledgers.filter((l) => !(group != null && normaliseName(l.group ?? '') === group));
  const options: SelectOption[] = [...first, ...rest].map((l) => ({ value: l.name, label: l.name }));
  const name = createName.trim();
  if (name && !ledgers.some((l) => normaliseName(l.name) === normaliseName(name)))
    options.push({ value: CREATE, label: 'Create in Tally', hint: name });
  return options;
}

export interface LedgerComboProps {
  value: string | null;
  options: TallyLedgerOption[];
  loading?: boolean;
  disabled?: boolean;
  onChange: (name: string) => void;
  /** The group a new ledger is proposed under, and whose ledgers lead the list. */
  defaultGroup?: string;
  placeholder?: string;
  /** A name offered for creation before anything is typed, when Tally has no ledger of it. */
  proposedName?: string;
  compact?: boolean;
  /** Drawn as a form field (full width) rather than a compact cell. */
  field?: boolean;
  'aria-label': string;
}

export function LedgerCombo(p: LedgerComboProps) {
  const [query, setQuery] = useState('');
  const [creating, setCreating] = useState<string | null>(null);
  const loaded = !p.loading;
  const options = ledgerComboOptions(loaded ? p.options : [], p.defaultGroup, loaded ? query.trim() || (p.proposedName ?? '') : '');
  // A chosen name not (yet) in the list still shows as the value.
  if (p.value && !options.some((o) => o.value === p.value)) options.unshift({ value: p.value, label: p.value });
  return (
    <>
      <Select
        aria-label={p['aria-label']}
        searchable
        compact={p.compact}
        field={p.field}
        options={options}
        value={p.value}
        disabled={p.disabled}
        placeholder={p.loading ? 'Reading Tally’s ledgers…' : (p.placeholder ?? 'Choose a ledger')}
        onQueryChange={setQuery}
        onChange={(v) => {
          if (v === CREATE) setCreating(query.trim() || (p.proposedName ?? '').trim());
          else p.onChange(String(v));
        }}
      />
      {creating !== null && (
        <CreateLedgerDialog
          name={creating}
          defaultGroup={p.defaultGroup}
          onClose={() => setCreating(null)}
          onCreated={(name) => {
            setCreating(null);
            p.onChange(name);
          }}
        />
      )}
    </>
  );
}

/** Names the new ledger and its group (Tally's groups, the default proposed), then makes it in
 *  Tally; Tally's ledger list is read again so every picker sees it. */
export function CreateLedgerDialog({
  name: initial,
  defaultGroup,
  onClose,
  onCreated,
}: {
  name: string;
  defaultGroup?: string;
  onClose: () => void;
  onCreated: (name: string) => void;
}) {
  const qc = useQueryClient();
  const groups = useQuery({ queryKey: TALLY_GROUPS_KEY, queryFn: () => ipc.tallyLedgerGroups(), staleTime: 60_000, retry: false });
  const [name, setName] = useState(initial);
  const [picked, setPicked] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const list = groups.data ?? [];
  const proposed = defaultGroup ? list.find((g) => normaliseName(g) === normaliseName(defaultGroup)) : undefined;
  const group = picked ?? proposed ?? null;
  const create = async () => {
    if (!name.trim() || !group) return;
    setBusy(true);
    setProblem(null);
    try {
      await ipc.tallyCreateLedger(name.trim(), group);
      await qc.invalidateQueries({ queryKey: TALLY_LEDGERS_KEY });
      onCreated(name.trim());
    } catch (e) {
      setProblem(describeError(e).message || 'Tally did not create the ledger.');
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      busy={busy}
      size="sm"
      title="Create a ledger in Tally"
      footer={
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" loading={busy} disabled={!name.trim() || !group} onClick={() => void create()}>
            Create in Tally
          </Button>
        </div>
      }
    >
      <div className="flex flex-col gap-3 text-body-sm">
        <label className="flex flex-col gap-1">
          <span className="font-semibold text-qx-navy">Ledger name</span>
          <input
            className="h-9 rounded-control border border-border px-2"
            value={name}
            disabled={busy}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <div className="flex flex-col gap-1">
          <span className="font-semibold text-qx-navy">Under group</span>
          <Select
            aria-label="Under group"
            searchable
            field
            options={list.map((g) => ({ value: g, label: g }))}
            value={group}
            disabled={busy || groups.isPending}
            placeholder={groups.isPending ? 'Reading Tally’s groups…' : 'Choose a group'}
            onChange={(v) => setPicked(String(v))}
          />
          {groups.isError && (
            <p className="text-caption text-danger">{describeError(groups.error).message || 'Tally’s groups could not be read.'}</p>
          )}
        </div>
        {problem && <InlineAlert message={problem} />}
      </div>
    </Dialog>
  );
}
