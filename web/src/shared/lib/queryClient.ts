import { QueryClient } from '@tanstack/react-query';
import { onUserChange } from './userChange';

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: 1, staleTime: 30_000, refetchOnWindowFocus: false },
    },
  });
}

/** The page's one query cache. */
export const queryClient = createQueryClient();

/** Runs a save as a mutation of the page's cache, so that it counts among the changes being saved
 *  (`isMutating`), which hold the automatic poster back until they end. */
export function savingOnScreen<T>(key: readonly unknown[], save: () => Promise<T>, client: QueryClient = queryClient): Promise<T> {
  return client
    .getMutationCache()
    .build<T, unknown, void, unknown>(client, { mutationKey: key, mutationFn: save, retry: false })
    .execute(undefined);
}

export async function clearUserData(client: QueryClient = queryClient): Promise<void> {
  await client.cancelQueries().catch(() => {});
  client.clear();
}

onUserChange(() => void clearUserData());
