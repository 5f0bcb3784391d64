import { useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { ModalDialog } from "../components/ModalDialog";
import { PostTextFields } from "../components/PostTextFields";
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
        <PostTextFields
          title={title}
          description={description}
          onTitleChange={setTitle}
          onDescriptionChange={setDescription}
          onTitleEnter={multi ? undefined : () => void submit()}
        />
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
