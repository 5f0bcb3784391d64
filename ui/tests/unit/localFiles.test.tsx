import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocalFilesView } from "../../src/local/LocalFilesView";
import { installFake } from "../support/installFake";

// Every card draws one "More" button: how often it is drawn tells how often cards are drawn.
const moreButtonDrawn = vi.hoisted(() => ({ times: 0 }));
vi.mock("../../src/components/CardMoreButton", () => ({
  CardMoreButton: () => {
    moreButtonDrawn.times++;
    return <button type="button" aria-label="More" />;
  },
}));

// The engine's observer, told by the test which elements are on screen.
class FakeObserver {
  static all: FakeObserver[] = [];
  watched = new Set<Element>();
  constructor(private readonly callback: IntersectionObserverCallback) {
    FakeObserver.all.push(this);
  }
  observe(el: Element) {
    this.watched.add(el);
  }
  unobserve(el: Element) {
    this.watched.delete(el);
  }
  disconnect() {
    this.watched.clear();
  }
  static show(isOnScreen: (el: Element) => boolean) {
    for (const o of FakeObserver.all) {
      const entries = [...o.watched].map((target) => ({ target, isIntersecting: isOnScreen(target) }));
      o.callback(entries as unknown as IntersectionObserverEntry[], o as unknown as IntersectionObserver);
    }
  }
}

beforeEach(() => {
  FakeObserver.all = [];
  vi.stubGlobal("IntersectionObserver", FakeObserver);
});
afterEach(() => vi.unstubAllGlobals());

const library = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ path: `/m/clip${i}.mp4`, name: `clip${i}.mp4`, isVideo: true, size: 1000 }));

describe("library cards waiting for their thumbnails", () => {
  it("shimmer on screen only, and off-screen cards are skipped by the engine", async () => {
    installFake({ list_local_files: { result: library(40) }, local_thumbnail: { defer: true }, get_settings: { error: "x" } });
    render(<LocalFilesView />);
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(40));
    // Every card has begun to watch (its effect may run after the cards are drawn).
    const watched = () => new Set(FakeObserver.all.flatMap((o) => [...o.watched]));
    await waitFor(() => expect(watched().size).toBe(40));
    const cards = screen.getAllByTestId("local-card");
    const onScreen = new Set<Element>(cards.slice(0, 8));
    act(() => FakeObserver.show((el) => onScreen.has(el)));

    for (const card of cards) {
      const skeleton = card.querySelector(".skeleton-shimmer") as HTMLElement;
      expect(skeleton).not.toBeNull();
      expect(skeleton.style.animation === "none").toBe(!onScreen.has(card));
    }
    // Scrolled down: the shimmer follows what is seen.
    act(() => FakeObserver.show((el) => el === cards[30]));
    expect((cards[30].querySelector(".skeleton-shimmer") as HTMLElement).style.animation).toBe("");
    expect((cards[0].querySelector(".skeleton-shimmer") as HTMLElement).style.animation).toBe("none");
    expect(cards[39].style.getPropertyValue("content-visibility")).toBe("auto");
  });
});

describe("a long library", () => {
  const files = library(130);
  it.each([
    { change: "the next cards are shown", then: files, saved: false, cards: 120, drawn: 60 },
    { change: "a saved capture loads the same list again", then: files.map((f) => ({ ...f })), saved: true, cards: 60, drawn: 0 },
    {
      change: "the list comes again with one file grown",
      then: files.map((f, i) => ({ ...f, size: i === 7 ? 5000 : f.size })),
      saved: true,
      cards: 60,
      drawn: 1,
    },
  ])("draws only the cards that change when $change", async ({ then, saved, cards, drawn }) => {
    const fake = installFake({
      list_local_files: [{ result: files }, { result: then }],
      local_thumbnail: { defer: true },
      get_settings: { error: "x" },
    });
    render(<LocalFilesView />);
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(60));
    moreButtonDrawn.times = 0;

    act(() => {
      if (saved) fake.__emit("local-saved", { path: "/m/new.png" });
      else FakeObserver.show((el) => el === screen.getByTestId("more-marker"));
    });
    await waitFor(() => {
      expect(fake.__callsOf("list_local_files")).toHaveLength(saved ? 2 : 1);
      expect(screen.getAllByTestId("local-card")).toHaveLength(cards);
      expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled();
    });
    expect(moreButtonDrawn.times).toBe(drawn);
  });
});
