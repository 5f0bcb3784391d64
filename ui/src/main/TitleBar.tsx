import { AnimatePresence, motion } from "motion/react";
import { Icon, icons, Logo } from "../components/icons";
import { currentWindow } from "../lib/bridge";
import { recordingStore } from "../lib/stores";
import type { Settings } from "../lib/types";
import { RecPulse } from "./RecPulse";

function KeyHint({ keyText, label }: { keyText: string; label: string }) {
  return (
    <span className="pointer-events-none flex items-center gap-1.5">
      <kbd className="rounded-md bg-white/5 px-1.5 py-0.5 font-sans text-[11px] font-medium text-neutral-400 ring-1 ring-white/[0.06]">
        {keyText}
      </kbd>
      <span className="text-xs text-neutral-500">{label}</span>
    </span>
  );
}

function WindowButton({ label, icon, danger, onClick }: { label: string; icon: string; danger?: boolean; onClick(): void }) {
  return (
    <motion.button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      onMouseDown={(e) => e.stopPropagation()}
      whileHover={{ y: -0.5 }}
      whileTap={{ scale: 0.85 }}
      transition={{ type: "spring", stiffness: 600, damping: 35 }}
      className={`no-drag flex h-7 w-7 items-center justify-center rounded-lg text-neutral-500 transition-colors ${
        danger ? "hover:bg-red-500/60 hover:text-white" : "hover:bg-white/[0.06] hover:text-neutral-200"
      }`}
    >
      <Icon d={icon} size={14} />
    </motion.button>
  );
}

export function TitleBar({ settings }: { settings: Settings | null }) {
  const recording = recordingStore((s) => s.state === "recording");
  const finishing = recordingStore((s) => s.state === "finishing");
  const hk = settings?.hotkeys ?? {};
  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    if (e.detail === 2) currentWindow.toggleMaximize().catch(() => {});
    else currentWindow.startDragging().catch(() => {});
  };
  return (
    <header
      data-testid="titlebar"
      onMouseDown={onMouseDown}
      className="flex h-11 shrink-0 items-center gap-4 border-b border-white/[0.04] bg-panel px-3"
    >
      <Logo className="pointer-events-none text-white/40" height={16} />
      <div className="pointer-events-none flex items-center gap-3">
        <KeyHint keyText={hk.screenshot || "F7"} label="Screenshot" />
        <KeyHint keyText={hk.saveClip || "F8"} label="Clip" />
        <KeyHint keyText={hk.record || "F9"} label="Record" />
        <span className="h-3 w-px bg-white/10" />
        <span className="text-[11px] text-neutral-600" data-testid="quality">
          {settings?.resolution || "1080p"} · {settings?.fps ?? 60} FPS
        </span>
      </div>
      <AnimatePresence>
        {recording && (
          <motion.span
            data-testid="rec-badge"
            className="pointer-events-none flex items-center gap-1.5 overflow-hidden"
            initial={{ opacity: 0, scale: 0.85, width: 0 }}
            animate={{ opacity: 1, scale: 1, width: "auto" }}
            exit={{ opacity: 0, scale: 0.85, width: 0 }}
            transition={{ type: "spring", stiffness: 400, damping: 28 }}
          >
            <RecPulse />
          </motion.span>
        )}
      </AnimatePresence>
      {finishing && (
        <span
          data-testid="finishing-badge"
          title="The last recording is being finished"
          className="pointer-events-none text-[10px] font-semibold tracking-widest text-neutral-400"
        >
          FINISHING
        </span>
      )}
      <div className="ml-auto flex items-center gap-1">
        <WindowButton label="Minimize" icon={icons.minimize} onClick={() => currentWindow.minimize().catch(() => {})} />
        <WindowButton label="Close" icon={icons.close} danger onClick={() => currentWindow.hide().catch(() => {})} />
      </div>
    </header>
  );
}
