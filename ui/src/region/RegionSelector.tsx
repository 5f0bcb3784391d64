import { useCallback, useEffect, useRef, useState } from "react";
import { assetUrl } from "../lib/bridge";
import { closeRegionOverlay, regionFreeze, regionMonitors, regionSelected } from "../lib/ipc";
import type { Monitor } from "../lib/types";
import { buildRegion, isMonitorList, isTooSmall, rectOf, type Point } from "./regionMath";

const HINT = "Drag to select an area · Esc to cancel";
const ignore = () => {};

export function RegionSelector() {
  const [start, setStart] = useState<Point | null>(null);
  const [current, setCurrent] = useState<Point | null>(null);
  const [frozen, setFrozen] = useState<string | null>(null);
  const [monitors, setMonitors] = useState<Monitor[]>([]);
  const dragging = useRef(false);
  const corners = useRef<{ start: Point | null; current: Point | null }>({ start: null, current: null });

  const clear = useCallback(() => {
    dragging.current = false;
    corners.current = { start: null, current: null };
    setStart(null);
    setCurrent(null);
  }, []);

  const startAfresh = useCallback(() => {
    clear();
    regionFreeze().then((path) => setFrozen(path ? assetUrl(path) : null), ignore);
    regionMonitors().then((list) => {
      if (isMonitorList(list)) setMonitors(list);
    }, ignore);
  }, [clear]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      clear();
      closeRegionOverlay().catch(ignore);
    };
    window.addEventListener("focus", startAfresh);
    window.addEventListener("keydown", onKey);
    if (document.hasFocus()) startAfresh();
    return () => {
      window.removeEventListener("focus", startAfresh);
      window.removeEventListener("keydown", onKey);
    };
  }, [startAfresh, clear]);

  const onMouseDown = (e: React.MouseEvent) => {
    const p = { x: e.clientX, y: e.clientY };
    dragging.current = true;
    corners.current = { start: p, current: p };
    setStart(p);
    setCurrent(p);
  };
  const onMouseMove = (e: React.MouseEvent) => {
    if (!dragging.current) return;
    const p = { x: e.clientX, y: e.clientY };
    corners.current.current = p;
    setCurrent(p);
  };
  const onMouseUp = (e: React.MouseEvent) => {
    const { start: a } = corners.current;
    if (!dragging.current || !a) return;
    const b = { x: e.clientX, y: e.clientY };
    clear();
    const rect = rectOf(a, b);
    if (isTooSmall(rect)) {
      closeRegionOverlay().catch(ignore);
      return;
    }
    regionSelected(buildRegion(a, b, window.innerWidth, window.innerHeight, monitors)).catch(ignore);
  };

  const sel = start && current ? rectOf(start, current) : null;
  return (
    <div
      className="fixed inset-0 cursor-crosshair select-none overflow-hidden"
      style={{ background: frozen ? "transparent" : "rgba(0,0,0,0.3)" }}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={onMouseUp}
      onContextMenu={(e) => e.preventDefault()}
    >
      {frozen && (
        <>
          <img
            src={frozen}
            alt=""
            draggable={false}
            className="pointer-events-none absolute inset-0 h-full w-full select-none"
            data-testid="frozen"
          />
          <div className="pointer-events-none absolute inset-0 bg-black/40" />
        </>
      )}
      {sel && (
        <div
          data-testid="selection"
          className="pointer-events-none absolute border-2 border-white"
          style={{
            left: sel.x,
            top: sel.y,
            width: sel.width,
            height: sel.height,
            boxShadow: "0 0 0 9999px rgba(0,0,0,0.5)",
            background: frozen
              ? `url("${frozen}") ${-sel.x}px ${-sel.y}px / ${window.innerWidth}px ${window.innerHeight}px no-repeat`
              : "rgba(255,255,255,0.1)",
          }}
        />
      )}
      {(monitors.length ? monitors : [null]).map((m, i) => (
        <div
          key={i}
          data-testid="hint"
          className="pointer-events-none absolute -translate-x-1/2 whitespace-nowrap rounded-full bg-black/70 px-4 py-2 text-sm text-white"
          style={m ? { left: m.x + m.width / 2, top: m.y + 24 } : { left: "50%", top: 24 }}
        >
          {HINT}
        </div>
      ))}
    </div>
  );
}
