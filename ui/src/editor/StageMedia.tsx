// The clip or picture itself on the stage, turned and mirrored as the edits say; it reports its
// size once loaded, or that it could not be loaded, for the session it was made for.
import { assetUrl, mediaUrl } from "../lib/bridge";
import { stageTransform, type Edits } from "./editorModel";
import { useEditorStore } from "./editorStore";

interface Props {
  /** The editor session this element loads for; each session gets an element of its own. */
  session: number;
  isVideo: boolean;
  playable: string;
  edits: Pick<Edits, "flipH" | "flipV" | "rotation">;
  fit: number;
  imageLoaded: boolean;
  /** The element, for the stage to measure and the editor to drive playback. */
  setElement(el: HTMLVideoElement | HTMLImageElement | null): void;
  onTimeUpdate(v: HTMLVideoElement, session: number): void;
  onClick(): void;
}

export function StageMedia({ session, isVideo, playable, edits, fit, imageLoaded, setElement, onTimeUpdate, onClick }: Props) {
  const { dispatch } = useEditorStore();
  const transform = { transform: stageTransform(edits, fit), transition: "transform 0.2s" };
  const failed = () => dispatch({ type: "load-failed", session });
  if (isVideo)
    return (
      <video
        ref={setElement}
        src={mediaUrl(playable)}
        className="max-h-full max-w-full"
        style={{ ...transform, width: "100%", height: "100%", objectFit: "contain" }}
        preload="metadata"
        onLoadedMetadata={(e) => {
          const v = e.currentTarget;
          dispatch({ type: "video-loaded", session, duration: v.duration, width: v.videoWidth, height: v.videoHeight });
        }}
        onTimeUpdate={(e) => onTimeUpdate(e.currentTarget, session)}
        onError={failed}
        onClick={onClick}
      />
    );
  return (
    <img
      ref={setElement}
      src={assetUrl(playable)}
      alt=""
      draggable={false}
      className="max-h-full max-w-full"
      style={{ ...transform, width: "100%", height: "100%", objectFit: "contain", opacity: imageLoaded ? 1 : 0, transition: "transform 0.2s, opacity 0.2s" }}
      onLoad={(e) => {
        const img = e.currentTarget;
        dispatch({ type: "image-loaded", session, width: img.naturalWidth, height: img.naturalHeight });
      }}
      onError={failed}
    />
  );
}
