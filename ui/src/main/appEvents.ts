// What the main page does with the native side's events. Kept apart from the components so each
// reaction can be driven directly by tests.
import { copyPath, copyPicture, pathIsItsText } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import { copiesAsPath } from "../lib/mediaFiles";
import type { JobMessage, NativeEvents, UploadComplete, UploadProgress } from "../lib/nativeEvents";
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
import { runningUploadsStore, UPLOADING } from "./uploadIndicators";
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

// A path goes as text where the text is the path; any other only the native side can put on the
// clipboard so that a paste names the file.
async function writePath(path: string): Promise<void> {
  if (pathIsItsText(path)) return writeText(path);
  try {
    await copyPath(path);
  } catch {
    // a clipboard failure is never shown
  }
}

export async function onHotkey(action: string): Promise<void> {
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

export async function onLocalSaved({ path }: NativeEvents["local-saved"]): Promise<void> {
  dismissToast(RECORDING_FINISH);
  if (copyAfterCapture() && path) {
    if (copiesAsPath(path)) {
      await writePath(path);
      showSuccessToast("Saved, path copied");
      return;
    }
    // The native side offers the file's own bytes: the engine's own copy would decode the
    // picture and encode it again, which costs more than taking the screenshot.
    try {
      await copyPicture(path);
      showSuccessToast("Saved, copied to clipboard");
      return;
    } catch {
      await writePath(path);
    }
  }
  showSuccessToast("Saved to your Zorvo folder");
}

export function onRecordingState({ state }: NativeEvents["recording-state"]): void {
  if (state !== null) recordingStore.getState().setState(state);
}

export function onCaptureError({ message }: JobMessage): void {
  dismissToast(RECORDING_FINISH);
  showErrorToast(message ?? "Capture failed.");
}

/** What a capture that succeeded lost stands where its processing toast stood, as an error would. */
export function onCaptureNotice({ message }: JobMessage): void {
  dismissToast(RECORDING_FINISH);
  if (message) showErrorToast(message);
}

export function onReviewClip({ path }: NativeEvents["review-clip"]): void {
  dismissToast(RECORDING_FINISH);
  if (path) clipEditorStore.getState().open(path);
}

export function onUploadProgress({ id, percent }: UploadProgress): void {
  dismissToast(RECORDING_FINISH);
  if (percent !== 0 || id === null) return;
  runningUploadsStore.getState().started(id);
  // Over the sign-in screen it would only stand in the way; useUploadIndicators shows it once
  // someone signs in while the job still runs.
  if (authStore.getState().authenticated) showLoadingToast(UPLOADING, id);
}

function uploadEnded(id: string | null): void {
  if (id === null) return;
  runningUploadsStore.getState().ended(id);
  dismissToast(id);
}

export function onUploadComplete({ id, url }: UploadComplete): void {
  uploadEnded(id);
  if (!url) return;
  if (copyAfterCapture()) {
    void writeText(url);
    showSuccessToast("Uploaded, link copied");
  } else {
    showSuccessToast("Uploaded");
  }
}

export function onUploadFailed({ id, message }: JobMessage): void {
  uploadEnded(id);
  showErrorToast(message ?? "Upload failed.");
}

export function onSessionInvalidated(setView: (v: View) => void): void {
  authStore.getState().reset();
  setView("account");
  showErrorToast("Your session expired. Log in again.");
}

export function onSettingsChanged(): void {
  void reloadSettings();
}
