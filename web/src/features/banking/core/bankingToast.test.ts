import { afterEach, expect, test } from 'vitest';
import { toast, useToast } from '../../../shared/lib/toast';
import { bankingToast } from './bankingToast';

afterEach(() => useToast.setState({ toasts: [] }));

const onScreen = () => useToast.getState().toasts.map((t) => `${t.type}: ${t.message}`);

// One banking message at a time: a progress line does not stay up beside the refusal that follows
// it; an empty message (a cancelled request's) shows nothing and leaves the one on screen up; a
// message of another screen is not a banking one and stays.
test('a banking message takes down the one on screen, an empty one shows nothing', () => {
  toast.info('Company switched.');
  bankingToast.info('Adding 2 statements to your books.');
  expect(bankingToast.error('')).toBeNull();
  expect(onScreen()).toEqual(['info: Company switched.', 'info: Adding 2 statements to your books.']);

  bankingToast.error('The statement could not be added.');
  expect(onScreen()).toEqual(['info: Company switched.', 'error: The statement could not be added.']);

  const undo = bankingToast.push('success', 'Rule turned off.', { key: 'rule-1', action: { label: 'Undo', run: () => {} } });
  expect(useToast.getState().toasts.map((t) => t.id)).toContain(undo);
  bankingToast.success('Rules applied. 3 matched.');
  expect(onScreen()).toEqual(['info: Company switched.', 'success: Rules applied. 3 matched.']);
  expect(useToast.getState().toasts.some((t) => t.action)).toBe(false);
});
