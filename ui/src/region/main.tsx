import { createRoot } from "react-dom/client";
import "../styles.css";
import { RegionSelector } from "./RegionSelector";
import { releaseCanceledAnimations } from "../lib/releaseCanceledAnimations";

releaseCanceledAnimations();

createRoot(document.getElementById("root")!).render(<RegionSelector />);
