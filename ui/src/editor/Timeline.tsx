import { useRef } from "react";
import { Icon, icons } from "../components/icons";
import { clipLength, formatClipTime, moveInPoint, moveOutPoint, pointerTime, timeToFraction, type Timing } from "./editorModel";
import { startDrag } from "./useDrag";

interface Props {
  timing: Timing;
  current: number;
  playing: boolean;
  speed: number;
  onTogglePlay(): void;
  onSeek(t: number): void;
  onTiming(t: Partial<Timing>): void;
}

export function Timeline({ timing, current, playing, speed, onTogglePlay, onSeek, onTiming }: Props) {
  const track = useRef<HTMLDivElement>(null);
  const latest = useRef(timing);
  latest.current = timing;
  const timeAt = (x: number) => {
    const r = track.current!.getBoundingClientRect();
    return pointerTime(x, r.left, r.width, latest.current.duration);
  };
  const pct = (t: number) => `${timeToFraction(t, timing.duration) * 100}%`;
  const grip = (which: "in" | "out") => (e: React.PointerEvent) => {
    e.stopPropagation();
    e.preventDefault();
    const apply = (x: number) => {
      const t = timeAt(x);
      if (which === "in") onTiming({ inPoint: moveInPoint(t, latest.current.outPoint) });
      else onTiming({ outPoint: moveOutPoint(t, latest.current.inPoint) });
    };
    startDrag((ev) => apply(ev.clientX));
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
          onPointerDown={grip("in")}
        />
        <div
          data-testid="grip-out"
          className="absolute inset-y-0 w-3 -translate-x-full cursor-ew-resize rounded-r-lg bg-white"
          style={{ left: pct(timing.outPoint) }}
          onPointerDown={grip("out")}
        />
      </div>
    </div>
  );
}
