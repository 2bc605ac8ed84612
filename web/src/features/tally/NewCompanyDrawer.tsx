// The new company drawer: creates a cloud company, blank or filled from the company open in
// Tally, and in "Create & link" mode links that Tally file to it. Every value says where it came
// from and stays editable; nothing is created while a check fails.
import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { ipc, type NewCompanyInput } from '../../shared/lib/commands';
import { useIsFirmUser } from '../../shared/session/authStore';
import { describeError } from '../../shared/lib/ipc';
import { formatDate } from '../../shared/lib/format';
import { toast, useToast } from '../../shared/lib/toast';
import type { LinkStatus } from '../../shared/lib/tallyRecords';
import { Badge, Button, Spinner } from '../../shared/ui/controls';
import { InlineAlert } from '../../shared/ui/feedback';
import { Drawer } from '../../shared/ui/overlays';
import { Select } from '../../shared/ui/select';
import { CONSTITUTION_OPTIONS, GST_STATE_NAME_BY_CODE, ONLY_INDIAN_STATES, gstinStateCode, normalizeGstin } from '../../shared/lib/gst';
import { refreshAfterCompanyChange, useAuthCompanies, useSetActiveCompany, type Company } from '../../shared/session/companies';
import { FIRST_SYNC_HINT, useTallyUi } from '../../shared/session/views';
import { fileTakenBy, linkErrorWords, type LinkLoser } from './linkWords';
import {
  blankSeed,
  fieldSource,
  problemsOf,
  requestOf,
  rowSource,
  seedFromProfile,
  typedRow,
  yearNote,
  type CompanyForm,
  type CompanyProfile,
  type GstRow,
  type Seed,
  type TextField,
  type ValueSource,
} from '../../shared/lib/newCompanyForm';
import { linkStatusKey } from '../../shared/tally/tallyState';

/** Create & link: the Tally file the user was shown when they clicked, and who loses its link. */
export interface LinkTarget {
  guid: string;
  file: string;
  loser: LinkLoser | null;
}

export interface NewCompanyDrawerProps {
  open: boolean;
  onClose(): void;
  fallbackName?: string | null;
  link?: LinkTarget | null;
}

export function NewCompanyDrawer(p: NewCompanyDrawerProps) {
  if (!p.open) return null;
  return <OpenNewCompany {...p} />;
}

// A choice of more options than this can be searched.
const SEARCHABLE_FROM = 7;

const NO_PROFILE = 'No company is open in Tally. Open it in Tally, then try again.';
const CREATE_FAILED = 'Could not create the company';

function SourceBadge({ source, show }: { source: ValueSource | null; show: boolean }) {
  if (!show || !source || source === 'tally') return null;
  return source === 'worked_out' ? (
    <Badge tone="success" size="xs">
      Worked out
    </Badge>
  ) : (
    <Badge size="xs">Typed</Badge>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-3 border-b border-border py-4 last:border-b-0">
      <h3 className="text-caption font-bold uppercase tracking-wide text-ink-muted">{title}</h3>
      {children}
    </section>
  );
}

const INPUT =
  'h-9 w-full rounded-control border border-border px-2.5 text-body-sm outline-none focus:border-qx-navy aria-[invalid=true]:border-red-600';

function OpenNewCompany({ onClose, fallbackName, link }: NewCompanyDrawerProps) {
  const qc = useQueryClient();
  const companies = useAuthCompanies().data ?? [];
  const setActive = useSetActiveCompany();
  const setView = useTallyUi((s) => s.setView);
  const linking = !!link;
  const firm = useIsFirmUser();
  // A firm's user adds a client of the firm, which is then selected like any company; the
  // program selects a business user's new company itself.
  const createCompany = async (input: NewCompanyInput): Promise<Company> => {
    if (!firm) return ipc.authCreateCompany(input);
    const client = await ipc.firmCreateClient({ ...input });
    const chosen = await ipc.tallySetActiveCompany(client.id);
    for (const key of ['firm-clients', 'firm-open-tally']) void qc.invalidateQueries({ queryKey: [key] });
    // The cloud keeps its health verdict two minutes: the new client's is worked out anew.
    void ipc.firmClientHealth(true).then(
      (health) => qc.setQueryData(['firm-client-health'], health),
      () => void qc.invalidateQueries({ queryKey: ['firm-client-health'] }),
    );
    return chosen?.company ?? { id: client.id, name: client.name ?? null };
  };
  const [seed, setSeed] = useState<Seed>(() => blankSeed(linking ? '' : (fallbackName ?? '')));
  const [form, setForm] = useState<CompanyForm>(seed.form);
  const [reading, setReading] = useState(linking);
  const [filling, setFilling] = useState(false);
  const [otherFile, setOtherFile] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const nameInput = useRef<HTMLInputElement | null>(null);
  const filledFromTally = seed.file !== null;

  const applySeed = (s: Seed) => {
    setSeed(s);
    setForm(s.form);
  };

  // Create & link reads the open company once, at once: later edits are the user's.
  useEffect(() => {
    if (!link) {
      nameInput.current?.focus();
      return;
    }
    let alive = true;
    ipc
      .tallyOpenCompanyProfile<CompanyProfile>()
      .then(
        (p) => {
          if (!alive) return;
          if (p && p.guid && p.guid !== link.guid) setOtherFile(p.name);
          else if (p) applySeed(seedFromProfile(p));
          else {
            applySeed(blankSeed(fallbackName || link.file));
            setTimeout(() => nameInput.current?.focus(), 0);
          }
        },
        () => {
          if (!alive) return;
          applySeed(blankSeed(fallbackName || link.file));
          setTimeout(() => nameInput.current?.focus(), 0);
        },
      )
      .finally(() => alive && setReading(false));
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const fillFromTally = async () => {
    setFilling(true);
    try {
      const p = await ipc.tallyOpenCompanyProfile<CompanyProfile>();
      if (!p) toast.error(NO_PROFILE);
      else applySeed(seedFromProfile(p));
    } catch (e) {
      toast.error(describeError(e).message || 'Could not read the company from Tally.');
    } finally {
      setFilling(false);
    }
  };

  const problems = useMemo(() => problemsOf(form, companies), [form, companies]);
  const canCreate = !reading && !problems.nameBlank && problems.blocking === 0 && !otherFile;

  const setField = (f: TextField, v: string) => setForm((old) => ({ ...old, fields: { ...old.fields, [f]: v } }));
  const setRow = (key: string, patch: Partial<GstRow>) =>
    setForm((old) => ({ ...old, rows: old.rows.map((r) => (r.key === key ? { ...r, ...patch } : r)) }));

  const switchTo = (target: { id: number; name: string }) =>
    setActive.mutate(target.id, {
      onSuccess: () => {
        toast.success(`Switched to ${target.name}. Link Tally to it from the Tally overview.`);
        onClose();
      },
      onError: (e) => toast.error(describeError(e).message || 'Could not switch company.'),
    });

  const create = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!canCreate || busy) return;
    setBusy(true);
    try {
      if (link) {
        // The company is made before the link, so the same Tally file must still be open.
        const again = await ipc.tallyOpenCompanyProfile<CompanyProfile>().catch(() => null);
        if (again?.guid && again.guid !== link.guid) {
          setOtherFile(again.name);
          return;
        }
        const status = await ipc.tallyLinkStatus().catch(() => null);
        const nameOf = (id: number) => companies.find((c) => c.id === id)?.name;
        const holder = fileTakenBy(status, link.guid, nameOf);
        if (holder) {
          toast.error(
            `${link.file} in Tally is already linked to ${holder}, so no new company was created. Switch to ${holder}, or open another company in Tally.`,
          );
          return;
        }
      }
      let made: Company;
      try {
        made = await createCompany(requestOf(form, seed));
      } catch (err) {
        toast.error(describeError(err).message || CREATE_FAILED);
        return;
      }
      refreshAfterCompanyChange(qc, made);
      setView('overview');
      const madeWords = `${firm ? 'Added' : 'Created'} ${made.name || 'the company'}${firm ? ' as a client' : ''}`;
      if (!link) {
        toast.success(`${madeWords}.`);
      } else {
        try {
          const answer: LinkStatus = await ipc.tallyLinkChange({ qxCompanyId: made.id, expectedTallyGuid: link.guid });
          qc.setQueryData(linkStatusKey(made.id), answer);
          useToast
            .getState()
            .push(
              'success',
              `${madeWords} and linked ${answer.bound_company_name || link.file} in Tally to it. Start the first sync when you are ready.`,
              { owner: FIRST_SYNC_HINT },
            );
        } catch (err) {
          // The company stays: the link did not take, and the words say where to try again.
          toast.error(`${madeWords}, but Tally was not linked. ${linkErrorWords(err)} Link it from the Tally overview.`);
        }
      }
      onClose();
    } finally {
      setBusy(false);
    }
  };

  const blocking = problems.blocking;
  const f = form.fields;
  const field = (key: TextField, label: string, opts: { placeholder?: string; type?: string; error?: ReactNode; wide?: boolean } = {}) => (
    <div className={opts.wide ? 'col-span-2' : undefined}>
      <label htmlFor={`nc-${key}`} className="mb-1 flex items-center gap-1.5 text-body-sm font-semibold text-ink">
        {label}
        <SourceBadge source={fieldSource(form, seed, key)} show={filledFromTally} />
      </label>
      <input
        id={`nc-${key}`}
        ref={key === 'name' ? nameInput : undefined}
        type={opts.type ?? 'text'}
        value={f[key]}
        placeholder={opts.placeholder}
        aria-invalid={!!opts.error}
        onChange={(e) => setField(key, e.target.value)}
        className={INPUT}
      />
      {opts.error}
    </div>
  );
  const fixLine = (fix: { text: string; fix?: { label: string; field: TextField; value: string } } | null) =>
    fix && (
      <p role="alert" className="mt-1 text-[12px] text-red-700">
        {fix.text}{' '}
        {fix.fix && (
          <button type="button" className="font-semibold underline" onClick={() => setField(fix.fix!.field, fix.fix!.value)}>
            {fix.fix.label}
          </button>
        )}
      </p>
    );
  const note = yearNote(seed.books.financialYearFrom, formatDate);
  const booksLine = [
    seed.books.financialYearFrom ? `Year from ${formatDate(seed.books.financialYearFrom)}` : null,
    seed.books.booksFrom ? `Books from ${formatDate(seed.books.booksFrom)}` : null,
  ]
    .filter(Boolean)
    .join(' · ');
  const constitutionOptions: string[] = [...CONSTITUTION_OPTIONS];
  if (f.constitution && !constitutionOptions.includes(f.constitution)) constitutionOptions.unshift(f.constitution);

  return (
    <Drawer
      open
      onClose={onClose}
      busy={busy}
      width={460}
      label="Create a new company"
      title={
        linking ? (
          <span className="flex flex-col">
            <span className="text-caption font-bold uppercase tracking-wide text-ink-muted">Create &amp; link</span>
            <span>New company from {link!.file}</span>
          </span>
        ) : (
          'New company'
        )
      }
      footer={
        <div className="flex w-full items-center gap-2">
          {blocking > 0 && (
            <span className="mr-auto text-body-sm text-qx-ink-warning">
              Fix {blocking} {blocking === 1 ? 'item' : 'items'} above.
            </span>
          )}
          <Button variant="secondary" disabled={busy} onClick={onClose} className={blocking > 0 ? undefined : 'ml-auto'}>
            Cancel
          </Button>
          <Button type="submit" form="new-company-form" disabled={!canCreate} loading={busy}>
            {busy ? 'Creating…' : linking ? 'Create & link' : 'Create company'}
          </Button>
        </div>
      }
    >
      <form id="new-company-form" aria-label="Create a new company" noValidate onSubmit={create}>
        {link?.loser && <InlineAlert tone="warning" message={`${link.loser.name} loses its link on this computer.`} />}
        {otherFile && link && (
          <InlineAlert message={`Tally now has ${otherFile} open, not ${link.file}. Open ${link.file} in Tally, then start again.`} />
        )}
        {reading ? (
          <p className="flex items-center gap-2 py-6 text-body-sm text-ink-muted">
            <Spinner size="sm" /> Reading details from Tally…
          </p>
        ) : (
          <>
            {!linking && (
              <div className="flex items-center gap-2 pt-2">
                <Button size="sm" variant="secondary" loading={filling} onClick={() => void fillFromTally()}>
                  Fill from Tally
                </Button>
                {seed.file && <span className="text-body-sm text-ink-muted">From {seed.file.name}</span>}
              </div>
            )}
            <Section title="Company">
              {field('name', 'Name', { placeholder: 'e.g. Acme Pvt Ltd', error: fixLine(problems.name ? { text: problems.name } : null) })}
              {field('legal_name', 'Legal name')}
              {field('pan', 'PAN', {
                placeholder: 'ABCDE1234F',
                error: (problems.pan || problems.panFormat) && (
                  <>
                    {fixLine(problems.pan)}
                    {fixLine(problems.panFormat ? { text: problems.panFormat } : null)}
                  </>
                ),
              })}
              <div>
                <span className="mb-1 flex items-center gap-1.5 text-body-sm font-semibold text-ink">
                  Constitution <SourceBadge source={fieldSource(form, seed, 'constitution')} show={filledFromTally} />
                </span>
                <Select
                  aria-label="Constitution"
                  field
                  placeholder="Choose…"
                  searchable={constitutionOptions.length > SEARCHABLE_FROM}
                  options={[{ value: '', label: 'Choose…' }, ...constitutionOptions.map((o) => ({ value: o, label: o }))]}
                  value={f.constitution}
                  onChange={(v) => setField('constitution', String(v))}
                />
              </div>
            </Section>
            <Section title="GST registrations">
              <ul className="flex flex-col gap-2">
                {form.rows.map((r) => (
                  <GstRowLine
                    key={r.key}
                    row={r}
                    main={form.primary === r.key}
                    source={rowSource(r, seed)}
                    showSource={filledFromTally}
                    problem={problems.rows[r.key]}
                    onChange={(patch) => setRow(r.key, patch)}
                    onMain={() => setForm((old) => ({ ...old, primary: r.key }))}
                    onSwitch={switchTo}
                  />
                ))}
              </ul>
              {problems.rowsWide && (
                <p role="alert" className="text-[12px] text-red-700">
                  {problems.rowsWide}
                </p>
              )}
              <Button
                size="sm"
                variant="ghost"
                className="self-start"
                onClick={() =>
                  setForm((old) => {
                    const row = typedRow();
                    return { ...old, rows: [...old.rows, row], primary: old.primary ?? row.key };
                  })
                }
              >
                Add a GSTIN
              </Button>
            </Section>
            <Section title="Address & contact">
              <div className="grid grid-cols-2 gap-3">
                {field('address_1', 'Address line 1', { wide: true })}
                {field('address_2', 'Address line 2', { wide: true })}
                {field('city', 'City')}
                <div>
                  <label htmlFor="nc-state" className="mb-1 flex items-center gap-1.5 text-body-sm font-semibold text-ink">
                    State <SourceBadge source={fieldSource(form, seed, 'state')} show={filledFromTally} />
                  </label>
                  <select
                    id="nc-state"
                    value={f.state}
                    aria-invalid={!!problems.state}
                    onChange={(e) => setField('state', e.target.value)}
                    className={INPUT}
                  >
                    <option value="">Choose…</option>
                    {ONLY_INDIAN_STATES.map((s) => (
                      <option key={s.code} value={s.code}>
                        {s.name}
                      </option>
                    ))}
                  </select>
                  {fixLine(problems.state)}
                </div>
                {field('postal_code', 'PIN code')}
                {field('country', 'Country')}
                {field('email', 'Email', { type: 'email' })}
                {field('phone_number', 'Phone', { type: 'tel' })}
                {field('website', 'Website', { wide: true })}
              </div>
            </Section>
            {filledFromTally && booksLine && (
              <Section title="Books in Tally">
                <p className="text-body-sm">{booksLine}</p>
                {note && <p className="text-body-sm text-qx-ink-warning">{note}</p>}
              </Section>
            )}
          </>
        )}
      </form>
    </Drawer>
  );
}

function GstRowLine({
  row,
  main,
  source,
  showSource,
  problem,
  onChange,
  onMain,
  onSwitch,
}: {
  row: GstRow;
  main: boolean;
  source: ValueSource | null;
  showSource: boolean;
  problem?: { text: string; switchTo?: { id: number; name: string } };
  onChange(patch: Partial<GstRow>): void;
  onMain(): void;
  onSwitch(target: { id: number; name: string }): void;
}) {
  const g = normalizeGstin(row.gstin);
  const facts = row.fromTally
    ? [
        row.state,
        row.registrationType,
        row.periodicity ? `GSTR-1 ${row.periodicity.toLowerCase()}` : '',
        row.since ? `since ${row.since}` : '',
        row.inactive ? 'inactive in Tally' : '',
      ]
        .filter(Boolean)
        .join(' · ')
    : (GST_STATE_NAME_BY_CODE[gstinStateCode(g)] ?? '');
  return (
    <li
      data-row={row.key}
      className={`rounded-panel border border-border p-2 ${row.include ? '' : 'opacity-60'} ${main && row.include ? 'border-l-4 border-l-qx-navy' : ''}`}
    >
      <div className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={row.include}
          aria-label={`Create GSTIN ${g || '(blank)'}`}
          onChange={(e) => onChange({ include: e.target.checked })}
        />
        <input
          value={row.gstin}
          placeholder="15-character GSTIN"
          aria-label="GSTIN"
          aria-invalid={!!problem}
          onChange={(e) => onChange({ gstin: e.target.value.toUpperCase() })}
          className={`${INPUT} flex-1 uppercase placeholder:normal-case`}
        />
        <SourceBadge source={source} show={showSource} />
        <label className="flex items-center gap-1 text-body-sm">
          <input type="radio" name="nc-main" checked={main} onChange={onMain} /> Main
        </label>
      </div>
      {facts && <p className="mt-1 text-[12px] text-ink-muted">{facts}</p>}
      {problem && (
        <p role="alert" className="mt-1 text-[12px] text-red-700">
          {problem.text}{' '}
          {problem.switchTo && (
            <button type="button" className="font-semibold underline" onClick={() => onSwitch(problem.switchTo!)}>
              Switch to {problem.switchTo.name} instead
            </button>
          )}
        </p>
      )}
    </li>
  );
}
