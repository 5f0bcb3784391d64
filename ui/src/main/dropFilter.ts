import { MAX_UPLOAD_FILES } from "../lib/format";
import { isUploadable } from "../lib/mediaFiles";

export type DropOutcome =
  | { kind: "nothing"; reason?: string }
  | { kind: "too-many"; message: string }
  | { kind: "open"; paths: string[]; skipped: number };

export const TOO_MANY_FILES = "Albums support up to 9 files.";
export const NOTHING_UPLOADABLE = "These files can't be uploaded. Drop videos (mp4, mov, mkv, webm) or pictures (png, jpg, gif, webp).";

/**
 * Decides what a drop does: the accepted paths in their order, or why nothing opens. Only a
 * drop holding nothing at all stays silent; a drop of unsupported files says so.
 */
export function planDrop(paths: unknown): DropOutcome {
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string" && p.length > 0) : [];
  if (list.length === 0) return { kind: "nothing" };
  const accepted = list.filter(isUploadable);
  if (accepted.length === 0) return { kind: "nothing", reason: NOTHING_UPLOADABLE };
  if (accepted.length > MAX_UPLOAD_FILES) return { kind: "too-many", message: TOO_MANY_FILES };
  return { kind: "open", paths: accepted, skipped: list.length - accepted.length };
}
