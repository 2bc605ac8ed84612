// Matching rules: the ordered list, a rule's sheet, the editor with its tester, and the impact of a
// change. Its face: the page, and the editor the reconciliation page opens to make a rule of a line.
export type { MatchingRuleDraft } from './matchingRules';
export { MatchingRulesPage } from './MatchingRulesPage';
export { RuleEditorDrawer } from './RuleEditor';
