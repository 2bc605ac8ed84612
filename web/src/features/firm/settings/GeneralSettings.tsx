// General settings: the firm's profile (editable by a seat that manages the firm) and the
// signed-in user's own profile.
import { useState } from 'react';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { toast } from '../../../shared/lib/toast';
import { containsHtmlTags, noHtmlTagsMessage } from '../../../shared/lib/textChecks';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert, useInlineAlert } from '../../../shared/ui/feedback';
import type { FirmHome, FirmMeProfile } from '../../../shared/lib/firmRecords';
import { firmKeys } from '../useFirm';

function Field({
  label,
  value,
  onChange,
  disabled,
  type = 'text',
}: {
  label: string;
  value: string;
  onChange?: (v: string) => void;
  disabled?: boolean;
  type?: string;
}) {
  return (
    <label className="flex flex-col gap-1 text-body-sm font-semibold text-qx-navy">
      {label}
      <input
        type={type}
        className="h-9 rounded-control border border-border px-2 font-normal disabled:bg-canvas-muted"
        value={value}
        disabled={disabled || !onChange}
        onChange={(e) => onChange?.(e.target.value)}
      />
    </label>
  );
}

/** The picture or logo and the button that picks a new one in the native open dialog; only a
 * path that dialog returned goes to the program. */
function ImagePick({
  label,
  url,
  alt,
  title,
  canEdit,
  busy,
  onPicked,
}: {
  label: string;
  url: string | null;
  alt: string;
  title: string;
  canEdit: boolean;
  busy: boolean;
  onPicked: (path: string) => void;
}) {
  const [broken, setBroken] = useState<string | null>(null);
  const pick = async () => {
    try {
      const path = await ipc.pickImageFile(title);
      if (path) onPicked(path);
    } catch (e) {
      toast.error(describeError(e).message || 'The file dialog could not open');
    }
  };
  return (
    <div className="flex items-center gap-3">
      <span className="flex size-14 shrink-0 items-center justify-center overflow-hidden rounded-full border border-border bg-canvas-muted text-caption text-ink-muted">
        {url && broken !== url ? <img src={url} alt={alt} className="size-full object-cover" onError={() => setBroken(url)} /> : 'None'}
      </span>
      {canEdit && (
        <Button size="sm" variant="secondary" loading={busy} onClick={() => void pick()}>
          {label}
        </Button>
      )}
    </div>
  );
}

function FirmProfileForm({ home }: { home: FirmHome }) {
  const qc = useQueryClient();
  const firm = home.firm;
  const canEdit = home.membership.can_manage_firm;
  const [phone, setPhone] = useState(firm.phone_number ?? '');
  const [billing, setBilling] = useState(firm.billing_email ?? '');
  const alert = useInlineAlert();
  const save = useMutation({ mutationFn: ipc.firmUpdateProfile });
  const logo = useMutation({ mutationFn: (path: string) => ipc.firmUpdateProfile({ logo_path: path }) });
  return (
    <section aria-label="Firm profile" className="flex flex-col gap-3 rounded-panel border border-border bg-white p-4">
      <h2 className="text-title-md font-bold text-qx-navy">Firm profile</h2>
      <InlineAlert {...alert.props} />
      <ImagePick
        label="Change logo"
        url={firm.logo_url}
        alt="Firm logo"
        title="Choose the firm's logo"
        canEdit={canEdit}
        busy={logo.isPending}
        onPicked={(path) => {
          alert.clear();
          logo.mutate(path, {
            onSuccess: () => {
              toast.success('Firm logo saved');
              void qc.invalidateQueries({ queryKey: firmKeys.home });
            },
            onError: (e) => alert.show(e),
          });
        }}
      />
      <Field label="Firm name" value={firm.name} />
      <Field label="Firm e-mail" value={firm.email ?? ''} />
      <Field label="Phone number" value={phone} onChange={setPhone} disabled={!canEdit} />
      <Field label="Billing e-mail" value={billing} onChange={setBilling} disabled={!canEdit} type="email" />
      {canEdit ? (
        <div>
          <Button
            loading={save.isPending}
            onClick={() => {
              alert.clear();
              save.mutate(
                { phone_number: phone || null, billing_email: billing || null },
                {
                  onSuccess: () => {
                    toast.success('Firm profile saved');
                    void qc.invalidateQueries({ queryKey: firmKeys.home });
                  },
                  onError: (e) => alert.show(e),
                },
              );
            }}
          >
            Save firm profile
          </Button>
        </div>
      ) : (
        <p className="text-body-sm text-ink-muted">Only a partner who manages the firm can change its profile.</p>
      )}
    </section>
  );
}

function MyProfileForm() {
  const qc = useQueryClient();
  const me = useQuery({ queryKey: firmKeys.me, queryFn: () => ipc.firmMe(), retry: 1 });
  const [draft, setDraft] = useState<{ full_name: string; phone_number: string; position: string } | null>(null);
  const alert = useInlineAlert();
  const save = useMutation({ mutationFn: ipc.firmUpdateMe });
  const picture = useMutation({ mutationFn: (path: string) => ipc.firmUpdateMe({ profile_picture_path: path }) });
  if (me.error)
    return <InlineAlert message={describeError(me.error).message} action={{ label: 'Retry', onClick: () => void me.refetch() }} />;
  if (!me.data) return null;
  const shown = draft ?? { full_name: me.data.full_name ?? '', phone_number: me.data.phone_number ?? '', position: me.data.position ?? '' };
  const set = (k: keyof typeof shown) => (v: string) => setDraft({ ...shown, [k]: v });
  return (
    <section aria-label="My profile" className="flex flex-col gap-3 rounded-panel border border-border bg-white p-4">
      <h2 className="text-title-md font-bold text-qx-navy">My profile</h2>
      <InlineAlert {...alert.props} />
      <ImagePick
        label="Change picture"
        url={me.data.profile_picture}
        alt="Profile picture"
        title="Choose your profile picture"
        canEdit
        busy={picture.isPending}
        onPicked={(path) => {
          alert.clear();
          picture.mutate(path, {
            onSuccess: (p: FirmMeProfile) => {
              qc.setQueryData(firmKeys.me, p);
              toast.success('Profile picture saved');
            },
            onError: (e) => alert.show(e),
          });
        }}
      />
      <Field label="E-mail" value={me.data.email} />
      <Field label="Full name" value={shown.full_name} onChange={set('full_name')} />
      <Field label="Phone number" value={shown.phone_number} onChange={set('phone_number')} />
      <Field label="Position" value={shown.position} onChange={set('position')} />
      <div>
        <Button
          loading={save.isPending}
          onClick={() => {
            alert.clear();
            if (containsHtmlTags(shown.full_name)) {
              alert.show(noHtmlTagsMessage('Full name'));
              return;
            }
            save.mutate(
              { full_name: shown.full_name || null, phone_number: shown.phone_number || null, position: shown.position || null },
              {
                onSuccess: (p: FirmMeProfile) => {
                  qc.setQueryData(firmKeys.me, p);
                  setDraft(null);
                  toast.success('Profile saved');
                },
                onError: (e) => alert.show(e),
              },
            );
          }}
        >
          Save my profile
        </Button>
      </div>
    </section>
  );
}

export function GeneralSettings({ home }: { home: FirmHome }) {
  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
      <FirmProfileForm key={home.firm.id} home={home} />
      <MyProfileForm />
    </div>
  );
}
