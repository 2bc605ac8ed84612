// The ledger picker every banking screen gives a line, a rule or an account its ledger with, and
// creating a ledger for a line. Its face: the picker and its parts, and the create-ledger drawer.
export { CreateLedgerDrawer } from './CreateLedgerDrawer';
export {
  canOfferCreate,
  inlineSelectWords,
  ledgerSuggestion,
  type PartyKind,
  partyKindFor,
  type PickedParty,
  RECEIVABLES_NOTE,
} from './ledgerPicker';
export {
  BookToPartyRow,
  CreateLedgerRow,
  LedgerOptionList,
  LedgerPicker,
  NewLedgerForm,
  PartyListPanel,
  useAssignableLedgers,
} from './LedgerPicker';
