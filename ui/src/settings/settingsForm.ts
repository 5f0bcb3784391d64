// Pure parts of the preferences form: reading a key press as an accelerator text, the hotkey
// rows and their defaults, the duplicate check of "Save", and the clip length picker's maths.
import type { Hotkeys } from "../lib/types";

export type HotkeyKey = keyof Required<Hotkeys>;

export const HOTKEY_ROWS: readonly [label: string, key: HotkeyKey][] = [
  ["Screenshot", "screenshot"],
  ["Screenshot area", "regionScreenshot"],
  ["Save clip", "saveClip"],
  ["Record", "record"],
  ["Record area", "recordArea"],
];

/** The key each action has out of the box; "Reset to default" puts it back. */
export const DEFAULT_HOTKEYS: Record<HotkeyKey, string> = {
  screenshot: "F7",
  regionScreenshot: "F6",
  saveClip: "F8",
  record: "F9",
  recordArea: "F10",
};

const MODIFIER_CODES = new Set([
  "ControlLeft",
  "ControlRight",
  "ShiftLeft",
  "ShiftRight",
  "AltLeft",
  "AltRight",
  "MetaLeft",
  "MetaRight",
]);

const NAMED: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  Tab: "Tab",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

export function keyNameFromCode(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  return NAMED[code] ?? null;
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export function comboFromKeyEvent(e: KeyPress): string | null {
  if (MODIFIER_CODES.has(e.code)) return null;
  const name = keyNameFromCode(e.code);
  if (!name) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Control");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Super");
  parts.push(name);
  return parts.join("+");
}

/**
 * True when two actions would share one shortcut. Empty texts mean "no shortcut", so several
 * of them do not clash.
 */
export function hasDuplicateHotkeys(hotkeys: Hotkeys | undefined): boolean {
  const seen = new Set<string>();
  for (const [, key] of HOTKEY_ROWS) {
    const text = hotkeys?.[key] ?? "";
    if (!text) continue;
    if (seen.has(text)) return true;
    seen.add(text);
  }
  return false;
}

export const PRESET_LENGTHS = [15, 30, 60, 120] as const;

export type ClipUnit = "Seconds" | "Minutes";

export function initialPicker(value: number): { custom: boolean; unit: ClipUnit } {
  const custom = !(PRESET_LENGTHS as readonly number[]).includes(value);
  return { custom, unit: custom && value % 60 === 0 ? "Minutes" : "Seconds" };
}

export function pickerBounds(unit: ClipUnit) {
  const u = unit === "Minutes" ? 60 : 1;
  return { shown: (value: number) => Math.round(value / u), min: Math.max(1, Math.round(5 / u)), max: Math.floor(600 / u) };
}

/** Seconds stored for the text typed into the custom field. */
export function customLength(typed: string, unit: ClipUnit): number {
  const u = unit === "Minutes" ? 60 : 1;
  let n = parseInt(typed, 10);
  if (!Number.isFinite(n) || n === 0) n = pickerBounds(unit).min;
  return Math.min(600, Math.max(5, n * u));
}
