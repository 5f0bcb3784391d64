// The one module that touches the object the native shell injects into every page. Everything
// else (the command module, the pages) goes through the functions below, so tests can swap the
// native side for a fake of the same shape.
import { errorText } from "./errorText";

export interface ZorvoNative {
  readonly label: string;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  assetUrl(path: string): string;
  mediaUrl(path: string): string;
  window: {
    minimize(): Promise<void>;
    hide(): Promise<void>;
    startDragging(): Promise<void>;
    toggleMaximize(): Promise<void>;
  };
  openUrl(url: string): Promise<void>;
  startDragOut(paths: string[]): Promise<void>;
  copyPicture(path: string): Promise<void>;
  copyPath(path: string): Promise<void>;
}

declare global {
  interface Window {
    __zorvoNative?: ZorvoNative;
    // Given to the program's pages by the web process itself (not by the bridge script).
    __zorvoCollectGarbage?: () => void;
  }
}

function native(): ZorvoNative {
  const n = window.__zorvoNative;
  if (!n) throw "The native bridge is not available.";
  return n;
}

async function plain<T>(p: () => Promise<T>): Promise<T> {
  try {
    return await p();
  } catch (err) {
    throw errorText(err);
  }
}

/**
 * Calls a native command. Arguments go through JSON so a key whose value is undefined is left
 * out rather than sent as null; failures reject with the error's display text as a plain string.
 */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return plain(() => native().invoke(name, JSON.parse(JSON.stringify(args))) as Promise<T>);
}

/** Subscribes to a native event; resolves with the function that stops listening. */
export async function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return native().listen(event, handler);
}

export function assetUrl(path: string): string {
  return native().assetUrl(path);
}

/** The URL a <video> element plays a local file from (the player does not read the asset scheme). */
export function mediaUrl(path: string): string {
  return native().mediaUrl(path);
}

/**
 * Asks the page's web process to collect the page's JavaScript garbage in full once the current
 * task is over. A picture element the page has let go of keeps its decoded picture in the web
 * process until then, and a page that allocates little is seldom collected in full. Without the
 * web process's extension it does nothing.
 */
export function collectGarbage(): void {
  window.__zorvoCollectGarbage?.();
}

export const currentWindow = {
  minimize: () => plain(() => native().window.minimize()),
  hide: () => plain(() => native().window.hide()),
  startDragging: () => plain(() => native().window.startDragging()),
  toggleMaximize: () => plain(() => native().window.toggleMaximize()),
};

export function openUrl(url: string): Promise<void> {
  return plain(() => native().openUrl(url));
}

export function startDragOut(paths: string[]): Promise<void> {
  return plain(() => native().startDragOut(paths));
}

/**
 * Puts a picture file (within the asset scope) on the clipboard as its own bytes, under its media
 * type; rejects with the refusal's text when the file cannot be read or is no picture.
 */
export function copyPicture(path: string): Promise<void> {
  return plain(() => native().copyPicture(path));
}

/**
 * A path that is no UTF-8 reaches the page as this prefix and the path's bytes escaped: as text
 * it names no file (docs/bridge.md, "Paths").
 */
const BYTE_PATH_PREFIX = "bytes:";

/** True when the path's text is the path itself, so that text names the file. */
export function pathIsItsText(path: string): boolean {
  return !path.startsWith(BYTE_PATH_PREFIX);
}

/**
 * Puts a file (within the asset scope) on the clipboard as file managers offer files, its URI,
 * and as text too where the text is its path; rejects with the refusal's text.
 */
export function copyPath(path: string): Promise<void> {
  return plain(() => native().copyPath(path));
}
