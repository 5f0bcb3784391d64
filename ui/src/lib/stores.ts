import { create } from "zustand";
import type { Account, AuthStatus } from "./types";
import { isPicturePath } from "./mediaFiles";

interface AuthState {
  authenticated: boolean;
  username: string | null;
  account: Account | null;
  ready: boolean;
  setAuth(status: AuthStatus): void;
  setReady(): void;
  reset(): void;
}

export const authStore = create<AuthState>((set) => ({
  authenticated: false,
  username: null,
  account: null,
  ready: false,
  setAuth: (status) =>
    set({
      authenticated: !!status.authenticated,
      username: status.username ?? null,
      account: status.account ?? null,
      ready: true,
    }),
  setReady: () => set({ ready: true }),
  reset: () => set({ authenticated: false, username: null, account: null, ready: true }),
}));

export type RecordingType = "screen" | "area";

interface RecordingState {
  /** "idle", "recording", or "finishing" while a stopped recording is still being finished and none runs. */
  state: string;
  type: RecordingType | null;
  setState(state: string): void;
  setType(type: RecordingType): void;
}

export const recordingStore = create<RecordingState>((set) => ({
  state: "idle",
  type: null,
  // The type belongs to the recording that runs: it goes when that one ends, while one chosen
  // for the next recording during a finishing stays.
  setState: (state) =>
    set((s) => ({ state, type: state === "idle" || (s.state === "recording" && state !== "recording") ? null : s.type })),
  setType: (type) => set({ type }),
}));

interface ClipEditorState {
  path: string | null;
  isVideo: boolean;
  open(path: string): void;
  close(): void;
}

export const clipEditorStore = create<ClipEditorState>((set) => ({
  path: null,
  isVideo: true,
  open: (path) => set({ path, isVideo: !isPicturePath(path) }),
  close: () => set({ path: null }),
}));
