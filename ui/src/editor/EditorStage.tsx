import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ContextMenu } from "../components/ContextMenu";
import { Icon, icons } from "../components/icons";
import { assetUrl, mediaUrl } from "../lib/bridge";
import {
  cropFromAnchor,
  dragCropHandle,
  dragRect,
  dragText,
  HANDLES,
  pictureBox,
  pointerFractions,
  resizeRect,
  stageTransform,
  turnFit,
  type Box,
  type Edits,
  type Handle,
  type OverlayRef,
  type Rect,
  type RectOverlay,
  type TextOverlay,
} from "./editorModel";
import { startDrag } from "./useDrag";

interface Props {
  isVideo: boolean;
  playable: string | null;
  edits: Edits;
  natural: { width: number; height: number };
  cropMode: boolean;
  selection: OverlayRef | null;
  loadError: boolean;
  imageLoaded: boolean;
  exporting: boolean;
  videoRef: React.RefObject<HTMLVideoElement | null>;
  onVideoMeta(v: HTMLVideoElement): void;
  onImageLoad(img: HTMLImageElement): void;
  onMediaError(): void;
  onTimeUpdate(v: HTMLVideoElement): void;
  onTogglePlay(): void;
  setCrop(b: Box | null): void;
  setText(i: number, t: Partial<TextOverlay>): void;
  setRect(i: number, r: Partial<RectOverlay>): void;
  select(s: OverlayRef | null): void;
  duplicateText(i: number): void;
  removeText(i: number): void;
}

const pos = (box: Rect, x: number, y: number) => ({ left: box.x + x * box.width, top: box.y + y * box.height });

function handleAt(h: Handle, x: number, y: number, w: number, hh: number) {
  const hx = h.includes("w") ? x : h.includes("e") ? x + w : x + w / 2;
  const hy = h.includes("n") ? y : h.includes("s") ? y + hh : y + hh / 2;
  return { hx, hy };
}

const resizeCursor: Record<Handle, string> = {
  nw: "nwse-resize",
  se: "nwse-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
};

export function EditorStage(p: Props) {
  const stage = useRef<HTMLDivElement>(null);
  const media = useRef<HTMLElement | null>(null);
  const [el, setEl] = useState<Rect | null>(null);
  const [cropDragging, setCropDragging] = useState(false);
  const rectBusy = useRef(false);
  const [menu, setMenu] = useState<{ x: number; y: number; index: number } | null>(null);
  const latest = useRef(p);
  latest.current = p;

  const measure = useCallback(() => {
    const s = stage.current;
    const m = media.current;
    if (!s || !m) return setEl(null);
    // offset* ignore the element's own transform, which is what the picture box is built from.
    setEl({ x: m.offsetLeft, y: m.offsetTop, width: m.offsetWidth, height: m.offsetHeight });
  }, []);

  useLayoutEffect(measure, [measure, p.natural.width, p.natural.height, p.edits.rotation, p.playable, p.loadError]);
  useEffect(() => {
    const ro = new ResizeObserver(measure);
    if (stage.current) ro.observe(stage.current);
    if (media.current) ro.observe(media.current);
    window.addEventListener("resize", measure);
    return () => {
      ro.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [measure, p.playable]);

  const box = el && !p.loadError ? pictureBox(p.natural, el, p.edits.rotation) : null;
  const boxRef = useRef(box);
  boxRef.current = box;

  const local = (e: { clientX: number; clientY: number }) => {
    const r = stage.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const fractions = (e: { clientX: number; clientY: number }) => {
    const l = local(e);
    return pointerFractions(l.x, l.y, boxRef.current!);
  };

  const onStagePointerDown = (e: React.PointerEvent) => {
    if (!p.cropMode || !boxRef.current || cropDragging) return;
    e.preventDefault();
    const a = fractions(e);
    p.setCrop({ x: a.px, y: a.py, w: 0, h: 0 });
    setCropDragging(true);
    startDrag(
      (ev) => {
        const f = fractions(ev);
        latest.current.setCrop(cropFromAnchor(a.px, a.py, f.px, f.py));
      },
      () => setCropDragging(false),
    );
  };

  const onCropHandle = (h: Handle) => (e: React.PointerEvent) => {
    if (!p.cropMode || !p.edits.cropBox) return;
    e.stopPropagation();
    e.preventDefault();
    setCropDragging(true);
    startDrag(
      (ev) => {
        const b = latest.current.edits.cropBox;
        if (!b) return;
        const f = fractions(ev);
        latest.current.setCrop(dragCropHandle(b, h, f.px, f.py));
      },
      () => setCropDragging(false),
    );
  };

  const onTextDown = (i: number) => (e: React.PointerEvent) => {
    if (e.button !== 0 || p.cropMode || !boxRef.current) return;
    e.stopPropagation();
    e.preventDefault();
    p.select({ kind: "text", index: i });
    const t = p.edits.texts[i];
    const l = local(e);
    const b = boxRef.current;
    const offX = l.x - (b.x + t.xPct * b.width);
    const offY = l.y - (b.y + t.yPct * b.height);
    startDrag((ev) => {
      const m = local(ev);
      latest.current.setText(i, dragText(m.x, m.y, offX, offY, boxRef.current!));
    });
  };

  const onRectDown = (i: number) => (e: React.PointerEvent) => {
    if (e.button !== 0 || cropDragging || rectBusy.current || !boxRef.current) return;
    e.stopPropagation();
    e.preventDefault();
    p.select({ kind: "rect", index: i });
    const r = p.edits.rects[i];
    const l = local(e);
    const b = boxRef.current;
    const offX = l.x - (b.x + r.xPct * b.width);
    const offY = l.y - (b.y + r.yPct * b.height);
    rectBusy.current = true;
    startDrag(
      (ev) => {
        const m = local(ev);
        const cur = latest.current.edits.rects[i];
        if (cur) latest.current.setRect(i, dragRect(m.x, m.y, offX, offY, boxRef.current!, cur));
      },
      () => (rectBusy.current = false),
    );
  };

  const onRectHandle = (i: number, h: Handle) => (e: React.PointerEvent) => {
    if (cropDragging || rectBusy.current || !boxRef.current) return;
    e.stopPropagation();
    e.preventDefault();
    const r0 = p.edits.rects[i];
    const x0 = e.clientX;
    const y0 = e.clientY;
    rectBusy.current = true;
    startDrag(
      (ev) => {
        const b = boxRef.current!;
        latest.current.setRect(i, resizeRect(r0, h, ev.clientX - x0, ev.clientY - y0, b.width, b.height));
      },
      () => (rectBusy.current = false),
    );
  };

  if (p.loadError) {
    const kind = p.isVideo ? "video" : "image";
    return (
      <div className="flex h-[50vh] flex-col items-center justify-center gap-2 rounded-2xl bg-black text-center">
        <Icon d={icons.file} size={28} className="text-neutral-500" />
        <div className="text-sm font-semibold text-white">{p.isVideo ? "Corrupted clip" : "Corrupted image"}</div>
        <div className="text-xs text-neutral-500">This {kind} file could not be loaded.</div>
      </div>
    );
  }

  const fit = el ? turnFit(p.natural, el, p.edits.rotation) : 1;
  const transform = { transform: stageTransform(p.edits, fit), transition: "transform 0.2s" };
  const crop = p.edits.cropBox;
  const s = box && p.natural.width ? box.width / (p.edits.rotation % 180 ? p.natural.height : p.natural.width) : 1;
  const busy = p.exporting || (!p.isVideo && !p.imageLoaded && !!p.playable);

  return (
    <div
      ref={stage}
      data-testid="stage"
      className={`relative flex h-[50vh] items-center justify-center overflow-hidden rounded-2xl bg-black select-none ${p.cropMode && !cropDragging ? "cursor-crosshair" : ""}`}
      onPointerDown={onStagePointerDown}
    >
      {p.playable &&
        (p.isVideo ? (
          <video
            ref={(v) => {
              media.current = v;
              p.videoRef.current = v;
            }}
            src={mediaUrl(p.playable)}
            className="max-h-full max-w-full"
            style={{ ...transform, width: "100%", height: "100%", objectFit: "contain" }}
            preload="metadata"
            onLoadedMetadata={(e) => p.onVideoMeta(e.currentTarget)}
            onTimeUpdate={(e) => p.onTimeUpdate(e.currentTarget)}
            onError={p.onMediaError}
            onClick={() => {
              if (!p.cropMode && !cropDragging) p.onTogglePlay();
            }}
          />
        ) : (
          <img
            ref={(i) => {
              media.current = i;
            }}
            src={assetUrl(p.playable)}
            alt=""
            draggable={false}
            className="max-h-full max-w-full"
            style={{ ...transform, width: "100%", height: "100%", objectFit: "contain", opacity: p.imageLoaded ? 1 : 0, transition: "transform 0.2s, opacity 0.2s" }}
            onLoad={(e) => p.onImageLoad(e.currentTarget)}
            onError={p.onMediaError}
          />
        ))}
      {box && crop && crop.w > 0.01 && (
        <div className="pointer-events-none absolute inset-0" data-testid="crop-box">
          <div
            className="absolute border-2 border-white/80"
            style={{ ...pos(box, crop.x, crop.y), width: crop.w * box.width, height: crop.h * box.height }}
          />
          {HANDLES.map((h) => {
            const size = h.length === 2 ? 10 : 8;
            const { hx, hy } = handleAt(h, crop.x, crop.y, crop.w, crop.h);
            const at = pos(box, hx, hy);
            return (
              <div
                key={h}
                data-handle={h}
                className="pointer-events-auto absolute bg-white"
                style={{ left: at.left - size / 2, top: at.top - size / 2, width: size, height: size, cursor: p.cropMode ? resizeCursor[h] : "default" }}
                onPointerDown={onCropHandle(h)}
              />
            );
          })}
        </div>
      )}
      {box &&
        p.edits.rects.map((r, i) => {
          const selected = p.selection?.kind === "rect" && p.selection.index === i;
          const at = pos(box, r.xPct, r.yPct);
          const w = r.wPct * box.width;
          const h = r.hPct * box.height;
          return (
            <div
              key={`r${i}`}
              data-testid="rect-overlay"
              className="absolute cursor-move"
              style={{ ...at, width: w, height: h, background: r.color, opacity: r.opacity, border: "1px solid rgba(255,255,255,0.9)", pointerEvents: p.cropMode ? "none" : "auto" }}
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
        })}
      {box &&
        p.edits.texts.map((t, i) => {
          const selected = p.selection?.kind === "text" && p.selection.index === i;
          return (
            <div
              key={`t${i}`}
              data-testid="text-overlay"
              className="absolute cursor-move font-bold whitespace-pre select-none"
              style={{
                ...pos(box, t.xPct, t.yPct),
                color: t.color,
                fontFamily: t.font,
                fontSize: t.size * s,
                lineHeight: 1,
                textShadow: "0 1px 3px rgba(0,0,0,.7)",
                outline: selected ? "2px solid rgba(59,130,246,0.5)" : undefined,
                outlineOffset: 4,
                pointerEvents: p.cropMode ? "none" : "auto",
              }}
              onPointerDown={onTextDown(i)}
              onContextMenu={(e) => {
                e.preventDefault();
                e.stopPropagation();
                p.select({ kind: "text", index: i });
                setMenu({ x: e.clientX, y: e.clientY, index: i });
              }}
            >
              {t.text}
            </div>
          );
        })}
      {busy && (
        <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black/60 text-sm text-neutral-200">
          <span className="h-6 w-6 animate-spin rounded-full border-2 border-white/20 border-t-white" />
          {p.exporting ? "Processing..." : "Loading..."}
        </div>
      )}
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
                  onClick: () => void navigator.clipboard?.writeText(p.edits.texts[menu.index]?.text ?? "").catch(() => {}),
                },
                { key: "duplicate", label: "Duplicate", icon: icons.stack, onClick: () => p.duplicateText(menu.index) },
                { key: "d1", divider: true },
                { key: "delete", label: "Delete", icon: icons.trash, danger: true, onClick: () => p.removeText(menu.index) },
              ]
            : []
        }
      />
    </div>
  );
}
