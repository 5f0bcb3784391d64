import { singleLine } from "../lib/format";
import { CharacterCounter } from "./CharacterCounter";

const FIELD =
  "no-drag rounded-xl bg-white/[0.04] px-3 py-2.5 text-sm text-white outline-none ring-1 ring-white/[0.08] placeholder:text-neutral-600 focus:ring-white/20";
const LABEL = "flex items-center justify-between text-xs font-medium text-neutral-400";

interface Props {
  title: string;
  description: string;
  onTitleChange(title: string): void;
  onDescriptionChange(description: string): void;
  /** What Enter in the title field does; without it, nothing. */
  onTitleEnter?(): void;
  /** Names the fields `<idPrefix>-title` and `<idPrefix>-description`. */
  idPrefix?: string;
}

/**
 * The optional title (at most 30 characters) and description (at most 200) of a post, each with
 * its counter. Both travel as single lines: a typed or pasted line break becomes a space at once,
 * and Enter adds none.
 */
export function PostTextFields({ title, description, onTitleChange, onDescriptionChange, onTitleEnter, idPrefix }: Props) {
  return (
    <>
      <label className="flex flex-col gap-1.5">
        <span className={LABEL}>
          Title <CharacterCounter value={title} max={30} />
        </span>
        <input
          id={idPrefix && `${idPrefix}-title`}
          value={title}
          maxLength={30}
          placeholder="Optional title"
          onChange={(e) => onTitleChange(singleLine(e.target.value))}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            onTitleEnter?.();
          }}
          className={FIELD}
        />
      </label>
      <label className="flex flex-col gap-1.5">
        <span className={LABEL}>
          Description <CharacterCounter value={description} max={200} />
        </span>
        <textarea
          id={idPrefix && `${idPrefix}-description`}
          value={description}
          maxLength={200}
          rows={3}
          placeholder="Optional description"
          onChange={(e) => onDescriptionChange(singleLine(e.target.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.preventDefault();
          }}
          className={`${FIELD} resize-none`}
        />
      </label>
    </>
  );
}
