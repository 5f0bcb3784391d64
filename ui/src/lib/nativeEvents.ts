// Every event the native side sends to the pages, with the payload each handler receives. A
// payload arrives as unchecked JSON: its reader checks each field's type and gives the handler a
// typed record in which a missing field, or one of the wrong type, reads as null (so a garbled
// failure report still shows a failure). Only where the payload is the whole message (a hotkey's
// action, the HUD's mode, the toast's status) does a payload that fits nothing run no handler.
import { parseHudMode, type HudModeEvent } from "../hud/hudMode";
import { parsePreview, type PreviewPayload } from "../preview/toastLook";

/** A job's report: "capture-error", "capture-notice" and "upload-failed". */
export interface JobMessage {
  id: string | null;
  message: string | null;
}

export interface UploadProgress {
  id: string | null;
  path: string | null;
  percent: number | null;
}

export interface UploadComplete {
  id: string | null;
  url: string | null;
}

export interface NativeEvents {
  "hotkey-fired": string;
  "settings-changed": null;
  "files-notice": null;
  "session-invalidated": null;
  "signed-out": null;
  "local-saved": { path: string | null };
  "review-clip": { path: string | null };
  /** A playable copy of the file at path is being made for the clip editor. */
  "preview-preparing": { path: string | null };
  "recording-state": { state: string | null };
  "capture-error": JobMessage;
  /** What a capture that succeeded lost: frames its encoder dropped, or a clip cut short. */
  "capture-notice": JobMessage;
  "upload-failed": JobMessage;
  "upload-progress": UploadProgress;
  "upload-complete": UploadComplete;
  "file-drag-over": null;
  "file-drag-leave": null;
  "file-drop": { paths: string[] };
  "hud-mode": HudModeEvent;
  "capture-preview": PreviewPayload;
}

export type NativeEventName = keyof NativeEvents;

type Fields = Record<string, unknown>;
type Reader<T> = (payload: unknown) => T | undefined;

const fieldsOf = (payload: unknown): Fields => (payload && typeof payload === "object" && !Array.isArray(payload) ? (payload as Fields) : {});
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const number = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
/** Job ids are texts; a number is taken as its text. */
const jobId = (v: unknown): string | null => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : null);

/** Reads an object payload field by field. */
const record =
  <T>(read: (f: Fields) => T): Reader<T> =>
  (payload) =>
    read(fieldsOf(payload));

/** Events whose payload carries nothing: whatever arrives, the handler runs. */
const signal: Reader<null> = () => null;

const jobMessage = record<JobMessage>((f) => ({ id: jobId(f.id), message: text(f.message) }));
const pathOnly = record((f) => ({ path: text(f.path) }));

export const eventReaders: { [K in NativeEventName]: Reader<NativeEvents[K]> } = {
  "hotkey-fired": (payload) => (typeof payload === "string" ? payload : undefined),
  "settings-changed": signal,
  "files-notice": signal,
  "session-invalidated": signal,
  "signed-out": signal,
  "local-saved": pathOnly,
  "review-clip": pathOnly,
  "preview-preparing": pathOnly,
  "recording-state": record((f) => ({ state: text(f.state) })),
  "capture-error": jobMessage,
  "capture-notice": jobMessage,
  "upload-failed": jobMessage,
  "upload-progress": record((f) => ({ id: jobId(f.id), path: text(f.path), percent: number(f.percent) })),
  "upload-complete": record((f) => ({ id: jobId(f.id), url: text(f.url) })),
  "file-drag-over": signal,
  "file-drag-leave": signal,
  "file-drop": record((f) => ({ paths: Array.isArray(f.paths) ? f.paths.filter((p): p is string => typeof p === "string") : [] })),
  "hud-mode": (payload) => parseHudMode(payload) ?? undefined,
  "capture-preview": (payload) => parsePreview(payload) ?? undefined,
};

/** The checked payload of one event, or undefined when it fits nothing the handler could use. */
export function readEvent<K extends NativeEventName>(name: K, payload: unknown): NativeEvents[K] | undefined {
  const read: Reader<NativeEvents[K]> = eventReaders[name];
  return read(payload);
}
