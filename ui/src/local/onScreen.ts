import { useEffect, useState, type RefObject } from "react";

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

/** Whether the element is on screen (or near it); true where the page cannot tell. */
export function useOnScreen(ref: RefObject<Element | null>, watch: ScreenWatch | null): boolean {
  const [onScreen, setOnScreen] = useState(watch === null);
  useEffect(() => {
    const el = ref.current;
    if (!el || !watch) return;
    return watch.watch(el, setOnScreen);
  }, [ref, watch]);
  return onScreen;
}
