// A client of the practice as its home lists it: the client, its health and the books' state.
import type { ClientHealth, FirmClient } from '../../shared/lib/firmRecords';

/** A client with its latest health and the words for its books. */
export interface ClientRow extends FirmClient {
  health: ClientHealth | null;
  books: string;
}
