// The band across the top when the program runs without its local store: where the file is,
// why it did not open, and that it was left as it was.
import { useQuery } from '@tanstack/react-query';
import { ipc } from '../lib/commands';

export function StoreStatusBanner() {
  const status = useQuery({ queryKey: ['app', 'store-status'], queryFn: ipc.appStoreStatus, staleTime: Infinity, retry: false });
  if (status.data?.state !== 'failed') return null;
  const { path, error } = status.data;
  return (
    <div
      role="alert"
      aria-labelledby="qx-store-problem"
      className="border-b border-[#f5c2cb] bg-[#fff1f2] px-4 py-3 text-[13px] text-[#7a1228]"
    >
      <h2 id="qx-store-problem" className="text-[14px] font-bold">
        The local store could not be opened
      </h2>
      <p>
        Quorvane is running without it: nothing is kept on this computer until it opens again.
        {path ? (
          <>
            {' '}
            The store is <code className="break-all font-mono">{path}</code>.
          </>
        ) : (
          ' Its folder could not be found.'
        )}{' '}
        The file was left exactly as it was.
      </p>
      {error && <p>Reason: {error}</p>}
    </div>
  );
}
