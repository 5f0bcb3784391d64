// What the main page does with the native side's events. Kept apart from the components so each
// reaction can be driven directly by tests.
import { assetUrl } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import { copiesAsPath } from "../lib/mediaFiles";
import {
  openRegionOverlay,
  saveClip,
  startRecording,
  stopRecording,
  takeScreenshot,
} from "../lib/ipc";
import { authStore, clipEditorStore, recordingStore } from "../lib/stores";
import { dismissToast, showErrorToast, showLoadingToast, showSuccessToast } from "../lib/toasts";
import { reloadSettings, settingsStore } from "./settingsStore";
import type { View } from "./views";

export const RECORDING_FINISH = "recording-finish";

const copyAfterCapture = () => settingsStore.getState().settings?.copyAfterCapture === true;

async function writeText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // a clipboard failure is never shown
  }
}

export async function onHotkey(action: unknown): Promise<void> {
  if (!authStore.getState().authenticated) return;
  try {
    switch (action) {
      case "screenshot":
        await takeScreenshot("fullscreen");
        break;
      case "region_screenshot":
        await openRegionOverlay("screenshot");
        break;
      case "record_area":
        recordingStore.getState().setType("area");
        await openRegionOverlay("record");
        break;
      case "save_clip":
        await saveClip();
        break;
      case "record":
        if (recordingStore.getState().state === "recording") await stopRecording();
        else await startRecording();
        break;
    }
  } catch (err) {
    showErrorToast(errorText(err));
  }
}

async function copyPicture(path: string): Promise<void> {
  const response = await fetch(assetUrl(path));
  if (!response.ok) throw new Error(`status ${response.status}`);
  const blob = await response.blob();
  const type = blob.type || "image/png";
  await navigator.clipboard.write([new ClipboardItem({ [type]: blob })]);
}

export async function onLocalSaved(payload: unknown): Promise<void> {
  dismissToast(RECORDING_FINISH);
  const path = (payload as { path?: unknown } | null)?.path;
  if (copyAfterCapture() && typeof path === "string" && path) {
    if (copiesAsPath(path)) {
      await writeText(path);
      showSuccessToast("Saved, path copied");
      return;
    }
    try {
      await copyPicture(path);
      showSuccessToast("Saved, copied to clipboard");
      return;
    } catch {
      await writeText(path);
    }
  }
  showSuccessToast("Saved to your Zorvo folder");
}

const field = (payload: unknown, key: string): unknown =>
  payload && typeof payload === "object" ? (payload as Record<string, unknown>)[key] : undefined;

export function onRecordingState(payload: unknown): void {
  const state = field(payload, "state");
  if (typeof state === "string") recordingStore.getState().setState(state);
}

export function onCaptureError(payload: unknown): void {
  dismissToast(RECORDING_FINISH);
  showErrorToast(String(field(payload, "message") ?? "Capture failed."));
}

export function onReviewClip(payload: unknown): void {
  dismissToast(RECORDING_FINISH);
  const path = field(payload, "path");
  if (typeof path === "string" && path) clipEditorStore.getState().open(path);
}

export function onUploadProgress(payload: unknown): void {
  dismissToast(RECORDING_FINISH);
  const id = field(payload, "id");
  if (field(payload, "percent") === 0 && id != null) showLoadingToast("Uploading...", String(id));
}

export function onUploadComplete(payload: unknown): void {
  const id = field(payload, "id");
  if (id != null) dismissToast(String(id));
  const url = field(payload, "url");
  if (typeof url !== "string" || !url) return;
  if (copyAfterCapture()) {
    void writeText(url);
    showSuccessToast("Uploaded, link copied");
  } else {
    showSuccessToast("Uploaded");
  }
}

export function onUploadFailed(payload: unknown): void {
  const id = field(payload, "id");
  if (id != null) dismissToast(String(id));
  showErrorToast(String(field(payload, "message") ?? "Upload failed."));
}

export function onSessionInvalidated(setView: (v: View) => void): void {
  authStore.getState().reset();
  setView("account");
  showErrorToast("Your session expired. Log in again.");
}

export function onSettingsChanged(): void {
  void reloadSettings();
}
