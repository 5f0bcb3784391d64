import { isVideoPath } from "../lib/mediaFiles";

const GREEN = "oklch(76.5% 0.177 163.223)";
const AMBER = "oklch(82.8% 0.189 84.429)";
const RED = "oklch(63.7% 0.237 25.331)";

export interface PreviewPayload {
  path: string;
  status: string;
  url?: string | null;
  /** False when the link was not put on the clipboard (copy after capture is off). */
  copied?: boolean;
}

export function toastLook(p: PreviewPayload): { label: string; color: string } {
  switch (p.status) {
    case "uploading":
      return { label: "Uploading...", color: AMBER };
    case "uploaded":
      return { label: p.copied === false ? "Uploaded" : "Link copied", color: GREEN };
    case "failed":
      return { label: "Upload failed", color: RED };
    default:
      return { label: "Saved", color: GREEN };
  }
}

export function thumbnailKind(path: string): "video" | "image" {
  return isVideoPath(path) ? "video" : "image";
}

export function parsePreview(payload: unknown): PreviewPayload | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  return {
    path: typeof p.path === "string" ? p.path : "",
    status: typeof p.status === "string" ? p.status : "saved",
    url: typeof p.url === "string" ? p.url : null,
    copied: typeof p.copied === "boolean" ? p.copied : undefined,
  };
}
