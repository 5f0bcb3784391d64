// The rectangle overlays: each moves by dragging, and the selected one shows resize handles.
import { useRef } from "react";
import { dragRect, HANDLES, resizeRect, type Handle } from "./editorModel";
import { useEditor, useEditorStore } from "./editorStore";
import { handleAt, pos, resizeCursor, type StageGeometry } from "./stageGeometry";
import { startDrag } from "./useDrag";

interface Props {
  geometry: StageGeometry;
  /** True while the crop tool is being dragged: rectangles then ignore presses. */
  cropDragging: boolean;
}

export function RectLayer({ geometry, cropDragging }: Props) {
  const { get, dispatch } = useEditorStore();
  const rects = useEditor((s) => s.edits.rects);
  const cropMode = useEditor((s) => s.cropMode);
  const selection = useEditor((s) => s.selection);
  const busy = useRef(false);
  const { box } = geometry;

  const onRectDown = (i: number) => (e: React.PointerEvent) => {
    const b = geometry.currentBox();
    if (e.button !== 0 || cropDragging || busy.current || !b) return;
    e.stopPropagation();
    e.preventDefault();
    dispatch({ type: "select", selection: { kind: "rect", index: i } });
    const r = get().edits.rects[i];
    const l = geometry.local(e);
    const offX = l.x - (b.x + r.xPct * b.width);
    const offY = l.y - (b.y + r.yPct * b.height);
    busy.current = true;
    startDrag(
      (ev) => {
        const m = geometry.local(ev);
        const cur = get().edits.rects[i];
        if (cur) dispatch({ type: "change-rect", index: i, patch: dragRect(m.x, m.y, offX, offY, geometry.currentBox()!, cur) });
      },
      () => (busy.current = false),
    );
  };

  const onRectHandle = (i: number, h: Handle) => (e: React.PointerEvent) => {
    if (cropDragging || busy.current || !geometry.currentBox()) return;
    e.stopPropagation();
    e.preventDefault();
    const r0 = get().edits.rects[i];
    const x0 = e.clientX;
    const y0 = e.clientY;
    busy.current = true;
    startDrag(
      (ev) => {
        const b = geometry.currentBox()!;
        dispatch({ type: "change-rect", index: i, patch: resizeRect(r0, h, ev.clientX - x0, ev.clientY - y0, b.width, b.height) });
      },
      () => (busy.current = false),
    );
  };

  return rects.map((r, i) => {
    const selected = selection?.kind === "rect" && selection.index === i;
    const at = pos(box, r.xPct, r.yPct);
    const w = r.wPct * box.width;
    const h = r.hPct * box.height;
    return (
      <div
        key={`r${i}`}
        data-testid="rect-overlay"
        className="absolute cursor-move"
        style={{ ...at, width: w, height: h, background: r.color, opacity: r.opacity, border: "1px solid rgba(255,255,255,0.9)", pointerEvents: cropMode ? "none" : "auto" }}
        onPointerDown={onRectDown(i)}
      >
        {selected &&
          HANDLES.map((hd) => {
            const { hx, hy } = handleAt(hd, 0, 0, w, h);
            return (
              <div
                key={hd}
                data-handle={hd}
                className="absolute h-3 w-3 rounded-full bg-white"
                style={{ left: hx - 6, top: hy - 6, cursor: resizeCursor[hd] }}
                onPointerDown={onRectHandle(i, hd)}
              />
            );
          })}
      </div>
    );
  });
}
