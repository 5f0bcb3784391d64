import { useReducedMotionConfig } from "motion/react";
import { useCallback, useRef } from "react";
import { badgeAt, type BadgeLook } from "../lib/pulseLooks";
import { useLooks } from "../lib/useLooks";

// The REC badge's dot and text: the badge pulses and the halo behind the dot pings, drawn by the
// page a few times a second while the main window is shown.
export function RecPulse() {
  const badge = useRef<HTMLSpanElement>(null);
  const halo = useRef<HTMLSpanElement>(null);
  const reducedMotion = useReducedMotionConfig() === true;
  const lookAt = useCallback((ms: number) => badgeAt(ms, reducedMotion), [reducedMotion]);
  const paint = useCallback(({ opacity, halo: ring }: BadgeLook) => {
    if (!badge.current || !halo.current) return;
    badge.current.style.opacity = opacity.toFixed(3);
    halo.current.style.transform = `scale(${ring.scale.toFixed(3)})`;
    halo.current.style.opacity = ring.opacity.toFixed(3);
  }, []);
  useLooks(lookAt, paint);

  return (
    <span ref={badge} data-testid="rec-pulse" className="flex items-center gap-1.5">
      <span className="relative flex h-2 w-2">
        <span ref={halo} className="absolute inline-flex h-full w-full rounded-full bg-red-500 opacity-75" />
        <span className="relative inline-flex h-2 w-2 rounded-full bg-red-500" />
      </span>
      <span className="text-[10px] font-semibold tracking-widest text-red-400">REC</span>
    </span>
  );
}
