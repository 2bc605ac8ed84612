// What the uploads section has open over its list: one upload's review, or the bulk import.
import { create } from 'zustand';
import { resetsWithUser } from '../../shared/lib/userChange';
import type { UploadsQuery } from '../../shared/lib/uploadsRecords';

export interface ReviewTarget {
  uploadId: number;
  /** The list's query the review walks (its tab, search and sort), for Prev / Next. */
  query?: UploadsQuery;
  /** The queue as it was last read: where the document stood in it, once it has left it. */
  queue?: number[];
}

interface UploadsUi {
  /** The list's tab ("all", "ready_for_tally" ...). */
  listView: string;
  setListView(view: string): void;
  review: ReviewTarget | null;
  /** An Other document open with what the agent drafted from it. */
  otherDocument: { uploadId: number; name: string } | null;
  /** The import batch whose wizard is open. */
  /** The batch open in the import wizard, with the address of the file it was read from. */
  bulkImport: { batchId: string; fileUrl?: string | null } | null;
  openReview(target: ReviewTarget): void;
  closeReview(): void;
  openBulkImport(batchId: string, fileUrl?: string | null): void;
  closeBulkImport(): void;
  /** A new upload was asked for from outside the list (the sidebar's "New Vasp Upload"): the
   *  list opens its file dialog once it shows. */
  pickRequested: boolean;
  requestPick(): void;
  takePick(): boolean;
}

export const useUploadsUi = resetsWithUser(
  create<UploadsUi>()((set, get) => ({
    listView: 'all',
    setListView: (listView) => set({ listView }),
    review: null,
    otherDocument: null,
    bulkImport: null,
    openReview: (review) => set({ review }),
    closeReview: () => set({ review: null, otherDocument: null }),
    openBulkImport: (batchId, fileUrl = null) => set({ bulkImport: { batchId, fileUrl } }),
    closeBulkImport: () => set({ bulkImport: null }),
    pickRequested: false,
    requestPick: () => set({ pickRequested: true }),
    takePick: () => {
      const asked = get().pickRequested;
      if (asked) set({ pickRequested: false });
      return asked;
    },
  })),
);
