// Where the page build goes: a build folder, never the source tree shared by every build. The
// native build gives each of its presets a folder of its own through ZORVO_PAGES_DIR; a plain
// `npm run build` (and the page tests after it) use build/pages at the top of the checkout.
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const pagesDir = process.env.ZORVO_PAGES_DIR
  ? resolve(process.env.ZORVO_PAGES_DIR)
  : resolve(dirname(fileURLToPath(import.meta.url)), "..", "build", "pages");
