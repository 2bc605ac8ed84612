// The reconciliation settings drawer: the company's matching tolerances and the Accept AI
// threshold. Until the saved settings arrive the fields are placeholders, and after a failed read
// nothing can be saved, so the defaults never overwrite the company's real tolerances.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Drawer } from '../../../shared/ui/overlays';
import { bankingToast as toast } from '../core/bankingToast';
import { bankingClient, bankingErrorMessage } from '../core/bankingClient';

type Key = 'amount_tolerance' | 'date_tolerance_days' | 'fuzzy_ambiguity_gap' | 'fuzzy_match_threshold' | 'auto_accept_threshold';
export type ReconciliationSettings = Record<Key, number>;

export const SETTINGS_FIELDS: Array<{
  key: Key;
  title: string;
  description: string;
  placeholder: string;
  options: Array<[string, number]>;
  fallback: number;
}> = [
  {
    key: 'amount_tolerance',
    title: 'Amount tolerance',
    description: 'Maximum allowed difference between transaction amounts.',
    placeholder: 'Select amount tolerance',
    options: [
      ['Exact (0.00)', 0],
      ['0.01', 0.01],
      ['0.05', 0.05],
      ['0.10', 0.1],
      ['0.50', 0.5],
      ['1.00', 1],
    ],
    fallback: 0.01,
  },
  {
    key: 'date_tolerance_days',
    title: 'Date tolerance',
    description: 'Maximum difference in days between transaction dates.',
    placeholder: 'Select date tolerance',
    options: [
      ['Same Day', 0],
      ['+1 Day', 1],
      ['+2 Days', 2],
      ['+3 Days', 3],
      ['+5 Days', 5],
      ['+7 Days', 7],
    ],
    fallback: 2,
  },
  {
    key: 'fuzzy_ambiguity_gap',
    title: 'Ambiguity gap',
    description: 'Minimum score difference between the best and second-best match.',
    placeholder: 'Select ambiguity gap',
    options: [
      ['0.03', 0.03],
      ['0.05', 0.05],
      ['0.10', 0.1],
      ['0.15', 0.15],
    ],
    fallback: 0.05,
  },
  {
    key: 'fuzzy_match_threshold',
    title: 'Match threshold',
    description: 'Minimum matching score required to accept a match. Higher values are stricter.',
    placeholder: 'Select match threshold',
    options: [
      ['75% (Relaxed)', 0.75],
      ['80% (Balanced, default)', 0.8],
      ['85%', 0.85],
      ['90% (Strict)', 0.9],
      ['95% (Very strict)', 0.95],
    ],
    fallback: 0.8,
  },
  {
    key: 'auto_accept_threshold',
    title: 'Accept AI threshold',
    description: 'Accept AI confirms a suggestion only when the AI is at least this sure. New Confirm AI rules start from it too.',
    placeholder: 'Select threshold',
    options: [
      ['85%', 0.85],
      ['90% (default)', 0.9],
      ['95%', 0.95],
      ['98%', 0.98],
    ],
    fallback: 0.9,
  },
];

/** Each field's text from the saved settings; a missing value takes its default. */
export function settingsForm(saved: Partial<Record<Key, unknown>> | null): Record<Key, string> {
  const out = {} as Record<Key, string>;
  for (const f of SETTINGS_FIELDS) {
    const v = saved?.[f.key];
    out[f.key] = String(typeof v === 'number' || (typeof v === 'string' && v !== '') ? Number(v) : f.fallback);
  }
  return out;
}

export function ReconciliationSettingsDrawer({
  open,
  canEdit,
  onClose,
  onSaved,
}: {
  open: boolean;
  canEdit: boolean;
  onClose: () => void;
  onSaved: () => void;
}) {
  const [saved, setSaved] = useState<Partial<ReconciliationSettings> | null>(null);
  const [failed, setFailed] = useState(false);
  const [values, setValues] = useState<Record<Key, string> | null>(null);
  const [saving, setSaving] = useState(false);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (!open) return;
    let live = true;
    setFailed(false);
    bankingClient
      .get<{ data?: Partial<ReconciliationSettings> }>('/reconciliation_setting')
      .then(({ data }) => {
        if (!live) return;
        setSaved(data.data ?? {});
        setValues(settingsForm(data.data ?? {}));
      })
      .catch(() => live && setFailed(true));
    return () => {
      live = false;
    };
  }, [open, attempt]);

  const save = async () => {
    if (!values) return;
    setSaving(true);
    const body = Object.fromEntries(SETTINGS_FIELDS.map((f) => [f.key, Number(values[f.key])]));
    try {
      const { data } = await bankingClient.patch<{ data?: ReconciliationSettings }>('/reconciliation_setting', {
        reconciliation_setting: body,
      });
      setSaved(data.data ?? null);
      toast.success('Reconciliation settings saved successfully');
      onSaved();
    } catch (e) {
      const errs = (e as { data?: { errors?: string[] } }).data?.errors;
      toast.error(errs?.[0] ?? bankingErrorMessage(e, 'Could not save the settings.'));
    } finally {
      setSaving(false);
    }
  };

  const unusable = failed && saved === null;
  return (
    <Drawer
      open={open}
      onClose={() => !saving && onClose()}
      title="Reconciliation Settings"
      busy={saving}
      width={480}
      footer={
        <div className="flex justify-end gap-2">
          {canEdit ? (
            <>
              <Button variant="secondary" onClick={onClose} disabled={saving}>
                Cancel
              </Button>
              <Button onClick={() => void save()} loading={saving} disabled={saving || values === null || unusable}>
                {saving ? 'Saving...' : 'Save Settings'}
              </Button>
            </>
          ) : (
            <Button variant="secondary" onClick={onClose}>
              Close
            </Button>
          )}
        </div>
      }
    >
      {unusable ? (
        <div role="alert" className="flex items-center gap-2 text-body-sm">
          Couldn&apos;t load your reconciliation settings
          <Button size="sm" variant="secondary" aria-label="Retry loading reconciliation settings" onClick={() => setAttempt((n) => n + 1)}>
            Retry
          </Button>
        </div>
      ) : values === null ? (
        <p role="status" aria-label="Loading reconciliation settings" className="text-ink-muted">
          Loading…
        </p>
      ) : (
        SETTINGS_FIELDS.map((f) => (
          <label key={f.key} className="mb-3 block text-body-sm">
            <span className="font-semibold">{f.title}</span>
            <span className="block text-body-xs text-ink-muted">{f.description}</span>
            <select
              className="mt-1 block w-full rounded border border-border px-2 py-1"
              aria-label={f.placeholder}
              disabled={!canEdit || saving}
              value={values[f.key]}
              onChange={(e) => setValues((v) => (v ? { ...v, [f.key]: e.target.value } : v))}
            >
              {!f.options.some(([, n]) => String(n) === values[f.key]) && <option value={values[f.key]}>{values[f.key]}</option>}
              {f.options.map(([label, n]) => (
                <option key={label} value={String(n)}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        ))
      )}
    </Drawer>
  );
}
