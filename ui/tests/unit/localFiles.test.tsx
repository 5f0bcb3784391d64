import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocalFilesView } from "../../src/local/LocalFilesView";
import type { FakeAnswer, FakeNative } from "../support/fakeNative.js";
import { installFake } from "../support/installFake";

// Every card draws one "More" button: how often it is drawn tells how often cards are drawn.
const moreButtonDrawn = vi.hoisted(() => ({ times: 0 }));
vi.mock("../../src/components/CardMoreButton", () => ({
  CardMoreButton: () => {
    moreButtonDrawn.times++;
    return <button type="button" aria-label="More" />;
  },
}));

// The cards' presence wrapper (the one whose children are cards, each given a file): how often it
// is drawn tells how often the list of cards is drawn.
const presenceDrawn = vi.hoisted(() => ({ times: 0 }));
vi.mock("motion/react", async (original) => {
  const motion = await original<typeof import("motion/react")>();
  const { Children, isValidElement } = await import("react");
  return {
    ...motion,
    AnimatePresence: (props: Parameters<typeof motion.AnimatePresence>[0]) => {
      const cards = Children.toArray(props.children).some((c) => isValidElement<{ file?: unknown }>(c) && c.props.file);
      if (cards) presenceDrawn.times++;
      return <motion.AnimatePresence {...props} />;
    },
  };
});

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
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The page's thumbnail queue outlives the view: a test that holds thumbnails back leaves nothing of
// it in flight for the next.
async function leave(unmount: () => void, fake: FakeNative) {
  unmount();
  while (fake.__settle("local_thumbnail", { result: "" })) await Promise.resolve();
}

const library = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ path: `/m/clip${i}.mp4`, name: `clip${i}.mp4`, isVideo: true, size: 1000 }));

describe("a library of hundreds of cards", () => {
  it("fills in only the cards near the screen, each asking for its thumbnail once", async () => {
    const fake = installFake({
      list_local_files: { result: library(40) },
      local_thumbnail: (args) => ({ result: `/thumbs/${String(args.path).split("/").pop()}.jpg` }),
      get_settings: { error: "x" },
    });
    render(<LocalFilesView />);
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(40));
    // Every card is watched.
    const watched = () => new Set(FakeObserver.all.flatMap((o) => [...o.watched]));
    await waitFor(() => expect(watched().size).toBe(40));
    const card = (i: number) => screen.getAllByTestId("local-card")[i];
    const near = (...at: number[]) => {
      const shown = new Set<Element>(at.map(card));
      act(() => FakeObserver.show((el) => shown.has(el)));
    };
    const filled = (i: number) => ({
      shimmer: card(i).querySelector(".skeleton-shimmer") !== null,
      picture: card(i).querySelector("img")?.getAttribute("src") ?? null,
      buttons: card(i).querySelectorAll("button").length,
    });

    near(0, 1, 2);
    await waitFor(() => expect(fake.__callsOf("local_thumbnail")).toHaveLength(40));
    await waitFor(() => expect(filled(0).picture).toContain("clip0.mp4.jpg"));
    expect(filled(1)).toMatchObject({ shimmer: true, buttons: 3 });
    // Far from the screen a card is an empty frame of its size; its thumbnail is still asked for.
    for (const i of [3, 20, 39]) {
      expect(filled(i)).toEqual({ shimmer: false, picture: null, buttons: 0 });
    }
    // Scrolled down and back: cards fill in and empty as they come and go, with the thumbnail
    // they were given.
    near(30);
    expect(filled(0)).toEqual({ shimmer: false, picture: null, buttons: 0 });
    expect(filled(30).buttons).toBe(3);
    near(0);
    expect(filled(0).picture).toContain("clip0.mp4.jpg");
    expect(filled(30).buttons).toBe(0);
    expect(fake.__callsOf("local_thumbnail")).toHaveLength(40);
  });
  it("fades in the cards put on the page, and shows those scrolled to later at once", async () => {
    // The page's clock, held still but where the test moves it, however long the machine takes.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => clock);
    const fake = installFake({ list_local_files: { result: library(40) }, local_thumbnail: { defer: true }, get_settings: { error: "x" } });
    const { unmount } = render(<LocalFilesView />);
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(40));
    const card = (i: number) => screen.getAllByTestId("local-card")[i];
    const near = (i: number) => act(() => FakeObserver.show((el) => el === card(i)));

    near(0);
    expect(card(0).style.opacity).toBe("0");
    // A second on, the user scrolls down: the cards there were put on the page long ago.
    clock = 1000;
    near(30);
    expect(card(30).style.opacity).toBe("1");
    expect(card(30).style.transform).toBe("none");
    await leave(unmount, fake);
  });
  it("makes the thumbnails of the cards near the screen first", async () => {
    const fake = installFake({
      list_local_files: { result: library(40) },
      local_thumbnail: { defer: true },
      get_settings: { error: "x" },
    });
    const { unmount } = render(<LocalFilesView />);
    await waitFor(() => expect(fake.__callsOf("local_thumbnail")).toHaveLength(3));
    const cards = screen.getAllByTestId("local-card");
    const asked = () => fake.__callsOf("local_thumbnail").map((a) => String(a.path).split("/").pop());
    // Scrolled to the end before the first thumbnails are made: the cards seen there come next,
    // then the rest, each in the page's order.
    act(() => FakeObserver.show((el) => [37, 38, 39].some((i) => el === cards[i])));
    for (let i = 0; i < 6; i++) {
      act(() => void fake.__settle("local_thumbnail", { result: "" }));
      await waitFor(() => expect(asked()).toHaveLength(4 + i));
    }
    expect(asked()).toEqual(["clip0.mp4", "clip1.mp4", "clip2.mp4", "clip37.mp4", "clip38.mp4", "clip39.mp4", "clip3.mp4", "clip4.mp4", "clip5.mp4"]);
    await leave(unmount, fake);
  });
});

describe("a long library", () => {
  const files = library(130);
  const isCard = (el: Element) => el.getAttribute("data-testid") === "local-card";
  // The library with its first 60 cards on the page; `then` answers the list loaded again.
  const openLibrary = async (then: FakeAnswer) => {
    const fake = installFake({
      list_local_files: [{ result: files }, then],
      local_thumbnail: { defer: true },
      delete_local_file: { result: null },
      get_settings: { error: "x" },
    });
    render(<LocalFilesView />);
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(60));
    return fake;
  };
  // Every card shown is near the screen: a card is drawn in full once, as it comes near.
  const allNear = () => act(() => FakeObserver.show(isCard));
  // The list's end comes into view (the cards stay near). Its watch is set up after the cards are
  // on the page: it must be there before the end is shown to it.
  const endInView = async () => {
    await waitFor(() =>
      expect(FakeObserver.all.some((o) => [...o.watched].some((el) => el.getAttribute("data-testid") === "more-marker"))).toBe(true),
    );
    act(() => FakeObserver.show((el) => el === screen.getByTestId("more-marker") || isCard(el)));
  };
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
    const fake = await openLibrary({ result: then });
    allNear();
    moreButtonDrawn.times = 0;

    if (saved) act(() => fake.__emit("local-saved", { path: "/m/new.png" }));
    else await endInView();
    await waitFor(() => {
      expect(fake.__callsOf("list_local_files")).toHaveLength(saved ? 2 : 1);
      expect(screen.getAllByTestId("local-card")).toHaveLength(cards);
      expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled();
    });
    allNear();
    expect(moreButtonDrawn.times).toBe(drawn);
  });

  it("leaves the list of cards alone while the menu opens and the list is loaded again", async () => {
    const fake = await openLibrary({ defer: true });
    allNear();
    presenceDrawn.times = 0;

    // With hundreds of cards shown, drawing the list again held the page for a tenth of a second
    // before the menu or "Refreshing..." showed.
    fireEvent.contextMenu(screen.getAllByTestId("local-card")[3], { clientX: 5, clientY: 5 });
    await screen.findByRole("menuitem", { name: "Delete" });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await screen.findByRole("button", { name: "Refreshing..." });
    expect(presenceDrawn.times).toBe(0);
    // The list that comes (new records of the same files, as the bridge gives them) is drawn once.
    act(() => void fake.__settle("list_local_files", { result: files.map((f) => ({ ...f })) }));
    await screen.findByRole("button", { name: "Refresh" });
    expect(presenceDrawn.times).toBe(1);
  });

  // A file that came since the list was loaded, shown first.
  const newFile = { path: "/m/new.png", name: "new.png", isVideo: false, size: 10 };
  it.each([
    {
      change: "Refresh is clicked",
      then: [newFile, ...files],
      act: () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })),
    },
    {
      change: "a capture is saved",
      then: [newFile, ...files],
      act: (fake: FakeNative) => act(() => fake.__emit("local-saved", { path: newFile.path })),
    },
    {
      change: "a card far down is deleted",
      then: files.filter((_, i) => i !== 100),
      act: () => {
        fireEvent.contextMenu(screen.getAllByTestId("local-card")[100], { clientX: 5, clientY: 5 });
        fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
      },
    },
  ])("draws the first 60 cards again when $change", async ({ then, act: change }) => {
    const fake = await openLibrary({ result: then });
    await endInView();
    await waitFor(() => expect(screen.getAllByTestId("local-card")).toHaveLength(120));
    allNear();

    change(fake);
    // Every load of the list starts again from its first step, the files that came or went
    // in their places.
    await waitFor(() => {
      expect(fake.__callsOf("list_local_files")).toHaveLength(2);
      expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled();
      expect(screen.getAllByTestId("local-card").map((c) => c.getAttribute("data-path"))).toEqual(
        then.slice(0, 60).map((f) => f.path),
      );
    });
  });
});
