// The clip's timeline: play and pause, the playhead, seeking, and the in and out grips.
import { useRef } from "react";
import { Icon, icons } from "../components/icons";
import { clipLength, formatClipTime, moveInPoint, moveOutPoint, pointerTime, timeToFraction } from "./editorModel";
import { useEditor, useEditorStore } from "./editorStore";
import { startDrag } from "./useDrag";

interface Props {
  onTogglePlay(): void;
  onSeek(t: number): void;
}

export function Timeline({ onTogglePlay, onSeek }: Props) {
  const { get, dispatch } = useEditorStore();
  const timing = useEditor((s) => s.timing);
  const current = useEditor((s) => s.current);
  const playing = useEditor((s) => s.playing);
  const speed = useEditor((s) => s.edits.speed);
  const track = useRef<HTMLDivElement>(null);
  const timeAt = (x: number) => {
    const r = track.current!.getBoundingClientRect();
    return pointerTime(x, r.left, r.width, get().timing.duration);
  };
  const pct = (t: number) => `${timeToFraction(t, timing.duration) * 100}%`;
  const onGripDown = (which: "in" | "out", e: React.PointerEvent) => {
    e.stopPropagation();
    e.preventDefault();
    startDrag((ev) => {
      const t = timeAt(ev.clientX);
      if (which === "in") dispatch({ type: "timing", patch: { inPoint: moveInPoint(t, get().timing.outPoint) } });
      else dispatch({ type: "timing", patch: { outPoint: moveOutPoint(t, get().timing.inPoint) } });
    });
  };
  return (
    <div className="mt-3">
      <div className="mb-2 flex items-center gap-3 text-xs text-neutral-400">
        <button
          type="button"
          aria-label={playing ? "Pause" : "Play"}
          onClick={onTogglePlay}
          className="flex h-8 w-8 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20"
        >
          <Icon d={playing ? icons.pause : icons.play} size={14} />
        </button>
        <span className="tabular-nums" data-testid="time">
          {formatClipTime(current)} / {formatClipTime(timing.duration)}
        </span>
        <span className="ml-auto tabular-nums" data-testid="clip-length">
          Clip: {formatClipTime(clipLength(timing, speed))}
        </span>
      </div>
      <div
        ref={track}
        data-testid="track"
        className="relative h-11 cursor-pointer overflow-hidden rounded-xl bg-white/[0.04] ring-1 ring-white/[0.06] select-none"
        onPointerDown={(e) => {
          e.preventDefault();
          onSeek(timeAt(e.clientX));
          startDrag((ev) => onSeek(timeAt(ev.clientX)));
        }}
      >
        <div className="absolute inset-y-0 bg-white/10" style={{ left: pct(timing.inPoint), right: `calc(100% - ${pct(timing.outPoint)})` }} />
        <div className="accent-fill absolute inset-y-0 w-0.5" style={{ left: pct(current) }} />
        <div
          data-testid="grip-in"
          className="absolute inset-y-0 w-3 cursor-ew-resize rounded-l-lg bg-white"
          style={{ left: pct(timing.inPoint) }}
          onPointerDown={(e) => onGripDown("in", e)}
        />
        <div
          data-testid="grip-out"
          className="absolute inset-y-0 w-3 -translate-x-full cursor-ew-resize rounded-r-lg bg-white"
          style={{ left: pct(timing.outPoint) }}
          onPointerDown={(e) => onGripDown("out", e)}
        />
      </div>
    </div>
  );
}
