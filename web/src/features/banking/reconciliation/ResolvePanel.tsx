// The resolve panel: the card under one open bank line where the user decides it without leaving
// the list. It keeps only what is being typed; every decision is one of the line actions, after
// which the list is read again and the panel redraws from the new line.
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { Tabs } from '../../../shared/ui/navigation';
import { HintTip } from '../../../shared/ui/hints';
import { formatDay, last4, money } from '../core/bankingFormat';
import { lineOrigin } from './lineCells';
import { bankAccountDisplay } from '../core/bankAccountDisplay';
import { lineDirection } from '../core/reconciliationDisplay';
import {
  AWAITING_SENTENCE,
  PENDING_SENTENCE,
  changeMatchStrip,
  createKindOf,
  panelBody,
  panelTabs,
  type PanelTab,
  type ResolvePanelProps,
  description,
} from './resolvePanel';
import type { CreateKind } from '../lines';
import { RulesTab, AssignTab, CreateTab, SplitTab, IgnoreTab } from './ResolveTabs';
import { DecidedLineView } from './ResolveDecided';
import { MatchTab } from './ResolveMatchTab';

export function ResolvePanel(props: ResolvePanelProps) {
  const { line, rights } = props;
  const dir = lineDirection(line);
  const tabs = panelTabs(dir, rights);
  const [chosen, setChosen] = useState<PanelTab>('match');
  // A tab that stops being allowed falls back to Match.
  const tab = tabs.some((t) => t.id === chosen) ? chosen : 'match';
  // Re-matching a decided line lasts until the line's decision changes.
  const decision = `${line.reconciliation_status}:${line.candidate_type ?? ''}:${line.candidate_id ?? ''}`;
  const [changing, setChanging] = useState<string | null>(null);
  const body = panelBody(line, changing === decision);
  const keepRef = useRef<HTMLButtonElement>(null);
  const changeRef = useRef<HTMLButtonElement>(null);
  const wasChanging = useRef(false);
  useEffect(() => {
    if (body === 'change') keepRef.current?.focus();
    else if (body === 'decided' && wasChanging.current) changeRef.current?.focus();
    wasChanging.current = body === 'change';
  }, [body]);
  const choose = (id: PanelTab) => {
    setChosen(id);
    const kind = createKindOf(id, dir);
    if (kind) props.onCreate(kind);
  };
  return (
    <section
      aria-label={`Resolve ${description(line)}`}
      className="space-y-2"
      onKeyDown={(e) => {
        // In the change-match view Escape goes back to the match instead of folding the panel.
        if (e.key === 'Escape' && body === 'change') {
          e.stopPropagation();
          e.nativeEvent.stopImmediatePropagation();
          setChanging(null);
        }
      }}
    >
      <PanelHeader {...props} />
      {body === 'change' && <ChangeMatch {...props} keepRef={keepRef} onBack={() => setChanging(null)} />}
      {body === 'decided' && <DecidedLineView {...props} changeRef={changeRef} onChangeMatch={() => setChanging(decision)} />}
      {body === 'pending' && <p className="text-body-sm text-ink-muted">{PENDING_SENTENCE}</p>}
      {body === 'awaiting' && <p className="text-body-sm text-ink-muted">{AWAITING_SENTENCE}</p>}
      {body === 'tabs' && (
        <>
          <div className="overflow-x-auto">
            <Tabs label="Resolve" value={tab} onChange={(id) => choose(id as PanelTab)} items={tabs} />
          </div>
          <div key={tab} className="animate-[fadeIn_120ms_ease-out]">
            {tab === 'match' && <MatchTab {...props} />}
            {tab === 'rules' && <RulesTab {...props} />}
            {tab === 'ledger' && <AssignTab {...props} />}
            {(tab === 'voucher' || tab === 'party' || tab === 'invoice') && (
              <CreateTab kind={createKindOf(tab, dir) as CreateKind} line={line} onCreate={props.onCreate} />
            )}
            {tab === 'split' && <SplitTab {...props} />}
            {tab === 'ignore' && <IgnoreTab {...props} />}
          </div>
          {(tab === 'match' || tab === 'rules') && (
            <div className="flex border-t border-border pt-2">
              <Button size="sm" variant="secondary" onClick={props.onClose}>
                Cancel
              </Button>
            </div>
          )}
        </>
      )}
    </section>
  );
}

function PanelHeader({ line, account, currency, onStatement }: ResolvePanelProps) {
  const dir = lineDirection(line);
  const t = line.bank_transaction;
  const source = line.source_statement;
  const sub = [
    t?.reference ? `Ref ${t.reference}` : '',
    t?.transaction_date ? formatDay(t.transaction_date) : '',
    account?.account_number ? last4(account.account_number) : '',
  ].filter(Boolean);
  return (
    <header className="flex flex-wrap items-start gap-2">
      <div className="min-w-0 flex-1">
        <div className="truncate font-semibold" title={description(line)}>
          {description(line)}
        </div>
        <div className="flex flex-wrap items-center gap-2 text-body-xs text-ink-muted">
          {sub.length > 0 && <span>{sub.join(' · ')}</span>}
          {source?.id != null && (
            <HintTip
              hint={
                <>
                  {lineOrigin(line, account ? bankAccountDisplay(account).label : null, currency).map(([k, v]) => (
                    <span key={k} className="block">
                      {k}: {v}
                    </span>
                  ))}
                  <span className="mt-1 block">Click to list only this file's lines.</span>
                </>
              }
            >
              <button
                type="button"
                className="rounded border border-border px-1 hover:bg-[#EEF1F6]"
                onClick={() => onStatement(source.id as number, source.file_name ?? null)}
              >
                {(source.file_name || 'Statement') + (source.deleted ? ' (deleted)' : '')}
              </button>
            </HintTip>
          )}
        </div>
      </div>
      <div className={`shrink-0 font-semibold tabular-nums ${dir === 'Dr' ? 'text-red-700' : 'text-green-700'}`}>
        {money(currency, line.transaction_amount)} {dir}
      </div>
    </header>
  );
}

// ---- A decided line

function ChangeMatch(props: ResolvePanelProps & { keepRef: React.RefObject<HTMLButtonElement | null>; onBack: () => void }) {
  const { line, keepRef, onBack } = props;
  return (
    <div className="space-y-2">
      <p role="note" className="flex flex-wrap items-center gap-2 rounded bg-[#F8F9FB] p-2 text-body-sm">
        <span>{changeMatchStrip(line)}</span>
        <Button ref={keepRef} size="sm" variant="secondary" onClick={onBack}>
          Keep this match
        </Button>
      </p>
      <MatchTab {...props} changeView={{ onBack }} />
    </div>
  );
}
