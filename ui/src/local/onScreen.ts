import { useCallback, useEffect, useState } from "react";

// How far beyond the visible part of the page an element counts as on screen, so that it is ready
// before it scrolls in.
const MARGIN = "200px";

/** One observer for many elements (a library holds hundreds of cards), each told when it comes on
 *  or goes off screen. */
export class ScreenWatch {
  private readonly listeners = new Map<Element, (onScreen: boolean) => void>();
  private readonly observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) this.listeners.get(e.target)?.(e.isIntersecting);
    },
    { rootMargin: MARGIN },
  );

  watch(el: Element, listener: (onScreen: boolean) => void): () => void {
    this.listeners.set(el, listener);
    this.observer.observe(el);
    return () => {
      this.observer.unobserve(el);
      this.listeners.delete(el);
    };
  }

  stop() {
    this.observer.disconnect();
    this.listeners.clear();
  }
}

/** A watch for the calling view's lifetime; null where the page cannot tell what is on screen. */
export function useScreenWatch(): ScreenWatch | null {
  const [watch] = useState(() => (typeof IntersectionObserver === "undefined" ? null : new ScreenWatch()));
  useEffect(() => () => watch?.stop(), [watch]);
  return watch;
}

/** Since when the element given to the returned ref has been on screen (or near it), by the page's
 *  clock; null while it is not. Where the page cannot tell, the element counts as on screen from the
 *  start. The element may be replaced (a card drawn otherwise when it comes near): the new one is
 *  watched in its place. */
export function useOnScreen(
  watch: ScreenWatch | null,
): [onScreenSince: number | null, ref: (el: Element | null) => (() => void) | undefined] {
  const [since, setSince] = useState(() => (watch === null ? performance.now() : null));
  const ref = useCallback(
    (el: Element | null) =>
      el && watch
        ? watch.watch(el, (onScreen) => {
            const now = performance.now();
            setSince((before) => (onScreen ? (before ?? now) : null));
          })
        : undefined,
    [watch],
  );
  return [since, ref];
}
