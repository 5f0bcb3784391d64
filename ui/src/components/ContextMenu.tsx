import { AnimatePresence, motion, useIsPresent } from "motion/react";
import { useLayoutEffect, useRef, useState, useEffect } from "react";
import { Icon } from "./icons";
import { LAYER, useEscapeLayer } from "./layers";

export type MenuEntry =
  | { key: string; divider: true }
  | { key: string; divider?: false; label: string; icon?: string; onClick(): void; danger?: boolean; disabled?: boolean };

interface Props {
  open: boolean;
  x: number;
  y: number;
  items: MenuEntry[];
  onClose(): void;
}

/** Keeps a menu of the given size 8 px inside a window of the given size. */
export function clampMenu(x: number, y: number, w: number, h: number, winW: number, winH: number) {
  return { left: Math.max(8, Math.min(x, winW - w - 8)), top: Math.max(8, Math.min(y, winH - h - 8)) };
}

export function ContextMenu(props: Props) {
  return <AnimatePresence>{props.open && <MenuLayer {...props} />}</AnimatePresence>;
}

function MenuLayer({ x, y, items, onClose }: Props) {
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  // A closed menu still fades out over what opened it (often a dialog just chosen in it); it
  // must not take the clicks and keys meant for that.
  const present = useIsPresent();
  useEscapeLayer(present, onClose, LAYER.menu);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setPos(clampMenu(x, y, el.offsetWidth, el.offsetHeight, window.innerWidth, window.innerHeight));
  }, [x, y]);
  useEffect(() => {
    if (!present) return;
    const outside = (e: Event) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      onClose();
    };
    const anyScroll = () => onClose();
    // Registered after the opening event has finished, so the right-click that opened the menu
    // does not close it again.
    const timer = setTimeout(() => {
      window.addEventListener("mousedown", outside, true);
      window.addEventListener("contextmenu", outside, true);
      window.addEventListener("scroll", anyScroll, true);
    }, 0);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("contextmenu", outside, true);
      window.removeEventListener("scroll", anyScroll, true);
    };
  }, [onClose, present]);
  // The menu is as wide as its longest entry wherever it opens: a box placed near the window's
  // right edge would otherwise shrink to the room left there and wrap its entries.
  return (
    <motion.div
      ref={box}
      role="menu"
      className="no-drag fixed z-[60] w-max min-w-[176px] origin-top-left rounded-xl bg-raised/95 p-1 shadow-2xl ring-1 ring-white/10 backdrop-blur-md"
      style={{ left: pos.left, top: pos.top, pointerEvents: present ? undefined : "none" }}
      initial={{ opacity: 0, scale: 0.95, y: -4 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      exit={{ opacity: 0, scale: 0.95, y: -4 }}
      transition={{ type: "spring", stiffness: 350, damping: 28 }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item) =>
        item.divider ? (
          <div key={item.key} role="separator" className="my-1 h-px bg-white/[0.06]" />
        ) : (
          <motion.button
            key={item.key}
            type="button"
            role="menuitem"
            aria-disabled={item.disabled || undefined}
            whileHover={item.disabled ? undefined : { x: 3 }}
            onClick={() => {
              if (item.disabled || !present) return;
              item.onClick();
              onClose();
            }}
            className={`flex w-full items-center gap-2.5 rounded-lg whitespace-nowrap px-2.5 py-1.5 text-left text-[13px] ${
              item.disabled
                ? "cursor-default text-neutral-600"
                : item.danger
                  ? "text-red-400 hover:bg-red-500/15"
                  : "text-neutral-200 hover:bg-white/[0.06]"
            }`}
          >
            {item.icon && <Icon d={item.icon} size={16} />}
            {item.label}
          </motion.button>
        ),
      )}
    </motion.div>
  );
}
