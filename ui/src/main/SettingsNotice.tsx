// Told once at start-up when the settings file could not be read: the defaults are in use and the
// user's own file was kept beside it, under the name shown, so nothing they wrote is lost.
export function SettingsNotice({ keptAs, onDismiss }: { keptAs: string; onDismiss(): void }) {
  return (
    <div
      role="alert"
      className="mx-3 mt-2 flex items-start gap-3 rounded-xl bg-amber-500/10 px-4 py-3 text-[13px] text-amber-100 ring-1 ring-amber-400/20"
    >
      <p className="min-w-0 flex-1">
        Your settings could not be read, so the defaults are in use. The unreadable file was kept as{" "}
        <span className="break-all font-mono text-[12px] text-amber-50">{keptAs}</span>.
      </p>
      <button
        type="button"
        onClick={onDismiss}
        className="no-drag rounded-lg px-2 py-0.5 text-xs font-medium text-amber-200 hover:bg-white/[0.06]"
      >
        Dismiss
      </button>
    </div>
  );
}
