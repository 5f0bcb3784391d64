import { motion } from "motion/react";
import { useEffect, useRef, useState } from "react";
import { invoke } from "../lib/bridge";
import { useNativeEvent } from "../lib/useNativeEvent";
import { formatTimer } from "../lib/format";
import { Icon, icons } from "../components/icons";
import { initialMode, type HudMode } from "./hudMode";
import { PulseRing } from "./PulseRing";

const RED = "oklch(63.7% 0.237 25.331)";
const AMBER = "oklch(82.8% 0.189 84.429)";

const looks = {
  recording: { label: "Recording", color: RED, period: 1, button: "Stop", command: "stop_recording" },
  buffering: { label: "Buffering", color: AMBER, period: 2, button: "Clip", command: "save_clip" },
} as const;

export function HudPill() {
  const [mode, setMode] = useState<HudMode>(() => initialMode(window.location.search));
  const [session, setSession] = useState(0); // bumps on every timer restart, re-keying the pill
  const [elapsed, setElapsed] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const startedAt = useRef<number | null>(null);
  const modeRef = useRef(mode);
  const failureTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    document.title = "Recording";
  }, []);

  useNativeEvent("hud-mode", (event) => {
    const modeChanged = event.mode !== modeRef.current;
    const startChanged = event.startedAtMs !== null && event.startedAtMs !== startedAt.current;
    if (!modeChanged && !startChanged) return; // a repeated mode keeps the timer running
    modeRef.current = event.mode;
    startedAt.current = event.startedAtMs;
    setMode(event.mode);
    setElapsed(event.startedAtMs === null ? 0 : Math.max(0, Math.floor((Date.now() - event.startedAtMs) / 1000)));
    setFailure(null);
    setSession((s) => s + 1);
  });

  useEffect(() => {
    const tick = setInterval(() => {
      const from = startedAt.current;
      setElapsed((e) => (from === null ? e + 1 : Math.max(0, Math.floor((Date.now() - from) / 1000))));
    }, 1000);
    return () => clearInterval(tick);
  }, [session]);

  useEffect(() => () => {
    if (failureTimer.current) clearTimeout(failureTimer.current);
  }, []);

  const look = looks[mode];
  const press = () => {
    // The pill is the only place this action was started from, so its failure is shown here.
    invoke(look.command).catch((err: unknown) => {
      setFailure(String(err));
      if (failureTimer.current) clearTimeout(failureTimer.current);
      failureTimer.current = setTimeout(() => setFailure(null), 4000);
    });
  };

  return (
    // The pill is replaced at once on a new mode or session; only the newcomer animates in. Its
    // spacing is tight so the label stays whole in the 220 px window even in the desktop's wider
    // fallback font with an hour on the timer.
      <motion.div
        key={`${mode}-${session}`}
        data-mode={mode}
        initial={{ opacity: 0, y: -4 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.12 }}
        className="inline-flex max-w-[220px] items-center gap-1.5 rounded-[20px] border border-white/10 bg-floating/92 px-2 py-[7px] shadow-xl backdrop-blur-md"
      >
        <span className="relative flex h-2 w-2 shrink-0">
          <PulseRing color={look.color} period={look.period} />
          <span className="relative inline-flex h-2 w-2 rounded-full" style={{ background: look.color }} />
        </span>
        <motion.span
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          transition={{ duration: 0.1 }}
          // The mode's label always shows whole; only a refusal's longer text gives way.
          className={`text-xs font-semibold tracking-[0.01em] ${failure ? "min-w-0 truncate text-red-400" : "shrink-0 whitespace-nowrap text-white"}`}
          title={failure ?? undefined}
          role={failure ? "alert" : undefined}
        >
          {failure ?? look.label}
        </motion.span>
        <span className="h-3.5 w-px shrink-0 bg-white/10" />
        <span data-testid="timer" className="min-w-7 shrink-0 text-xs tracking-[0.02em] text-white/45 tabular-nums">
          {formatTimer(elapsed)}
        </span>
        <button
          type="button"
          onClick={press}
          className={`flex shrink-0 items-center gap-1 rounded-xl border px-[7px] py-[5px] text-[11px] font-semibold tracking-[0.02em] outline-none transition-magic focus-visible:ring-2 focus-visible:ring-white/25 ${
            mode === "recording"
              ? "border-red-500/30 bg-red-500/15 text-red-400 hover:bg-red-500/25"
              : "border-white/15 bg-white/10 text-white hover:bg-white/[0.17]"
          }`}
        >
          {mode === "recording" ? (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <rect x="1.5" y="1.5" width="7" height="7" rx="1.5" fill="currentColor" />
            </svg>
          ) : (
            <Icon d={icons.scissors} size={11} />
          )}
          {look.button}
        </button>
      </motion.div>
  );
}
