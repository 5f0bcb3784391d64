import { createRoot } from "react-dom/client";
import "../styles.css";
import { RegionSelector } from "./RegionSelector";

createRoot(document.getElementById("root")!).render(<RegionSelector />);
