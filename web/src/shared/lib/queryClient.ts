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

export async function clearUserData(client: QueryClient = queryClient): Promise<void> {
  await client.cancelQueries().catch(() => {});
  client.clear();
}

onUserChange(() => void clearUserData());
