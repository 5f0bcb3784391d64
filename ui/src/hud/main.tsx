import { createRoot } from "react-dom/client";
import { MotionConfig } from "motion/react";
import "../styles.css";
import { HudPill } from "./HudPill";

createRoot(document.getElementById("root")!).render(
  <MotionConfig reducedMotion="user">
    <HudPill />
  </MotionConfig>,
);
