import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef, useState } from "react";
import { Icon, icons } from "../components/icons";
import { LAYER, useEscapeLayer } from "../components/layers";
import { FONTS, SWATCHES } from "./editorModel";

function usePopover() {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  // An open picker is the editor's innermost layer: Escape closes it and leaves the editor open.
  useEscapeLayer(open, () => setOpen(false), LAYER.picker);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (root.current && e.target instanceof Node && !root.current.contains(e.target)) setOpen(false);
    };
    window.addEventListener("mousedown", outside);
    return () => window.removeEventListener("mousedown", outside);
  }, [open]);
  return { open, setOpen, root };
}

export function ColorPicker({ value, onChange }: { value: string; onChange(c: string): void }) {
  const { open, setOpen, root } = usePopover();
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-label="Text color"
        className="h-6 w-6 rounded-md ring-1 ring-white/20"
        style={{ background: value }}
        onClick={() => setOpen(!open)}
      />
      <AnimatePresence>
        {open && (
          <motion.div
            className="absolute top-8 right-0 z-20 w-36 rounded-xl bg-popover p-2 shadow-xl ring-1 ring-white/10"
            initial={{ opacity: 0, scale: 0.95, y: -4 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.95, y: -4 }}
            transition={{ duration: 0.12 }}
          >
            <div className="grid grid-cols-4 gap-1.5">
              {SWATCHES.map((c) => (
                <button
                  key={c}
                  type="button"
                  aria-label={c}
                  className={`h-6 w-6 rounded-md ${c.toLowerCase() === value.toLowerCase() ? "ring-2 ring-white" : "ring-1 ring-white/10"}`}
                  style={{ background: c }}
                  onClick={() => {
                    onChange(c);
                    setOpen(false);
                  }}
                />
              ))}
            </div>
            <label className="mt-2 flex cursor-pointer items-center justify-between text-xs text-neutral-400">
              Custom
              <span className="relative h-5 w-5 overflow-hidden rounded" style={{ background: value }}>
                <input type="color" value={value} onChange={(e) => onChange(e.target.value)} className="absolute inset-0 opacity-0" />
              </span>
            </label>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}

export function FontPicker({ value, onChange }: { value: string; onChange(f: string): void }) {
  const { open, setOpen, root } = usePopover();
  const label = FONTS.find(([, f]) => f === value)?.[0] ?? value;
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-label="Font"
        className="flex items-center gap-1 rounded-md bg-white/[0.06] px-2 py-1 text-xs text-white"
        style={{ fontFamily: value }}
        onClick={() => setOpen(!open)}
      >
        {label} <Icon d={icons.chevronDown} size={12} />
      </button>
      <AnimatePresence>
        {open && (
          <motion.div
            role="listbox"
            className="absolute top-8 right-0 z-20 min-w-32 rounded-xl bg-popover p-1 shadow-xl ring-1 ring-white/10"
            initial={{ opacity: 0, scale: 0.95, y: -4 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.95, y: -4 }}
            transition={{ duration: 0.12 }}
          >
            {FONTS.map(([name, family]) => (
              <button
                key={family}
                type="button"
                role="option"
                aria-selected={family === value}
                className={`block w-full rounded-lg px-2 py-1 text-left text-sm text-white ${family === value ? "bg-white/10" : "hover:bg-white/[0.06]"}`}
                style={{ fontFamily: family }}
                onClick={() => {
                  onChange(family);
                  setOpen(false);
                }}
              >
                {name}
              </button>
            ))}
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
