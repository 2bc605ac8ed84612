// The link status of a company bound to the company open in a reachable Tally, every key
// present, for the tests of the screens that send to Tally.
import type { LinkStatus } from '../shared/lib/tallyRecords';

export const linkedStatus = (over: Partial<LinkStatus> = {}): LinkStatus => ({
  tally_reachable: true,
  tally_running: true,
  open_company: 'Sharma FY26',
  open_company_guid: 'g',
  bound: true,
  integration_id: 4,
  bound_company_name: 'Sharma FY26',
  bound_company_guid: 'g',
  bound_qx_company_id: 1,
  gate: 'matched',
  message: null,
  role_can_change_link: true,
  linked_company_sync: {
    running: false,
    last_finished_at: null,
    last_result: null,
    last_failed: 0,
    last_held: 0,
    first_sync_pending: false,
  },
  unlinked_notice: null,
  open_file_holder: null,
  ...over,
});
