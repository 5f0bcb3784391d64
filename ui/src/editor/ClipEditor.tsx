import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ActionButton } from "../components/ActionButton";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { LAYER, useEscapeLayer, useFocusTrap } from "../components/layers";
import { errorText } from "../lib/errorText";
import { discardClip, exportClip, preparePreview } from "../lib/ipc";
import { clipEditorStore } from "../lib/stores";
import { showErrorToast, showSuccessToast } from "../lib/toasts";
import { useNativeEvent } from "../lib/useNativeEvent";
import { useStore } from "zustand";
import {
  buildEditSpec,
  playFrom,
  specProblem,
  type Edits,
  type OverlayRef,
  type RectOverlay,
  type TextOverlay,
} from "./editorModel";
import { EditorPanels } from "./EditorPanels";
import { EditorStage } from "./EditorStage";
import { exportOffered, reachedOut, unsavedEdits } from "./editorState";
import { createEditorStore, EditorStoreContext, type EditorStore } from "./editorStore";
import { Timeline } from "./Timeline";
import { isTypingTarget } from "./useDrag";

export function ClipEditor() {
  const [store] = useState(createEditorStore);
  return (
    <EditorStoreContext.Provider value={store}>
      <ClipEditorDialog store={store} />
    </EditorStoreContext.Provider>
  );
}

function ClipEditorDialog({ store }: { store: EditorStore }) {
  const path = clipEditorStore((s) => s.path);
  const isVideo = clipEditorStore((s) => s.isVideo);
  const open = !!path;
  const { get, dispatch } = store;
  const { edits, cropMode, selection, exporting, loadError, discardOpen } = useStore(store.api);
  const offered = useStore(store.api, exportOffered);
  const video = useRef<HTMLVideoElement | null>(null);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dispatch(path ? { type: "opened", path } : { type: "closed" });
    if (!path) return;
    const { session } = get();
    preparePreview(path).then(
      (p) => dispatch({ type: "playable", session, path: typeof p === "string" && p ? p : path }),
      // The file itself is tried; what was wrong with it is told if it cannot be shown either.
      (err) => dispatch({ type: "playable", session, path, problem: errorText(err) }),
    );
  }, [path, get, dispatch]);
  useNativeEvent("preview-preparing", (e) => {
    const { session, path: current } = get();
    if (e.path && e.path === current) dispatch({ type: "preparing", session });
  });

  const togglePlay = useCallback(() => {
    const v = video.current;
    if (!v || !clipEditorStore.getState().isVideo) return;
    if (get().playing) {
      v.pause();
      dispatch({ type: "paused" });
      return;
    }
    const { session, timing } = get();
    const from = playFrom(v.currentTime, timing);
    if (from !== v.currentTime) v.currentTime = from;
    dispatch({ type: "play", from });
    void v.play()?.catch(() => dispatch({ type: "play-refused", session }));
  }, [get, dispatch]);

  const onTimeUpdate = (v: HTMLVideoElement, session: number) => {
    const { playing, timing } = get();
    if (!playing || session !== get().session) return;
    const time = v.currentTime;
    if (reachedOut(time, timing)) {
      v.pause();
      v.currentTime = timing.inPoint;
    }
    dispatch({ type: "played-to", session, time });
  };

  const seek = (time: number) => {
    if (video.current) video.current.currentTime = time;
    dispatch({ type: "seek", time });
  };

  const close = () => {
    if (get().playing) video.current?.pause();
    dispatch({ type: "paused" });
    clipEditorStore.getState().close();
  };

  const requestClose = () => {
    const s = get();
    if (s.exporting) return;
    if (unsavedEdits(s)) dispatch({ type: "discard-asked" });
    else close();
  };

  const runExport = async (upload: boolean) => {
    const s = get();
    if (s.exporting || !exportOffered(s) || !s.path) return;
    const { session, path: source } = s;
    const spec = buildEditSpec(s.edits, s.timing, s.natural, !isVideo);
    // Named now: by the time the export answers, another file may be open.
    const saved = isVideo ? "Saved edited clip" : "Saved edited picture";
    const problem = specProblem(spec);
    if (problem) {
      showErrorToast(problem);
      return;
    }
    dispatch({ type: "export-started" });
    try {
      await exportClip(source, spec, upload);
      showSuccessToast(upload ? "Exported, uploading..." : saved);
      discardClip(source).catch((err) => showErrorToast(errorText(err)));
      // Another file may have been opened meanwhile; that one stays open.
      if (get().session === session) close();
    } catch (err) {
      showErrorToast(errorText(err));
    } finally {
      dispatch({ type: "export-ended", session });
    }
  };

  useEscapeLayer(
    open && !discardOpen,
    () => {
      if (!isTypingTarget(document.activeElement)) requestClose();
    },
    LAYER.editor,
  );
  useFocusTrap(open, box);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.code !== "Space" && e.key !== " ") return;
      if (isTypingTarget(document.activeElement) || discardOpen) return;
      e.preventDefault();
      if (clipEditorStore.getState().isVideo) togglePlay();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open, discardOpen, togglePlay]);

  const set = (patch: Partial<Edits>) => dispatch({ type: "edit", patch });
  const setText = (index: number, patch: Partial<TextOverlay>) => dispatch({ type: "change-text", index, patch });
  const setRect = (index: number, patch: Partial<RectOverlay>) => dispatch({ type: "change-rect", index, patch });
  const removeText = (index: number) => dispatch({ type: "remove-text", index });
  const removeRect = (index: number) => dispatch({ type: "remove-rect", index });
  const select = (selection: OverlayRef | null) => dispatch({ type: "select", selection });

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
              className="flex max-h-[92vh] w-[min(1100px,94vw)] flex-col rounded-3xl bg-editor p-5 shadow-2xl ring-1 ring-white/10"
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
                  <EditorStage isVideo={isVideo} videoRef={video} onTimeUpdate={onTimeUpdate} onTogglePlay={togglePlay} />
                  {isVideo && !loadError && (
                    <Timeline onTogglePlay={togglePlay} onSeek={seek} />
                  )}
                </div>
                <div className="w-64 shrink-0 overflow-y-auto pr-1">
                  <EditorPanels
                    isVideo={isVideo}
                    edits={edits}
                    cropMode={cropMode}
                    selection={selection}
                    set={set}
                    setCropMode={(on) => dispatch({ type: "crop-mode", on })}
                    addText={() => dispatch({ type: "add-text", createdAt: Date.now() })}
                    addRect={() => dispatch({ type: "add-rect", createdAt: Date.now() })}
                    setText={setText}
                    setRect={setRect}
                    removeText={removeText}
                    removeRect={removeRect}
                    select={select}
                  />
                </div>
              </div>
              <div className="mt-4 flex justify-end gap-2">
                <ActionButton className="bg-white/[0.06] text-neutral-200" busy={exporting} disabled={!offered} onClick={() => void runExport(false)}>
                  Save edited
                </ActionButton>
                <ActionButton className="accent-fill accent-fill-hover" busy={exporting} disabled={!offered} onClick={() => void runExport(true)}>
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
          dispatch({ type: "discard-dismissed" });
          close();
        }}
        onClose={() => dispatch({ type: "discard-dismissed" })}
      />
    </>
  );
}
