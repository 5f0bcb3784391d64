import { useEffect } from "react";
import { create } from "zustand";
import { authStore } from "../lib/stores";
import { dismissToast, showLoadingToast } from "../lib/toasts";

export const UPLOADING = "Uploading...";

interface RunningUploads {
  /** Ids of the upload jobs that have started and not yet reported how they ended. */
  ids: string[];
  started(id: string): void;
  ended(id: string): void;
}

export const runningUploadsStore = create<RunningUploads>((set) => ({
  ids: [],
  started: (id) => set((s) => (s.ids.includes(id) ? s : { ids: [...s.ids, id] })),
  ended: (id) => set((s) => (s.ids.includes(id) ? { ids: s.ids.filter((i) => i !== id) } : s)),
}));

/**
 * Keeps the "Uploading..." toast of each running job on screen only while someone is signed in:
 * a sign-out takes them off the sign-in screen at once, and signing in again while a job still
 * runs brings its toast back. How a job ends is told by its own toast in either state.
 */
export function useUploadIndicators(): void {
  const authenticated = authStore((s) => s.authenticated);
  const ids = runningUploadsStore((s) => s.ids);
  useEffect(() => {
    for (const id of ids) {
      if (authenticated) showLoadingToast(UPLOADING, id);
      else dismissToast(id);
    }
  }, [authenticated, ids]);
}
