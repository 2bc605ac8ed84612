// The uploads page as the workspace shows it: the auditor's chat docks beside the list, opened
// from a row's button on that row's file. The workspace loads this when uploads is first opened.
import { UploadsPage, type FileChat } from '../features/uploads';
import { AuditorDock, AuditorTrigger } from '../features/auditor';

const auditorChat: FileChat = { Trigger: AuditorTrigger, Dock: AuditorDock };

export function UploadsWithChat() {
  return <UploadsPage chat={auditorChat} />;
}
