// The Tally overview card: the one Tally state with its main action, the link and what Tally
// has open, the linked company's latest sync, the choices to link the open file, and the
// connection checks. Every link change goes through the link change dialog; linking never syncs.
import { useEffect, useMemo, useRef, useState } from 'react';
import { cn } from '../../shared/lib/cn';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { toast } from '../../shared/lib/toast';
import type { LinkStatus, TallyDiagnostics } from '../../shared/lib/tallyRecords';
import { Button } from '../../shared/ui/controls';
import { Dialog } from '../../shared/ui/overlays';
import { useActiveCompany, useAuthCompanies, useSetActiveCompany, type Company } from '../../shared/session/companies';
import { useTallyUi } from '../../shared/session/views';
import { LinkChangeDialog, type LinkChangeAsk } from './LinkChangeDialog';
import { NOT_ALLOWED_WORDS, canChangeTallyLink, linkLoser } from './linkWords';
import { NewCompanyDrawer, type LinkTarget } from './NewCompanyDrawer';
import { useTallyActions, useNumberingNotes, usePush } from './pushData';
import { RenumberNotice } from './RenumberNotice';
import { failurePhrase } from './syncWords';
import { tallyDotClass, useConnection, useLinkStatus, useTallyState, type TallyState } from '../../shared/tally/tallyState';
import { dateTime } from '../../shared/lib/format';

export type MainAction =
  | { kind: 'sync'; label: string }
  | { kind: 'diagnostics'; label: string }
  | { kind: 'check_again'; label: string }
  | { kind: 'switch_company'; label: string; companyId: number; name: string }
  | { kind: 'link'; label: string }
  | { kind: 'instruction'; label: string };

/** The card's one action for a Tally state. */
export function mainAction(s: TallyState, link: LinkStatus | undefined, mine: (id: number) => Company | undefined): MainAction {
  if (s.checking) return { kind: 'check_again', label: 'Check again' };
  switch (s.key) {
    case 'ready':
      return { kind: 'sync', label: 'Sync now' };
    case 'tally_unreachable':
      return { kind: 'diagnostics', label: 'Run diagnostics' };
    case 'tally_closed':
      return { kind: 'instruction', label: 'Open Tally Prime' };
    case 'linked_elsewhere': {
      const id = link?.open_file_holder?.qx_company_id;
      const c = id != null ? mine(id) : undefined;
      if (c) {
        const name = c.name || link?.open_file_holder?.qx_company_name || `Company #${c.id}`;
        return { kind: 'switch_company', label: `Switch to ${name}`, companyId: c.id, name };
      }
      return { kind: 'check_again', label: 'Check again' };
    }
    case 'never_linked':
      return link?.open_company
        ? { kind: 'link', label: 'Link Tally to this company…' }
        : { kind: 'instruction', label: 'Open a company in Tally' };
    case 'no_company':
      return {
        kind: 'instruction',
        label: link?.bound_company_name ? `Open ${link.bound_company_name} in Tally` : 'Open a company in Tally',
      };
    case 'other_tally_company':
      return { kind: 'instruction', label: `Open ${link?.bound_company_name || 'the linked company'} in Tally` };
    default:
      return { kind: 'check_again', label: 'Check again' };
  }
}

/** The "Last sync" fact: the value and its notes, or none. */
export function lastSyncFact(link: LinkStatus | undefined, s: TallyState): { value: string; note: string | null } | null {
  const ls = link?.linked_company_sync;
  if (!ls || !link?.bound_company_name) return null;
  if (ls.running) return { value: 'Syncing now', note: s.key === 'linked_elsewhere' ? 'in the background' : null };
  if (!ls.last_finished_at) return s.ready ? { value: 'Not yet', note: 'start the first sync when you are ready' } : null;
  const notes: string[] = [];
  const phrase = failurePhrase({ total: 0, failed: ls.last_failed, held: ls.last_held }, ls.last_not_sent ?? null);
  if (phrase) notes.push(phrase);
  if (ls.first_sync_pending) notes.push('automatic syncs wait until you start the first sync');
  else if (s.key === 'linked_elsewhere') notes.push('keeps syncing in the background');
  return { value: dateTime(ls.last_finished_at, ''), note: notes.length ? notes.join(' · ') : null };
}

/** The ready badge: a green check that pops in, draws its tick and sends out one ring, then
 *  stays still (the animation is in index.css). */
export function ReadyBadge() {
  return (
    <span aria-hidden="true" data-testid="ready-badge" className="relative inline-flex size-5 items-center justify-center">
      <span className="qx-ready-ring absolute inset-0 rounded-full bg-qx-success" />
      <svg viewBox="0 0 20 20" className="qx-ready-pop relative size-5">
        <circle cx="10" cy="10" r="10" className="fill-qx-success" />
        <path
          d="M5.5 10.5l3 3 6-6.5"
          fill="none"
          stroke="white"
          strokeWidth="2"
          strokeLinecap="round"
          strokeLinejoin="round"
          className="qx-ready-tick"
        />
      </svg>
    </span>
  );
}

const cut = (g: string | null | undefined) => (g ? `${g.slice(0, 8)}…` : '<none>');
const val = (v: unknown) => (v == null || v === '' ? '<none>' : String(v));

/** The copyable diagnostics report; identities are cut short. */
export function diagnosticsReport(d: TallyDiagnostics, link: LinkStatus | undefined, activeId: number | null, now = new Date()): string {
  const lines = [`Quorvane Tally diagnostics · ${now.toISOString()}`, `product: ${d.product}`, `banner: ${val(d.banner)}`];
  for (const s of d.steps) lines.push(`${s.ok ? 'PASS' : 'FAIL'}  ${s.name}: ${s.detail}`);
  lines.push(
    'link:',
    `  selected company id: ${val(activeId)}`,
    `  linked company id: ${link ? val(link.bound_qx_company_id) : '<not answered>'}`,
    `  integration id: ${link ? val(link.integration_id) : '<not answered>'}`,
    `  linked Tally file: ${link ? `${val(link.bound_company_name)} (${cut(link.bound_company_guid)})` : '<not answered>'}`,
    `  open Tally file: ${link ? `${val(link.open_company)} (${cut(link.open_company_guid)})` : '<not answered>'}`,
    `  check: ${link ? link.gate : '<not answered>'}`,
  );
  return lines.join('\n');
}

function Bold({ text, name }: { text: string; name: string | null }) {
  if (!name) return <>{text}</>;
  const parts = text.split(name);
  return (
    <>
      {parts.map((p, i) => (
        <span key={i}>
          {p}
          {i < parts.length - 1 && <b>{name}</b>}
        </span>
      ))}
    </>
  );
}

function Check({ ok, label }: { ok: boolean; label: string }) {
  return (
    <li className="flex items-center gap-1.5 text-body-sm">
      <span className={cn('size-2 rounded-full', ok ? 'bg-qx-success' : 'bg-slate-300')} aria-hidden="true" />
      <span>{label}</span>
      <span className="sr-only">{ok ? 'yes' : 'no'}</span>
    </li>
  );
}

function NumberingNotice({ companyId, enabled }: { companyId: number | null; enabled: boolean }) {
  const notes = useNumberingNotes(enabled);
  return <RenumberNotice types={notes.data?.renumbering_types ?? null} companyId={companyId} />;
}

export function TallyOverviewCard() {
  const s = useTallyState();
  const linkQ = useLinkStatus();
  const link = linkQ.data;
  const active = useActiveCompany().data ?? null;
  const companies = useAuthCompanies().data ?? [];
  const push = usePush();
  const connection = useConnection();
  const { checkTallyAgain: checkAgain } = useTallyActions();
  const setActive = useSetActiveCompany();
  const setView = useTallyUi((u) => u.setView);
  const [ask, setAsk] = useState<LinkChangeAsk | null>(null);
  // Create & link captures the file shown at the click, so a later poll never retargets it.
  const [creating, setCreating] = useState<LinkTarget | null>(null);
  const [changingLink, setChangingLink] = useState(false);
  const [checking, setChecking] = useState(false);
  const [diag, setDiag] = useState<TallyDiagnostics | null>(null);
  const [diagBusy, setDiagBusy] = useState(false);

  const mine = (id: number) => companies.find((c) => c.id === id);
  const nameOf = (id: number) => mine(id)?.name ?? null;
  const open = link?.open_company ?? null;
  const openGuid = link?.open_company_guid ?? null;
  const holder = link?.open_file_holder ?? null;
  const heldElsewhere = !!holder && !holder.shared_with_selected;
  const needsLink = s.key === 'linked_elsewhere' || s.key === 'never_linked' || s.key === 'other_tally_company';
  const linkKey = `${link?.bound_qx_company_id ?? ''}/${link?.bound_company_guid ?? ''}`;
  useEffect(() => setChangingLink(false), [linkKey]);
  const showLinkChoices = (needsLink || changingLink) && !heldElsewhere && !s.checking;
  const roleOk = !!link?.role_can_change_link;
  const manageable = useMemo(() => companies.filter((c) => canChangeTallyLink(c.role)), [companies]);
  const main = mainAction(s, link, mine);
  const pickerLinks = main.kind === 'link' && showLinkChoices && roleOk && !!open && !!openGuid;
  const linkedSync = link?.linked_company_sync ?? null;
  const linkedSynced = !!linkedSync && (linkedSync.running || !!linkedSync.last_finished_at || !!linkedSync.last_result);
  const relinkHere = s.key === 'other_tally_company' && !linkedSynced;
  const startOn = (main.kind === 'link' || relinkHere) && active && manageable.some((c) => c.id === active.id) ? active.id : null;
  const [choice, setChoice] = useState<number | null>(startOn);
  useEffect(() => setChoice(startOn), [openGuid, active?.id, startOn]);
  const running = push.snapshot?.state === 'running';
  const syncing = push.starting || running;
  const syncPaused = !push.starting && running && !!push.snapshot?.paused;
  const linkBusy = syncing || !!linkedSync?.running;
  const firstSync =
    s.ready &&
    !!linkedSync &&
    !linkedSync.running &&
    (linkedSync.first_sync_pending || (!linkedSync.last_finished_at && !linkedSync.last_result));
  const target = choice != null ? mine(choice) : undefined;
  const boundName = link?.bound_qx_company_id != null ? nameOf(link.bound_qx_company_id) : null;
  const pairCompany = boundName || (link?.bound ? 'Another Quorvane company' : null);
  const last = lastSyncFact(link, s);

  const starting = useRef(false);
  const startSync = async () => {
    if (syncing || starting.current) return;
    starting.current = true;
    setView('import');
    try {
      await push.start();
    } catch (e) {
      toast.error(describeError(e).message || 'Could not start the sync');
    } finally {
      starting.current = false;
    }
  };
  const runDiagnostics = async () => {
    setDiagBusy(true);
    try {
      setDiag(await ipc.tallyDiagnostics());
    } catch (e) {
      toast.error(describeError(e).message || 'Could not run diagnostics');
    } finally {
      setDiagBusy(false);
    }
  };
  const recheck = async () => {
    setChecking(true);
    try {
      await checkAgain();
    } finally {
      setChecking(false);
    }
  };
  const switchTo = (id: number, name: string) =>
    setActive.mutate(id, {
      onSuccess: () => toast.success(`Switched to ${name}.`),
      onError: (e) => toast.error(describeError(e).message || `Could not switch to ${name}.`),
    });

  let button: React.ReactNode = null;
  if (!pickerLinks) {
    switch (main.kind) {
      case 'sync':
        button = syncPaused ? (
          <Button variant="secondary" onClick={() => setView('import')}>
            Sync paused · Open
          </Button>
        ) : (
          <Button variant="accent" loading={syncing} onClick={() => void startSync()}>
            {syncing ? 'Syncing…' : firstSync ? 'Start first sync' : main.label}
          </Button>
        );
        break;
      case 'diagnostics':
        button = (
          <Button variant="primary" loading={diagBusy} onClick={() => void runDiagnostics()}>
            {main.label}
          </Button>
        );
        break;
      case 'check_again':
        button = (
          <Button variant="secondary" loading={checking} onClick={() => void recheck()}>
            {main.label}
          </Button>
        );
        break;
      case 'switch_company':
        button = (
          <Button variant="primary" disabled={setActive.isPending} onClick={() => switchTo(main.companyId, main.name)}>
            {main.label}
          </Button>
        );
        break;
      case 'link':
        button = (
          <Button
            variant="primary"
            disabled={!active || linkBusy}
            onClick={() => active && setAsk({ kind: 'link', target: { id: active.id, name: active.name ?? null } })}
          >
            {main.label}
          </Button>
        );
        break;
      case 'instruction':
        button = <span className="text-body-sm font-semibold text-qx-navy">{main.label} ›</span>;
        break;
    }
  }

  // What linking the open file costs a company that is linked to another file already.
  let replaceNote: string | null = null;
  if (
    link?.bound &&
    link.bound_qx_company_id != null &&
    openGuid &&
    openGuid !== link.bound_company_guid &&
    ((choice != null && choice === link.bound_qx_company_id) || (choice == null && s.key === 'other_tally_company'))
  ) {
    const company = boundName || 'This company';
    const file = link.bound_company_name || 'another Tally company';
    if (!linkedSynced) {
      replaceNote = choice != null ? `Replaces its link to ${file} in Tally.` : null;
    } else {
      const when = linkedSync?.last_finished_at ? ` on ${dateTime(linkedSync.last_finished_at, '')}` : '';
      replaceNote = linkedSync?.running
        ? `${company} is syncing from ${file} in Tally now.`
        : `${company} last synced from ${file} in Tally${when}.`;
      replaceNote +=
        choice != null
          ? ` Linking ${open || 'the open company'} replaces that link.`
          : ` Choose it only if ${file} was the wrong Tally company.`;
    }
  }

  const c = connection.data;
  return (
    <section aria-label="Tally" data-state={s.key} className="rounded-panel border border-border bg-white p-5">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="min-w-0">
          <p className="flex items-center gap-2 text-title-md font-bold text-qx-navy">
            {s.ready ? (
              // Keyed by the link: a new link plays the badge again.
              <ReadyBadge key={linkKey} />
            ) : (
              <span aria-hidden="true" className={cn('size-2.5 rounded-full', tallyDotClass(s))} />
            )}
            <span data-testid="tally-label">{s.label}</span>
          </p>
          <p className="text-body-sm" data-testid="tally-sentence">
            <Bold text={s.sentence} name={open} />
          </p>
          {link?.unlinked_notice && <p className="text-body-sm text-qx-ink-warning">{link.unlinked_notice}</p>}
          {holder?.shared_with_selected && (
            <p className="text-body-sm text-qx-ink-warning">
              {open || 'This Tally company'} is also linked to {holder.qx_company_name || 'another Quorvane company'}. A Tally company
              should belong to one Quorvane company: unlink it from the one that should not have it.
            </p>
          )}
          <dl className="mt-3 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-body-sm">
            <dt className="text-ink-muted">Linked</dt>
            <dd data-testid="fact-linked">
              {link?.bound_company_name
                ? `${pairCompany ?? 'Another Quorvane company'} ↔ ${link.bound_company_name} in Tally`
                : 'Not linked on this computer'}
            </dd>
            {!s.checking && s.tone !== 'danger' && (
              <>
                <dt className="text-ink-muted">Open in Tally</dt>
                <dd data-testid="fact-open">{open ? <b>{open}</b> : 'No company open'}</dd>
              </>
            )}
            {last && (
              <>
                <dt className="text-ink-muted">Last sync</dt>
                <dd data-testid="fact-last-sync">
                  {last.value}
                  {last.note ? ` · ${last.note}` : ''}
                </dd>
              </>
            )}
          </dl>
        </div>
        <div>{button}</div>
      </div>

      {showLinkChoices && (
        <section aria-label="Link choices" className="@container mt-4 border-t border-border pt-4">
          <h2 className="mb-2 text-body font-semibold text-qx-navy">{open ? `Link ${open}` : 'Link Tally'}</h2>
          {!roleOk ? (
            <p className="text-body-sm text-ink-muted">{NOT_ALLOWED_WORDS}</p>
          ) : !open || !openGuid ? (
            <p className="text-body-sm text-ink-muted">
              {open ? `Tally did not identify ${open}. Close and reopen it in Tally to link it.` : 'Open a company in Tally to link it.'}
            </p>
          ) : (
            <>
              {(syncPaused || linkBusy) && (
                <p className="mb-2 text-body-sm text-qx-ink-warning">
                  {syncPaused
                    ? 'A sync is paused. Resume or cancel it before changing the link.'
                    : 'A sync is running. Links can change once it ends.'}
                </p>
              )}
              <div className="grid gap-3 @[720px]:grid-cols-2">
                <div className="rounded-panel border border-border p-3">
                  <p className="mb-2 font-semibold">
                    <span className="mr-1 inline-flex size-5 items-center justify-center rounded-full border">1</span>Link to a company you
                    have
                  </p>
                  <div className="flex gap-2">
                    <select
                      aria-label="Company to link"
                      className="min-w-0 flex-1 rounded-control border border-border p-1.5 text-body-sm"
                      disabled={linkBusy}
                      value={choice ?? ''}
                      onChange={(e) => setChoice(e.target.value ? Number(e.target.value) : null)}
                    >
                      <option value="">Choose a company…</option>
                      {manageable.map((m) => (
                        <option key={m.id} value={m.id}>
                          {(m.name || `Company #${m.id}`) + (m.gst ? ` · ${m.gst}` : '')}
                        </option>
                      ))}
                    </select>
                    <Button
                      variant="primary"
                      title="Check the GSTIN: names need not match"
                      disabled={!target || linkBusy}
                      onClick={() => target && setAsk({ kind: 'link', target: { id: target.id, name: target.name ?? null } })}
                    >
                      Link…
                    </Button>
                  </div>
                  {replaceNote && <p className="mt-2 text-body-sm text-qx-ink-warning">{replaceNote}</p>}
                </div>
                <button
                  type="button"
                  disabled={linkBusy}
                  onClick={() => setCreating({ guid: openGuid, file: open, loser: linkLoser(link, nameOf) })}
                  className="rounded-panel border border-border p-3 text-left enabled:hover:border-qx-navy enabled:hover:bg-canvas-muted disabled:opacity-50"
                >
                  <span className="mb-1 block font-semibold">
                    <span className="mr-1 inline-flex size-5 items-center justify-center rounded-full border">2</span>Create a new company
                  </span>
                  <span className="block text-body-sm text-ink-muted">Filled from {open} in Tally.</span>
                </button>
              </div>
            </>
          )}
        </section>
      )}

      <section aria-label="Connection" className="mt-4 border-t border-border pt-4">
        <h2 className="mb-2 text-body font-semibold text-qx-navy">Connection</h2>
        <ul className="flex flex-wrap items-center gap-4">
          <Check ok={!!c?.connected} label="Tally answers" />
          <Check ok={!!c?.odbc_enabled} label="XML sharing on" />
          <Check ok={!!c?.port_reachable} label="Port reachable" />
          <Check ok={!!c?.company} label="Company open" />
          {c?.address && (
            <li className="text-body-sm text-ink-muted" title={`Quorvane looks for Tally at ${c.address}`}>
              {c.address}
            </li>
          )}
        </ul>
        <div className="mt-3 flex flex-wrap gap-2">
          <Button
            size="sm"
            variant="secondary"
            title="Run every Tally probe and get a copyable report"
            loading={diagBusy}
            onClick={() => void runDiagnostics()}
          >
            Diagnostics
          </Button>
          <Button size="sm" variant="secondary" loading={checking} onClick={() => void recheck()}>
            Check again
          </Button>
          {heldElsewhere && holder?.can_move && active && open && openGuid && (
            <Button
              size="sm"
              variant="secondary"
              disabled={linkBusy}
              title={
                linkBusy ? 'Wait for the sync to finish' : `Unlinks ${holder.qx_company_name || 'the other company'} and links ${open} here`
              }
              onClick={() => setAsk({ kind: 'move', target: { id: active.id, name: active.name ?? null }, holder: holder.qx_company_name })}
            >
              Move link here…
            </Button>
          )}
          {!showLinkChoices && !heldElsewhere && roleOk && open && openGuid && (
            <Button size="sm" variant="secondary" onClick={() => setChangingLink(true)}>
              Change link…
            </Button>
          )}
          {link?.bound && (
            <Button
              size="sm"
              variant="dangerGhost"
              disabled={linkBusy}
              title={linkBusy ? 'Wait for the sync to finish' : undefined}
              onClick={() => setAsk({ kind: 'unlink' })}
            >
              Unlink…
            </Button>
          )}
        </div>
        <NumberingNotice companyId={link?.bound_qx_company_id ?? active?.id ?? null} enabled={!!link?.bound} />
        {c?.product === 'erp9' && (
          <p className="mt-2 text-body-sm text-qx-ink-info">Tally.ERP 9 support is in beta. If anything looks off, run Diagnostics.</p>
        )}
      </section>

      <LinkChangeDialog change={ask} onClose={() => setAsk(null)} />
      <NewCompanyDrawer open={!!creating} link={creating} fallbackName={open} onClose={() => setCreating(null)} />
      <Dialog
        open={!!diag}
        onClose={() => setDiag(null)}
        title="Tally diagnostics"
        size="lg"
        footer={
          <>
            <Button variant="secondary" onClick={() => setDiag(null)}>
              Close
            </Button>
            <Button
              variant="primary"
              onClick={() =>
                diag &&
                navigator.clipboard.writeText(diagnosticsReport(diag, link, active?.id ?? null)).then(
                  () => toast.success('Report copied'),
                  () => toast.error('Could not copy — select the text manually'),
                )
              }
            >
              Copy report
            </Button>
          </>
        }
      >
        {diag && (
          <>
            <p className="mb-2">
              {diag.product === 'prime'
                ? 'TallyPrime detected.'
                : diag.product === 'erp9'
                  ? 'Tally.ERP 9 detected — support is in beta.'
                  : 'Product not identified from the port banner.'}
              {' Copy this report when contacting support.'}
            </p>
            {diag.banner && <p className="mb-2 font-mono text-[12px]">banner: {diag.banner}</p>}
            <ul>
              {diag.steps.map((st) => (
                <li key={st.name} className="mb-1">
                  <span aria-hidden="true">{st.ok ? '✓' : '✗'}</span> <b>{st.name}</b>
                  <div className="text-body-sm text-ink-muted">{st.detail}</div>
                </li>
              ))}
            </ul>
          </>
        )}
      </Dialog>
    </section>
  );
}
