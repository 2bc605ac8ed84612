import { expect, test, vi } from 'vitest';
import { runToastCallback, toastCallback } from './inlineFeedback';
import { setLiveEventsCompany } from '../lib/liveEvents';

// The page's own company, with no source given: the one the page switched to.
test('a toast function runs once, only under the company it was made for', () => {
  const undo = vi.fn();
  setLiveEventsCompany(1);
  const underA = toastCallback(undo);
  const alsoA = toastCallback(undo);
  setLiveEventsCompany(2);
  expect(runToastCallback(underA)).toBe(false);
  const underB = toastCallback(undo);
  expect(runToastCallback(underB)).toBe(true);
  expect(runToastCallback(underB)).toBe(false);
  setLiveEventsCompany(1);
  expect(runToastCallback(alsoA)).toBe(true);
  expect(undo).toHaveBeenCalledTimes(2);
  setLiveEventsCompany(null);
});
