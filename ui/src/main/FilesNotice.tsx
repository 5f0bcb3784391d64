// What became of the user's captures that could not be finished, or that start-up recovered: each
// text whole, its paths uncut (a toast would cut them), until dismissed.
export function FilesNotice({ texts, onDismiss }: { texts: string[]; onDismiss(): void }) {
  return (
    <div
      role="alert"
      data-testid="files-notice"
      className="mx-3 mt-2 flex items-start gap-3 rounded-xl bg-amber-500/10 px-4 py-3 text-[13px] text-amber-100 ring-1 ring-amber-400/20"
    >
      <div className="min-w-0 flex-1 select-text">
        {texts.map((text, i) => (
          <p key={i} className="whitespace-pre-line break-all">
            {text}
          </p>
        ))}
      </div>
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

// The native answer as texts; anything else is none.
export function fileNoticesOf(answer: unknown): string[] {
  return Array.isArray(answer) ? answer.filter((t): t is string => typeof t === "string" && t !== "") : [];
}
