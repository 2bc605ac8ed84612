// The posting log: one line "tally post {source}: {event}" in the program's log file through the
// host's log forwarding, with who posted from which computer and the event's fields as text. A
// line that cannot be written is dropped; no token is ever among the fields.
import { ipc } from '../../../shared/lib/commands';
import { onUserChange } from '../../../shared/lib/userChange';
import { useAuth } from '../../../shared/session/authStore';

let deviceId: string | null = null;
let deviceRead: Promise<string | null> | null = null;

onUserChange(() => {
  deviceId = null;
  deviceRead = null;
});

// This computer's id, read once and kept; a failed read gives none and is tried again next time.
async function device(): Promise<string | null> {
  if (deviceId) return deviceId;
  deviceRead ??= ipc.uploadsDeviceId().then(
    (id) => (deviceId = typeof id === 'string' && id ? id : null),
    () => null,
  );
  const id = await deviceRead;
  if (!id) deviceRead = null;
  return id;
}

export type PostSource = 'auto' | 'manual';
export type PostFields = Record<string, string | number | boolean | null | undefined>;

export async function logPost(source: PostSource, event: string, fields: PostFields = {}, level: 'info' | 'warn' = 'info') {
  try {
    const kv: Record<string, string> = { source, event };
    const user = useAuth.getState().email;
    if (user) kv.user = user;
    const id = await device();
    if (id) kv.device_id = id;
    for (const [k, v] of Object.entries(fields)) if (v != null) kv[k] = String(v);
    await ipc.hostLog(level, `tally post ${source}: ${event}`, kv);
  } catch {
    // A log line is never worth a failed post.
  }
}
