import { useEffect, useLayoutEffect, useRef } from "react";
import { listen } from "./bridge";
import { readEvent, type NativeEventName, type NativeEvents } from "./nativeEvents";

/**
 * Subscribes the component to one native event while it is mounted; the handler gets the
 * payload as its reader checked it, and does not run for a payload that fits nothing. The latest
 * handler is kept in a ref so a new handler never re-subscribes; an unmount that comes before
 * the registration is confirmed removes it once it is.
 */
export function useNativeEvent<K extends NativeEventName>(name: K, handler: (payload: NativeEvents[K]) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listen(name, (raw) => {
      const payload = readEvent(name, raw);
      if (payload !== undefined) latest.current(payload);
    }).then(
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
