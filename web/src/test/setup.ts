import { configure } from '@testing-library/react';

// findBy*/waitFor give up after 1 s by default; on a loaded machine a MUI render alone can
// take several seconds, and a give-up there is a false failure, not a finding. The wait ends as
// soon as what it waits for appears; the bound only stops a broken test hanging (a test's own
// time-out, vite.config.ts, is longer still). vi.waitFor keeps its own 1 s default: tests pass
// it the same bound.
configure({ asyncUtilTimeout: 60_000 });
