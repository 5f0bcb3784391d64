import { motion } from "motion/react";
import { useState } from "react";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { Icon, icons } from "../components/icons";
import { openRegionOverlay, startRecording, stopRecording, takeScreenshot } from "../lib/ipc";
import { recordingStore } from "../lib/stores";
import { dismissToast, showLoadingToast } from "../lib/toasts";
import type { Settings } from "../lib/types";
import { RECORDING_FINISH } from "./appEvents";
import { CaptureCard } from "./CaptureCard";
import { handleCaptureError } from "./captureErrors";
import type { View } from "./views";

const rise = (y: number, delay: number) => ({
  initial: { opacity: 0, y },
  animate: { opacity: 1, y: 0 },
  transition: { duration: 0.35, delay },
});

export function HomeView({ settings, setView }: { settings: Settings | null; setView(v: View): void }) {
  const state = recordingStore((s) => s.state);
  const type = recordingStore((s) => s.type);
  const [shotBusy, setShotBusy] = useState(false);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);

  const recording = state === "recording";
  const areaRecording = recording && type === "area";
  const screenRecording = recording && type !== "area";
  const hk = settings?.hotkeys ?? {};

  const toggleRecording = async () => {
    try {
      if (recording) {
        showLoadingToast("Processing recording...", RECORDING_FINISH);
        await stopRecording();
      } else {
        recordingStore.getState().setType("screen");
        await startRecording();
      }
    } catch (err) {
      dismissToast(RECORDING_FINISH);
      await handleCaptureError(err);
    }
  };
  const screenshot = async () => {
    if (shotBusy) return;
    setShotBusy(true);
    try {
      await takeScreenshot("fullscreen");
    } catch (err) {
      await handleCaptureError(err);
    } finally {
      setShotBusy(false);
    }
  };
  const region = async (mode: "record" | "screenshot") => {
    if (mode === "record") recordingStore.getState().setType("area");
    try {
      await openRegionOverlay(mode);
    } catch (err) {
      await handleCaptureError(err);
    }
  };

  const items: MenuEntry[] = [
    { key: "record", label: "Record screen", icon: icons.record, disabled: recording, onClick: () => void toggleRecording() },
    ...(recording ? [] : [{ key: "area", label: "Record area", icon: icons.area, onClick: () => void region("record") }]),
    { key: "shot", label: "Screenshot screen", icon: icons.camera, disabled: shotBusy, onClick: () => void screenshot() },
    { key: "shot-area", label: "Screenshot area", icon: icons.selection, disabled: shotBusy, onClick: () => void region("screenshot") },
    { key: "div", divider: true },
    { key: "settings", label: "Settings", icon: icons.settings, onClick: () => setView("settings") },
  ];

  return (
    <motion.div
      className="content-scroll flex h-full flex-col items-center px-10 text-center"
      data-testid="home-scroller"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      transition={{ duration: 0.25 }}
      onContextMenu={(e) => {
        if ((e.target as HTMLElement).closest("input, textarea, [contenteditable='true']")) return;
        e.preventDefault();
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      {/* Centred by auto margins rather than by the column's alignment: content taller than a
          small window then overflows downwards, where scrolling reaches it, not above the top. */}
      <div className="my-auto flex w-full flex-col items-center">
        <motion.div {...rise(12, 0.05)}>
          <h1 className="text-4xl font-bold tracking-tight text-white">Upload to Zorvo</h1>
          <p className="mx-auto mt-2 max-w-md text-sm text-neutral-500">
            Record your screen, grab a screenshot, or drop files here to share them.
          </p>
        </motion.div>
        <motion.div {...rise(16, 0.1)} className="mt-8 grid w-full max-w-lg grid-cols-2 gap-3">
          {screenRecording ? (
            <CaptureCard icon={icons.stop} title="Stop recording" description="Capture your full display" hotkey={hk.record || "F9"} recording onClick={toggleRecording} />
          ) : (
            <CaptureCard icon={icons.record} title="Record screen" description="Capture your full display" hotkey={hk.record || "F9"} disabled={areaRecording} onClick={toggleRecording} />
          )}
          {areaRecording ? (
            <CaptureCard icon={icons.stop} title="Stop recording" description="Recording selected region" recording onClick={toggleRecording} />
          ) : (
            <CaptureCard icon={icons.area} title="Record area" description="Select a region to record" disabled={recording} onClick={() => region("record")} />
          )}
          <CaptureCard icon={icons.camera} title="Screenshot screen" description="Capture your full display" hotkey={hk.screenshot || "F7"} disabled={shotBusy} onClick={screenshot} />
          <CaptureCard icon={icons.selection} title="Screenshot area" description="Select a region to capture" disabled={shotBusy} onClick={() => region("screenshot")} />
        </motion.div>
        <motion.p {...rise(0, 0.18)} className="mt-5 text-xs text-neutral-500" data-testid="clip-hint">
          Press <b className="font-semibold text-neutral-300">{hk.saveClip || "F8"}</b> in any game to save the last{" "}
          {settings?.clipLengthSec ?? 30}s
        </motion.p>
        <motion.div {...rise(0, 0.22)} className="mt-6 grid w-full max-w-lg grid-cols-2 gap-3">
          <div className="flex items-center justify-center gap-2 rounded-2xl border-2 border-dashed border-white/[0.08] px-4 py-3 text-xs font-medium text-neutral-500">
            <Icon d={icons.download} size={16} /> Drop files to upload
          </div>
          <div className="flex items-center justify-center gap-2 rounded-2xl bg-white/[0.02] px-4 py-3 text-xs font-medium text-neutral-500 ring-1 ring-white/[0.04]">
            <Icon d={icons.document} size={16} /> Auto-saves to disk or cloud
          </div>
        </motion.div>
        <motion.button
          {...rise(0, 0.26)}
          type="button"
          onClick={() => setView("settings")}
          className="no-drag hover:text-accent mt-5 text-xs font-medium text-neutral-500 transition-colors"
        >
          Customize quality, hotkeys and storage →
        </motion.button>
      </div>
      <ContextMenu open={!!menu} x={menu?.x ?? 0} y={menu?.y ?? 0} items={items} onClose={() => setMenu(null)} />
    </motion.div>
  );
}
