import { describe, expect, it } from "vitest";
import { defaultEdits, duplicateText, newRect, newText, type Edits } from "../../src/editor/editorModel";
import { editorReducer, exportOffered, initialEditorState, unsavedEdits, type EditorAction, type EditorState } from "../../src/editor/editorState";

const text = (t: string, createdAt = 1) => ({ ...newText(createdAt), text: t });
const rect = (color: string, createdAt = 1) => ({ ...newRect(createdAt), color });
const edited = (patch: Partial<Edits>): Edits => ({ ...defaultEdits(), ...patch });
const state = (patch: Partial<EditorState> = {}): EditorState => ({ ...initialEditorState(), ...patch });

const playingClip = state({ playing: true, current: 3, timing: { duration: 10, inPoint: 2, outPoint: 8 } });
const withEdits = state({
  edits: edited({ rotation: 90, cropBox: { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }, texts: [text("a")] }),
  cropMode: true,
  playing: true,
  loadError: true,
});

describe("editor reducer", () => {
  it.each<[string, EditorState, EditorAction, Partial<EditorState>]>([
    [
      "a video's metadata sets the clip's length, size and fresh edits",
      withEdits,
      { type: "video-loaded", session: 0, duration: 12.5, width: 1920, height: 1080 },
      {
        timing: { duration: 12.5, inPoint: 0, outPoint: 12.5 },
        current: 0,
        natural: { width: 1920, height: 1080 },
        edits: defaultEdits(),
        cropMode: false,
        playing: false,
        loadError: false,
      },
    ],
    ["a video without a length cannot be edited", state(), { type: "video-loaded", session: 0, duration: Infinity, width: 640, height: 480 }, { loadError: true }],
    ["a video of zero length cannot be edited", state(), { type: "video-loaded", session: 0, duration: 0, width: 640, height: 480 }, { loadError: true }],
    ["a video without a picture cannot be edited", state(), { type: "video-loaded", session: 0, duration: 5, width: 0, height: 0 }, { loadError: true }],
    [
      "a picture has no timing and shows once loaded",
      { ...withEdits, current: 4, timing: { duration: 9, inPoint: 1, outPoint: 2 } },
      { type: "image-loaded", session: 0, width: 800, height: 600 },
      {
        timing: { duration: 0, inPoint: 0, outPoint: 0 },
        current: 4,
        natural: { width: 800, height: 600 },
        imageLoaded: true,
        edits: defaultEdits(),
        cropMode: false,
        playing: false,
        loadError: false,
      },
    ],
    ["an empty picture cannot be edited", state(), { type: "image-loaded", session: 0, width: 0, height: 0 }, { loadError: true, imageLoaded: false }],
    [
      "a new file starts a session that keeps nothing of the last file but its edits",
      { ...withEdits, session: 3, path: "/v/a.mp4", playable: "/v/a.mp4", current: 4, timing: { duration: 1, inPoint: 0, outPoint: 0.5 }, natural: { width: 640, height: 480 }, exporting: true, imageLoaded: true },
      { type: "opened", path: "/v/b.mp4" },
      {
        session: 4,
        path: "/v/b.mp4",
        playable: null,
        current: 0,
        timing: { duration: 0, inPoint: 0, outPoint: 0 },
        natural: { width: 0, height: 0 },
        playing: false,
        exporting: false,
        loadError: false,
        imageLoaded: false,
      },
    ],
    [
      "closing ends the session",
      { ...playingClip, session: 3, path: "/v/a.mp4", playable: "/v/a.mp4" },
      { type: "closed" },
      { session: 4, path: null, playable: null, playing: false },
    ],
    ["playback moves the playhead", playingClip, { type: "played-to", session: 0, time: 5 }, { current: 5, playing: true }],
    ["playback at the out point stops at the in point", playingClip, { type: "played-to", session: 0, time: 8 }, { current: 2, playing: false }],
    ["a late time update after pausing changes nothing", { ...playingClip, playing: false }, { type: "played-to", session: 0, time: 6 }, { current: 3 }],
    ["play starts from where it is told", state(), { type: "play", from: 2 }, { current: 2, playing: true }],
    [
      "a trim keeps the other end",
      playingClip,
      { type: "timing", patch: { outPoint: 6 } },
      { timing: { duration: 10, inPoint: 2, outPoint: 6 } },
    ],
    [
      "an edit keeps the others",
      withEdits,
      { type: "edit", patch: { flipH: true } },
      { edits: { ...withEdits.edits, flipH: true } },
    ],
    [
      "a new text is appended and selected",
      state({ edits: edited({ texts: [text("a")] }) }),
      { type: "add-text", createdAt: 7 },
      { edits: edited({ texts: [text("a"), newText(7)] }), selection: { kind: "text", index: 1 } },
    ],
    [
      "a new rectangle is appended and selected",
      state(),
      { type: "add-rect", createdAt: 7 },
      { edits: edited({ rects: [newRect(7)] }), selection: { kind: "rect", index: 0 } },
    ],
    [
      "a text change touches only that text",
      state({ edits: edited({ texts: [text("a"), text("b")] }) }),
      { type: "change-text", index: 1, patch: { text: "B", size: 20 } },
      { edits: edited({ texts: [text("a"), { ...text("B"), size: 20 }] }) },
    ],
    [
      "a rectangle change touches only that rectangle",
      state({ edits: edited({ rects: [rect("#000"), rect("#111")] }) }),
      { type: "change-rect", index: 0, patch: { opacity: 0.5 } },
      { edits: edited({ rects: [{ ...rect("#000"), opacity: 0.5 }, rect("#111")] }) },
    ],
    [
      "a duplicate is offset and appended",
      state({ edits: edited({ texts: [text("a")] }) }),
      { type: "duplicate-text", index: 0 },
      { edits: edited({ texts: [text("a"), duplicateText(text("a"))] }) },
    ],
    ["duplicating a text that is gone changes nothing", state(), { type: "duplicate-text", index: 3 }, {}],
    [
      "removing the selected text clears the selection",
      state({ edits: edited({ texts: [text("a"), text("b")] }), selection: { kind: "text", index: 1 } }),
      { type: "remove-text", index: 1 },
      { edits: edited({ texts: [text("a")] }), selection: null },
    ],
    [
      "removing another text keeps the selection",
      state({ edits: edited({ texts: [text("a"), text("b")] }), selection: { kind: "rect", index: 0 } }),
      { type: "remove-text", index: 0 },
      { edits: edited({ texts: [text("b")] }), selection: { kind: "rect", index: 0 } },
    ],
    [
      "removing the selected rectangle clears the selection",
      state({ edits: edited({ rects: [rect("#000")] }), selection: { kind: "rect", index: 0 } }),
      { type: "remove-rect", index: 0 },
      { edits: edited({ rects: [] }), selection: null },
    ],
    ["an export marks the editor busy", state(), { type: "export-started" }, { exporting: true }],
    ["a finished export frees it", state({ exporting: true }), { type: "export-ended", session: 0 }, { exporting: false }],
    ["closing with edits asks first", state(), { type: "discard-asked" }, { discardOpen: true }],
  ])("%s", (_, before, action, change) => {
    const frozen = structuredClone(before);
    expect(editorReducer(before, action)).toEqual({ ...before, ...change });
    expect(before).toEqual(frozen);
  });

  it.each<[string, EditorAction]>([
    ["a preview's path", { type: "playable", session: 1, path: "/v/a.mp4" }],
    ["a video's metadata", { type: "video-loaded", session: 1, duration: 1, width: 640, height: 480 }],
    ["a picture's size", { type: "image-loaded", session: 1, width: 640, height: 480 }],
    ["a load failure", { type: "load-failed", session: 1 }],
    ["a time update", { type: "played-to", session: 1, time: 5 }],
    ["a refused play", { type: "play-refused", session: 1 }],
    ["an export's end", { type: "export-ended", session: 1 }],
  ])("drops %s that arrives for an earlier session", (_, action) => {
    const s = { ...playingClip, session: 2, path: "/v/b.mp4", playable: "/v/b.mp4", exporting: true };
    expect(editorReducer(s, action)).toBe(s);
  });

  it.each<[string, Partial<EditorState>, boolean]>([
    ["a loaded video", { path: "/v/a.mp4", timing: { duration: 4, inPoint: 0, outPoint: 4 } }, true],
    ["a video whose length is not known yet", { path: "/v/a.mp4" }, false],
    ["a loaded picture", { path: "/v/a.png", imageLoaded: true }, true],
    ["a picture still loading", { path: "/v/a.png" }, false],
    ["a file that could not be loaded", { path: "/v/a.mp4", timing: { duration: 4, inPoint: 0, outPoint: 4 }, loadError: true }, false],
    ["a closed editor", { timing: { duration: 4, inPoint: 0, outPoint: 4 } }, false],
  ])("offers an export for %s: %s", (_, patch, offered) => {
    expect(exportOffered(state(patch))).toBe(offered);
  });

  it.each<[string, Partial<EditorState>, boolean]>([
    ["a loaded clip with a text", { path: "/v/a.mp4", timing: { duration: 4, inPoint: 0, outPoint: 4 }, edits: edited({ texts: [text("a")] }) }, true],
    ["a loaded clip trimmed", { path: "/v/a.mp4", timing: { duration: 4, inPoint: 1, outPoint: 4 } }, true],
    ["a loaded picture turned", { path: "/v/a.png", imageLoaded: true, edits: edited({ rotation: 90 }) }, true],
    ["a loaded picture with a rectangle", { path: "/v/a.png", imageLoaded: true, edits: edited({ rects: [rect("#fff")] }) }, true],
    ["a loaded picture untouched", { path: "/v/a.png", imageLoaded: true }, false],
    ["a picture still loading, with the last file's edits", { path: "/v/a.png", edits: edited({ rotation: 90 }) }, false],
    ["a clip still loading, with the last file's edits", { path: "/v/a.mp4", edits: edited({ texts: [text("a")] }) }, false],
  ])("counts unsaved edits for %s: %s", (_, patch, unsaved) => {
    expect(unsavedEdits(state(patch))).toBe(unsaved);
  });

  it("keeps the same state when the media has not moved, so nothing redraws", () => {
    const rect = { x: 1, y: 2, width: 300, height: 200 };
    const s = state({ mediaRect: rect });
    expect(editorReducer(s, { type: "measured", rect: { ...rect } })).toBe(s);
    expect(editorReducer(s, { type: "measured", rect: { ...rect, width: 301 } }).mediaRect).toEqual({ ...rect, width: 301 });
    expect(editorReducer(s, { type: "measured", rect: null }).mediaRect).toBeNull();
  });
});
