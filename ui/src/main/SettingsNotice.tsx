import { DismissibleNotice } from "../components/DismissibleNotice";

// What the settings file held when it could not be read: the user's own file kept under a copy's
// name, or what stays in its place (a folder, a file that could not be moved) and why.
export type SettingsTrouble = { keptAs: string } | { leftAsIs: string; why: string };

// The native answer as a SettingsTrouble; null for anything else.
export function settingsTroubleOf(answer: { keptAs?: unknown; leftAsIs?: unknown; why?: unknown } | null) {
  if (typeof answer?.keptAs === "string") return { keptAs: answer.keptAs };
  if (typeof answer?.leftAsIs === "string" && typeof answer.why === "string") {
    return { leftAsIs: answer.leftAsIs, why: answer.why };
  }
  return null;
}

const pathLooks = "break-all font-mono text-[12px] text-amber-50";

// Told once at start-up when the settings file could not be read: the defaults are in use, and
// where the user's file went or why it stayed where it is, so nothing they wrote seems lost.
export function SettingsNotice({ trouble, onDismiss }: { trouble: SettingsTrouble; onDismiss(): void }) {
  return (
    <DismissibleNotice onDismiss={onDismiss}>
      <p className="min-w-0 flex-1">
        Your settings could not be read, so the defaults are in use.{" "}
        {"keptAs" in trouble ? (
          <>
            The unreadable file was kept as <span className={pathLooks}>{trouble.keptAs}</span>.
          </>
        ) : (
          <>
            <span className={pathLooks}>{trouble.leftAsIs}</span> {trouble.why}; it was left as it is.
          </>
        )}
      </p>
    </DismissibleNotice>
  );
}
