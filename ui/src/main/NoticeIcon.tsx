import { useState, type AnimationEvent, type CSSProperties } from "react";
import { CheckmarkIcon, ErrorIcon, LoaderIcon, ToastIcon, type Toast } from "react-hot-toast";

// react-hot-toast's own frame of the icon.
const frame: CSSProperties = {
  position: "relative",
  display: "flex",
  justifyContent: "center",
  alignItems: "center",
  minWidth: 20,
  minHeight: 20,
};
const over: CSSProperties = { position: "absolute" };

/**
 * A notice's icon as react-hot-toast draws it: a ring that spins until the check mark (or the
 * cross) has grown over it. The library keeps the hidden ring spinning for as long as the notice
 * shows, which has the web process paint the window every frame; here the ring goes once the
 * mark's circle has covered it.
 */
export function NoticeIcon({ toast }: { toast: Toast }) {
  const [covered, setCovered] = useState(false);
  if (toast.icon !== undefined || (toast.type !== "success" && toast.type !== "error")) {
    return <ToastIcon toast={toast} />;
  }
  // The ring's animation never ends and the mark's lines are pseudo-elements: the one animation
  // that ends on an element is the circle's.
  const onEnd = (event: AnimationEvent) => {
    if (!event.pseudoElement) setCovered(true);
  };
  const theme = toast.iconTheme;
  return (
    <div style={frame} onAnimationEnd={onEnd}>
      {!covered && <LoaderIcon {...theme} />}
      <div style={over}>{toast.type === "error" ? <ErrorIcon {...theme} /> : <CheckmarkIcon {...theme} />}</div>
    </div>
  );
}
