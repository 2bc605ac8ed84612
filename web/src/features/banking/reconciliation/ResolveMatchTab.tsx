// The resolve panel's Match tab: the suggested candidates and a search of the books.
import { useEffect, useState } from 'react';
import { Button } from '../../../shared/ui/controls';
import { EmptyState } from '../../../shared/ui/feedback';
import { LoadErrorState } from '../../../shared/ui/loading';
import { SearchField } from '../../../shared/ui/navigation';
import { bankingErrorMessage, isCancelled } from '../core/bankingClient';
import { lineActions } from '../lines';
import { candidateKey, lineDirection, reasonText, type ReconciliationCandidate } from '../core/reconciliationDisplay';
import { otherCandidates, keptPick, searchStartTerm, searchable, visibleCandidates, type ResolvePanelProps } from './resolvePanel';
import { CandidateCard } from './ResolveCandidate';
import { searchCandidates } from '../core/linesApi';

export function MatchTab(props: ResolvePanelProps & { changeView?: { onBack: () => void } }) {
  const [searching, setSearching] = useState(false);
  if (searching) return <SearchBooks {...props} onBack={() => setSearching(false)} />;
  return <Suggestions {...props} onSearch={() => setSearching(true)} />;
}

function Suggestions({
  line,
  currency,
  busy,
  rights,
  onCreate,
  onSearch,
  onSaveAsRule,
  changeView,
  onViewCandidate,
}: ResolvePanelProps & { onSearch: () => void; changeView?: { onBack: () => void } }) {
  const cands = changeView ? otherCandidates(line) : (line.candidates ?? []);
  const [pick, setPick] = useState<string | null>(() => keptPick(line, null, cands));
  const [all, setAll] = useState(false);
  // A live refresh keeps the pick while its document is still offered.
  const current = keptPick(line, pick, cands);
  if (current !== pick) setPick(current);
  const { shown, more } = visibleCandidates(cands, current, all);
  const picked = cands.find((c) => candidateKey(c) === current) ?? null;
  const dir = lineDirection(line);
  const canCreateInvoice = rights.canUpdate && (dir === 'Dr' ? rights.createPurchaseInvoice : rights.createSalesInvoice);
  const why = reasonText(picked?.reason);
  return (
    <div className="space-y-2">
      {line.reconciliation_status === 'failed' && line.failure_reason && (
        <div role="alert" className="rounded border border-red-200 bg-red-50 p-2 text-body-sm text-red-800">
          {line.failure_reason}
        </div>
      )}
      {changeView && <div className="font-semibold">Match to another document</div>}
      {cands.length === 0 ? (
        <EmptyState
          title="No suggested match"
          help="No open invoice, bill or journal voucher fits this line."
          action={
            rights.canUpdate || canCreateInvoice ? (
              <div className="flex gap-2">
                {rights.canUpdate && (
                  <Button size="sm" variant="secondary" onClick={onSearch}>
                    Search books
                  </Button>
                )}
                {rights.canUpdate && changeView && (
                  <Button size="sm" variant="secondary" onClick={onSaveAsRule}>
                    Save as rule
                  </Button>
                )}
                {canCreateInvoice && (
                  <Button size="sm" variant="secondary" onClick={() => onCreate(dir === 'Dr' ? 'purchase_invoice' : 'sales_invoice')}>
                    Create from this line
                  </Button>
                )}
              </div>
            ) : undefined
          }
        />
      ) : (
        <>
          {why && (
            <p className="text-body-sm">
              <span className="font-medium">Why this match: </span>
              {why}
            </p>
          )}
          <div role="radiogroup" aria-label="Suggested documents" className="space-y-1">
            {shown.map((c) => (
              <CandidateCard
                key={candidateKey(c)}
                c={c}
                currency={currency}
                picked={candidateKey(c) === current}
                onPick={() => setPick(candidateKey(c))}
                onView={onViewCandidate ? () => onViewCandidate(c) : undefined}
              />
            ))}
          </div>
          {(more > 0 || all) && cands.length > 3 && (
            <Button size="sm" variant="ghost" onClick={() => setAll((a) => !a)}>
              {all ? 'Show fewer' : `View ${more} more`}
            </Button>
          )}
          {rights.canUpdate && (
            <div className="flex items-center gap-2">
              {changeView && (
                <Button size="sm" variant="secondary" onClick={changeView.onBack}>
                  Cancel
                </Button>
              )}
              <Button size="sm" variant="ghost" onClick={onSearch}>
                Not here? Search books
              </Button>
              {changeView && (
                <Button size="sm" variant="ghost" onClick={onSaveAsRule}>
                  Save as rule
                </Button>
              )}
              <span className="ml-auto" />
              <Button
                size="sm"
                loading={busy === 'match'}
                disabled={busy !== undefined}
                onClick={() => picked && void lineActions.match(line, picked)}
              >
                Match transaction
              </Button>
            </div>
          )}
        </>
      )}
    </div>
  );
}

// ---- Search books

function SearchBooks({ line, currency, busy, onBack, onViewCandidate }: ResolvePanelProps & { onBack: () => void }) {
  const [typed, setTyped] = useState(() => searchStartTerm(line.bank_transaction?.description));
  const [term, setTerm] = useState<string | null>(null);
  const [results, setResults] = useState<ReconciliationCandidate[] | null>(null);
  const [searched, setSearched] = useState('');
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [again, setAgain] = useState(0);
  const [pick, setPick] = useState<string | null>(null);
  const [missing, setMissing] = useState(false);
  // A term is searched 300 ms after the last keystroke, when empty or 3 characters and more.
  useEffect(() => {
    const t = setTimeout(() => searchable(typed) && setTerm(typed.trim()), term === null ? 0 : 300);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [typed]);
  useEffect(() => {
    if (term === null) return;
    const ctl = new AbortController();
    setLoading(true);
    setError(null);
    searchCandidates(line.id, term, ctl.signal)
      .then((found) => {
        setResults(found);
        setSearched(term);
        setLoading(false);
      })
      .catch((e) => {
        if (isCancelled(e)) return;
        setError(bankingErrorMessage(e, 'Search did not finish. Try again.'));
        setLoading(false);
      });
    return () => ctl.abort();
  }, [term, line.id, again]);
  const picked = (results ?? []).find((c) => candidateKey(c) === pick) ?? null;
  return (
    <div className="space-y-2 text-body-sm">
      <p>Search open invoices and journal vouchers in your books to link this bank line yourself.</p>
      <SearchField
        aria-label="Search your books"
        size="sm"
        placeholder="Invoice no., party or amount"
        value={typed}
        onValueChange={setTyped}
      />
      {error ? (
        <LoadErrorState
          compact
          title="Couldn't search your books"
          error={new Error(error)}
          onRetry={() => setAgain((n) => n + 1)}
          retryLabel="Retry searching your books"
        />
      ) : results === null ? (
        <div role="status" className="space-y-1" aria-label="Searching your books">
          <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
          <div className="h-12 animate-pulse rounded bg-[#EEF1F6]" />
        </div>
      ) : results.length === 0 ? (
        searched ? (
          <EmptyState
            title={`No open documents match "${searched}"`}
            help="Try a party name, document number or amount."
            action={
              <Button size="sm" variant="secondary" onClick={() => setTyped('')}>
                Clear the search
              </Button>
            }
          />
        ) : (
          <EmptyState
            title="No open documents in your books"
            help="Unpaid invoices, bills and open journal vouchers show up here to match."
          />
        )
      ) : (
        <div role="radiogroup" aria-label="Documents in your books" className={`space-y-1 ${loading ? 'opacity-60' : ''}`}>
          {results.map((c, i) => (
            <CandidateCard
              key={candidateKey(c)}
              c={c}
              best={i === 0}
              currency={currency}
              onView={onViewCandidate ? () => onViewCandidate(c) : undefined}
              picked={candidateKey(c) === pick}
              onPick={() => {
                setPick(candidateKey(c));
                setMissing(false);
              }}
            />
          ))}
        </div>
      )}
      {missing && <p className="text-red-700">Pick a document to match</p>}
      <div className="flex items-center">
        <Button size="sm" variant="ghost" onClick={onBack}>
          Back
        </Button>
        <span className="ml-auto" />
        <Button
          size="sm"
          loading={busy === 'match'}
          disabled={busy !== undefined}
          onClick={() => {
            if (!picked) setMissing(true);
            else void lineActions.match(line, picked);
          }}
        >
          Match to selection
        </Button>
      </div>
    </div>
  );
}
