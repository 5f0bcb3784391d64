import { DismissibleNotice } from "../components/DismissibleNotice";

// What became of the user's captures that could not be finished, or that start-up recovered: each
// text whole, its paths uncut (a toast would cut them), until dismissed.
export function FilesNotice({ texts, onDismiss }: { texts: string[]; onDismiss(): void }) {
  return (
    <DismissibleNotice data-testid="files-notice" onDismiss={onDismiss}>
      <div className="min-w-0 flex-1 select-text">
        {texts.map((text, i) => (
          <p key={i} className="whitespace-pre-line break-all">
            {text}
          </p>
        ))}
      </div>
    </DismissibleNotice>
  );
}

// The native answer as texts; anything else is none.
export function fileNoticesOf(answer: unknown): string[] {
  return Array.isArray(answer) ? answer.filter((t): t is string => typeof t === "string" && t !== "") : [];
}
