import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ClampedText } from "../components/ClampedText";
import { assetUrl, collectGarbage, currentWindow, mediaUrl } from "../lib/bridge";
import { useNativeEvent } from "../lib/useNativeEvent";
import { thumbnailKind, toastLook, type PreviewPayload } from "./toastLook";

const DISMISS_MS = 4000;
const HIDE_MS = 200;
const spring = { type: "spring", stiffness: 320, damping: 26 } as const;

// Where the toast loads its picture or video from; empty when there is none.
function previewSource(path: string): string {
  try {
    if (!path) return "";
    return thumbnailKind(path) === "video" ? mediaUrl(path) : assetUrl(path);
  } catch {
    return "";
  }
}

// The toast's picture. An element the page no longer shows keeps its decoded pixels (8 MiB for a
// 1080p screenshot) and a video its player for as long as it names its file, which a page this
// quiet may not collect for many captures: the element lets go of its file as it goes, and asks
// for a full collection, which takes the element and what it still holds.
function ToastPicture({ src, video }: { src: string; video: boolean }) {
  const picture = useRef<HTMLImageElement | HTMLVideoElement | null>(null);
  useEffect(() => {
    const element = picture.current;
    return () => {
      if (!element) return;
      element.removeAttribute("src");
      if (element instanceof HTMLVideoElement) element.load();
      collectGarbage();
    };
  }, []);
  return video ? (
    <video
      ref={(el) => void (picture.current = el)}
      src={src}
      muted
      playsInline
      preload="metadata"
      className="h-full w-full object-cover"
    />
  ) : (
    <img ref={(el) => void (picture.current = el)} src={src} alt="" className="h-full w-full object-cover" />
  );
}

export function CaptureToast() {
  const [payload, setPayload] = useState<PreviewPayload | null>(null);
  const [shown, setShown] = useState(false);
  const dismissTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const clearTimers = () => {
    if (dismissTimer.current) clearTimeout(dismissTimer.current);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    dismissTimer.current = hideTimer.current = null;
  };

  const dismiss = useCallback(() => {
    if (dismissTimer.current) clearTimeout(dismissTimer.current);
    dismissTimer.current = null;
    setShown(false);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => {
      hideTimer.current = null;
      currentWindow.hide().catch(() => {});
      // Nothing of a hidden toast is kept: the next capture brings its own.
      setPayload(null);
    }, HIDE_MS);
  }, []);

  useEffect(() => {
    document.title = "Capture";
    return clearTimers;
  }, []);

  useNativeEvent("capture-preview", (next) => {
    setPayload(next);
    setShown(true);
    clearTimers();
    if (next.status !== "uploading") dismissTimer.current = setTimeout(dismiss, DISMISS_MS);
  });

  // An upload shows as running only while someone is signed in; its end still comes as an event.
  useNativeEvent("signed-out", () => {
    if (payload?.status === "uploading") dismiss();
  });

  if (!payload) return null;
  const look = toastLook(payload);
  const src = previewSource(payload.path);
  return (
    <AnimatePresence>
      {shown && (
        <motion.button
          type="button"
          key="toast"
          onClick={dismiss}
          initial={{ opacity: 0, x: 24, scale: 0.96 }}
          animate={{ opacity: 1, x: 0, scale: 1 }}
          exit={{ opacity: 0, x: 24, scale: 0.96 }}
          transition={spring}
          className="flex w-full items-center gap-3 rounded-2xl border border-white/10 bg-floating/92 p-2.5 text-left shadow-xl outline-none backdrop-blur-md"
        >
          <div className="h-[72px] w-[120px] shrink-0 overflow-hidden rounded-xl bg-black/40">
            {src && <ToastPicture key={src} src={src} video={thumbnailKind(payload.path) === "video"} />}
          </div>
          <div className="flex min-w-0 flex-1 flex-col gap-1 pr-1">
            <div className="flex min-w-0 items-center gap-1.5">
              <span className="h-2 w-2 shrink-0 rounded-full" style={{ background: look.color }} />
              <span data-testid="label" className="truncate text-xs font-semibold text-white">
                {look.label}
              </span>
            </div>
            <ClampedText data-testid="link" text={payload.url || "Zorvo"} lines={1} className="text-[11px] text-white/45" />
          </div>
        </motion.button>
      )}
    </AnimatePresence>
  );
}
