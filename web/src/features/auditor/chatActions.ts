// What the chat list's actions send: a rename's title and a pin, then the lists read again.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ipc } from '../../shared/lib/commands';
import { describeError } from '../../shared/lib/ipc';
import { useAuditorChats } from '../uploads/auditor/auditorSession';

const TITLE_MAX = 500;

/** The title a rename sends: trimmed and cut to 500 characters; none when nothing is left. */
export function renameTitle(text: string): string | null {
  const cut = [...text.trim()].slice(0, TITLE_MAX).join('').trimEnd();
  return cut === '' ? null : cut;
}

export function useChatActions(companyId: number) {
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
  };
}
