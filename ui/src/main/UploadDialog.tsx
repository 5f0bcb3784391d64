import { useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { CharacterCounter } from "../components/CharacterCounter";
import { ModalDialog } from "../components/ModalDialog";
import { SegmentedControl } from "../components/SegmentedControl";
import { errorText } from "../lib/errorText";
import { singleLine } from "../lib/format";
import { uploadFile, type PostType, type Privacy } from "../lib/ipc";
import { showErrorToast, showSuccessToast } from "../lib/toasts";

const PRIVACIES = ["private", "unlisted", "public"] as const;
const MODES = ["album", "individual"] as const;

function asPrivacy(value: string | null | undefined): Privacy {
  return (PRIVACIES as readonly string[]).includes(value ?? "") ? (value as Privacy) : "unlisted";
}

/** Trimmed single-line text, or null when nothing is left. */
export function optionalText(text: string): string | null {
  const t = singleLine(text).trim();
  return t ? t : null;
}

interface Props {
  open: boolean;
  paths: string[];
  defaultPrivacy?: string | null;
  onClose(): void;
}

export function UploadDialog({ open, paths, defaultPrivacy, onClose }: Props) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [privacy, setPrivacy] = useState<Privacy>(asPrivacy(defaultPrivacy));
  const [mode, setMode] = useState<PostType>("album");
  const [submitting, setSubmitting] = useState(false);
  const submittingRef = useRef(false);
  const multi = paths.length > 1;

  useEffect(() => {
    if (!open) return;
    setTitle("");
    setDescription("");
    setPrivacy(asPrivacy(defaultPrivacy));
    setMode("album");
  }, [open, defaultPrivacy]);

  const submit = async () => {
    if (paths.length === 0 || submittingRef.current) return;
    submittingRef.current = true;
    setSubmitting(true);
    try {
      await uploadFile(paths, privacy, optionalText(title), optionalText(description), multi ? mode : null);
      showSuccessToast("Uploading to Zorvo...");
      onClose();
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      submittingRef.current = false;
      setSubmitting(false);
    }
  };
  const close = () => {
    if (!submittingRef.current) onClose();
  };

  const heading = multi ? `Upload ${paths.length} files` : "Upload to Zorvo";
  return (
    <ModalDialog open={open} onClose={close} label={heading} className="w-[440px] max-w-[92vw]">
      <h2 className="text-lg font-bold text-white">{heading}</h2>
      {multi && (
        <p className="mt-1 text-xs text-neutral-500" data-testid="mode-line">
          {mode === "album" ? "They upload together as one album post." : "Each file uploads as a separate post."}
        </p>
      )}
      <div className="mt-5 flex flex-col gap-4">
        <label className="flex flex-col gap-1.5">
          <span className="flex items-center justify-between text-xs font-medium text-neutral-400">
            Title <CharacterCounter value={title} max={30} />
          </span>
          <input
            value={title}
            maxLength={30}
            placeholder="Optional title"
            onChange={(e) => setTitle(singleLine(e.target.value))}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                if (!multi) void submit();
              }
            }}
            className="no-drag rounded-xl bg-white/[0.04] px-3 py-2 text-sm text-white outline-none ring-1 ring-white/[0.08] placeholder:text-neutral-600 focus:ring-white/20"
          />
        </label>
        <label className="flex flex-col gap-1.5">
          <span className="flex items-center justify-between text-xs font-medium text-neutral-400">
            Description <CharacterCounter value={description} max={200} />
          </span>
          <textarea
            value={description}
            maxLength={200}
            rows={3}
            placeholder="Optional description"
            onChange={(e) => setDescription(singleLine(e.target.value))}
            onKeyDown={(e) => {
              // Line breaks cannot travel with the upload, so Enter adds none.
              if (e.key === "Enter") e.preventDefault();
            }}
            className="no-drag resize-none rounded-xl bg-white/[0.04] px-3 py-2 text-sm text-white outline-none ring-1 ring-white/[0.08] placeholder:text-neutral-600 focus:ring-white/20"
          />
        </label>
        <div className="flex flex-col gap-1.5">
          <span className="text-xs font-medium text-neutral-400">Privacy</span>
          <SegmentedControl<Privacy> label="Privacy" options={PRIVACIES} value={privacy} onChange={setPrivacy} />
        </div>
        {multi && (
          <div className="flex flex-col gap-1.5">
            <span className="text-xs font-medium text-neutral-400">Upload as</span>
            <SegmentedControl<PostType> label="Upload as" options={MODES} value={mode} onChange={setMode} />
          </div>
        )}
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <ActionButton className="bg-white/5 text-neutral-200" disabled={submitting} onClick={close}>
          Cancel
        </ActionButton>
        <ActionButton className="accent-fill accent-fill-hover" busy={submitting} onClick={() => void submit()}>
          Upload
        </ActionButton>
      </div>
    </ModalDialog>
  );
}
