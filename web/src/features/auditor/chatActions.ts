// What the chat lists' actions send (rename, pin, archive, delete, and one action on many chats),
// then the lists read again; a deleted chat is forgotten by the chat engine.
import { useQueryClient } from '@tanstack/react-query';
import type { ConvBulkRequest } from '../../shared/lib/auditorRecords';
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { useAuditorChats } from './chat/auditorSession';

const TITLE_MAX = 500;

/** The title a rename sends: trimmed and cut to 500 characters; none when nothing is left. */
export function renameTitle(text: string): string | null {
  const cut = [...text.trim()].slice(0, TITLE_MAX).join('').trimEnd();
  return cut === '' ? null : cut;
}

/** The engine forgets every chat named, so a deleted chat is never shown from memory. */
export function forgetChats(companyId: number, ids: string[]): void {
  const store = useAuditorChats.getState();
  for (const id of ids) store.drop(`${companyId}:page:${id}`);
}

export function useChatActions(companyId: number, onDeleted?: (ids: string[]) => void) {
  const qc = useQueryClient();
  const [error, setError] = useState<string | null>(null);
  const after = () => qc.invalidateQueries({ queryKey: ['auditor-page-chats', companyId] });
  const act = async (run: () => Promise<unknown>): Promise<boolean> => {
    setError(null);
    try {
      await run();
      return true;
    } catch (e) {
      setError(describeError(e).message);
      return false;
    } finally {
      void after();
    }
  };
  return {
    error,
    dismiss: () => setError(null),
    /** An empty title sends nothing. */
    rename: async (conversationId: string, text: string): Promise<boolean> => {
      const title = renameTitle(text);
      if (title === null) return false;
      const done = await act(() => ipc.auditorConvRename(companyId, conversationId, title));
      if (done) useAuditorChats.getState().patch(`${companyId}:page:${conversationId}`, { title });
      return done;
    },
    pin: (conversationId: string, pinned: boolean) => act(() => ipc.auditorConvPin(companyId, conversationId, pinned)),
    archive: (conversationId: string, archived: boolean) => act(() => ipc.auditorConvArchive(companyId, conversationId, archived)),
    remove: async (conversationId: string): Promise<boolean> => {
      const done = await act(() => ipc.auditorConvDelete(companyId, conversationId));
      if (done) {
        forgetChats(companyId, [conversationId]);
        onDeleted?.([conversationId]);
      }
      return done;
    },
    /** One action on the chosen chats; after a delete the chats the service names are forgotten. */
    bulk: async (action: ConvBulkRequest['action'], ids: string[]): Promise<string[] | null> => {
      let affected: string[] | null = null;
      await act(async () => {
        affected = (await ipc.auditorConvBulk(companyId, { action, ids })).affected_ids;
      });
      if (affected && action === 'delete') {
        forgetChats(companyId, affected);
        onDeleted?.(affected);
      }
      return affected;
    },
  };
}
