// What a failed auditor command means for the chat: the words, whether the panel is blocked,
// whether the typed words go back to the box, and whether the company changed under it.
import { AGENT_ERROR_CODES as AUDITOR_CODES } from '../../../shared/lib/errorWords';
import { describeError, IpcError } from '../../../shared/lib/ipc';
import type { RefusalKind } from './chatModel';

export const REFUSALS: Record<RefusalKind, { code: string; title: string; text: string }> = {
  not_configured: {
    code: AUDITOR_CODES.auditorNotConfigured,
    title: "VaspAuditor isn't set up",
    text: "VaspAuditor isn't set up on this build.",
  },
  module_disabled: { code: AUDITOR_CODES.moduleDisabled, title: 'VaspAuditor is off', text: 'VaspAuditor is turned off for this company.' },
  forbidden: { code: AUDITOR_CODES.forbidden, title: 'No access', text: "You don't have access to VaspAuditor for this company." },
  lane_bound_elsewhere: {
    code: AUDITOR_CODES.laneBoundElsewhere,
    title: 'Chat belongs to someone else',
    text: "This file's chat belongs to another account.",
  },
  not_other_document: {
    code: AUDITOR_CODES.notOtherDocument,
    title: 'Not a summarized document',
    text: "VaspAuditor can only read summarized documents. This file isn't one yet.",
  },
};

export interface ChatFailure {
  message: string;
  companyChanged?: boolean;
  refusal?: RefusalKind;
  /** The send was refused: the words go back to the box and there is nothing to retry. */
  refused?: boolean;
  otherFile?: boolean;
  code?: string;
}

const COMPANY_CODE = AUDITOR_CODES.company;

export function classifyError(error: unknown, where: 'open' | 'send'): ChatFailure {
  const described = describeError(error);
  const code = described.code;
  const detail = error instanceof IpcError ? (error.detail ?? '') : '';
  const words = described.message;
  if (code === COMPANY_CODE) return { message: 'The company changed, so the chat was closed.', companyChanged: true, code };
  if (code === AUDITOR_CODES.throttled)
    return { message: detail.trim() || 'VaspAuditor is busy. Try again in a moment.', refused: where === 'send', code };
  if (where === 'send' && code === AUDITOR_CODES.moduleDisabled)
    return { message: 'VaspAuditor is turned off for this company. This was not sent.', refused: true, code };
  for (const [kind, r] of Object.entries(REFUSALS) as [RefusalKind, (typeof REFUSALS)[RefusalKind]][])
    if (code === r.code) return { message: r.text, refusal: kind, code };
  if (where === 'send') {
    const said = `${code} ${detail}`.toLowerCase();
    if (said.includes('attachment_not_found'))
      return {
        message: 'One of the files is no longer there. Remove it, add it again, then send. Your message is still here.',
        refused: true,
        code,
      };
    if (said.includes('conversation_archived'))
      return { message: 'This chat is archived, so nothing was sent. Restore it from Chats to continue.', refused: true, code };
    if (said.includes('already_sent'))
      return { message: 'Those files were already sent in an earlier message. Remove them, then send again.', refused: true, code };
    if (code.startsWith('QX-UPLOAD-'))
      return { message: "Files can't be added right now. Your message is still here, so try again in a moment.", refused: true, code };
  }
  if (code === AUDITOR_CODES.laneOtherFile)
    return { message: 'That chat belongs to another file.', otherFile: true, refused: where === 'send', code };
  if (code === AUDITOR_CODES.uploadsUnavailable) return { message: "Couldn't reach VaspAuditor. Try again.", code };
  if (code === AUDITOR_CODES.turnInUse)
    return { message: 'VaspAuditor is still working on your last message. Wait a moment, then try again.', code };
  if (code === AUDITOR_CODES.laneNotOpen) return { message: "This file's chat isn't open yet. Try again.", code };
  return { message: words, code };
}
