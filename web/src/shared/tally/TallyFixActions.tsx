// The fixes of the one Tally state that the desktop can make itself: switching to the company
// the open Tally file is linked to, and linking the open file to this company (on the Tally
// Overview, whose link dialog says what the link changes before it is made).
import { describeError } from '../lib/ipc';
import type { LinkStatus } from '../lib/tallyRecords';
import { toast } from '../lib/toast';
import { useAuthCompanies, useSetActiveCompany, type Company } from '../session/companies';
import { useView } from '../session/views';
import { Button } from '../ui/controls';
import { useLinkStatus, useTallyState, type TallyState } from './tallyState';

export type TallyFix = { kind: 'switch_company'; label: string; companyId: number; name: string } | { kind: 'link'; label: string };

/** The fixes a Tally state offers, none for a state only Tally or the person can settle. */
export function tallyFixes(s: TallyState, link: LinkStatus | undefined, companies: Company[]): TallyFix[] {
  if (s.checking) return [];
  if (s.key === 'linked_elsewhere') {
    const id = link?.open_file_holder?.qx_company_id;
    const c = id != null ? companies.find((m) => m.id === id) : undefined;
    if (!c) return [];
    const name = c.name || link?.open_file_holder?.qx_company_name || `Company #${c.id}`;
    return [{ kind: 'switch_company', label: `Switch to ${name}`, companyId: c.id, name }];
  }
  if (s.key === 'never_linked' && link?.open_company) return [{ kind: 'link', label: 'Link Tally to this company…' }];
  return [];
}

export function TallyFixActions() {
  const s = useTallyState();
  const link = useLinkStatus().data;
  const companies = useAuthCompanies().data ?? [];
  const setActive = useSetActiveCompany();
  const fixes = tallyFixes(s, link, companies);
  if (fixes.length === 0) return null;
  return (
    <span className="flex flex-wrap items-center gap-2">
      {fixes.map((f) =>
        f.kind === 'switch_company' ? (
          <Button
            key={f.kind}
            size="sm"
            variant="secondary"
            disabled={setActive.isPending}
            onClick={() =>
              setActive.mutate(f.companyId, {
                onSuccess: () => toast.success(`Switched to ${f.name}.`),
                onError: (e) => toast.error(describeError(e).message || `Could not switch to ${f.name}.`),
              })
            }
          >
            {f.label}
          </Button>
        ) : (
          <Button key={f.kind} size="sm" variant="secondary" onClick={() => useView.getState().setView('overview')}>
            {f.label}
          </Button>
        ),
      )}
    </span>
  );
}
