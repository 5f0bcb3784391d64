// The clip editor's session state and every change to it, as one reducer. The component only
// dispatches what happened (the media loaded, a drag moved an overlay, an export began) and
// drives the video element; what the state becomes is decided here.
//
// Each opened file is a session of its own. Whatever comes back from asynchronous work (a
// preview's path, the media element's metadata, time updates and errors, an export's answer)
// names the session that started it, and is dropped when another session has begun since.
import { defaultEdits, duplicateText, hasUnsavedEdits, newRect, newText, type Edits, type OverlayRef, type Rect, type RectOverlay, type TextOverlay, type Timing } from "./editorModel";

export interface EditorState {
  /** Counts the files opened and closed; results of earlier sessions are dropped. */
  session: number;
  /** The file this session edits, the one its export is made from. */
  path: string | null;
  /** The URL-able path the stage shows (a converted preview or the file itself), once known. */
  playable: string | null;
  timing: Timing;
  current: number;
  playing: boolean;
  natural: { width: number; height: number };
  edits: Edits;
  cropMode: boolean;
  selection: OverlayRef | null;
  exporting: boolean;
  loadError: boolean;
  /** A playable copy of the file is being made; the stage says so until it is ready. */
  preparing: boolean;
  /** Why the native side could not prepare the file (no picture, too large...), told if it fails to load. */
  problem: string | null;
  imageLoaded: boolean;
  discardOpen: boolean;
  /** Where the media element sits on the stage, as last measured; the picture's box derives from it. */
  mediaRect: Rect | null;
}

export const initialEditorState = (): EditorState => ({
  session: 0,
  path: null,
  playable: null,
  timing: { duration: 0, inPoint: 0, outPoint: 0 },
  current: 0,
  playing: false,
  natural: { width: 0, height: 0 },
  edits: defaultEdits(),
  cropMode: false,
  selection: null,
  exporting: false,
  loadError: false,
  preparing: false,
  problem: null,
  imageLoaded: false,
  discardOpen: false,
  mediaRect: null,
});

/** What asynchronous work reports, stamped with the session that started it. */
export type SessionResult =
  | { type: "preparing"; session: number }
  | { type: "playable"; session: number; path: string; problem?: string }
  | { type: "video-loaded"; session: number; duration: number; width: number; height: number }
  | { type: "image-loaded"; session: number; width: number; height: number }
  | { type: "load-failed"; session: number }
  | { type: "played-to"; session: number; time: number }
  | { type: "play-refused"; session: number }
  | { type: "export-ended"; session: number };

export type EditorAction =
  | SessionResult
  | { type: "opened"; path: string }
  | { type: "closed" }
  | { type: "play"; from: number }
  | { type: "paused" }
  | { type: "seek"; time: number }
  | { type: "timing"; patch: Partial<Timing> }
  | { type: "edit"; patch: Partial<Edits> }
  | { type: "crop-mode"; on: boolean }
  | { type: "select"; selection: OverlayRef | null }
  | { type: "add-text"; createdAt: number }
  | { type: "add-rect"; createdAt: number }
  | { type: "change-text"; index: number; patch: Partial<TextOverlay> }
  | { type: "change-rect"; index: number; patch: Partial<RectOverlay> }
  | { type: "duplicate-text"; index: number }
  | { type: "remove-text"; index: number }
  | { type: "remove-rect"; index: number }
  | { type: "export-started" }
  | { type: "discard-asked" }
  | { type: "discard-dismissed" }
  | { type: "measured"; rect: Rect | null };

/** True when playback at `time` has reached the out point and goes back to the in point. */
export const reachedOut = (time: number, t: Timing) => time >= t.outPoint;

/** Fresh media starts with no edits, no crop tool, stopped, and without an earlier failure. */
const freshEdits = (s: EditorState): EditorState => ({ ...s, edits: defaultEdits(), cropMode: false, playing: false, loadError: false });

const mediaLoaded = (s: EditorState) => s.timing.duration > 0 || s.imageLoaded;

/**
 * Whether this session's file may be exported: its media has loaded, so the length, range and
 * size the export is built from are its own.
 */
export const exportOffered = (s: EditorState) => !!s.path && !s.loadError && mediaLoaded(s);

/**
 * Whether closing would drop edits made to this session's file, a picture's as a video's. Until
 * its media has loaded the edits are still the last file's, about to be reset, and count for none.
 */
export const unsavedEdits = (s: EditorState) => mediaLoaded(s) && hasUnsavedEdits(s.edits, s.timing);

const sameRect = (a: Rect | null, b: Rect | null) =>
  a === b || (!!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height);

const unselect = (s: OverlayRef | null, kind: OverlayRef["kind"], index: number) => (s?.kind === kind && s.index === index ? null : s);

export function editorReducer(s: EditorState, a: EditorAction): EditorState {
  if ("session" in a && a.session !== s.session) return s;
  switch (a.type) {
    case "opened":
      // The edits stay until the new media has loaded (then they are reset); nothing the last
      // file's media reported and no export of it is kept.
      return {
        ...s,
        session: s.session + 1,
        path: a.path,
        playable: null,
        timing: { duration: 0, inPoint: 0, outPoint: 0 },
        current: 0,
        playing: false,
        natural: { width: 0, height: 0 },
        exporting: false,
        loadError: false,
        preparing: false,
        problem: null,
        imageLoaded: false,
      };
    case "closed":
      return { ...s, session: s.session + 1, path: null, playable: null, playing: false, preparing: false };
    case "preparing":
      return s.playable ? s : { ...s, preparing: true };
    case "playable":
      return { ...s, playable: a.path, preparing: false, problem: a.problem ?? null };
    case "video-loaded":
      if (!Number.isFinite(a.duration) || a.duration === 0 || !a.width) return { ...s, loadError: true };
      return freshEdits({
        ...s,
        timing: { duration: a.duration, inPoint: 0, outPoint: a.duration },
        current: 0,
        natural: { width: a.width, height: a.height },
      });
    case "image-loaded":
      if (!a.width) return { ...s, loadError: true };
      return freshEdits({
        ...s,
        timing: { duration: 0, inPoint: 0, outPoint: 0 },
        natural: { width: a.width, height: a.height },
        imageLoaded: true,
      });
    case "load-failed":
      return { ...s, loadError: true };
    case "play":
      return { ...s, current: a.from, playing: true };
    case "paused":
    case "play-refused":
      return { ...s, playing: false };
    case "played-to":
      if (!s.playing) return s;
      return reachedOut(a.time, s.timing) ? { ...s, current: s.timing.inPoint, playing: false } : { ...s, current: a.time };
    case "seek":
      return { ...s, current: a.time };
    case "timing":
      return { ...s, timing: { ...s.timing, ...a.patch } };
    case "edit":
      return { ...s, edits: { ...s.edits, ...a.patch } };
    case "crop-mode":
      return { ...s, cropMode: a.on };
    case "select":
      return { ...s, selection: a.selection };
    case "add-text":
      return {
        ...s,
        selection: { kind: "text", index: s.edits.texts.length },
        edits: { ...s.edits, texts: [...s.edits.texts, newText(a.createdAt)] },
      };
    case "add-rect":
      return {
        ...s,
        selection: { kind: "rect", index: s.edits.rects.length },
        edits: { ...s.edits, rects: [...s.edits.rects, newRect(a.createdAt)] },
      };
    case "change-text":
      return { ...s, edits: { ...s.edits, texts: s.edits.texts.map((x, j) => (j === a.index ? { ...x, ...a.patch } : x)) } };
    case "change-rect":
      return { ...s, edits: { ...s.edits, rects: s.edits.rects.map((x, j) => (j === a.index ? { ...x, ...a.patch } : x)) } };
    case "duplicate-text": {
      const t = s.edits.texts[a.index];
      return t ? { ...s, edits: { ...s.edits, texts: [...s.edits.texts, duplicateText(t)] } } : s;
    }
    case "remove-text":
      return {
        ...s,
        edits: { ...s.edits, texts: s.edits.texts.filter((_, j) => j !== a.index) },
        selection: unselect(s.selection, "text", a.index),
      };
    case "remove-rect":
      return {
        ...s,
        edits: { ...s.edits, rects: s.edits.rects.filter((_, j) => j !== a.index) },
        selection: unselect(s.selection, "rect", a.index),
      };
    case "export-started":
      return { ...s, exporting: true };
    case "export-ended":
      return { ...s, exporting: false };
    case "discard-asked":
      return { ...s, discardOpen: true };
    case "discard-dismissed":
      return { ...s, discardOpen: false };
    case "measured":
      return sameRect(s.mediaRect, a.rect) ? s : { ...s, mediaRect: a.rect };
  }
}
