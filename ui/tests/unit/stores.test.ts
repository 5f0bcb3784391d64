import { beforeEach, describe, expect, it } from "vitest";
import { authStore, clipEditorStore, recordingStore } from "../../src/lib/stores";

describe("stores", () => {
  beforeEach(() => {
    recordingStore.setState({ state: "idle", type: null });
    authStore.setState({ authenticated: false, username: null, account: null, ready: false });
  });

  it("keeps the recording type until the state returns to idle", () => {
    const r = recordingStore.getState();
    r.setType("area");
    r.setState("recording");
    expect(recordingStore.getState()).toMatchObject({ state: "recording", type: "area" });
    r.setState("idle");
    expect(recordingStore.getState()).toMatchObject({ state: "idle", type: null });
  });

  it("forgets an ended recording's type while it is finished, and keeps a type chosen then", () => {
    const r = recordingStore.getState();
    r.setType("area");
    r.setState("recording");
    r.setState("finishing");
    expect(recordingStore.getState()).toMatchObject({ state: "finishing", type: null });
    r.setType("area");
    r.setState("finishing");
    r.setState("recording");
    expect(recordingStore.getState()).toMatchObject({ state: "recording", type: "area" });
  });

  it("takes a status into the auth store and resets it", () => {
    authStore.getState().setAuth({ authenticated: true, username: "ana", account: { plan: "plus" } });
    expect(authStore.getState()).toMatchObject({ authenticated: true, username: "ana", account: { plan: "plus" }, ready: true });
    authStore.getState().setAuth({ authenticated: false });
    expect(authStore.getState()).toMatchObject({ authenticated: false, username: null, account: null });
    authStore.getState().reset();
    expect(authStore.getState().ready).toBe(true);
  });

  it.each([
    ["/c/clip.mp4", true],
    ["/c/clip.MKV", true],
    ["/c/shot.PNG", false],
    ["/c/shot.jpeg", false],
    ["/c/anim.gif", false],
    ["/c/pic.webp", false],
  ])("opens %s in the editor as video: %s", (path, isVideo) => {
    clipEditorStore.getState().open(path);
    expect(clipEditorStore.getState()).toMatchObject({ path, isVideo });
    clipEditorStore.getState().close();
    expect(clipEditorStore.getState().path).toBeNull();
  });
});
