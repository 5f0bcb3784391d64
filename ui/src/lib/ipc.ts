// One function per native command the pages use. Each forwards its parameters under fixed JSON
// keys and hands back the native result unchanged; failures reach the caller as the error's
// display text.
import { invoke } from "./bridge";
import type { AuthStatus, Region, Settings } from "./types";

export type Privacy = "private" | "unlisted" | "public";
export type PostType = "album" | "individual";

export const saveKey = (key: string) => invoke<AuthStatus>("save_key", { key });
export const clearKey = () => invoke<null>("clear_key");
export const getAuthStatus = () => invoke<AuthStatus>("get_auth_status");
export const setTheme = (theme: string) => invoke<AuthStatus>("set_theme", { theme });
export const listGallery = (force = false) => invoke<unknown[]>("list_gallery", { force });
export const deleteUpload = (filename: string) => invoke<null>("delete_upload", { filename });
export const deletePost = (code: string) => invoke<null>("delete_post", { code });
export const getPost = (code: string) => invoke<Record<string, unknown>>("get_post", { code });
export const editUpload = (code: string, title: string, description: string, privacy: string) =>
  invoke<null>("edit_upload", { code, title, description, privacy });
export const setHotkeyCapture = (active: boolean) => invoke<null>("set_hotkey_capture", { active });
export const discardClip = (path: string) => invoke<null>("discard_clip", { path });
export const preparePreview = (path: string) => invoke<string>("prepare_preview", { path });
export const uploadFile = (
  paths: string[],
  privacy?: string | null,
  title?: string | null,
  description?: string | null,
  postType?: PostType | null,
) => invoke<null>("upload_file", { paths, privacy, title, description, postType });
export const startRecording = () => invoke<null>("start_recording");
export const stopRecording = () => invoke<null>("stop_recording");
export const saveClip = () => invoke<null>("save_clip");
export const takeScreenshot = (mode: string, region?: Region | null) =>
  invoke<string>("take_screenshot", { mode, region });
export const openRegionOverlay = (mode: "screenshot" | "record") => invoke<null>("open_region_overlay", { mode });
export const closeRegionOverlay = () => invoke<null>("close_region_overlay");
export const regionFreeze = () => invoke<string | null>("region_freeze");
export const regionMonitors = () => invoke<unknown>("region_monitors");
export const regionSelected = (region: Region) => invoke<null>("region_selected", { region });
export const requestScreenPermission = () => invoke<boolean>("request_screen_permission");
export const getSettings = () => invoke<Settings>("get_settings");
export const setSettings = (settings: Settings) => invoke<null>("set_settings", { settings });
// Answered once per run: where an unreadable settings file was kept, or what was left in its place
// and why; null when the settings were read.
export const takeSettingsNotice = () =>
  invoke<{ keptAs?: unknown; leftAsIs?: unknown; why?: unknown } | null>("take_settings_notice");
export const takeFileNotices = () => invoke<unknown>("take_file_notices");
export const listLocalFiles = () => invoke<unknown[]>("list_local_files");
export const localThumbnail = (path: string) => invoke<string>("local_thumbnail", { path });
export const deleteLocalFile = (path: string) => invoke<null>("delete_local_file", { path });
export const revealInFinder = (path: string) => invoke<null>("reveal_in_finder", { path });
export const openLocalFile = (path: string) => invoke<null>("open_local_file", { path });
export const uploadLocalFile = (path: string) => invoke<null>("upload_local_file", { path });
export const exportClip = (path: string, spec: unknown, upload: boolean) =>
  invoke<string>("export_clip", { path, spec, upload });
export const getUsageHistory = () => invoke<unknown>("get_usage_history");

// The self-updater and the process restart, which the shell answers itself ("updater_check",
// "updater_download_and_install", "updater_installed_by_package", "process_restart"). The handle
// of the last check is kept here so an install needs no second check.
interface UpdateHandle {
  version: string;
  currentVersion: string;
  handle?: unknown;
}

let pendingUpdate: UpdateHandle | null = null;

export interface UpdateCheck {
  available: boolean;
  version?: string;
  currentVersion?: string;
}

export async function checkForUpdate(): Promise<UpdateCheck> {
  const answer = await invoke<UpdateHandle | null>("updater_check");
  pendingUpdate = answer ?? null;
  if (!pendingUpdate) return { available: false };
  return { available: true, version: pendingUpdate.version, currentVersion: pendingUpdate.currentVersion };
}

// Whether the system's package manager installed the program: its updates then come through it.
export const isInstalledByPackage = () => invoke<boolean>("updater_installed_by_package");

export async function installUpdate(): Promise<void> {
  if (!pendingUpdate) return;
  await invoke("updater_download_and_install", { handle: pendingUpdate.handle });
  await invoke("process_restart");
}
