import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach } from "vitest";

// Animations are not what these tests check; let every enter and exit finish at once.
MotionGlobalConfig.skipAnimations = true;

// waitFor and findBy return as soon as what they wait for holds; the deadline only bounds a wait on
// a loaded machine, where a page's start-up can take longer than the library's one second.
configure({ asyncUtilTimeout: 10_000 });

if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

afterEach(() => {
  cleanup();
  delete window.__zorvoNative;
  localStorage.clear();
});
