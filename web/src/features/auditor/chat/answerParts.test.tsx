import { render } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import type { Question, QuestionCard } from '../../../shared/lib/auditorRecords';
import {
  activityLabel,
  applyToolResult,
  applyToolStart,
  displaySteps,
  emptyTimeline,
  formatDuration,
  fromEvents,
  mergePhases,
  summarize,
  type ActivitySummary,
  type ActivityTimeline,
} from './activity';
import { clampDock, defaultDock, dockKey, widestDock } from './dockWidth';
import { Markdown } from './Markdown';
import { answerText, buildTranscript } from './answers';
import type { Msg } from './chatModel';
import { replyText, resolvedBlock, settledView, shownOptions } from './questionCards';
import { classifyInteractive, classifyToolData, normalizeParts } from './vizBlocks';

describe('activity of an answer', () => {
  test('a result before its start adds a settled step; a start older than one seen is ignored', () => {
    let t: ActivityTimeline = emptyTimeline();
    t = applyToolResult(t, { subagent_id: 'a', tool: 'read_attachment', step_id: 's1', seq: 5 });
    t = applyToolStart(t, { subagent_id: 'a', tool: 'sql_query', step_id: 's0', seq: 3 });
    expect(t.phases[0].steps.map((s) => [s.stepId, s.status, s.label])).toEqual([['s1', 'done', 'Reading the file']]);
  });

  test('retries of one label show as one step, done when any succeeded, durations added', () => {
    const steps = displaySteps([
      { stepId: '1', tool: 'read_attachment', label: 'Reading the file', status: 'error', durationMs: 300 },
      { stepId: '2', tool: 'read_attachment', label: 'Reading the file', status: 'done', durationMs: 700 },
      { stepId: '3', tool: 'report_status', label: 'Report status', status: 'done' },
    ]);
    expect(steps.map((s) => [s.label, s.status, s.durationMs])).toEqual([['Reading the file', 'done', 1000]]);
  });

  test.each([
    [119600, '2m'],
    [59400, '59s'],
    [420, '420ms'],
    [61000, '1m 1s'],
    [-1, undefined],
    [Number.NaN, undefined],
  ])('%s ms reads %s', (ms, words) => expect(formatDuration(ms)).toBe(words));

  test('an answer that paused for a question and went on lists its agent once', () => {
    const run = (ts: number) =>
      fromEvents([
        { type: 'specialist_start', subagent_id: 'gst', display_name: 'GST', ts },
        { type: 'tool_start', subagent_id: 'gst', tool: 'gst_calculation', step_id: `s${ts}`, ts },
        { type: 'tool_result', subagent_id: 'gst', tool: 'gst_calculation', step_id: `s${ts}`, ts: ts + 1 },
        { type: 'specialist_end', subagent_id: 'gst', status: 'ok', ts: ts + 2 },
      ])!;
    const merged = mergePhases([...run(10).phases, ...run(20).phases]);
    expect(merged.map((p) => [p.displayName, p.steps.length, p.durationMs])).toEqual([['GST', 2, 4000]]);
    expect(activityLabel(summarize({ phases: merged }, { asked: 1 }))).toBe('1 step · GST · asked you 1 question');
  });

  test.each([
    ['failed agents first', { failedSteps: 1, steps: 3 }, undefined, '1 step failed · 3 steps'],
    ['timed', { steps: 2 }, 3000, 'Worked for 3s · 2 steps'],
    ['every question skipped', { steps: 1, asked: 2, skipped: 2 }, undefined, '1 step · 2 questions skipped'],
  ])('the activity line: %s', (_n, over: Partial<ActivitySummary>, elapsed, words) => {
    const base: ActivitySummary = { tree: emptyTimeline(), steps: 0, failedSteps: 0, asked: 0, skipped: 0 };
    expect(activityLabel({ ...base, ...over }, elapsed)).toBe(words);
  });
});

describe('visual blocks', () => {
  test.each([
    [
      'a chart of an odd type is a bar chart',
      { tool: 't', step_id: 's', data: { chart: { chart_type: 'area', title: 'Sales' }, response: [{ m: 'Nov', v: 1 }] } },
      { type: 'chart', chartType: 'bar', id: 's', title: 'Sales' },
    ],
    ['a chart not shown gives no block', { tool: 't', data: { chart: { show: false } } }, undefined],
    ['a report without an artifact gives no block', { tool: 't', data: { report: { title: 'P&L', url: 'https://x' } } }, undefined],
    [
      'a report with one is a file, wrapped once in data',
      { tool: 'r', data: { data: { report: { artifact_id: 'art-1', title: 'P&L' } } } },
      { type: 'report_file', artifactId: 'art-1', id: 'r-data' },
    ],
    [
      'a table names its columns from its first row',
      { tool: 't', step_id: 's', data: { table: { rows: [{ ledger: 'Cash', amount: 5 }] }, money_related_columns: ['amount'] } },
      {
        type: 'table',
        columns: [
          { key: 'ledger', label: 'ledger', money: false },
          { key: 'amount', label: 'amount', money: true },
        ],
      },
    ],
    ['a question is drawn elsewhere', { tool: 't', data: { type: 'mcq' } }, undefined],
    ['a tool’s own data is no block', { tool: 't', data: { rows: 3 } }, undefined],
  ])('%s', (_n, frame, want) => {
    const viz = classifyToolData(frame);
    if (want === undefined) expect(viz).toBeUndefined();
    else expect(viz).toMatchObject(want);
  });

  test('interactive cards and stored parts', () => {
    expect(classifyInteractive({ kind: 'email_preview', card_id: 'c1', block: { subject: 'Hi' }, waiting: true })).toEqual({
      type: 'unknown',
      id: 'c1',
      kind: 'email_preview',
      label: 'Email preview',
    });
    expect(
      classifyInteractive({
        kind: 'schedule_proposal',
        card_id: 'c2',
        block: { payload: { title: 'Weekly', schedule_kind: 'cron' }, decision: 'scheduled' },
        waiting: true,
      }),
    ).toMatchObject({ waiting: false, decision: 'scheduled', payload: { title: 'Weekly', scheduleKind: 'cron' } });
    expect(
      normalizeParts(
        [{ type: 'text' }, { type: 'visualization', data: { type: 'party_detail' } }, { type: 'visualization', data: { type: 'weather' } }],
        'm1',
      ),
    ).toEqual([
      { type: 'unknown', id: 'm1:1', kind: 'party_detail', label: 'Party details' },
      { type: 'unknown', id: 'm1:2', kind: 'weather', label: 'Weather' },
    ]);
  });
});

describe('question cards', () => {
  const q = (over: Partial<Question> = {}): Question => ({
    question: 'Which ledger?',
    options: [
      { value: 'r', label: 'Rent', description: null, recommended: false },
      { value: 't', label: 'Travel', description: null, recommended: true },
    ],
    allow_custom: true,
    multiple: false,
    required: true,
    answer: null,
    ...over,
  });
  const card = (questions: Question[], over: Partial<QuestionCard> = {}): QuestionCard => ({
    card_id: 'c',
    kind: questions.length > 1 ? 'mcq_batch' : 'mcq',
    questions,
    resolved: true,
    skipped: false,
    ...over,
  });

  test('beside a free-text box, options that only say "type your own" go; recommended come first', () => {
    const options = ['Other', 'Other vendor', 'Type your own (below).', 'None of the above'].map((label, i) => ({
      value: String(i),
      label,
      description: null,
      recommended: i === 1,
    }));
    expect(shownOptions(q({ options })).map((o) => o.label)).toEqual(['Other vendor']);
    expect(shownOptions(q({ options, allow_custom: false })).map((o) => o.label)).toEqual([
      'Other vendor',
      'Other',
      'Type your own (below).',
      'None of the above',
    ]);
  });

  test('the reply and the block sent back, for one question and a batch', () => {
    const one = card([q()], { resolved: false, block: { type: 'mcq', question: 'Which ledger?' } });
    expect(replyText(one, [{ labels: ['Rent'], custom: ' Office ' }])).toBe('Rent, Office');
    expect(resolvedBlock(one, [{ labels: ['Rent'], custom: '' }])).toEqual({
      type: 'mcq',
      question: 'Which ledger?',
      answered: true,
      answeredLabels: ['Rent'],
      answeredReply: 'Rent',
    });
    const batch = card([q(), q({ question: 'Which month?' })], {
      resolved: false,
      block: { type: 'mcq_batch', questions: [{ question: 'Which ledger?' }, { question: 'Which month?' }] },
    });
    const picks = [{ labels: [], custom: 'Petty cash' }, undefined];
    expect(replyText(batch, picks)).toBe('1. Which ledger?: Petty cash');
    expect(resolvedBlock(batch, picks)).toEqual({
      type: 'mcq_batch',
      answered: true,
      answeredReply: '1. Which ledger?: Petty cash',
      questions: [
        { question: 'Which ledger?', answered: true, answeredCustom: 'Petty cash', answeredReply: 'Petty cash' },
        { question: 'Which month?', skipped: true },
      ],
    });
  });

  test.each([
    [
      'a stored reply of option labels reads as ticked pills',
      q({ answer: 'Rent, Travel' }),
      { skipped: false, pills: ['Rent', 'Travel'], words: null },
    ],
    ['other words read as typed words', q({ answer: 'Rent, Office' }), { skipped: false, pills: [], words: 'Rent, Office' }],
    [
      'stored labels win',
      q({ answered_labels: ['Travel'], answered_custom: 'and more', answer: 'x' }),
      { skipped: false, pills: ['Travel'], words: 'and more' },
    ],
    ['no answer is skipped', q(), { skipped: true, pills: [], words: null }],
  ])('a settled question: %s', (_n, question, want) => expect(settledView(card([question]), question)).toEqual(want));
});

describe('Markdown', () => {
  test('raw HTML stays text, an image is never loaded, a link never navigates', () => {
    const { container } = render(
      <Markdown
        text={
          '<img src="https://evil.test/x.png" onerror="alert(1)"> **bold** ~single~ ~~gone~~\n\n![chart](https://cdn.test/c.png) [the site](https://example.test) [https://a.test](https://a.test)'
        }
      />,
    );
    expect(container.querySelector('img, a, script')).toBeNull();
    expect(container.textContent).toContain('<img src="https://evil.test/x.png" onerror="alert(1)">');
    expect(container.textContent).toContain('[chart]');
    expect(container.textContent).toContain('the site (https://example.test)');
    expect(container.textContent).not.toContain('https://a.test (https://a.test)');
    expect(container.querySelector('strong')?.textContent).toBe('bold');
    expect(container.querySelector('s')?.textContent).toBe('gone');
    expect(container.textContent).toContain('~single~');
  });

  test('headings are bold paragraphs, tables scroll in their box, an unclosed marker is plain text', () => {
    const { container } = render(<Markdown text={'## Summary\n\n| Ledger | Amount |\n|---|---:|\n| Cash | 5 |\n\nHalf **open'} />);
    expect(container.querySelector('h1, h2, h3')).toBeNull();
    expect(container.querySelector('p.font-semibold')?.textContent).toBe('Summary');
    expect([...container.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['Cash', '5']);
    expect(container.querySelector('table')?.parentElement?.className).toContain('overflow-x-auto');
    expect(container.textContent).toContain('Half **open');
  });
});

describe('dock width', () => {
  test.each([
    ['a 1000-pixel window allows at most 480; a saved 700 draws at 480', () => [widestDock(1000), clampDock(700, 1000)], [480, 480]],
    ['never below 320 however narrow', () => [widestDock(700), clampDock(100, 1400)], [320, 320]],
    ['the default follows the window', () => [defaultDock(1199), defaultDock(1200)], [360, 440]],
    [
      'the arrow away from a right dock widens by 24; End sets 320; Home the widest',
      () => [
        dockKey('ArrowLeft', 400, 1400, 'right'),
        dockKey('ArrowRight', 400, 1400, 'right'),
        dockKey('End', 400, 1400, 'right'),
        dockKey('Home', 400, 1400, 'right'),
      ],
      [424, 376, 320, 760],
    ],
    [
      'for a left dock the arrows swap',
      () => [dockKey('ArrowRight', 400, 1400, 'left'), dockKey('Enter', 400, 1400, 'left')],
      [424, 'reset'],
    ],
  ])('%s', (_n, got, want) => expect(got()).toEqual(want));
});

describe('answers of a page chat', () => {
  const msg = (id: string, role: 'user' | 'assistant', over: Partial<Msg> = {}): Msg => ({ id, role, text: id, blocks: [], ...over });
  const tree: ActivityTimeline = {
    phases: [{ subagentId: 'gst', agent: 'gst', displayName: 'GST', status: 'running', steps: [], lastSeq: 0 }],
  };
  const skippedCard = {
    type: 'question' as const,
    card: { card_id: 'c', kind: 'mcq_batch', questions: [{}, {}] as never, resolved: false, skipped: true },
  };
  test.each([
    [
      'a quiet line before any answer is its own item',
      [msg('q', 'assistant', { quiet: true }), msg('u', 'user')],
      {},
      ['quiet:q', 'user:u'],
    ],
    [
      'working adds a live item, with the live summary, unless the answer streams',
      [msg('u', 'user')],
      { working: true, live: tree },
      ['user:u', 'working:1'],
    ],
    [
      'a streaming answer carries the live tree',
      [msg('u', 'user'), msg('a', 'assistant', { streaming: true })],
      { working: true, live: tree },
      ['user:u', 'answer:a:0 steps · GST'],
    ],
    [
      'untimed messages give no time, never 0s; every question of a skipped card is skipped',
      [msg('a', 'assistant', { durationMs: 0, blocks: [skippedCard] })],
      {},
      ['answer:a:0 steps · 2 questions skipped'],
    ],
  ])('%s', (_n, messages, opts, want) => {
    const got = buildTranscript(messages, opts).map((i) =>
      i.type === 'answer'
        ? `answer:${i.group.messageIds.join('+')}${i.group.summary ? `:${activityLabel(i.group.summary)}` : ''}`
        : i.type === 'working'
          ? `working:${i.summary ? i.summary.tree.phases.length : 0}`
          : `${i.type}:${i.message.id}`,
    );
    expect(got).toEqual(want);
  });
  test('the copy text leaves out empty texts', () => {
    expect(
      answerText([msg('a', 'assistant', { text: ' One ' }), msg('b', 'assistant', { text: '  ' }), msg('c', 'assistant', { text: 'Two' })]),
    ).toBe('One\n\nTwo');
  });
});
