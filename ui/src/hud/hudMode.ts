export type HudMode = "recording" | "buffering";

export interface HudModeEvent {
  mode: HudMode;
  /** When the session began (ms since the epoch), if the native side tells it. */
  startedAtMs: number | null;
}

function asMode(value: unknown): HudMode | null {
  return value === "recording" || value === "buffering" ? value : null;
}

/**
 * Reads a "hud-mode" payload: the bare mode text, or {mode, startedAtMs} when the native side
 * sends the session's start so the timer shows that session's own elapsed time.
 */
export function parseHudMode(payload: unknown): HudModeEvent | null {
  const bare = asMode(payload);
  if (bare) return { mode: bare, startedAtMs: null };
  if (payload && typeof payload === "object") {
    const p = payload as Record<string, unknown>;
    const mode = asMode(p.mode);
    if (!mode) return null;
    const started = typeof p.startedAtMs === "number" && Number.isFinite(p.startedAtMs) ? p.startedAtMs : null;
    return { mode, startedAtMs: started };
  }
  return null;
}

export function initialMode(search: string): HudMode {
  return new URLSearchParams(search).get("mode") === "buffering" ? "buffering" : "recording";
}
