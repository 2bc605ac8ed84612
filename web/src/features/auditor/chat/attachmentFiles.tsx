// The files of an auditor chat as the chats show them: an attached image as a small picture of
// itself (its bytes fetched once and kept in a bounded cache, as a data address, the only kind
// of image the page's policy admits besides its own), and a sent file opened with the system
// viewer from the program's temporary folder.
import { useEffect, useState } from 'react';
import type { ChatAttachment } from '../../../shared/lib/auditorRecords';
import { ipc } from '../../../shared/lib/commands';
import { onUserChange } from '../../../shared/lib/userChange';

const IMAGE_TYPES: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
};
/** Larger images are not drawn small: their bytes would cost more than the picture is worth. */
export const THUMBNAIL_MAX_BYTES = 8 * 1024 * 1024;
export const THUMBNAILS_KEPT = 48;
export const OPEN_FAILED = "That file couldn't be opened. Try again.";

/** The image type an attachment is drawn as, or null for a file that is not a picture. */
export function thumbnailType(a: Pick<ChatAttachment, 'file_name' | 'file_type' | 'file_size'>): string | null {
  if (a.file_size != null && a.file_size > THUMBNAIL_MAX_BYTES) return null;
  const declared = (a.file_type ?? '').toLowerCase().trim();
  const byType = Object.values(IMAGE_TYPES).find((t) => t === declared);
  if (byType) return byType;
  if (declared.startsWith('image/')) return null; // svg, tiff and the like stay files
  const ext = /\.([a-z0-9]+)$/i.exec(a.file_name)?.[1]?.toLowerCase() ?? '';
  return (declared === '' || declared === 'application/octet-stream') && IMAGE_TYPES[ext] ? IMAGE_TYPES[ext] : null;
}

function bytesOf(reply: unknown): Uint8Array | null {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (Array.isArray(reply) && reply.every((n) => typeof n === 'number')) return Uint8Array.from(reply as number[]);
  return null;
}

export function dataUrl(type: string, bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:${type};base64,${btoa(bin)}`;
}

/**
 * A bounded cache of pictures by key: each is fetched once (callers asking meanwhile share the
 * fetch), the least recently used is dropped past `limit`, and a failed or empty fetch is not
 * kept, so a later look may try again.
 */
export function thumbnailCache(fetchBytes: (key: string) => Promise<unknown>, limit = THUMBNAILS_KEPT) {
  const kept = new Map<string, Promise<string | null>>();
  return {
    get(key: string, type: string): Promise<string | null> {
      const hit = kept.get(key);
      if (hit) {
        kept.delete(key);
        kept.set(key, hit);
        return hit;
      }
      const p = fetchBytes(key).then((reply) => {
        const bytes = bytesOf(reply);
        if (!bytes || bytes.length === 0) throw new Error('no picture');
        return dataUrl(type, bytes);
      });
      const shared = p.catch(() => {
        if (kept.get(key) === shared) kept.delete(key);
        return null;
      });
      kept.set(key, shared);
      while (kept.size > limit) kept.delete(kept.keys().next().value as string);
      return shared;
    },
    has: (key: string) => kept.has(key),
    size: () => kept.size,
    clear: () => kept.clear(),
  };
}

const thumbnails = thumbnailCache((key) => {
  const [company, id] = key.split(':', 2);
  return ipc.auditorAttachBytes(Number(company), id);
});
// Another user sees none of the pictures the last one's files made.
onUserChange(() => thumbnails.clear());

/** The picture of an image attachment as a data address, once fetched; null otherwise. */
export function useThumbnail(companyId: number, a: ChatAttachment): string | null {
  const type = thumbnailType(a);
  const key = `${companyId}:${a.id}`;
  const [url, setUrl] = useState<{ key: string; url: string | null } | null>(null);
  useEffect(() => {
    if (!type) return;
    let live = true;
    void thumbnails.get(key, type).then((u) => live && setUrl({ key, url: u }));
    return () => {
      live = false;
    };
  }, [key, type]);
  return url?.key === key ? url.url : null;
}

/** Saves a sent file to the program's temporary folder and opens it with the system viewer. */
export async function openAttachment(companyId: number, attachmentId: string): Promise<void> {
  try {
    const saved = await ipc.auditorAttachSave(companyId, attachmentId, { temp: true });
    await ipc.openWithViewer(saved.path);
  } catch {
    throw new Error(OPEN_FAILED);
  }
}

/** One attached file: its picture when it is an image, else its name; `onOpen` makes it a button. */
export function AttachmentChip({
  companyId,
  file,
  onOpen,
  tone = 'light',
}: {
  companyId: number;
  file: ChatAttachment;
  onOpen?: () => void;
  tone?: 'light' | 'dark';
}) {
  const picture = useThumbnail(companyId, file);
  const body = picture ? (
    <img src={picture} alt={file.file_name} className="h-10 w-10 rounded object-cover" />
  ) : (
    <span className="truncate">📎 {file.file_name}</span>
  );
  const cls = `inline-flex max-w-[220px] items-center gap-1 text-[11px] ${tone === 'dark' ? 'text-white/90' : 'text-ink'}`;
  return onOpen ? (
    <button
      type="button"
      className={`${cls} hover:underline`}
      aria-label={`Open ${file.file_name}`}
      title={file.file_name}
      onClick={onOpen}
    >
      {body}
    </button>
  ) : (
    <span className={cls} title={file.file_name}>
      {body}
    </span>
  );
}

/** The files a message sent, each opened with the system viewer on a click. */
export function SentFiles({ companyId, files, tone }: { companyId: number; files: ChatAttachment[]; tone?: 'light' | 'dark' }) {
  const [failed, setFailed] = useState(false);
  return (
    <span className="mt-1 flex flex-wrap items-center gap-2">
      {files.map((f) => (
        <AttachmentChip
          key={f.id}
          companyId={companyId}
          file={f}
          tone={tone}
          onOpen={() => {
            setFailed(false);
            openAttachment(companyId, f.id).catch(() => setFailed(true));
          }}
        />
      ))}
      {failed && (
        <span role="alert" className="text-[11px]">
          {OPEN_FAILED}
        </span>
      )}
    </span>
  );
}
