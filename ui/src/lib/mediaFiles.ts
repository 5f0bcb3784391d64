// The one list of media files the program handles, the same the native side lists, records and
// uploads: videos, then pictures, by extension compared lower-cased.
export const VIDEO_EXTENSIONS: readonly string[] = ["mp4", "mov", "mkv", "webm"];
export const PICTURE_EXTENSIONS: readonly string[] = ["png", "jpg", "jpeg", "gif", "webp"];

/** The text after the path's last ".", lower-cased; "" without one. */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return dot < 0 ? "" : path.slice(dot + 1).toLowerCase();
}

/** Files shown through a video element; GIF pictures play in an image element. */
export function isVideoPath(path: string): boolean {
  return VIDEO_EXTENSIONS.includes(extensionOf(path));
}

export function isPicturePath(path: string): boolean {
  return PICTURE_EXTENSIONS.includes(extensionOf(path));
}

/** Files a drop or the local list may upload: any video or picture. */
export function isUploadable(path: string): boolean {
  return isVideoPath(path) || isPicturePath(path);
}

/** Files whose path (not the picture) goes to the clipboard after a local save. */
export function copiesAsPath(path: string): boolean {
  return isVideoPath(path) || extensionOf(path) === "gif";
}
