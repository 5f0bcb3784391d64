import { useEffect, useState, type RefObject } from "react";

// How far beyond the visible part of the page a card counts as on screen, so that it is ready
// before it scrolls in.
const MARGIN = "200px";

type Listener = (onScreen: boolean) => void;

// One observer for every card: a library holds hundreds of them.
let shared: { observer: IntersectionObserver; listeners: Map<Element, Listener> } | null = null;

function watcher() {
  if (!shared) {
    const listeners = new Map<Element, Listener>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const e of entries) listeners.get(e.target)?.(e.isIntersecting);
      },
      { rootMargin: MARGIN },
    );
    shared = { observer, listeners };
  }
  return shared;
}

/** Whether the element is on screen (or near it); true where the page cannot tell. */
export function useOnScreen(ref: RefObject<Element | null>): boolean {
  const canTell = typeof IntersectionObserver !== "undefined";
  const [onScreen, setOnScreen] = useState(!canTell);
  useEffect(() => {
    const el = ref.current;
    if (!el || !canTell) return;
    const { observer, listeners } = watcher();
    listeners.set(el, setOnScreen);
    observer.observe(el);
    return () => {
      observer.unobserve(el);
      listeners.delete(el);
    };
  }, [ref, canTell]);
  return onScreen;
}
