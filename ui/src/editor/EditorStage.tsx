// The editor's stage: the media with the crop, rectangle and text layers drawn over the
// picture's box, which it measures as the window or the edits change it.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Icon, icons } from "../components/icons";
import { cropFromAnchor, pointerFractions, turnFit } from "./editorModel";
import { useEditor, useEditorStore } from "./editorStore";
import { CropLayer } from "./CropLayer";
import { RectLayer } from "./RectLayer";
import { StageMedia } from "./StageMedia";
import { boxOf, type Pointer, type StageGeometry } from "./stageGeometry";
import { TextLayer } from "./TextLayer";
import { startDrag } from "./useDrag";

interface Props {
  isVideo: boolean;
  videoRef: React.RefObject<HTMLVideoElement | null>;
  onTimeUpdate(v: HTMLVideoElement, session: number): void;
  onTogglePlay(): void;
}

/** Why the file is not shown: what the native side found wrong with it, else that it is corrupted. */
function LoadError({ isVideo, problem }: { isVideo: boolean; problem: string | null }) {
  return (
    <div className="flex h-[50vh] flex-col items-center justify-center gap-2 rounded-2xl bg-black px-6 text-center">
      <Icon d={icons.file} size={28} className="text-neutral-500" />
      <div className="text-sm font-semibold break-all text-white">{problem ?? (isVideo ? "Corrupted clip" : "Corrupted image")}</div>
      <div className="text-xs text-neutral-500">
        {problem ? "It cannot be edited here." : `This ${isVideo ? "video" : "image"} file could not be loaded.`}
      </div>
    </div>
  );
}

function BusyLayer({ text }: { text: string }) {
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-black/60 text-sm text-neutral-200">
      <span className="h-6 w-6 animate-spin rounded-full border-2 border-white/20 border-t-white" />
      {text}
    </div>
  );
}

export function EditorStage({ isVideo, videoRef, onTimeUpdate, onTogglePlay }: Props) {
  const { get, dispatch } = useEditorStore();
  const session = useEditor((s) => s.session);
  const playable = useEditor((s) => s.playable);
  const natural = useEditor((s) => s.natural);
  const edits = useEditor((s) => s.edits);
  const cropMode = useEditor((s) => s.cropMode);
  const loadError = useEditor((s) => s.loadError);
  const preparing = useEditor((s) => s.preparing);
  const problem = useEditor((s) => s.problem);
  const imageLoaded = useEditor((s) => s.imageLoaded);
  const exporting = useEditor((s) => s.exporting);
  const mediaRect = useEditor((s) => s.mediaRect);
  const [stage, setStage] = useState<HTMLDivElement | null>(null);
  const media = useRef<HTMLElement | null>(null);
  const [cropDragging, setCropDragging] = useState(false);

  const measure = useCallback(() => {
    const m = media.current;
    // offset* ignore the element's own transform, which is what the picture box is built from.
    dispatch({ type: "measured", rect: stage && m ? { x: m.offsetLeft, y: m.offsetTop, width: m.offsetWidth, height: m.offsetHeight } : null });
  }, [stage, dispatch]);

  useLayoutEffect(measure, [measure, natural.width, natural.height, edits.rotation, playable, loadError]);
  useEffect(() => {
    const ro = new ResizeObserver(measure);
    if (stage) ro.observe(stage);
    if (media.current) ro.observe(media.current);
    window.addEventListener("resize", measure);
    return () => {
      ro.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [measure, stage, playable]);

  const setElement = useCallback(
    (m: HTMLVideoElement | HTMLImageElement | null) => {
      media.current = m;
      videoRef.current = m instanceof HTMLVideoElement ? m : null;
    },
    [videoRef],
  );

  if (loadError) return <LoadError isVideo={isVideo} problem={problem} />;

  const currentBox = () => boxOf(get().mediaRect, get());
  const local = (e: Pointer) => {
    const r = stage!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const fractions = (e: Pointer) => {
    const l = local(e);
    return pointerFractions(l.x, l.y, currentBox()!);
  };
  const box = boxOf(mediaRect, { natural, loadError, edits });
  const geometry: StageGeometry | null = box ? { box, currentBox, local, fractions } : null;

  const onStagePointerDown = (e: React.PointerEvent) => {
    if (!cropMode || !geometry || cropDragging) return;
    e.preventDefault();
    const a = geometry.fractions(e);
    dispatch({ type: "edit", patch: { cropBox: { x: a.px, y: a.py, w: 0, h: 0 } } });
    setCropDragging(true);
    startDrag(
      (ev) => {
        const f = geometry.fractions(ev);
        dispatch({ type: "edit", patch: { cropBox: cropFromAnchor(a.px, a.py, f.px, f.py) } });
      },
      () => setCropDragging(false),
    );
  };

  const fit = mediaRect ? turnFit(natural, mediaRect, edits.rotation) : 1;
  const busy = exporting ? "Processing..." : preparing ? "Preparing a playable copy..." : !isVideo && !imageLoaded && !!playable ? "Loading..." : null;

  return (
    <div
      ref={setStage}
      data-testid="stage"
      className={`relative flex h-[50vh] items-center justify-center overflow-hidden rounded-2xl bg-black select-none ${cropMode && !cropDragging ? "cursor-crosshair" : ""}`}
      onPointerDown={onStagePointerDown}
    >
      {playable && (
        <StageMedia
          key={session}
          session={session}
          isVideo={isVideo}
          playable={playable}
          edits={edits}
          fit={fit}
          imageLoaded={imageLoaded}
          setElement={setElement}
          onTimeUpdate={onTimeUpdate}
          onClick={() => {
            if (!cropMode && !cropDragging) onTogglePlay();
          }}
        />
      )}
      {geometry && <CropLayer geometry={geometry} onDragging={setCropDragging} />}
      {geometry && <RectLayer geometry={geometry} cropDragging={cropDragging} />}
      {geometry && <TextLayer geometry={geometry} natural={natural} rotation={edits.rotation} />}
      {busy && <BusyLayer text={busy} />}
    </div>
  );
}
