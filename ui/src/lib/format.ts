export function planLabel(plan: string | null | undefined): string {
  switch (plan) {
    case "plus":
      return "PLUS";
    case "enterprise":
      return "Enterprise";
    default:
      return "Free";
  }
}

/** m:ss with unbounded minutes: 3725 s reads "62:05". */
export function formatTimer(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export const MAX_UPLOAD_FILES = 9;

/** Title and description travel as single-line values; line breaks become blanks. */
export function singleLine(text: string): string {
  return text.replace(/\r\n|\r|\n/g, " ");
}
