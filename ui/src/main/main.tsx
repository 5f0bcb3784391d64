import { MotionConfig } from "motion/react";
import { createRoot } from "react-dom/client";
import "../styles.css";
import { applyAccentTheme } from "../lib/accentThemes";
import { App } from "./App";
import { storedTheme } from "./auth";
import { releaseCanceledAnimations } from "../lib/releaseCanceledAnimations";

releaseCanceledAnimations();

// The last account's accent is in place before the first frame is drawn.
applyAccentTheme(storedTheme());

createRoot(document.getElementById("root")!).render(
  <MotionConfig reducedMotion="user">
    <App />
  </MotionConfig>,
);
