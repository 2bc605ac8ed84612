// The uploads page as the workspace shows it: the auditor's chat docks beside the list, opened
// from a row's button on that row's file, which says whether the file has a chat and whether the
// agent still writes in it. The workspace loads this when uploads is first opened.
import { UploadsPage, type FileChat } from '../features/uploads';
import { AuditorDock, AuditorTrigger, useLaneChatStates } from '../features/auditor';

const auditorChat: FileChat = { Trigger: AuditorTrigger, Dock: AuditorDock, useFileStates: useLaneChatStates };

export function UploadsWithChat() {
  return <UploadsPage chat={auditorChat} />;
}
