// The text overlays: each moves by dragging, and a right click opens its menu (copy, duplicate,
// delete).
import { useState } from "react";
import { ContextMenu } from "../components/ContextMenu";
import { icons } from "../components/icons";
import { dragText, type Edits } from "./editorModel";
import { useEditor, useEditorStore } from "./editorStore";
import { pos, type StageGeometry } from "./stageGeometry";
import { startDrag } from "./useDrag";

interface Props {
  geometry: StageGeometry;
  natural: { width: number; height: number };
  rotation: Edits["rotation"];
}

export function TextLayer({ geometry, natural, rotation }: Props) {
  const { get, dispatch } = useEditorStore();
  const texts = useEditor((s) => s.edits.texts);
  const cropMode = useEditor((s) => s.cropMode);
  const selection = useEditor((s) => s.selection);
  const [menu, setMenu] = useState<{ x: number; y: number; index: number } | null>(null);
  const { box } = geometry;
  // Text sizes are in source pixels; the stage shows the picture scaled.
  const scale = natural.width ? box.width / (rotation % 180 ? natural.height : natural.width) : 1;

  const onTextDown = (i: number) => (e: React.PointerEvent) => {
    const b = geometry.currentBox();
    if (e.button !== 0 || get().cropMode || !b) return;
    e.stopPropagation();
    e.preventDefault();
    dispatch({ type: "select", selection: { kind: "text", index: i } });
    const t = get().edits.texts[i];
    const l = geometry.local(e);
    const offX = l.x - (b.x + t.xPct * b.width);
    const offY = l.y - (b.y + t.yPct * b.height);
    startDrag((ev) => {
      const m = geometry.local(ev);
      dispatch({ type: "change-text", index: i, patch: dragText(m.x, m.y, offX, offY, geometry.currentBox()!) });
    });
  };

  return (
    <>
      {texts.map((t, i) => {
        const selected = selection?.kind === "text" && selection.index === i;
        return (
          <div
            key={`t${i}`}
            data-testid="text-overlay"
            className="absolute cursor-move font-bold whitespace-pre select-none"
            style={{
              ...pos(box, t.xPct, t.yPct),
              color: t.color,
              fontFamily: t.font,
              fontSize: t.size * scale,
              lineHeight: 1,
              textShadow: "0 1px 3px rgba(0,0,0,.7)",
              outline: selected ? "2px solid rgba(59,130,246,0.5)" : undefined,
              outlineOffset: 4,
              pointerEvents: cropMode ? "none" : "auto",
            }}
            onPointerDown={onTextDown(i)}
            onContextMenu={(e) => {
              e.preventDefault();
              e.stopPropagation();
              dispatch({ type: "select", selection: { kind: "text", index: i } });
              setMenu({ x: e.clientX, y: e.clientY, index: i });
            }}
          >
            {t.text}
          </div>
        );
      })}
      <ContextMenu
        open={!!menu}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        onClose={() => setMenu(null)}
        items={
          menu
            ? [
                {
                  key: "copy",
                  label: "Copy text",
                  icon: icons.copy,
                  onClick: () => void navigator.clipboard?.writeText(get().edits.texts[menu.index]?.text ?? "").catch(() => {}),
                },
                { key: "duplicate", label: "Duplicate", icon: icons.stack, onClick: () => dispatch({ type: "duplicate-text", index: menu.index }) },
                { key: "d1", divider: true },
                { key: "delete", label: "Delete", icon: icons.trash, danger: true, onClick: () => dispatch({ type: "remove-text", index: menu.index }) },
              ]
            : []
        }
      />
    </>
  );
}
