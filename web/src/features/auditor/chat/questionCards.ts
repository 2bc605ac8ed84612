// The question card's rules: which options show, the text an answer is sent as, the block sent
// back settled, and how a settled card reads (ticked pills or the user's own words).
import type { Question, QuestionCard, QuestionOption } from '../../../shared/lib/auditorRecords';
import type { SettledAnswer } from './chatModel';

const OWN_WORDS = new Set([
  'other',
  'custom',
  'something else',
  'anything else',
  'none of these',
  'none of the above',
  'free text',
  'free-text',
  'freetext',
  'free form',
  'free-form',
  'freeform',
  'write your own',
  'write my own',
  'enter your own',
  'enter my own',
  'my own',
]);

/** Whether a label only offers "type your own" (the free-text box does that). */
export function saysTypeYourOwn(text: string | null | undefined): boolean {
  if (!text) return false;
  const t = text
    .replace(/\s*\([^)]*\)\s*$/, '')
    .replace(/[.!…:]+$/, '')
    .replace(/\s+/g, ' ')
    .trim()
    .toLowerCase();
  return OWN_WORDS.has(t) || /^type (your|it|in)\b/.test(t);
}

/** The options drawn: "type your own" ones dropped beside a free-text box, recommended first. */
export function shownOptions(q: Question): QuestionOption[] {
  const kept = q.allow_custom ? q.options.filter((o) => !saysTypeYourOwn(o.label) && !saysTypeYourOwn(o.description)) : q.options;
  return [...kept.filter((o) => o.recommended), ...kept.filter((o) => !o.recommended)];
}

export interface Pick {
  labels: string[];
  custom: string;
}

export const answered = (p: Pick | undefined): boolean => !!p && (p.labels.length > 0 || p.custom.trim() !== '');

export function answerOf(p: Pick): SettledAnswer {
  const custom = p.custom.trim();
  return { labels: p.labels, custom: custom || null, text: [...p.labels, ...(custom ? [custom] : [])].join(', ') };
}

/** The text sent for the card: one answer, or one line per answered question of a batch. */
export function replyText(card: QuestionCard, picks: (Pick | undefined)[]): string {
  if (card.kind !== 'mcq_batch') return picks[0] && answered(picks[0]) ? answerOf(picks[0]).text : '';
  return card.questions
    .map((q, i) => (answered(picks[i]) ? `${i + 1}. ${q.question}: ${answerOf(picks[i]!).text}` : null))
    .filter((l): l is string => l !== null)
    .join('\n');
}

function settle(target: Record<string, unknown>, a: SettledAnswer): Record<string, unknown> {
  return {
    ...target,
    answered: true,
    ...(a.labels.length ? { answeredLabels: a.labels } : {}),
    ...(a.custom ? { answeredCustom: a.custom } : {}),
    answeredReply: a.text,
  };
}

/** The waiting card's own block with the answer laid over it; null without a block. */
export function resolvedBlock(card: QuestionCard, picks: (Pick | undefined)[]): Record<string, unknown> | null {
  if (!card.block) return null;
  const answers = picks.map((p) => (answered(p) ? answerOf(p!) : null));
  if (card.kind !== 'mcq_batch') return answers[0] ? settle(card.block, answers[0]) : card.block;
  const questions = Array.isArray(card.block.questions) ? card.block.questions : [];
  return {
    ...card.block,
    answered: true,
    answeredReply: replyText(card, picks),
    questions: questions.map((q, i) => {
      const obj = q && typeof q === 'object' ? (q as Record<string, unknown>) : {};
      return answers[i] ? settle(obj, answers[i]!) : { ...obj, skipped: true };
    }),
  };
}

export interface SettledView {
  skipped: boolean;
  pills: string[];
  words: string | null;
}

/** A settled question as drawn, the same for a live answer and a chat read back. */
export function settledView(card: QuestionCard, q: Question): SettledView {
  if (card.skipped) return { skipped: true, pills: [], words: null };
  if (q.answered_labels && q.answered_labels.length > 0)
    return { skipped: false, pills: q.answered_labels, words: q.answered_custom ?? null };
  const typed = q.answered_custom ?? q.answer ?? null;
  if (!typed || typed.trim() === '') return { skipped: true, pills: [], words: null };
  const labels = new Set(q.options.map((o) => o.label));
  const parts = typed.split(',').map((p) => p.trim());
  if (parts.every((p) => labels.has(p))) return { skipped: false, pills: parts, words: null };
  return { skipped: false, pills: [], words: typed };
}
