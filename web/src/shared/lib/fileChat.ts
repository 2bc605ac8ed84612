import type { ComponentType, ReactNode } from 'react';

/** A row's button that opens the chat on the row's file. */
export interface FileChatTriggerProps {
  companyId: number | null;
  uploadId: number;
  open: boolean;
  compact?: boolean;
  onClick: () => void;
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
}
