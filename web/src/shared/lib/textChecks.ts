import { DELETED_USER_LABEL } from '../config/constants';

export const containsHtmlTags = (text?: string | null) => /[<>]/.test(text ?? '');
export const hasNoHtmlTags = (text?: string | null) => !containsHtmlTags(text);
export const noHtmlTagsMessage = (label: string) => `${label} can't contain HTML tags or the characters < and >`;
export const isDeletedUserName = (name?: string | null) => (name ?? '').includes(DELETED_USER_LABEL);

export function reportFrontendError(
  error: unknown,
  context: { feature?: string; operation?: string; extra?: Record<string, unknown> } = {},
): void {
  console.error('[frontend error]', context.feature, context.operation, error, context.extra ?? {});
}
