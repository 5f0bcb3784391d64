import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { useEscapeLayer, useFocusTrap } from "../components/layers";
import { errorText } from "../lib/format";
import { discardClip, exportClip, preparePreview } from "../lib/ipc";
import { clipEditorStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import {
  buildEditSpec,
  defaultEdits,
  duplicateText,
  hasUnsavedEdits,
  newRect,
  newText,
  playFrom,
  specProblem,
  type Box,
  type Edits,
  type OverlayRef,
  type RectOverlay,
  type TextOverlay,
  type Timing,
} from "./editorModel";
import { EditorPanels } from "./EditorPanels";
import { EditorStage } from "./EditorStage";
import { Timeline } from "./Timeline";
import { isTypingTarget } from "./useDrag";

export function ClipEditor() {
  const path = clipEditorStore((s) => s.path);
  const isVideo = clipEditorStore((s) => s.isVideo);
  const open = !!path;
  const [playable, setPlayable] = useState<string | null>(null);
  const [timing, setTimingState] = useState<Timing>({ duration: 0, inPoint: 0, outPoint: 0 });
  const [current, setCurrent] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const [edits, setEdits] = useState<Edits>(defaultEdits);
  const [cropMode, setCropMode] = useState(false);
  const [selection, setSelection] = useState<OverlayRef | null>(null);
  const [exporting, setExporting] = useState(false);
  const [loadError, setLoadError] = useState(false);
  const [imageLoaded, setImageLoaded] = useState(false);
  const [discardOpen, setDiscardOpen] = useState(false);
  const exportingRef = useRef(false);
  const video = useRef<HTMLVideoElement | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const state = useRef({ edits, timing, exporting, playing, isVideo });
  state.current = { edits, timing, exporting, playing, isVideo };

  useEffect(() => {
    if (!path) {
      setPlayable(null);
      return;
    }
    let current = true;
    setImageLoaded(false);
    setLoadError(false);
    setPlayable(null);
    preparePreview(path).then(
      (p) => current && setPlayable(typeof p === "string" && p ? p : path),
      () => current && setPlayable(path),
    );
    return () => {
      current = false;
    };
  }, [path]);

  const resetEdits = () => {
    setEdits(defaultEdits());
    setCropMode(false);
    setPlaying(false);
    setLoadError(false);
  };

  const onVideoMeta = (v: HTMLVideoElement) => {
    if (!Number.isFinite(v.duration) || v.duration === 0 || !v.videoWidth) return setLoadError(true);
    setTimingState({ duration: v.duration, inPoint: 0, outPoint: v.duration });
    setCurrent(0);
    setNatural({ width: v.videoWidth, height: v.videoHeight });
    resetEdits();
  };
  const onImageLoad = (img: HTMLImageElement) => {
    if (!img.naturalWidth) return setLoadError(true);
    setTimingState({ duration: 0, inPoint: 0, outPoint: 0 });
    setNatural({ width: img.naturalWidth, height: img.naturalHeight });
    setImageLoaded(true);
    resetEdits();
  };

  const togglePlay = useCallback(() => {
    const v = video.current;
    if (!v || !state.current.isVideo) return;
    if (state.current.playing) {
      v.pause();
      setPlaying(false);
      return;
    }
    const from = playFrom(v.currentTime, state.current.timing);
    if (from !== v.currentTime) v.currentTime = from;
    setCurrent(from);
    setPlaying(true);
    void v.play()?.catch(() => setPlaying(false));
  }, []);

  const onTimeUpdate = (v: HTMLVideoElement) => {
    if (!state.current.playing) return;
    setCurrent(v.currentTime);
    if (v.currentTime >= state.current.timing.outPoint) {
      v.pause();
      v.currentTime = state.current.timing.inPoint;
      setCurrent(state.current.timing.inPoint);
      setPlaying(false);
    }
  };

  const seek = (t: number) => {
    if (video.current) video.current.currentTime = t;
    setCurrent(t);
  };

  const close = () => {
    if (playing) video.current?.pause();
    setPlaying(false);
    clipEditorStore.getState().close();
  };

  const requestClose = () => {
    if (exportingRef.current) return;
    if (hasUnsavedEdits(state.current.edits, state.current.timing)) setDiscardOpen(true);
    else close();
  };

  const runExport = async (upload: boolean) => {
    if (exportingRef.current || !path) return;
    const spec = buildEditSpec(edits, timing, natural, !isVideo);
    const problem = specProblem(spec);
    if (problem) {
      showErrorToast(problem);
      return;
    }
    exportingRef.current = true;
    setExporting(true);
    try {
      await exportClip(path, spec, upload);
      showSuccessToast(upload ? "Exported, uploading..." : "Saved edited clip");
      discardClip(path).catch((err) => showErrorToast(errorText(err)));
      close();
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      exportingRef.current = false;
      setExporting(false);
    }
  };

  useEscapeLayer(open && !discardOpen, () => {
    if (!isTypingTarget(document.activeElement)) requestClose();
  });
  useFocusTrap(open, box);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== "Space" && e.key !== " ") return;
      if (isTypingTarget(document.activeElement) || discardOpen) return;
      e.preventDefault();
      if (state.current.isVideo) togglePlay();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, discardOpen, togglePlay]);

  const set = (patch: Partial<Edits>) => setEdits((e) => ({ ...e, ...patch }));
  const setCrop = (b: Box | null) => set({ cropBox: b });
  const setText = (i: number, t: Partial<TextOverlay>) =>
    setEdits((e) => ({ ...e, texts: e.texts.map((x, j) => (j === i ? { ...x, ...t } : x)) }));
  const setRect = (i: number, r: Partial<RectOverlay>) =>
    setEdits((e) => ({ ...e, rects: e.rects.map((x, j) => (j === i ? { ...x, ...r } : x)) }));
  const removeText = (i: number) => {
    setEdits((e) => ({ ...e, texts: e.texts.filter((_, j) => j !== i) }));
    setSelection((s) => (s?.kind === "text" && s.index === i ? null : s));
  };
  const removeRect = (i: number) => {
    setEdits((e) => ({ ...e, rects: e.rects.filter((_, j) => j !== i) }));
    setSelection((s) => (s?.kind === "rect" && s.index === i ? null : s));
  };
  const addText = () => {
    setSelection({ kind: "text", index: edits.texts.length });
    set({ texts: [...edits.texts, newText(Date.now())] });
  };
  const addRect = () => {
    setSelection({ kind: "rect", index: edits.rects.length });
    set({ rects: [...edits.rects, newRect(Date.now())] });
  };

  return (
    <>
      <AnimatePresence>
        {open && (
          <motion.div
            key="editor"
            className="no-drag fixed inset-0 z-30 flex items-center justify-center bg-black/75 backdrop-blur-sm"
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.15 }}
            onMouseDown={(e) => {
              if (e.target === e.currentTarget) requestClose();
            }}
          >
            <motion.div
              ref={box}
              role="dialog"
              aria-modal="true"
              aria-label={isVideo ? "Edit clip" : "Edit image"}
              className="flex max-h-[92vh] w-[min(1100px,94vw)] flex-col rounded-3xl bg-[#0b0b0b] p-5 shadow-2xl ring-1 ring-white/10"
              initial={{ opacity: 0, scale: 0.95, y: 10 }}
              animate={{ opacity: 1, scale: 1, y: 0 }}
              exit={{ opacity: 0, scale: 0.95, y: 10 }}
              transition={{ duration: 0.15 }}
            >
              <div className="mb-4 flex items-center justify-between">
                <h2 className="text-lg font-bold text-white">{isVideo ? "Edit clip" : "Edit image"}</h2>
                <button type="button" aria-label="Close" className="rounded-full px-2 text-neutral-400 hover:text-white" onClick={requestClose}>
                  ✕
                </button>
              </div>
              <div className="flex min-h-0 flex-1 gap-4">
                <div className="min-w-0 flex-1">
                  <EditorStage
                    isVideo={isVideo}
                    playable={playable}
                    edits={edits}
                    natural={natural}
                    cropMode={cropMode}
                    selection={selection}
                    loadError={loadError}
                    imageLoaded={imageLoaded}
                    exporting={exporting}
                    videoRef={video}
                    onVideoMeta={onVideoMeta}
                    onImageLoad={onImageLoad}
                    onMediaError={() => setLoadError(true)}
                    onTimeUpdate={onTimeUpdate}
                    onTogglePlay={togglePlay}
                    setCrop={setCrop}
                    setText={setText}
                    setRect={setRect}
                    select={setSelection}
                    duplicateText={(i) => set({ texts: [...edits.texts, duplicateText(edits.texts[i])] })}
                    removeText={removeText}
                  />
                  {isVideo && !loadError && (
                    <Timeline
                      timing={timing}
                      current={current}
                      playing={playing}
                      speed={edits.speed}
                      onTogglePlay={togglePlay}
                      onSeek={seek}
                      onTiming={(t) => setTimingState((s) => ({ ...s, ...t }))}
                    />
                  )}
                </div>
                <div className="w-64 shrink-0 overflow-y-auto pr-1">
                  <EditorPanels
                    isVideo={isVideo}
                    edits={edits}
                    cropMode={cropMode}
                    selection={selection}
                    set={set}
                    setCropMode={setCropMode}
                    addText={addText}
                    addRect={addRect}
                    setText={setText}
                    setRect={setRect}
                    removeText={removeText}
                    removeRect={removeRect}
                    select={setSelection}
                  />
                </div>
              </div>
              <div className="mt-4 flex justify-end gap-2">
                <ActionButton className="bg-white/[0.06] text-neutral-200" busy={exporting} onClick={() => void runExport(false)}>
                  Save edited
                </ActionButton>
                <ActionButton className="accent-fill accent-fill-hover" busy={exporting} onClick={() => void runExport(true)}>
                  Export & upload
                </ActionButton>
              </div>
            </motion.div>
          </motion.div>
        )}
      </AnimatePresence>
      <ConfirmDialog
        open={discardOpen}
        title="Discard changes?"
        message="You have unsaved edits. Are you sure you want to discard them?"
        confirmLabel="Discard"
        danger
        onConfirm={() => {
          setDiscardOpen(false);
          close();
        }}
        onClose={() => setDiscardOpen(false)}
      />
    </>
  );
}
