// Step 1's reading of a sheet's arithmetic: the cloud reads how the sheet's figures add up into a
// model, asks what it could not tell, and checks the model against every row. Nothing is stored
// until Step 1 is saved; using the model takes the column mapping it implies.
import { useState } from 'react';
import { ipc } from '../../../shared/lib/commands';
import { describeError } from '../../../shared/lib/ipc';
import { Button } from '../../../shared/ui/controls';
import { InlineAlert } from '../../../shared/ui/feedback';
import { evaluationFigures, mappingFromModel, readQuestions } from './importLedgers';
import { type ImportSheet } from './importRules';

export interface SheetModelChoice {
  sheet_model: unknown;
  sheet_model_answers: Record<string, string>;
}

interface ModelReply {
  data?: { sheet_model?: unknown; evaluation?: unknown; questions?: unknown; confidence?: unknown; column_mapping?: unknown };
}

const explanationOf = (model: unknown): string => {
  const m = (model ?? {}) as Record<string, unknown>;
  return typeof m.explanation === 'string' ? m.explanation : '';
};

export function SheetModelCard({
  sheet,
  onUse,
}: {
  sheet: ImportSheet;
  onUse: (mapping: Record<string, string>, choice: SheetModelChoice) => void;
}) {
  const id = String(sheet.id);
  const [reply, setReply] = useState<ModelReply['data'] | null>(null);
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState<'read' | 'check' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (what: 'read' | 'check') => {
    setBusy(what);
    setError(null);
    try {
      const r =
        what === 'read'
          ? await ipc.bulkImportAiMatch<ModelReply>(id, {
              want_sheet_model: true,
              note_from_accountant: note.trim() || null,
              already_answered: answers,
            })
          : await ipc.bulkImportEvaluateModel<ModelReply>(id, { sheet_model: reply?.sheet_model ?? null, sheet_model_answers: answers });
      setReply((before) => ({ ...before, ...(r?.data ?? {}) }));
    } catch (e) {
      setError(describeError(e).message);
    } finally {
      setBusy(null);
    }
  };
  if (!reply)
    return (
      <div className="mt-3 flex flex-wrap items-end gap-2">
        <label className="flex min-w-[260px] flex-1 flex-col gap-1 text-body-sm">
          A note for the reading (optional)
          <input
            className="h-8 rounded-control border border-border px-2"
            value={note}
            placeholder="e.g. the amounts include GST"
            onChange={(e) => setNote(e.target.value)}
          />
        </label>
        <Button variant="secondary" size="sm" loading={busy === 'read'} onClick={() => void run('read')}>
          Read the sheet&apos;s arithmetic
        </Button>
        <InlineAlert message={error} compact />
      </div>
    );
  const questions = readQuestions(reply.questions);
  const figures = evaluationFigures(reply.evaluation);
  const confidence = typeof reply.confidence === 'number' ? Math.round(reply.confidence * 100) : null;
  return (
    <section
      aria-label={`How the sheet ${sheet.sheet_name ?? ''} reads`}
      className="mt-3 rounded-panel border border-border bg-canvas-muted p-3 text-body-sm"
    >
      <p className="font-semibold text-qx-navy">How the sheet reads{confidence != null ? ` · ${confidence}% sure` : ''}</p>
      {explanationOf(reply.sheet_model) && <p className="mt-1">{explanationOf(reply.sheet_model)}</p>}
      {figures.length > 0 && (
        <dl className="mt-2 grid grid-cols-[auto_auto] justify-start gap-x-4">
          {figures.map((f) => (
            <div key={f.label} className="contents">
              <dt className="text-ink-muted">{f.label}</dt>
              <dd className="tabular-nums">{f.value}</dd>
            </div>
          ))}
        </dl>
      )}
      {questions.map((q) => (
        <fieldset key={q.key} className="mt-2">
          <legend>{q.text}</legend>
          <div className="mt-1 flex flex-wrap gap-3">
            {q.options.map((o) => (
              <label key={o.key} className="flex items-center gap-1">
                <input
                  type="radio"
                  name={`${id}-${q.key}`}
                  checked={answers[q.key] === o.key}
                  onChange={() => setAnswers((a) => ({ ...a, [q.key]: o.key }))}
                />
                {o.label}
              </label>
            ))}
          </div>
        </fieldset>
      ))}
      <InlineAlert message={error} compact />
      <div className="mt-3 flex gap-2">
        <Button variant="secondary" size="sm" loading={busy === 'check'} onClick={() => void run('check')}>
          Check against every row
        </Button>
        <Button
          size="sm"
          onClick={() =>
            onUse(mappingFromModel(sheet.headers ?? [], reply), { sheet_model: reply.sheet_model ?? null, sheet_model_answers: answers })
          }
        >
          Use this reading
        </Button>
      </div>
    </section>
  );
}
