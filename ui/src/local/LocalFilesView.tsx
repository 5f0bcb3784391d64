import { AnimatePresence, motion } from "motion/react";
import { memo, startTransition, useCallback, useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { CardMoreButton } from "../components/CardMoreButton";
import { ContextMenu, type MenuEntry } from "../components/ContextMenu";
import { Icon, icons } from "../components/icons";
import { SkeletonOverlay } from "../components/SkeletonOverlay";
import { assetUrl, startDragOut } from "../lib/bridge";
import { errorText } from "../lib/errorText";
import {
  deleteLocalFile,
  getSettings,
  listLocalFiles,
  localThumbnail,
  openLocalFile,
  revealInFinder,
  uploadLocalFile,
} from "../lib/ipc";
import { clipEditorStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { useNativeEvent } from "../lib/useNativeEvent";
import { UploadDialog } from "../main/UploadDialog";
import { FramedMessage, ViewHeader } from "../main/ViewParts";
import { type ScreenWatch, useOnScreen, useScreenWatch } from "./onScreen";
import { formatFileSize, ThumbnailQueue, type ThumbnailRequest } from "./thumbnailQueue";

export interface FileEntry {
  path: string;
  name: string;
  isVideo: boolean;
  size: number;
  modified?: unknown;
}

const STEP = 60;
// Above this many cards, cards jump to their new places rather than glide: a layout animation
// measures every card on each change, which stalls a page of hundreds.
const LAYOUT_ANIMATION_LIMIT = 24;
// A card enters (a fade from 95 % scale) when it is put on the page; one that comes near the screen
// after its entry would have ended shows at once, as it would had it been drawn whole.
const ENTRY_S = 0.2;
const HIDDEN = { opacity: 0, scale: 0.95 };
const SHOWN = { opacity: 1, scale: 1 };
const CARD_CLASS = "group relative aspect-video overflow-hidden rounded-2xl bg-white/[0.03] ring-1 ring-white/[0.06]";
const queue = new ThumbnailQueue((path) => localThumbnail(path));

const report = (p: Promise<unknown>) => p.catch((err) => showErrorToast(errorText(err)));

function upload(path: string, toast: string) {
  void uploadLocalFile(path).then(() => showSuccessToast(toast), (err) => showErrorToast(errorText(err)));
}

const revealLabel = () => (navigator.userAgent.includes("Windows") ? "Show in Explorer" : "Reveal in Finder");

export function LocalFilesView() {
  const [files, setFiles] = useState<FileEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [visible, setVisible] = useState(STEP);
  const [menu, setMenu] = useState<{ x: number; y: number; file: FileEntry } | null>(null);
  const [uploadPath, setUploadPath] = useState<string | null>(null);
  const [privacy, setPrivacy] = useState("unlisted");
  const scroller = useRef<HTMLDivElement>(null);
  const marker = useRef<HTMLDivElement>(null);
  const screenWatch = useScreenWatch();

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list = await listLocalFiles();
      // Drawn as a transition, like the next cards below: the list's first cards are made in
      // slices, and "Refreshing..." stays until they are in place.
      startTransition(() => {
        setFiles(Array.isArray(list) ? (list as FileEntry[]) : []);
        setVisible(STEP);
        setLoading(false);
      });
    } catch (err) {
      showErrorToast(errorText(err));
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
    getSettings().then(
      (s) => {
        if (typeof s?.privacy === "string") setPrivacy(s.privacy);
      },
      () => {},
    );
  }, [load]);
  useNativeEvent("local-saved", () => void load());

  useEffect(() => {
    const el = marker.current;
    if (!el || visible >= files.length) return;
    const watch = new IntersectionObserver(
      (entries) => {
        // Drawn as a transition, the next cards are made in slices between the page's other work:
        // 60 at once would hold the page for a tenth of a second and more.
        if (entries.some((e) => e.isIntersecting)) startTransition(() => setVisible((v) => v + STEP));
      },
      { root: scroller.current, rootMargin: "400px" },
    );
    watch.observe(el);
    return () => watch.disconnect();
  }, [visible, files.length]);

  const openMenu = useCallback((file: FileEntry, x: number, y: number) => setMenu({ x, y, file }), []);

  const remove = (path: string) =>
    void deleteLocalFile(path).then(() => load(), (err) => showErrorToast(errorText(err)));

  const menuItems = (f: FileEntry): MenuEntry[] => [
    { key: "edit", label: "Edit", icon: icons.pencil, onClick: () => clipEditorStore.getState().open(f.path) },
    { key: "upload", label: "Upload to Zorvo", icon: icons.uploadArrow, onClick: () => upload(f.path, "Uploading...") },
    { key: "upload-meta", label: "Upload with details...", icon: icons.uploadArrow, onClick: () => setUploadPath(f.path) },
    { key: "open", label: "Open", icon: icons.external, onClick: () => void report(openLocalFile(f.path)) },
    { key: "reveal", label: revealLabel(), icon: icons.folder, onClick: () => void report(revealInFinder(f.path)) },
    { key: "d1", divider: true },
    { key: "delete", label: "Delete", icon: icons.trash, danger: true, onClick: () => remove(f.path) },
  ];

  return (
    <div className="flex h-full flex-col px-8 pt-6">
      <ViewHeader title="Local files" subtitle="Saved in your Zorvo folder. Hover to edit or upload.">
        <ActionButton className="bg-white/5 text-neutral-200" disabled={loading} onClick={() => void load()}>
          {loading ? "Refreshing..." : "Refresh"}
        </ActionButton>
      </ViewHeader>
      {/* Contained: its size comes from the view, and what changes inside (a step of cards, cards
          coming near) is laid out and painted without the rest of the page. */}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto contain-strict" data-testid="local-scroller">
        {!files.length && !loading ? (
          <FramedMessage icon={icons.file} text="No local clips yet. Record or screenshot with disk storage on." />
        ) : (
          <>
            <LocalFileGrid files={files} visible={visible} screenWatch={screenWatch} onMenu={openMenu} />
            {visible < files.length && <div ref={marker} data-testid="more-marker" style={{ height: 4 }} />}
          </>
        )}
      </div>
      <ContextMenu
        open={!!menu}
        x={menu?.x ?? 0}
        y={menu?.y ?? 0}
        items={menu ? menuItems(menu.file) : []}
        onClose={() => setMenu(null)}
      />
      <UploadDialog
        open={!!uploadPath}
        paths={uploadPath ? [uploadPath] : []}
        defaultPrivacy={privacy}
        onClose={() => setUploadPath(null)}
      />
    </div>
  );
}

interface GridProps {
  files: FileEntry[];
  // How many of the files are shown, from the first.
  visible: number;
  screenWatch: ScreenWatch | null;
  onMenu(file: FileEntry, x: number, y: number): void;
}

// The cards, drawn again only when the list or how much of it is shown changes: the view's own
// state (a card's menu, the upload dialog, "Refreshing...") leaves hundreds of cards alone.
const LocalFileGrid = memo(function LocalFileGrid({ files, visible, screenWatch, onMenu }: GridProps) {
  const shown = files.slice(0, visible);
  const animateLayout = shown.length <= LAYOUT_ANIMATION_LIMIT;
  return (
    <div className="grid gap-3 pb-6" style={{ gridTemplateColumns: "repeat(auto-fill, minmax(220px, 1fr))" }}>
      {/* Where cards do not glide, one card coming or going need not draw every other. */}
      <AnimatePresence presenceAffectsLayout={animateLayout}>
        {shown.map((f) => (
          <LocalFileCard key={f.path} file={f} animateLayout={animateLayout} screenWatch={screenWatch} onMenu={onMenu} />
        ))}
      </AnimatePresence>
    </div>
  );
});

/** A card's picture when no thumbnail can be made or shown: says so, and why. */
function NoPreview({ reason }: { reason: string }) {
  return (
    <div data-testid="no-preview" title={reason} className="absolute inset-0 flex flex-col items-center justify-center gap-1 px-4 pb-6 text-center">
      <Icon d={icons.file} size={22} className="text-neutral-500" />
      <span className="text-xs font-medium text-neutral-300">No preview</span>
      <span className="line-clamp-2 text-[11px] break-all text-neutral-500">{reason}</span>
    </div>
  );
}

// The same file as far as a card shows it: a list loaded again gives new records of the same files.
const sameFile = (a: FileEntry, b: FileEntry) =>
  a.path === b.path && a.name === b.name && a.isVideo === b.isVideo && a.size === b.size && a.modified === b.modified;

interface CardProps {
  file: FileEntry;
  animateLayout: boolean;
  screenWatch: ScreenWatch | null;
  onMenu(file: FileEntry, x: number, y: number): void;
}

// A card is drawn again only when what it shows changes: showing more cards, or loading the list
// again after a capture was saved, leaves the cards already shown as they are.
const sameCard = (before: CardProps, after: CardProps) =>
  sameFile(before.file, after.file) &&
  before.animateLayout === after.animateLayout &&
  before.screenWatch === after.screenWatch &&
  before.onMenu === after.onMenu;

const LocalFileCard = memo(function LocalFileCard({ file, animateLayout, screenWatch, onMenu }: CardProps) {
  const menuAt = useCallback((x: number, y: number) => onMenu(file, x, y), [onMenu, file]);
  const [onScreenSince, watchCard] = useOnScreen(screenWatch);
  const onScreen = onScreenSince !== null;
  const [putAt] = useState(() => performance.now());
  const [thumb, setThumb] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  // Why the card has no thumbnail, once that is known; it then stops waiting for one.
  const [noPreview, setNoPreview] = useState<string | null>(null);
  const request = useRef<ThumbnailRequest | null>(null);
  useEffect(() => {
    let current = true;
    const req = queue.request(file.path);
    req.promise.then(
      (p) => {
        if (!current) return;
        if (typeof p === "string" && p) setThumb(p);
        else setNoPreview("No thumbnail was made.");
      },
      (err) => {
        if (current) setNoPreview(errorText(err));
      },
    );
    request.current = req;
    return () => {
      current = false;
      req.cancel();
      request.current = null;
    };
  }, [file.path]);
  // The cards on screen get their thumbnails first (a library scrolled to its end would otherwise
  // show skeletons until every card above had its thumbnail).
  useEffect(() => request.current?.setNear(onScreen), [onScreen, file.path]);
  const imgRef = useCallback((el: HTMLImageElement | null) => {
    if (el?.complete && el.naturalWidth > 0) setLoaded(true);
  }, []);
  const stop = (fn: () => void) => (e: React.MouseEvent) => {
    e.stopPropagation();
    fn();
  };
  // Far from the screen a card is only its frame, an empty box of its size. With its picture,
  // buttons and animation, each card of a library of hundreds held the page's web process past its
  // memory budget, and the engine's full release at each of its measurements stopped the page.
  const frame = { ref: watchCard, className: CARD_CLASS, "data-testid": "local-card", "data-path": file.path };
  if (onScreenSince === null) return <div {...frame} />;
  // Cards scrolled to would otherwise each fade in again as they come near: a whole view of cards
  // drawn anew in every frame of their entry.
  const entering = onScreenSince - putAt < ENTRY_S * 1000;
  return (
    <motion.div
      {...frame}
      layout={animateLayout}
      initial={entering ? HIDDEN : false}
      animate={SHOWN}
      exit={HIDDEN}
      transition={{ duration: ENTRY_S }}
      draggable
      onDragStart={(e) => {
        // The page's own drag is replaced by a native one that other programs accept.
        e.preventDefault();
        startDragOut([file.path]).catch(() => {});
      }}
      onDoubleClick={() => void report(openLocalFile(file.path))}
      onContextMenu={(e) => {
        e.preventDefault();
        menuAt(e.clientX, e.clientY);
      }}
    >
      {!loaded && noPreview === null && <SkeletonOverlay />}
      {noPreview !== null && <NoPreview reason={noPreview} />}
      {thumb && noPreview === null && (
        <img
          ref={imgRef}
          src={assetUrl(thumb)}
          alt={file.name}
          draggable={false}
          onLoad={() => setLoaded(true)}
          onError={() => setNoPreview("The thumbnail could not be shown.")}
          className="h-full w-full object-cover"
          style={{ opacity: loaded ? 1 : 0, transition: "opacity 300ms" }}
        />
      )}
      {file.isVideo && (
        <span aria-label="Video" className="absolute top-2 left-2 flex h-6 w-6 items-center justify-center rounded-full bg-black/70 text-white">
          <Icon d={icons.play} size={11} />
        </span>
      )}
      <div className="absolute inset-x-0 bottom-0 flex items-center justify-between gap-2 bg-gradient-to-t from-black/85 to-transparent px-3 pt-6 pb-2 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
        <span className="truncate text-xs text-neutral-300">{formatFileSize(file.size)}</span>
        <div className="flex shrink-0 items-center gap-1.5">
          <button
            type="button"
            aria-label="Edit"
            className="flex h-6 w-6 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20"
            onClick={stop(() => clipEditorStore.getState().open(file.path))}
          >
            <Icon d={icons.pencil} size={12} />
          </button>
          <button
            type="button"
            title="Upload"
            className="accent-fill flex items-center gap-1 rounded-full px-2.5 py-1 text-xs font-medium"
            onClick={stop(() => upload(file.path, "Uploading to Zorvo..."))}
          >
            <Icon d={icons.uploadArrow} size={12} /> Upload
          </button>
          <CardMoreButton onMenu={menuAt} />
        </div>
      </div>
    </motion.div>
  );
}, sameCard);
