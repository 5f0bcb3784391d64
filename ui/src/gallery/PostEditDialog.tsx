import { useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { ModalDialog } from "../components/ModalDialog";
import { PostTextFields } from "../components/PostTextFields";
import { SegmentedControl } from "../components/SegmentedControl";
import { errorText } from "../lib/errorText";
import { singleLine } from "../lib/format";
import { editUpload, getPost, type Privacy } from "../lib/ipc";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import type { GalleryItem } from "./galleryItems";

const PRIVACIES = ["private", "unlisted", "public"] as const;

interface Props {
  open: boolean;
  item: GalleryItem | null;
  onClose(): void;
  onSaved(): void;
}

const asText = (v: unknown) => (typeof v === "string" ? v : "");
const asPrivacy = (v: unknown): Privacy => ((PRIVACIES as readonly unknown[]).includes(v) ? (v as Privacy) : "unlisted");

function Bar({ h, w }: { h: number; w?: number }) {
  return <div className="skeleton-shimmer relative mb-3 rounded-lg" style={{ height: h, width: w ?? "100%" }} />;
}

export function PostEditDialog({ open, item, onClose, onSaved }: Props) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [privacy, setPrivacy] = useState<Privacy>("unlisted");
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const code = item?.code ?? null;

  useEffect(() => {
    if (!open || !code) return;
    let current = true;
    setLoading(true);
    setTitle("");
    setDescription("");
    setPrivacy("unlisted");
    getPost(code).then(
      (post) => {
        if (!current) return;
        setTitle(asText(post?.title));
        setDescription(asText(post?.description));
        setPrivacy(asPrivacy(post?.privacy));
        setLoading(false);
      },
      (err) => {
        if (!current) return;
        showErrorToast(errorText(err));
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [open, code]);

  const save = async () => {
    if (!code || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      // Titles and descriptions travel as single lines (a line break would be refused natively);
      // the fields flatten what is typed, this flattens what the post held.
      await editUpload(code, singleLine(title).trim(), singleLine(description).trim(), privacy);
      showSuccessToast("Post updated");
      onSaved();
      onClose();
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const close = () => {
    if (!savingRef.current) onClose();
  };

  return (
    <ModalDialog open={open} onClose={close} label="Edit post" className="w-[440px] max-w-[92vw]">
      {loading ? (
        <div data-testid="post-skeleton">
          <Bar h={24} w={96} />
          <Bar h={16} w={48} />
          <Bar h={42} />
          <Bar h={16} w={80} />
          <Bar h={74} />
          <Bar h={16} w={56} />
          <Bar h={36} />
        </div>
      ) : (
        <div>
          <h2 className="mb-4 text-lg font-bold text-white">Edit post</h2>
          <div className="flex flex-col gap-4">
            <PostTextFields
              idPrefix="post"
              title={title}
              description={description}
              onTitleChange={setTitle}
              onDescriptionChange={setDescription}
            />
            <div className="flex flex-col gap-1.5">
              <span className="text-xs font-medium text-neutral-400">Privacy</span>
              <SegmentedControl options={PRIVACIES} value={privacy} onChange={(v) => setPrivacy(v as Privacy)} label="Privacy" />
            </div>
          </div>
        </div>
      )}
      <div className="mt-6 flex justify-end gap-2">
        <ActionButton className="bg-white/5 text-neutral-200" disabled={saving} onClick={close}>
          Cancel
        </ActionButton>
        <ActionButton className="accent-fill accent-fill-hover" busy={loading || saving} onClick={() => void save()}>
          Save
        </ActionButton>
      </div>
    </ModalDialog>
  );
}
