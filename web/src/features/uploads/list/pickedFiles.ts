// Picked files go to storage all at once, each with its own progress, which stays below 100 until
// its upload answers (the last bytes sent are not yet a stored file). The files that reached
// storage are then registered together; one that failed keeps none of the others back.
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import type { VaspUploadItem } from '../../../shared/lib/bankingRecords';

export interface FileProgress {
  path: string;
  name: string;
  percent: number;
  state: 'sending' | 'sent' | 'failed';
  error?: string;
}

export const fileNameOf = (path: string) => path.split(/[\\/]/).filter(Boolean).at(-1) || path;

/** The percent shown while a file is on its way: below 100 until its upload answers. */
export function sendingPercent(sent: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.max(0, Math.min(99, Math.floor((sent * 100) / total)));
}

export interface PickedOutcome {
  registered: number;
  failed: FileProgress[];
  /** Why the registration of the stored files failed, when it did. */
  registerError: string | null;
}

export async function uploadPicked(paths: string[], onChange: (files: FileProgress[]) => void): Promise<PickedOutcome> {
  const files: FileProgress[] = paths.map((path) => ({ path, name: fileNameOf(path), percent: 0, state: 'sending' }));
  const set = (i: number, patch: Partial<FileProgress>) => {
    files[i] = { ...files[i], ...patch };
    onChange([...files]);
  };
  onChange([...files]);
  const stored = await Promise.all(
    paths.map(async (path, i): Promise<VaspUploadItem | null> => {
      try {
        const item = await ipc.uploadsUploadFile(path, (sent, total) => {
          if (files[i].state === 'sending') set(i, { percent: sendingPercent(sent, total) });
        });
        set(i, { percent: 100, state: 'sent' });
        return item;
      } catch (e) {
        set(i, { state: 'failed', error: describeError(e).message });
        return null;
      }
    }),
  );
  const items = stored.filter((x): x is VaspUploadItem => x != null);
  let registerError: string | null = null;
  if (items.length) {
    try {
      await ipc.uploadsCreate(items);
    } catch (e) {
      registerError = describeError(e).message;
    }
  }
  return { registered: registerError ? 0 : items.length, failed: files.filter((f) => f.state === 'failed'), registerError };
}
