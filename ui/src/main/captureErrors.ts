import { errorText } from "../lib/errorText";
import { requestScreenPermission } from "../lib/ipc";
import { showErrorToast } from "../lib/toasts";

// Only the capture engine's own refusal means the screen-recording permission is missing; an
// I/O "Permission denied" from an unwritable folder must show its own text.
export const SCREEN_PERMISSION_ERROR = "Screen recording permission is required.";

export function isPermissionError(err: unknown): boolean {
  return errorText(err).trim() === SCREEN_PERMISSION_ERROR;
}

export async function handleCaptureError(err: unknown): Promise<void> {
  if (isPermissionError(err)) {
    await requestScreenPermission().catch(() => {});
    showErrorToast("Allow Screen Recording for Zorvo in System Settings, then restart the app.");
  } else {
    showErrorToast(errorText(err));
  }
}
