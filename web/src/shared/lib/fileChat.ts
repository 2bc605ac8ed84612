import type { ComponentType, ReactNode } from 'react';

/** A row's button that opens the chat on the row's file. */
export interface FileChatTriggerProps {
  companyId: number | null;
  uploadId: number;
  open: boolean;
  compact?: boolean;
  onClick: () => void;
  /** The file already has a chat. */
  hasChat?: boolean;
  /** The agent is writing in the file's chat now. */
  working?: boolean;
}

/** What the chat knows of one file of a list: whether it has a chat, and whether the agent is
 *  writing in it now. */
export interface FileChatState {
  hasChat: boolean;
  working: boolean;
}

/** The dock that holds the chat about one file. */
export interface FileChatDockProps {
  companyId: number | null;
  file: { id: number; name: string };
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onChanged?: () => void;
  suggestions?: string[];
  intro?: string;
  pinned?: string;
  draftSource?: (draftId: number) => ReactNode;
}

/** The chat the app shell docks beside a list of files: a row's button that opens it on the
 *  row's file, and the dock itself. */
export interface FileChat {
  Trigger: ComponentType<FileChatTriggerProps>;
  Dock: ComponentType<FileChatDockProps>;
  /** A hook: the company's files that the chat knows of, by upload id. */
  useFileStates?: (companyId: number | null) => ReadonlyMap<number, FileChatState>;
}
