import { motion } from "motion/react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { SegmentedControl } from "../components/SegmentedControl";
import { setHotkeyCapture } from "../lib/ipc";
import { showErrorToast } from "../lib/toasts";
import { comboFromKeyEvent, customLength, initialPicker, pickerBounds, PRESET_LENGTHS, type ClipUnit } from "./settingsForm";

export function SettingsCard({ children, className = "" }: { children: ReactNode; className?: string }) {
  return <div className={`rounded-2xl bg-white/[0.03] p-5 ring-1 ring-white/[0.06] ${className}`}>{children}</div>;
}

export function SettingField({ title, hint, children }: { title: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <SettingsCard>
      <div className="text-sm font-semibold text-white">{title}</div>
      {hint && <p className="mt-1 text-xs text-neutral-500">{hint}</p>}
      <div className="mt-3">{children}</div>
    </SettingsCard>
  );
}

export function SectionHeading({ children }: { children: ReactNode }) {
  return <h2 className="mt-6 mb-3 text-[11px] font-semibold tracking-[0.18em] text-neutral-500 uppercase">{children}</h2>;
}

export function ToggleSwitch({ on, onChange, label }: { on: boolean; onChange(v: boolean): void; label: string }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      onClick={() => onChange(!on)}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${on ? "accent-fill" : "bg-neutral-700"}`}
    >
      <motion.span
        className="absolute top-0.5 h-5 w-5 rounded-full"
        style={{ background: on ? "var(--accent-text)" : "var(--color-switch-off)" }}
        animate={{ left: on ? 22 : 2 }}
        transition={{ duration: 0.2 }}
      />
    </button>
  );
}

export function SwitchRow({ title, description, on, onChange }: { title: string; description: ReactNode; on: boolean; onChange(v: boolean): void }) {
  return (
    <SettingsCard className="flex items-center justify-between gap-4">
      <div>
        <div className="text-sm font-semibold text-white">{title}</div>
        <p className="mt-1 text-xs text-neutral-500">{description}</p>
      </div>
      <ToggleSwitch on={on} onChange={onChange} label={title} />
    </SettingsCard>
  );
}

type LengthOption = "15" | "30" | "60" | "120" | "Custom";

export function ClipLengthPicker({ value, onChange }: { value: number; onChange(v: number): void }) {
  const [mode] = useState(() => initialPicker(value));
  const [custom, setCustom] = useState(mode.custom);
  const [unit, setUnit] = useState<ClipUnit>(mode.unit);
  const bounds = pickerBounds(unit);
  const options = [...PRESET_LENGTHS.map(String), "Custom"] as LengthOption[];
  return (
    <div className="flex flex-col gap-2">
      <SegmentedControl<LengthOption>
        label="Clip length"
        options={options}
        value={(custom ? "Custom" : String(value)) as LengthOption}
        onChange={(o) => {
          if (o === "Custom") setCustom(true);
          else {
            setCustom(false);
            onChange(Number(o));
          }
        }}
      />
      {custom && (
        <div className="flex items-center gap-2">
          <input
            type="number"
            aria-label="Custom clip length"
            className="w-24 rounded-xl bg-white/[0.04] px-3 py-1.5 text-sm text-white ring-1 ring-white/[0.06] outline-none"
            min={bounds.min}
            max={bounds.max}
            value={bounds.shown(value)}
            onChange={(e) => onChange(customLength(e.target.value, unit))}
          />
          <SegmentedControl<ClipUnit> label="Unit" options={["Seconds", "Minutes"]} value={unit} onChange={setUnit} />
        </div>
      )}
    </div>
  );
}

interface RecorderProps {
  value: string;
  others: string[];
  onChange(v: string): void;
}

export function HotkeyRecorder({ value, others, onChange }: RecorderProps) {
  const [recording, setRecording] = useState(false);
  const latest = useRef({ others, onChange });
  useLayoutEffect(() => {
    latest.current = { others, onChange };
  });
  useEffect(() => {
    if (!recording) return;
    setHotkeyCapture(true).catch(() => {});
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape") return setRecording(false);
      const combo = comboFromKeyEvent(e);
      if (!combo) return;
      if (latest.current.others.includes(combo)) showErrorToast(combo + " is already in use.");
      else latest.current.onChange(combo);
      setRecording(false);
    };
    // A reload or close while recording must not leave the global shortcuts switched off.
    const onLeave = () => void setHotkeyCapture(false).catch(() => {});
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pagehide", onLeave);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pagehide", onLeave);
      setHotkeyCapture(false).catch(() => {});
    };
  }, [recording]);
  return (
    <button
      type="button"
      onClick={() => setRecording((r) => !r)}
      className={`min-w-24 rounded-xl bg-white/[0.06] px-3 py-1.5 font-mono text-xs text-white ${recording ? "ring-2 ring-white" : "ring-1 ring-white/[0.08]"}`}
    >
      {recording ? "Press keys..." : value}
    </button>
  );
}
