// Users and roles of the firm: the members list, inviting by e-mail with a role, changing a
// member's role and the clients a seat with an assigned-clients role works on, resending an
// invitation and removing a seat. A refused invite or role change
// keeps what the user entered, with the server's reason beside it.
import { useState } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { containsHtmlTags, noHtmlTagsMessage } from '../../../shared/lib/textChecks';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, useInlineAlert } from '../../../shared/ui/feedback';
import { Dialog, Drawer } from '../../../shared/ui/overlays';
import { date } from '../../../shared/lib/format';
import { DataTableV9, SoftBadge, type V9Column, type V9Filter } from '../../../shared/ui/tables/DataTableV9';
import type { FirmInviteResult, FirmRole, FirmUser, FirmUserUpdate } from '../../../shared/lib/firmRecords';
import { useFirmClients } from '../firmUi';
import { firmKeys } from '../useFirm';

const STATUS: Record<string, { label: string; tone: 'green' | 'amber' | 'gray' }> = {
  active: { label: 'Active', tone: 'green' },
  invite_sent: { label: 'Invited', tone: 'amber' },
  disabled: { label: 'Disabled', tone: 'gray' },
};

/** The e-mails typed in the invite box: split at commas, semicolons, spaces and new lines. */
export function splitEmails(text: string): string[] {
  return text.split(/[\s,;]+/).filter((e) => e !== '');
}

/** One line for what an invitation did. */
export function inviteSummary(r: FirmInviteResult): string {
  const parts: string[] = [];
  if (r.invited.length) parts.push(`Invited ${r.invited.length} ${r.invited.length === 1 ? 'member' : 'members'}`);
  if (r.already_member.length) parts.push(`already members: ${r.already_member.join(', ')}`);
  if (r.errors.length) parts.push(`not invited: ${r.errors.map((e) => `${e.email} (${e.message})`).join(', ')}`);
  return parts.length ? parts.join('; ') : 'Nobody was invited';
}

function roleName(u: FirmUser): string {
  return u.role_name ?? u.role_details?.name ?? u.role ?? '—';
}

function RoleSelect({
  roles,
  value,
  onChange,
  label,
}: {
  roles: FirmRole[];
  value: number | null;
  onChange: (id: number) => void;
  label: string;
}) {
  return (
    <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
      {label}
      <select
        className="h-9 rounded-control border border-border px-2 font-normal"
        value={value ?? ''}
        onChange={(e) => onChange(Number(e.target.value))}
      >
        <option value="" disabled>
          Choose a role
        </option>
        {roles
          .filter((r) => r.assignable || r.id === value)
          .map((r) => (
            <option key={r.id} value={r.id} disabled={!r.assignable}>
              {r.name}
            </option>
          ))}
      </select>
    </label>
  );
}

/** Whether the role works on the clients given to the seat rather than on every client. */
const assigned = (roles: FirmRole[], roleId: number | null) => roles.find((r) => r.id === roleId)?.client_scope === 'assigned_clients';

/** The clients a seat with an assigned-clients role may work on. */
function ClientAccess({ value, onChange }: { value: number[]; onChange: (ids: number[]) => void }) {
  const clients = useFirmClients();
  const toggle = (id: number, on: boolean) => onChange(on ? [...value, id] : value.filter((v) => v !== id));
  return (
    <fieldset className="flex flex-col gap-1 rounded-panel border border-border p-2">
      <legend className="px-1 text-body-sm font-semibold text-qx-navy">Client access</legend>
      {clients.error ? (
        <InlineAlert
          compact
          message={`The clients could not be loaded: ${describeError(clients.error).message}`}
          action={{ label: 'Retry', onClick: () => void clients.refetch() }}
        />
      ) : !clients.data ? (
        <p className="text-body-sm text-ink-muted">Loading clients…</p>
      ) : clients.data.length === 0 ? (
        <p className="text-body-sm text-ink-muted">The firm has no clients yet.</p>
      ) : (
        <div className="grid max-h-40 grid-cols-2 gap-1 overflow-auto">
          {clients.data.map((c) => (
            <label key={c.id} className="flex items-center gap-2 text-body-sm">
              <input type="checkbox" checked={value.includes(c.id)} onChange={(e) => toggle(c.id, e.target.checked)} />
              {c.name}
            </label>
          ))}
        </div>
      )}
    </fieldset>
  );
}

function useReloadMembers() {
  const qc = useQueryClient();
  return () => Promise.all([qc.invalidateQueries({ queryKey: firmKeys.users }), qc.invalidateQueries({ queryKey: firmKeys.roles })]);
}

function InviteDialog({ open, onClose, roles }: { open: boolean; onClose: () => void; roles: FirmRole[] }) {
  const [emails, setEmails] = useState('');
  const [roleId, setRoleId] = useState<number | null>(null);
  const [clientIds, setClientIds] = useState<number[]>([]);
  const [result, setResult] = useState<FirmInviteResult | null>(null);
  const alert = useInlineAlert();
  const reload = useReloadMembers();
  const invite = useMutation({ mutationFn: ipc.firmInviteUsers });
  const close = () => {
    setEmails('');
    setRoleId(null);
    setClientIds([]);
    setResult(null);
    alert.clear();
    onClose();
  };
  const submit = () => {
    alert.clear();
    setResult(null);
    const input = assigned(roles, roleId)
      ? { emails: splitEmails(emails), role_id: roleId, client_company_ids: clientIds }
      : { emails: splitEmails(emails), role_id: roleId };
    invite.mutate(input, {
      onSuccess: (r) => {
        void reload();
        if (r.errors.length || r.already_member.length) {
          // Some addresses did not go through: the dialog stays with the reasons.
          setResult(r);
          setEmails(r.errors.map((e) => e.email).join('\n'));
          return;
        }
        toast.success(inviteSummary(r));
        close();
      },
      // Refused: the addresses and the role stay as typed.
      onError: (e) => alert.show(e),
    });
  };
  return (
    <Dialog
      open={open}
      onClose={close}
      title="Invite members"
      busy={invite.isPending}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button loading={invite.isPending} onClick={submit}>
            Send invites
          </Button>
        </>
      }
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <InlineAlert {...alert.props} />
        {result && <InlineAlert tone="warning" message={inviteSummary(result)} />}
        <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
          E-mail addresses
          <textarea
            className="min-h-20 rounded-control border border-border p-2 font-normal"
            value={emails}
            placeholder="one or more, separated by commas"
            onChange={(e) => setEmails(e.target.value)}
          />
        </label>
        <RoleSelect roles={roles} value={roleId} onChange={setRoleId} label="Role" />
        {assigned(roles, roleId) && <ClientAccess value={clientIds} onChange={setClientIds} />}
      </form>
    </Dialog>
  );
}

function RoleDialog({ member, roles, onClose }: { member: FirmUser | null; roles: FirmRole[]; onClose: () => void }) {
  const [roleId, setRoleId] = useState<number | null>(member?.role_id ?? null);
  const [clientIds, setClientIds] = useState<number[]>(member?.clients.map((c) => c.id) ?? []);
  const [shownFor, setShownFor] = useState<number | null>(member?.id ?? null);
  if ((member?.id ?? null) !== shownFor) {
    setShownFor(member?.id ?? null);
    setRoleId(member?.role_id ?? null);
    setClientIds(member?.clients.map((c) => c.id) ?? []);
  }
  const alert = useInlineAlert();
  const reload = useReloadMembers();
  const change = useMutation({ mutationFn: (v: { id: number; input: FirmUserUpdate }) => ipc.firmUpdateUser(v.id, v.input) });
  const close = () => {
    alert.clear();
    onClose();
  };
  const submit = () => {
    if (!member || roleId == null) return;
    alert.clear();
    const input: FirmUserUpdate = assigned(roles, roleId) ? { role_id: roleId, client_company_ids: clientIds } : { role_id: roleId };
    change.mutate(
      { id: member.id, input },
      {
        onSuccess: () => {
          void reload();
          toast.success(`Changed the role of ${member.user.full_name || member.user.email}`);
          close();
        },
        // Refused: the chosen role stays selected, with the reason.
        onError: (e) => alert.show(e),
      },
    );
  };
  return (
    <Dialog
      open={!!member}
      onClose={close}
      title="Change role"
      busy={change.isPending}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button loading={change.isPending} disabled={roleId == null} onClick={submit}>
            Save role
          </Button>
        </>
      }
    >
      {member && (
        <div className="flex flex-col gap-3">
          <InlineAlert {...alert.props} />
          <p className="text-body">
            {member.user.full_name || member.user.email} · {member.user.email}
          </p>
          <RoleSelect roles={roles} value={roleId} onChange={setRoleId} label="Role" />
          {assigned(roles, roleId) && <ClientAccess value={clientIds} onChange={setClientIds} />}
        </div>
      )}
    </Dialog>
  );
}

function RemoveDialog({ member, onClose }: { member: FirmUser | null; onClose: () => void }) {
  const reload = useReloadMembers();
  const remove = useMutation({ mutationFn: (id: number) => ipc.firmRemoveUser(id) });
  return (
    <Dialog
      open={!!member}
      onClose={onClose}
      title="Remove member?"
      size="sm"
      busy={remove.isPending}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button
            variant="danger"
            loading={remove.isPending}
            onClick={() =>
              member &&
              remove.mutate(member.id, {
                onSuccess: () => {
                  void reload();
                  toast.success('Member removed');
                  onClose();
                },
                onError: (e) => toast.error(describeError(e).message),
              })
            }
          >
            Remove
          </Button>
        </>
      }
    >
      {member && <p>{member.user.full_name || member.user.email} loses access to the firm and its clients.</p>}
    </Dialog>
  );
}

/** One member in full; a seat the caller may change can have its name and phone corrected. A
 * refused change keeps what was typed. */
function MemberDrawer({ member, onClose }: { member: FirmUser | null; onClose: () => void }) {
  const [draft, setDraft] = useState<{ full_name: string; phone_number: string } | null>(null);
  const [shownFor, setShownFor] = useState<number | null>(member?.id ?? null);
  if ((member?.id ?? null) !== shownFor) {
    setShownFor(member?.id ?? null);
    setDraft(null);
  }
  const alert = useInlineAlert();
  const reload = useReloadMembers();
  const save = useMutation({ mutationFn: (v: { id: number; input: FirmUserUpdate }) => ipc.firmUpdateUser(v.id, v.input) });
  const close = () => {
    alert.clear();
    onClose();
  };
  const shown = draft ?? { full_name: member?.user.full_name ?? '', phone_number: member?.user.phone_number ?? '' };
  const submit = () => {
    if (!member) return;
    alert.clear();
    if (containsHtmlTags(shown.full_name)) {
      alert.show(noHtmlTagsMessage('Full name'));
      return;
    }
    save.mutate(
      { id: member.id, input: { full_name: shown.full_name.trim() || null, phone_number: shown.phone_number.trim() || null } },
      {
        onSuccess: () => {
          void reload();
          toast.success(`Saved ${shown.full_name.trim() || member.user.email}`);
          close();
        },
        onError: (e) => alert.show(e),
      },
    );
  };
  const field = (key: 'full_name' | 'phone_number', label: string) => (
    <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
      {label}
      <input
        className="h-9 rounded-control border border-border px-2 font-normal disabled:bg-canvas-muted"
        value={shown[key]}
        disabled={!member?.manageable}
        onChange={(e) => setDraft({ ...shown, [key]: e.target.value })}
      />
    </label>
  );
  return (
    <Drawer
      open={!!member}
      onClose={close}
      title="Member"
      label={member ? `Member ${member.user.email}` : 'Member'}
      busy={save.isPending}
      keepShellVisible
      footer={
        member?.manageable ? (
          <>
            <Button variant="secondary" onClick={close}>
              Cancel
            </Button>
            <Button loading={save.isPending} onClick={submit}>
              Save member
            </Button>
          </>
        ) : undefined
      }
    >
      {member && (
        <div className="flex flex-col gap-3">
          <InlineAlert {...alert.props} />
          <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1 text-body">
            <dt className="text-ink-muted">E-mail</dt>
            <dd>{member.user.email}</dd>
            <dt className="text-ink-muted">Role</dt>
            <dd>{roleName(member)}</dd>
            <dt className="text-ink-muted">Status</dt>
            <dd>{STATUS[member.status]?.label ?? member.status}</dd>
            {member.designation && (
              <>
                <dt className="text-ink-muted">Designation</dt>
                <dd>{member.designation}</dd>
              </>
            )}
            <dt className="text-ink-muted">Clients</dt>
            <dd>{member.clients.length ? member.clients.map((c) => c.name).join(', ') : '—'}</dd>
            <dt className="text-ink-muted">Since</dt>
            <dd>{member.created_at ? date(member.created_at) : '—'}</dd>
          </dl>
          {field('full_name', 'Full name')}
          {field('phone_number', 'Phone number')}
        </div>
      )}
    </Drawer>
  );
}

export function FirmUsersPage({ canManage }: { canManage: boolean }) {
  const users = useQuery({ queryKey: firmKeys.users, queryFn: () => ipc.firmUsers(), retry: 1 });
  const roles = useQuery({ queryKey: firmKeys.roles, queryFn: () => ipc.firmRoles(), retry: 1 });
  const [inviting, setInviting] = useState(false);
  const [changing, setChanging] = useState<FirmUser | null>(null);
  const [removing, setRemoving] = useState<FirmUser | null>(null);
  const [opened, setOpened] = useState<FirmUser | null>(null);
  const resend = useMutation({ mutationFn: (id: number) => ipc.firmResendInvite(id) });
  const roleList = roles.data ?? [];

  const columns: V9Column<FirmUser>[] = [
    { key: 'name', header: 'Member', locked: true, render: (u) => u.user.full_name || u.user.email, secondary: (u) => u.user.email },
    { key: 'role', header: 'Role', render: roleName },
    {
      key: 'status',
      header: 'Status',
      render: (u) => {
        const s = STATUS[u.status] ?? { label: u.status, tone: 'gray' as const };
        return <SoftBadge tone={s.tone}>{s.label}</SoftBadge>;
      },
    },
    { key: 'clients', header: 'Clients', render: (u) => (u.clients.length ? u.clients.map((c) => c.name).join(', ') : '—') },
    {
      key: 'actions',
      header: 'Actions',
      render: (u) => (
        <span className="flex gap-1">
          {u.manageable && (
            <Button size="sm" variant="ghost" aria-label={`Change role of ${u.user.email}`} onClick={() => setChanging(u)}>
              Change role
            </Button>
          )}
          {u.status === 'invite_sent' && (
            <Button
              size="sm"
              variant="ghost"
              aria-label={`Resend invite to ${u.user.email}`}
              onClick={() =>
                resend.mutate(u.id, {
                  onSuccess: () => toast.success(`Invitation sent again to ${u.user.email}`),
                  onError: (e) => toast.error(describeError(e).message),
                })
              }
            >
              Resend invite
            </Button>
          )}
          {u.manageable && (
            <Button size="sm" variant="dangerGhost" aria-label={`Remove ${u.user.email}`} onClick={() => setRemoving(u)}>
              Remove
            </Button>
          )}
        </span>
      ),
    },
  ];
  const filters: V9Filter<FirmUser>[] = [
    {
      key: 'role',
      label: 'Role',
      kind: 'multi',
      value: (u) => roleName(u),
      options: roleList.map((r) => ({ value: r.name, label: r.name })),
    },
  ];

  return (
    <section aria-label="Users and roles" className="flex flex-col gap-4">
      <header className="flex items-center justify-between gap-3">
        <h2 className="text-title-md font-bold text-qx-navy">Users and roles</h2>
        {canManage && <Button onClick={() => setInviting(true)}>Invite members</Button>}
      </header>
      <DataTableV9<FirmUser>
        rows={users.data ?? []}
        columns={columns}
        tableKey="firm-users"
        noun={{ singular: 'member', plural: 'members' }}
        getRowId={(u) => u.id}
        searchKeys={[]}
        views={[
          { id: 'all', label: 'All' },
          { id: 'active', label: 'Active', match: (u) => u.status === 'active' },
          { id: 'invited', label: 'Invited', match: (u) => u.status === 'invite_sent' },
        ]}
        filters={filters}
        loading={users.isLoading}
        fetching={users.isFetching}
        error={users.error ?? undefined}
        onRetry={() => void users.refetch()}
        onOpenRow={setOpened}
      />
      <section aria-label="Roles" className="flex flex-col gap-2">
        <h3 className="text-body font-bold text-qx-navy">Roles</h3>
        {roles.error ? (
          <InlineAlert message={describeError(roles.error).message} action={{ label: 'Retry', onClick: () => void roles.refetch() }} />
        ) : (
          <ul className="grid grid-cols-2 gap-2">
            {roleList.map((r) => (
              <li key={r.id} className="rounded-panel border border-border px-3 py-2">
                <span className="font-semibold text-qx-navy">{r.name}</span>
                <span className="ml-2 text-body-sm text-ink-muted">
                  {r.members_count} {r.members_count === 1 ? 'member' : 'members'}
                </span>
                {r.description && <span className="block text-body-sm text-ink-muted">{r.description}</span>}
              </li>
            ))}
          </ul>
        )}
      </section>
      <InviteDialog open={inviting} onClose={() => setInviting(false)} roles={roleList} />
      <RoleDialog member={changing} roles={roleList} onClose={() => setChanging(null)} />
      <RemoveDialog member={removing} onClose={() => setRemoving(null)} />
      <MemberDrawer member={opened} onClose={() => setOpened(null)} />
    </section>
  );
}
