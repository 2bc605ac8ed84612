// The practice home of a CA firm: the set-up card and guided tour, the company open in Tally on
// this computer, and the firm's clients with this computer's Tally link and their books health.
import { useRef, useState } from 'react';
import { describeError, IpcError } from '../../shared/lib/ipc';
import type { GstinAutofill, NewCompanyInput } from '../../shared/lib/commands';
import { LOOKING_UP, lookupQualifies, splitRegisteredAddress, useGstinAutofill } from '../../shared/agent/forms/gstinAutofill';
import { normalGstin } from '../../shared/agent/draftChecks';
import { toast } from '../../shared/lib/toast';
import { containsHtmlTags, noHtmlTagsMessage } from '../../shared/lib/textChecks';
import { Button } from '../../shared/ui/controls';
import { InlineAlert, useInlineAlert } from '../../shared/ui/feedback';
import { Drawer } from '../../shared/ui/overlays';
import { DataTableV9, SoftBadge, type V9Column, type V9Filter } from '../../shared/ui/tables/DataTableV9';
import { ClientClosurePanel } from './ClientClosurePanel';
import { PracticeWorkQueue } from './PracticeWorkQueue';
import type { ClientRow } from './clientRow';
import { useFirmClients } from './firmUi';
import { FirmSwitcher } from './FirmSwitcher';
import type { ClientHealth, FirmClient, GuidedTour, OpenTally } from '../../shared/lib/firmRecords';
import { lockedWords, taskWords } from './tourTasks';
import {
  useClientHealth,
  useCreateClient,
  useFirmHome,
  useFirmTour,
  useMarkTaskDone,
  useOpenTally,
  useRefreshOnSyncEnd,
  useSetSetupHidden,
  useSetupHidden,
} from './useFirm';
import { dateTime } from '../../shared/lib/format';

const BOOKS: Record<string, { label: string; tone: 'green' | 'amber' | 'red' | 'blue' | 'gray' }> = {
  up_to_date: { label: 'Up to date', tone: 'green' },
  behind: { label: 'Behind', tone: 'amber' },
  blocking: { label: 'Blocked', tone: 'red' },
  day_zero: { label: 'Not started', tone: 'blue' },
  unknown: { label: 'No figures', tone: 'gray' },
};

export function booksOf(h: ClientHealth | null): string {
  const s = h?.closure?.state;
  return s && BOOKS[s] ? s : s ? 'behind' : 'unknown';
}

/** The clients joined with their health rows (by company id), in the server's order. */
export function clientRows(clients: FirmClient[], health: ClientHealth[] | undefined): ClientRow[] {
  const by = new Map((health ?? []).map((h) => [h.company_id, h]));
  return clients.map((c) => {
    const h = by.get(c.id) ?? null;
    return { ...c, health: h, books: booksOf(h) };
  });
}

function syncWords(c: ClientRow): string {
  const link = c.tally_link;
  if (!link) return 'Not linked here';
  if (link.last_result === 'running') return 'Syncing…';
  if (link.last_result === 'idle' && !link.last_sync_at) return 'Never synced';
  const when = dateTime(link.last_sync_at ?? link.last_finished_at, 'Synced');
  return link.last_result === 'done_with_errors' ? `${when} · ${link.last_failed} failed` : when;
}

// The Books badge opens the client's closure panel when there are closure figures to act on.
function columns(openClosure: (r: ClientRow) => void): V9Column<ClientRow>[] {
  return [
    { key: 'name', header: 'Client', locked: true, sortable: true, secondary: (r) => r.gst ?? '' },
    { key: 'tally', header: 'Tally on this computer', render: (r) => r.tally_link?.tally_company_name || (r.tally_link ? 'Linked' : '—') },
    { key: 'sync', header: 'Last sync', render: syncWords },
    {
      key: 'books',
      header: 'Books',
      render: (r) => {
        const b = BOOKS[r.books] ?? BOOKS.unknown;
        const behind = r.health?.closure?.days_behind;
        const words = behind ? `${b.label} · ${behind} d` : b.label;
        const badge = <SoftBadge tone={b.tone}>{words}</SoftBadge>;
        return r.health?.closure ? (
          <button
            type="button"
            className="rounded-control focus-visible:outline-2 focus-visible:outline-qx-navy"
            aria-label={`Books closure of ${r.name}: ${words}`}
            onClick={() => openClosure(r)}
          >
            {badge}
          </button>
        ) : (
          badge
        );
      },
    },
    { key: 'uploads', header: 'Uploads pending', align: 'right', render: (r) => String(r.health?.uploads?.pending ?? '—') },
  ];
}

const FILTERS: V9Filter<ClientRow>[] = [
  { key: 'books', label: 'Books', kind: 'multi', options: Object.entries(BOOKS).map(([value, b]) => ({ value, label: b.label })) },
];

const VIEWS = [
  { id: 'all', label: 'All clients' },
  { id: 'linked', label: 'Linked here', match: (r: ClientRow) => !!r.tally_link },
  { id: 'attention', label: 'Needs attention', match: (r: ClientRow) => r.books === 'behind' || r.books === 'blocking' },
];

function SetUpCard({ tour, onHide }: { tour: GuidedTour; onHide: () => void }) {
  const mark = useMarkTaskDone();
  return (
    <section aria-label="Set up your practice" className="rounded-panel border border-border bg-white p-4">
      <header className="mb-2 flex items-center justify-between gap-3">
        <div>
          <h2 className="text-title-md font-bold text-qx-navy">Set up your practice</h2>
          <p className="text-body-sm text-ink-muted">
            {tour.done_count} of {tour.total} done
          </p>
        </div>
        <Button variant="ghost" size="sm" onClick={onHide}>
          Hide
        </Button>
      </header>
      <ul className="flex flex-col gap-2">
        {tour.tasks.map((t) => {
          const w = taskWords(t.id);
          const done = t.status === 'done';
          return (
            <li key={t.id} className="flex items-center justify-between gap-3">
              <span className="min-w-0">
                <span className={done ? 'text-body text-ink-muted line-through' : 'text-body font-semibold text-qx-navy'}>{w.title}</span>
                {t.optional && <span className="ml-2 text-caption text-ink-muted">Optional</span>}
                {!t.available && <span className="ml-2 text-caption text-ink-muted">{lockedWords(t.locked_reason)}</span>}
                {w.help && !done && <span className="block text-body-sm text-ink-muted">{w.help}</span>}
              </span>
              {done ? (
                <span className="text-body-sm text-qx-ink-success">✓ Done</span>
              ) : t.available ? (
                <Button
                  variant="secondary"
                  size="sm"
                  loading={mark.isPending && mark.variables === t.id}
                  aria-label={`Mark done: ${w.title}`}
                  onClick={() => mark.mutate(t.id, { onError: (e) => toast.error(describeError(e).message) })}
                >
                  Mark done
                </Button>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** What the practice home says of the company open in Tally on this computer. */
export function openTallyLine(o: OpenTally | undefined, clients: FirmClient[]): { text: string; open?: FirmClient } {
  if (!o) return { text: 'Looking for Tally…' };
  // Reachable means Tally answered; whether it runs is told apart, so a Tally that is open but
  // silent is not called closed.
  if (!o.tally_reachable) {
    if (o.tally_running === false) return { text: 'Tally is not running on this computer.' };
    if (o.tally_running) return { text: "Tally isn't reachable on this computer: it is running but not answering." };
    return { text: "Tally isn't reachable on this computer." };
  }
  if (!o.open_company) return { text: 'No company is open in Tally.' };
  const byId = (id: number | null) => clients.find((c) => c.id === id);
  const linked = byId(o.linked_client_id);
  if (linked) return { text: `${o.open_company} is open in Tally, linked to ${linked.name}.`, open: linked };
  const named = o.name_match_client_ids.map((id) => byId(id)).filter((c): c is FirmClient => !!c);
  if (named.length === 1)
    return { text: `${o.open_company} is open in Tally and matches ${named[0].name} by name. Open it to link.`, open: named[0] };
  if (named.length > 1) return { text: `${o.open_company} is open in Tally and matches ${named.length} clients by name.` };
  if (o.linked_elsewhere)
    return { text: `${o.open_company} is open in Tally, linked on this computer to a company outside this practice.` };
  return { text: `${o.open_company} is open in Tally and is not linked to a client yet.` };
}

// Asked once the client list is in, so that Tally's company is matched against it.
function OpenTallyCard({ loaded, onOpenClient }: { loaded: FirmClient[] | undefined; onOpenClient: (id: number) => void }) {
  const open = useOpenTally(loaded);
  useRefreshOnSyncEnd(open.data);
  const clients = loaded ?? [];
  const line = openTallyLine(open.data, clients);
  const running = open.data?.sync_running_for != null ? clients.find((c) => c.id === open.data?.sync_running_for) : undefined;
  const progress = open.data?.sync_progress;
  return (
    <section
      aria-label="Open in Tally"
      className="flex items-center justify-between gap-3 rounded-panel border border-border bg-white px-4 py-3"
    >
      <div className="min-w-0">
        <p className="text-body text-qx-navy" data-testid="open-tally-line">
          {line.text}
        </p>
        {progress && (
          <p className="text-body-sm text-ink-muted">
            Syncing {running?.name ?? `client ${open.data?.sync_running_for}`}: {progress.applied} of {progress.total} records
          </p>
        )}
      </div>
      {line.open && (
        <Button variant="secondary" size="sm" onClick={() => onOpenClient(line.open!.id)}>
          Open {line.open.name}
        </Button>
      )}
    </section>
  );
}

// The registration facts the GSTIN look-up gives, as the new client carries them.
const REGISTRATION = [
  ['legal_name', 'Legal name'],
  ['trade_name', 'Trade name'],
  ['pan', 'PAN'],
  ['constitution', 'Constitution'],
  ['taxpayer_type', 'Taxpayer type'],
  ['state_name', 'State'],
  ['registration_date', 'Registered on'],
] as const;

/** The new client from the drawer: the GSTIN under `gstin`, the registration of the GSTIN in the
 *  box (when it was looked up) with its address, blanks left out. */
export function newClientOf(name: string, gstin: string, found: GstinAutofill | null): NewCompanyInput {
  const input: NewCompanyInput = { name: name.trim() };
  const g = normalGstin(gstin);
  if (g) input.gstin = g;
  if (!found || found.gstin !== g) return input;
  const put = (k: keyof NewCompanyInput, v: string | null | undefined) => {
    const t = (v ?? '').trim();
    if (t) (input as unknown as Record<string, string>)[k] = t;
  };
  for (const [k] of REGISTRATION) put(k, found[k]);
  const address = splitRegisteredAddress(found.registered_address, found.state_name);
  put('address_1', address.address_1);
  put('city', address.city);
  put('postal_code', address.postal_code);
  put('state', found.state_name);
  if (input.address_1 || input.city || input.postal_code) input.country = 'India';
  return input;
}

function AddClientDrawer({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [name, setName] = useState('');
  const [gstin, setGstin] = useState('');
  const [found, setFound] = useState<GstinAutofill | null>(null);
  // The name the look-up last filled in: while the box still holds it, a new look-up may replace it.
  const filled = useRef('');
  const create = useCreateClient();
  const alert = useInlineAlert();
  const typed = normalGstin(gstin);
  const lookup = useGstinAutofill(lookupQualifies(typed) ? typed : null, (answer) => {
    setFound(answer);
    const named = answer.trade_name?.trim() || answer.legal_name?.trim() || '';
    setName((now) => {
      if (!named || (now.trim() !== '' && now !== filled.current)) return now;
      filled.current = named;
      return named;
    });
  });
  const shown = found && found.gstin === typed ? found : null;
  const submit = () => {
    alert.clear();
    if (containsHtmlTags(name)) {
      alert.show(noHtmlTagsMessage('Company name'));
      return;
    }
    create.mutate(newClientOf(name, gstin, shown), {
      onSuccess: (c) => {
        toast.success(`Added ${c.name}`);
        setName('');
        setGstin('');
        setFound(null);
        filled.current = '';
        onClose();
      },
      onError: (e) => alert.show(e),
    });
  };
  const facts = shown ? REGISTRATION.filter(([k]) => (shown[k] ?? '').trim() !== '') : [];
  return (
    <Drawer
      open={open}
      onClose={onClose}
      title="Add client"
      busy={create.isPending}
      keepShellVisible
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button loading={create.isPending} onClick={submit}>
            Add client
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
        <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
          GSTIN (optional)
          <input
            className="h-9 rounded-control border border-border px-2 font-normal uppercase"
            value={gstin}
            onChange={(e) => setGstin(e.target.value)}
          />
        </label>
        {lookup.looking ? (
          <p className="text-body-sm text-ink-muted">{LOOKING_UP}</p>
        ) : lookup.warning ? (
          <p className="text-body-sm text-qx-ink-warning">{lookup.warning}</p>
        ) : null}
        <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
          Company name
          <input
            className="h-9 rounded-control border border-border px-2 font-normal"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        {facts.length > 0 && (
          <section aria-label="Registration details" className="rounded-panel border border-border bg-canvas-muted px-3 py-2">
            <p className="mb-1 text-caption font-bold uppercase tracking-wide text-ink-muted">
              {shown?.status ? `Registration · ${shown.status}` : 'Registration'}
            </p>
            <dl className="grid grid-cols-[max-content_1fr] gap-x-3 gap-y-0.5 text-body-sm">
              {facts.map(([k, label]) => (
                <div key={k} className="contents">
                  <dt className="text-ink-muted">{label}</dt>
                  <dd className="text-ink">{shown?.[k]}</dd>
                </div>
              ))}
            </dl>
          </section>
        )}
      </form>
    </Drawer>
  );
}

export function PracticeHome({ onOpenClient }: { onOpenClient: (id: number) => void }) {
  const home = useFirmHome();
  const tour = useFirmTour();
  const hidden = useSetupHidden();
  const setHidden = useSetSetupHidden();
  const clients = useFirmClients();
  const health = useClientHealth();
  const [adding, setAdding] = useState(false);
  const [closureFor, setClosureFor] = useState<number | null>(null);
  const canAdd = !!home.data?.access.capabilities.includes('clients.create');
  const list = clients.data ?? [];
  const rows = clientRows(list, health.data?.clients);
  const closureRow = rows.find((r) => r.id === closureFor);
  // A server without client health answers QX-FIRM-HEALTH-NA: the list works on without it.
  const healthMissing = health.error instanceof IpcError && health.error.code === 'QX-FIRM-HEALTH-NA';
  const cardDue = !!tour.data && !tour.data.hidden && !tour.data.all_done;
  const showCard = cardDue && hidden.data === false;

  return (
    <div className="flex flex-col gap-4 p-4">
      <header className="flex items-center justify-between gap-3">
        <div>
          <h1 className="text-title-lg font-bold text-qx-navy">{home.data?.firm.name ?? 'Practice'}</h1>
          <p className="text-body-sm text-ink-muted">
            {clients.data ? `${list.length} ${list.length === 1 ? 'client' : 'clients'}` : 'Practice home'}
            {dateTime(health.data?.as_of ?? null, '') && ` · health as of ${dateTime(health.data?.as_of ?? null, '')}`}
          </p>
        </div>
        <div className="flex items-center gap-3">
          <FirmSwitcher activeId={home.data?.firm.id} />
          {cardDue && hidden.data === true && (
            <Button variant="ghost" onClick={() => setHidden.mutate(false, { onError: (e) => toast.error(describeError(e).message) })}>
              Show set-up checklist
            </Button>
          )}
          {canAdd && <Button onClick={() => setAdding(true)}>Add client</Button>}
        </div>
      </header>
      {home.error && (
        <InlineAlert message={describeError(home.error).message} action={{ label: 'Try again', onClick: () => void home.refetch() }} />
      )}
      {showCard && (
        <SetUpCard tour={tour.data!} onHide={() => setHidden.mutate(true, { onError: (e) => toast.error(describeError(e).message) })} />
      )}
      <OpenTallyCard loaded={clients.data} onOpenClient={onOpenClient} />
      {health.error && !healthMissing && (
        <InlineAlert
          tone="warning"
          compact
          message={`Client health could not be read: ${describeError(health.error).message}`}
          action={{ label: 'Try again', onClick: () => void health.refetch() }}
        />
      )}
      <PracticeWorkQueue rows={rows} onOpenClosure={setClosureFor} />
      <DataTableV9<ClientRow>
        rows={rows}
        columns={columns((r) => setClosureFor(r.id))}
        tableKey="firm-clients"
        noun={{ singular: 'client', plural: 'clients' }}
        getRowId={(r) => r.id}
        searchKeys={['name', 'gst']}
        defaultSort="name"
        views={VIEWS}
        filters={FILTERS}
        loading={clients.isLoading}
        fetching={clients.isFetching}
        error={clients.error ?? undefined}
        onRetry={() => void clients.refetch()}
        onOpenRow={(r) => onOpenClient(r.id)}
        quickActions={[{ label: 'Open', onRun: (r) => onOpenClient(r.id) }]}
      />
      <AddClientDrawer open={adding} onClose={() => setAdding(false)} />
      <ClientClosurePanel
        companyId={closureRow ? closureRow.id : null}
        name={closureRow?.name ?? ''}
        health={closureRow?.health ?? null}
        onClose={() => setClosureFor(null)}
      />
    </div>
  );
}
