import { configure } from '@testing-library/react';

// findBy*/waitFor give up after 1 s by default; on a loaded machine a MUI render alone can
// take longer, and a give-up there is a false failure, not a finding.
configure({ asyncUtilTimeout: 5000 });
