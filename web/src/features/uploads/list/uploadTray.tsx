// The upload progress tray: the files on their way to storage, docked at the bottom right of the
// company shell so that they stay in view whatever page is open. A file that failed stays with its
// reason until it is dismissed, so a failure met while another page was open is still said.
import { create } from 'zustand';
import { resetsWithUser } from '../../../shared/lib/userChange';
import { IconButton } from '../../../shared/ui/controls';
import { CloseIcon } from '../../../shared/ui/overlays';
import { Z } from '../../../shared/ui/tokens';
import type { FileProgress } from './pickedFiles';

interface UploadTrayState {
  files: FileProgress[];
  /** The files of one upload, as they stand; the tray's other files stay beside them. */
  show(files: FileProgress[]): void;
  /** That upload has ended: its files that reached storage leave, its failed ones stay. */
  settle(paths: string[]): void;
  /** Takes one file (by its path) off the tray, or every failed one. */
  dismiss(path?: string): void;
}

export const useUploadTray = resetsWithUser(
  create<UploadTrayState>()((set) => ({
    files: [],
    show: (files) =>
      set((s) => {
        const paths = new Set(files.map((f) => f.path));
        // A file sent again takes the place of its earlier entry (a failure among them).
        return { files: [...s.files.filter((f) => !paths.has(f.path)), ...files] };
      }),
    settle: (paths) =>
      set((s) => {
        const ended = new Set(paths);
        return { files: s.files.filter((f) => !ended.has(f.path) || f.state === 'failed') };
      }),
    dismiss: (path) =>
      set((s) => ({ files: path === undefined ? s.files.filter((f) => f.state !== 'failed') : s.files.filter((f) => f.path !== path) })),
  })),
);

export function UploadTray() {
  const files = useUploadTray((s) => s.files);
  const dismiss = useUploadTray((s) => s.dismiss);
  if (files.length === 0) return null;
  const sending = files.filter((f) => f.state === 'sending').length;
  return (
    <section
      aria-label="Uploads"
      className="fixed right-4 bottom-10 flex w-80 max-w-[calc(100vw-2rem)] flex-col gap-1 rounded-panel border border-border bg-white p-3 text-body-sm shadow-qx-popover"
      style={{ zIndex: Z.sticky }}
    >
      <p className="font-semibold text-qx-navy" role="status">
        {sending > 0 ? `Uploading ${sending === 1 ? '1 file' : `${sending} files`}` : 'Not uploaded'}
      </p>
      <ul aria-label="Files being uploaded" className="flex flex-col gap-1">
        {files.map((f) => (
          <li key={f.path} className="flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate" title={f.name}>
              {f.name}
            </span>
            {f.state === 'failed' ? (
              <>
                <span className="text-qx-ink-error" title={f.error}>
                  Failed
                </span>
                <IconButton size="xs" aria-label={`Dismiss ${f.name}`} onClick={() => dismiss(f.path)}>
                  <CloseIcon />
                </IconButton>
              </>
            ) : (
              <progress aria-label={`Uploading ${f.name}`} max={100} value={f.percent} className="w-32" />
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
