// What the gallery derives from one listed upload: its key, link, kind and file name.
import { isVideoPath } from "../lib/mediaFiles";
import { SITE_URL } from "../main/site";

export interface GalleryItem {
  code?: string | null;
  url?: string | null;
  thumbnailUrl?: string | null;
  sizeFormatted?: string | null;
  isAlbum?: boolean | null;
  uploaded?: unknown;
}

export const itemKey = (i: GalleryItem) => i.code || i.url || "";

export function postLink(i: GalleryItem, site = SITE_URL): string {
  if (i.code) return `${site}/p/${i.code}`;
  return i.url || "";
}

const withoutQuery = (url: string) => url.split("?")[0];

export function isVideoItem(i: GalleryItem): boolean {
  if (!i.url) return false;
  return isVideoPath(withoutQuery(i.url));
}

export function fileNameOf(i: GalleryItem): string {
  if (!i.url) return "";
  const parts = withoutQuery(i.url).split("/");
  return parts[parts.length - 1] ?? "";
}

/** The native error that means no account key is installed: the view asks to log in. */
export const NOT_SIGNED_IN = "no API key set";
