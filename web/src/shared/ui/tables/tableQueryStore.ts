// The remembered queries of the registers' tables, kept for the window's life and scoped to one
// company: a table's query belongs to the scope it was made in, so a company switch never shows
// another company's search, filters or page.
import { create } from 'zustand';
import type { ServerQuery } from './serverState';

interface TableQueryState {
  /** The company the remembered queries belong to (its id as text); null before any is set. */
  scope: string | null;
  /** Remembered queries by scope, then by table key. */
  queries: Record<string, Record<string, ServerQuery>>;
}

export const tableQueryStore = create<TableQueryState>(() => ({ scope: null, queries: {} }));

export function setTableQueryScope(scope: string | null): void {
  if (tableQueryStore.getState().scope !== scope) tableQueryStore.setState({ scope });
}

export const useTableQueryScope = () => tableQueryStore((s) => s.scope);

export function keptTableQuery(scope: string, tableKey: string): ServerQuery | undefined {
  return tableQueryStore.getState().queries[scope]?.[tableKey];
}

export function keepTableQuery(scope: string, tableKey: string, query: ServerQuery): void {
  tableQueryStore.setState((s) => ({ queries: { ...s.queries, [scope]: { ...s.queries[scope], [tableKey]: query } } }));
}
