// Where the stage's layers draw: the picture's box on the stage, pointer positions within it,
// and the handles around a box.
import { pictureBox, type Handle, type Rect } from "./editorModel";
import type { EditorState } from "./editorState";

export interface Pointer {
  clientX: number;
  clientY: number;
}

/** What every layer needs to place itself and to follow a drag. */
export interface StageGeometry {
  /** The picture's box as last drawn. */
  box: Rect;
  /** The picture's box now (a drag reads it on every move, after any resize). */
  currentBox(): Rect | null;
  /** A pointer's position relative to the stage. */
  local(e: Pointer): { x: number; y: number };
  /** A pointer's position as fractions of the picture's box. */
  fractions(e: Pointer): { px: number; py: number };
}

export const boxOf = (el: Rect | null, s: Pick<EditorState, "natural" | "loadError" | "edits">) =>
  el && !s.loadError ? pictureBox(s.natural, el, s.edits.rotation) : null;

export const pos = (box: Rect, x: number, y: number) => ({ left: box.x + x * box.width, top: box.y + y * box.height });

export function handleAt(h: Handle, x: number, y: number, w: number, hh: number) {
  const hx = h.includes("w") ? x : h.includes("e") ? x + w : x + w / 2;
  const hy = h.includes("n") ? y : h.includes("s") ? y + hh : y + hh / 2;
  return { hx, hy };
}

export const resizeCursor: Record<Handle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
};
