// The crop tool's box and its eight handles; dragging a handle reshapes the box.
import { dragCropHandle, HANDLES, type Handle } from "./editorModel";
import { useEditor, useEditorStore } from "./editorStore";
import { handleAt, pos, resizeCursor, type StageGeometry } from "./stageGeometry";
import { startDrag } from "./useDrag";

interface Props {
  geometry: StageGeometry;
  onDragging(dragging: boolean): void;
}

export function CropLayer({ geometry, onDragging }: Props) {
  const { get, dispatch } = useEditorStore();
  const crop = useEditor((s) => s.edits.cropBox);
  const cropMode = useEditor((s) => s.cropMode);
  const { box } = geometry;
  if (!crop || crop.w <= 0.01) return null;

  const onHandle = (h: Handle) => (e: React.PointerEvent) => {
    if (!get().cropMode || !get().edits.cropBox) return;
    e.stopPropagation();
    e.preventDefault();
    onDragging(true);
    startDrag(
      (ev) => {
        const b = get().edits.cropBox;
        if (!b) return;
        const f = geometry.fractions(ev);
        dispatch({ type: "edit", patch: { cropBox: dragCropHandle(b, h, f.px, f.py) } });
      },
      () => onDragging(false),
    );
  };

  return (
    <div className="pointer-events-none absolute inset-0" data-testid="crop-box">
      <div className="absolute border-2 border-white/80" style={{ ...pos(box, crop.x, crop.y), width: crop.w * box.width, height: crop.h * box.height }} />
      {HANDLES.map((h) => {
        const size = h.length === 2 ? 10 : 8;
        const { hx, hy } = handleAt(h, crop.x, crop.y, crop.w, crop.h);
        const at = pos(box, hx, hy);
        return (
          <div
            key={h}
            data-handle={h}
            className="pointer-events-auto absolute bg-white"
            style={{ left: at.left - size / 2, top: at.top - size / 2, width: size, height: size, cursor: cropMode ? resizeCursor[h] : "default" }}
            onPointerDown={onHandle(h)}
          />
        );
      })}
    </div>
  );
}
