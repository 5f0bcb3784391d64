import type { ReactNode } from "react";

// A notice at the top of the main page that stays, its text selectable, until the user dismisses
// it: for what the user must know about their own files and settings.
export function DismissibleNotice({
  onDismiss,
  children,
  "data-testid": testId,
}: {
  onDismiss(): void;
  children: ReactNode;
  "data-testid"?: string;
}) {
  return (
    <div
      role="alert"
      data-testid={testId}
      className="mx-3 mt-2 flex items-start gap-3 rounded-xl bg-amber-500/10 px-4 py-3 text-[13px] text-amber-100 ring-1 ring-amber-400/20"
    >
      {children}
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
