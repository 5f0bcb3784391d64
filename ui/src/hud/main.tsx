import { createRoot } from "react-dom/client";
import { MotionConfig } from "motion/react";
import "../styles.css";
import { HudPill } from "./HudPill";
import { releaseCanceledAnimations } from "../lib/releaseCanceledAnimations";

releaseCanceledAnimations();

createRoot(document.getElementById("root")!).render(
  <MotionConfig reducedMotion="user">
    <HudPill />
  </MotionConfig>,
);
