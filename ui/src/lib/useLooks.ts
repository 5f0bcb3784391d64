import { useEffect } from "react";

// Without a GPU the web engine redraws in software for every change of the page, and an endless
// CSS animation changes it at every display frame for as long as a recording runs. The pages' pulses
// are drawn by the page instead, at this many looks a second.
export const LOOKS_PER_SECOND = 10;

/**
 * Draws an endless animation: `paint` is given `lookAt(milliseconds since it began)` at most
 * LOOKS_PER_SECOND times a second, only when the look differs from the one shown, and never while
 * the page's window is hidden (the animation goes on where its time has come to when it is shown
 * again). Both functions should keep their identity between renders; a new one restarts it.
 */
export function useLooks<Look>(lookAt: (ms: number) => Look, paint: (look: Look) => void): void {
  useEffect(() => {
    const started = performance.now();
    let shown = "";
    let tick: ReturnType<typeof setInterval> | undefined;
    const draw = () => {
      const look = lookAt(performance.now() - started);
      const key = JSON.stringify(look);
      if (key === shown) return;
      shown = key;
      paint(look);
    };
    const follow = () => {
      clearInterval(tick);
      tick = undefined;
      if (document.visibilityState === "hidden") return;
      draw();
      tick = setInterval(draw, 1000 / LOOKS_PER_SECOND);
    };
    follow();
    document.addEventListener("visibilitychange", follow);
    return () => {
      document.removeEventListener("visibilitychange", follow);
      clearInterval(tick);
    };
  }, [lookAt, paint]);
}
