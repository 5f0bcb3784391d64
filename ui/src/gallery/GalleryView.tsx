import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { CardMoreButton } from "../components/CardMoreButton";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { Icon, icons } from "../components/icons";
import { SkeletonOverlay } from "../components/SkeletonOverlay";
import { openUrl } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import { deletePost, deleteUpload, listGallery } from "../lib/ipc";
import { authStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { useNativeEvent } from "../lib/useNativeEvent";
import { ViewHeader, FramedMessage } from "../main/ViewParts";
import { fileNameOf, isVideoItem, itemKey, NOT_SIGNED_IN, postLink, type GalleryItem } from "./galleryItems";
import { PostEditDialog } from "./PostEditDialog";

const SIGN_IN = Symbol("sign-in");
type ViewError = typeof SIGN_IN | string | null;

const open = (link: string) => {
  if (link) openUrl(link).catch(() => {});
};

function copyLink(link: string) {
  if (!link) return;
  void navigator.clipboard?.writeText(link).catch(() => {});
  showSuccessToast("Link copied");
}

export function GalleryView() {
  const authenticated = authStore((s) => s.authenticated);
  const [items, setItems] = useState<GalleryItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<ViewError>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; item: GalleryItem } | null>(null);
  const [editing, setEditing] = useState<GalleryItem | null>(null);
  const [deleting, setDeleting] = useState<GalleryItem | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const load = useCallback(async (force: boolean) => {
    if (!authStore.getState().authenticated) {
      setLoading(false);
      setError(SIGN_IN);
      return;
    }
    setLoading(true);
    setError(null);
    try {
      const list = await listGallery(force);
      setItems(Array.isArray(list) ? (list as GalleryItem[]) : []);
    } catch (err) {
      const text = errorText(err);
      setError(text === NOT_SIGNED_IN ? SIGN_IN : text);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load(false);
  }, [authenticated, load]);
  useNativeEvent("upload-complete", () => void load(true));

  const confirmDelete = async () => {
    const item = deleting;
    if (!item || busyRef.current) return;
    const name = fileNameOf(item);
    if (!item.code && !name) {
      // Without a code or a file name there is nothing the service could delete.
      showErrorToast("This upload has no file name to delete.");
      return;
    }
    busyRef.current = true;
    setBusy(true);
    try {
      if (item.code) await deletePost(item.code);
      else await deleteUpload(name);
      const key = itemKey(item);
      setItems((list) => list.filter((i) => itemKey(i) !== key));
      showSuccessToast("Deleted");
      setDeleting(null);
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const menuItems = (item: GalleryItem): MenuEntry[] => [
    { key: "copy", label: "Copy link", icon: icons.link, onClick: () => copyLink(postLink(item)) },
    { key: "open", label: "Open in browser", icon: icons.external, onClick: () => open(postLink(item)) },
    ...(item.code ? [{ key: "edit", label: "Edit post", icon: icons.pencil, onClick: () => setEditing(item) }] : []),
    { key: "d1", divider: true },
    { key: "delete", label: "Delete", icon: icons.trash, danger: true, onClick: () => setDeleting(item) },
  ];

  let body;
  if (error === SIGN_IN) body = <FramedMessage icon={icons.lock} text="Log in to see your gallery." />;
  else if (error) body = <FramedMessage icon={icons.warning} text={error} />;
  else if (!items.length && !loading)
    body = <FramedMessage icon={icons.gallery} text="No uploads yet. Save a clip or take a screenshot." />;
  else
    body = (
      <div className="grid gap-3 pb-6" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(220px, 1fr))" }} data-testid="gallery-grid">
        <AnimatePresence>
          {items.map((item) => (
            <GalleryCard
              key={itemKey(item)}
              item={item}
              onMenu={(x, y) => setMenu({ x, y, item })}
            />
          ))}
        </AnimatePresence>
      </div>
    );

  return (
    <div className="flex h-full flex-col px-8 pt-6">
      <ViewHeader title="Your gallery" subtitle="Your uploaded clips and screenshots">
        <ActionButton className="bg-white/5 text-neutral-200" disabled={loading} onClick={() => void load(true)}>
          {loading ? "Refreshing..." : "Refresh"}
        </ActionButton>
      </ViewHeader>
      <div className="min-h-0 flex-1 overflow-y-auto">{body}</div>
      <ContextMenu
        open={!!menu}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        items={menu ? menuItems(menu.item) : []}
        onClose={() => setMenu(null)}
      />
      <PostEditDialog
        open={!!editing}
        item={editing}
        onClose={() => setEditing(null)}
        onSaved={() => void load(true)}
      />
      <ConfirmDialog
        open={!!deleting}
        title={deleting?.isAlbum ? "Delete album?" : "Delete upload?"}
        message={
          deleting?.isAlbum
            ? "This permanently removes the whole album and all its files from your Zorvo account. This cannot be undone."
            : "This permanently removes the file from your Zorvo account. This cannot be undone."
        }
        confirmLabel="Delete"
        danger
        busy={busy}
        onConfirm={() => void confirmDelete()}
        onClose={() => setDeleting(null)}
      />
    </div>
  );
}

function GalleryCard({ item, onMenu }: { item: GalleryItem; onMenu(x: number, y: number): void }) {
  const [loaded, setLoaded] = useState(false);
  const link = postLink(item);
  const video = isVideoItem(item);
  const stop = (fn: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  const imgRef = useCallback((el: HTMLImageElement | null) => {
    if (el?.complete && el.naturalWidth > 0) setLoaded(true);
  }, []);
  const fade = { opacity: loaded ? 1 : 0, transition: "opacity 300ms" };
  return (
    <motion.div
      layout
      initial={{ opacity: 0, scale: 0.95 }}
      animate={{ opacity: 1, scale: 1 }}
      exit={{ opacity: 0, scale: 0.95 }}
      transition={{ duration: 0.2 }}
      data-testid="gallery-card"
      className="group relative aspect-video cursor-pointer overflow-hidden rounded-2xl bg-white/[0.03] ring-1 ring-white/[0.06]"
      onClick={() => open(link)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(e.clientX, e.clientY);
      }}
    >
      {!loaded && <SkeletonOverlay />}
      {video && !item.thumbnailUrl ? (
        <video
          src={item.url ?? undefined}
          muted
          preload="metadata"
          className="h-full w-full object-cover"
          style={fade}
          onLoadedData={() => setLoaded(true)}
        />
      ) : (
        <img
          ref={imgRef}
          src={(video ? item.thumbnailUrl : item.url) ?? undefined}
          alt={item.code || "upload"}
          className="h-full w-full object-cover"
          style={fade}
          onLoad={() => setLoaded(true)}
        />
      )}
      <div className="absolute top-2 left-2 flex gap-1.5">
        {item.isAlbum && (
          <span className="flex items-center gap-1 rounded-full bg-black/70 px-2 py-1 text-[11px] font-medium text-white">
            <Icon d={icons.stack} size={12} /> Album
          </span>
        )}
        {video && (
          <span aria-label="Video" className="flex h-6 w-6 items-center justify-center rounded-full bg-black/70 text-white">
            <Icon d={icons.play} size={11} />
          </span>
        )}
      </div>
      <div className="absolute inset-x-0 bottom-0 flex items-center justify-between bg-gradient-to-t from-black/85 to-transparent px-3 pt-6 pb-2 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
        <span className="truncate text-xs text-neutral-300">{item.sizeFormatted ?? ""}</span>
        <div className="flex items-center gap-1.5">
          <button type="button" className="rounded-full bg-white/10 px-2.5 py-1 text-xs text-white hover:bg-white/20" onClick={stop(() => copyLink(link))}>
            Copy
          </button>
          <button type="button" className="rounded-full bg-white/10 px-2.5 py-1 text-xs text-white hover:bg-white/20" onClick={stop(() => open(link))}>
            Open
          </button>
          <CardMoreButton onMenu={onMenu} />
        </div>
      </div>
    </motion.div>
  );
}
