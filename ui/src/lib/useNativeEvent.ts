import { useEffect, useRef } from "react";
import { listen } from "./bridge";

/**
 * Subscribes the component to one native event while it is mounted. The latest handler is kept
 * in a ref so a new handler never re-subscribes; an unmount that comes before the registration
 * is confirmed removes it once it is.
 */
export function useNativeEvent<T = unknown>(name: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listen(name, (payload) => latest.current(payload as T)).then(
      (off) => {
        if (stopped) off();
        else unlisten = off;
      },
      () => {},
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [name]);
}
