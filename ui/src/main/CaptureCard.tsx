import { motion } from "motion/react";
import { useState } from "react";
import { Icon } from "../components/icons";

interface Props {
  icon: string;
  title: string;
  description: string;
  hotkey?: string;
  recording?: boolean;
  disabled?: boolean;
  onClick(): void;
}

export function CaptureCard({ icon, title, description, hotkey, recording = false, disabled = false, onClick }: Props) {
  const [hover, setHover] = useState(false);
  const lit = hover && !disabled && !recording;
  return (
    <motion.button
      type="button"
      disabled={disabled}
      onClick={onClick}
      onHoverStart={() => setHover(true)}
      onHoverEnd={() => setHover(false)}
      whileHover={disabled ? undefined : { y: -3, scale: 1.01, boxShadow: "0 8px 30px rgba(0,0,0,0.35)" }}
      whileTap={disabled ? undefined : { scale: 0.96 }}
      transition={{ type: "spring", stiffness: 400, damping: 24 }}
      className={`group no-drag flex flex-col items-center gap-3 rounded-2xl p-6 text-center outline-none ring-1 transition-[background-color,box-shadow] duration-200 focus-visible:outline-2 focus-visible:outline-white/30 disabled:cursor-default disabled:opacity-40 ${
        recording ? "bg-red-500/10 ring-red-500/30 hover:bg-red-500/15" : "bg-white/[0.03] hover:bg-white/5"
      }`}
      style={recording ? undefined : { "--tw-ring-color": lit ? "var(--accent)" : "rgba(255,255,255,0.06)" } as React.CSSProperties}
    >
      <span
        className={`flex h-10 w-10 items-center justify-center rounded-xl ${
          recording ? "bg-red-500/20 text-red-500" : "bg-white/[0.06] text-neutral-400 group-hover:text-white"
        }`}
      >
        <Icon d={icon} />
      </span>
      <span className="flex flex-col">
        <span className={`text-sm font-semibold ${recording ? "text-red-500" : "text-white"}`}>{title}</span>
        <span className="mt-0.5 text-xs text-neutral-500">{description}</span>
      </span>
      {hotkey && (
        <kbd className="rounded-md bg-white/[0.04] px-1.5 py-0.5 font-sans text-[10px] font-medium text-neutral-400 ring-1 ring-white/[0.06]">
          {hotkey}
        </kbd>
      )}
    </motion.button>
  );
}
