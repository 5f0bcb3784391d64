import { useReducedMotionConfig } from "motion/react";
import { useCallback, useRef } from "react";
import { RING_OPACITY, ringAt, type RingLook } from "../lib/pulseLooks";
import { useLooks } from "../lib/useLooks";

// The status dot's pulsing ring, drawn by the page a few times a second while it grows and not at
// all while it rests or the HUD is hidden.
export function PulseRing({ color, period }: { color: string; period: number }) {
  const ring = useRef<HTMLSpanElement>(null);
  const reducedMotion = useReducedMotionConfig() === true;
  const lookAt = useCallback((ms: number) => ringAt(ms, period, reducedMotion), [period, reducedMotion]);
  const paint = useCallback(({ scale, opacity }: RingLook) => {
    if (!ring.current) return;
    ring.current.style.transform = `scale(${scale.toFixed(3)})`;
    ring.current.style.opacity = opacity.toFixed(3);
  }, []);
  useLooks(lookAt, paint);

  return (
    <span
      ref={ring}
      data-testid="pulse-ring"
      className="absolute inline-flex h-full w-full rounded-full"
      style={{ background: color, opacity: RING_OPACITY }}
    />
  );
}
