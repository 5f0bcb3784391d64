import { create } from "zustand";
import { getSettings } from "../lib/ipc";
import type { Settings } from "../lib/types";

interface SettingsState {
  settings: Settings | null;
  set(settings: Settings): void;
}

export const settingsStore = create<SettingsState>((set) => ({
  settings: null,
  set: (settings) => set({ settings }),
}));

/** Reads the settings again; a failure keeps the ones the page already has. */
export async function reloadSettings(): Promise<void> {
  try {
    const s = await getSettings();
    if (s && typeof s === "object") settingsStore.getState().set(s);
  } catch {
    // the title bar and home view keep their fallbacks
  }
}
