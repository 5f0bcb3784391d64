import { useEffect, useLayoutEffect, useRef } from "react";

// How the overlay layers stack on screen: context menus over dialogs over the clip editor's
// pickers over the clip editor.
export const LAYER = { editor: 30, picker: 35, dialog: 40, menu: 60 } as const;

// The open overlay layers. Only the one drawn on top answers Escape: the highest, and of equal
// ones the last opened. So a single key press never closes a confirmation and the layer below it
// at once, and a layer opened behind another (the editor behind a dialog) never takes the Escape
// meant for the one in front.
const open: { id: symbol; level: number }[] = [];

export function isTopLayer(id: symbol): boolean {
  let top: (typeof open)[number] | undefined;
  for (const layer of open) if (!top || layer.level >= top.level) top = layer;
  return top?.id === id;
}

/** Calls onEscape on an Escape press while active and on top; a closing layer passes false at once. */
export function useEscapeLayer(active: boolean, onEscape: () => void, level: number = LAYER.dialog): void {
  const latest = useRef(onEscape);
  useLayoutEffect(() => {
    latest.current = onEscape;
  });
  useEffect(() => {
    if (!active) return;
    const id = Symbol("layer");
    open.push({ id, level });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !isTopLayer(id) || e.defaultPrevented) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      const at = open.findIndex((layer) => layer.id === id);
      if (at >= 0) open.splice(at, 1);
    };
  }, [active, level]);
}

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Keeps Tab and Shift+Tab inside the box while active and gives focus back when it ends. */
export function useFocusTrap(active: boolean, box: React.RefObject<HTMLElement | null>): void {
  useEffect(() => {
    if (!active) return;
    const before = document.activeElement as HTMLElement | null;
    const focusables = () => Array.from(box.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? []);
    const first = () => focusables()[0];
    const frame = requestAnimationFrame(() => first()?.focus());
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || !box.current) return;
      const items = focusables();
      if (items.length === 0) return;
      const head = items[0];
      const tail = items[items.length - 1];
      if (e.shiftKey && (document.activeElement === head || !box.current.contains(document.activeElement))) {
        e.preventDefault();
        tail.focus();
      } else if (!e.shiftKey && (document.activeElement === tail || !box.current.contains(document.activeElement))) {
        e.preventDefault();
        head.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, [active, box]);
}
