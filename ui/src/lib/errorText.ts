/**
 * The display text of any failure: a native command's rejection is already its text, a thrown
 * Error gives its message, an {error} answer its error; anything else reads as text.
 */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === "object" && "error" in err) return String(err.error);
  return String(err);
}
