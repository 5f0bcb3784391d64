/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolve } from "node:path";
import { pagesDir } from "./pages-dir.mjs";

// One multi-page build: the native shell embeds it and serves it from its own scheme, so every
// asset URL is relative and the four pages sit at the root of the output folder (see pages-dir.mjs).
export default defineConfig({
  base: "./",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: pagesDir,
    emptyOutDir: true,
    target: "es2022",
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        region: resolve(__dirname, "region.html"),
        hud: resolve(__dirname, "hud.html"),
        preview: resolve(__dirname, "preview.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    css: false,
    // A deadline, not a speed check: a test that runs an hour of fake time through the HUD's
    // timers takes half a second here and ten times that on a loaded machine.
    testTimeout: 30_000,
  },
});
