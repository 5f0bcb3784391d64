import { createRoot } from "react-dom/client";
import { MotionConfig } from "motion/react";
import "../styles.css";
import { CaptureToast } from "./CaptureToast";
import { releaseCanceledAnimations } from "../lib/releaseCanceledAnimations";

releaseCanceledAnimations();

createRoot(document.getElementById("root")!).render(
  <MotionConfig reducedMotion="user">
    <CaptureToast />
  </MotionConfig>,
);
