// "Read again": the reader reads the file once more, as before, or with more care and the
// reviewer's word on what it got wrong.
import { useState } from 'react';
import { Button } from '../../../../shared/ui/controls';
import { Dialog } from '../../../../shared/ui/overlays';
import { INPUT } from '../../../../shared/ui/forms/accountFields';

export type ReadLevel = '' | 'careful' | 'most_careful';

const LEVELS: Array<{ value: ReadLevel; label: string; help: string }> = [
  { value: '', label: 'As before', help: 'The file is read again exactly as it was.' },
  { value: 'careful', label: 'With more care', help: 'The same reader, taking more care.' },
  { value: 'most_careful', label: 'With the most care', help: 'The pages are also read again from the file.' },
];

export function ReadAgainDialog({
  open,
  busy,
  onClose,
  onRead,
}: {
  open: boolean;
  busy: boolean;
  onClose: () => void;
  onRead: (level: ReadLevel, note: string) => void;
}) {
  const [level, setLevel] = useState<ReadLevel>('');
  const [note, setNote] = useState('');
  return (
    <Dialog
      open={open}
      onClose={onClose}
      busy={busy}
      title="Read again"
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="primary" loading={busy} onClick={() => onRead(level, level ? note.trim() : '')}>
            Read again
          </Button>
        </>
      }
    >
      <fieldset className="flex flex-col gap-2 text-body-sm">
        <legend className="mb-1 font-semibold text-qx-navy">How should it be read?</legend>
        {LEVELS.map((l) => (
          <label key={l.value || 'plain'} className="flex items-start gap-2">
            <input type="radio" name="read-level" checked={level === l.value} onChange={() => setLevel(l.value)} />
            <span>
              <span className="font-medium text-ink">{l.label}</span>
              <span className="block text-ink-muted">{l.help}</span>
            </span>
          </label>
        ))}
      </fieldset>
      {level && (
        <div className="mt-3 flex flex-col gap-1 text-body-sm">
          <label htmlFor="read-again-note" className="font-semibold text-ink">
            What was wrong? (optional)
          </label>
          <textarea id="read-again-note" className={`${INPUT} h-20 py-2`} value={note} onChange={(e) => setNote(e.target.value)} />
        </div>
      )}
    </Dialog>
  );
}
