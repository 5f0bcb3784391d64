import { describe, expect, it } from "vitest";
import * as ipc from "../../src/lib/ipc";
import { installFake } from "../support/installFake";

describe("command module", () => {
  it.each([
    ["listGallery without an argument", () => ipc.listGallery(), "list_gallery", { force: false }],
    ["listGallery(true)", () => ipc.listGallery(true), "list_gallery", { force: true }],
    ["uploadFile with paths alone", () => ipc.uploadFile(["/a.png"]), "upload_file", { paths: ["/a.png"] }],
    [
      "uploadFile with everything",
      () => ipc.uploadFile(["/a.png", "/b.mp4"], "public", null, "d", "album"),
      "upload_file",
      { paths: ["/a.png", "/b.mp4"], privacy: "public", title: null, description: "d", postType: "album" },
    ],
    ["takeScreenshot with a mode alone", () => ipc.takeScreenshot("fullscreen"), "take_screenshot", { mode: "fullscreen" }],
    ["startRecording", () => ipc.startRecording(), "start_recording", {}],
    ["saveKey", () => ipc.saveKey("k"), "save_key", { key: "k" }],
    ["editUpload", () => ipc.editUpload("c", "t", "d", "private"), "edit_upload", { code: "c", title: "t", description: "d", privacy: "private" }],
    ["exportClip", () => ipc.exportClip("/p.mp4", { trim: 1 }, true), "export_clip", { path: "/p.mp4", spec: { trim: 1 }, upload: true }],
  ])("%s sends exactly its keys", async (_name, call, command, args) => {
    const fake = installFake({ [command]: { result: null } });
    await call();
    expect(fake.__calls).toEqual([{ name: command, args }]);
  });

  it("rejects with the native error text as a plain string", async () => {
    installFake({ list_gallery: { error: "no API key set" } });
    const err = await ipc.listGallery().catch((e: unknown) => e);
    expect(err).toBe("no API key set");
    expect(String(err)).toBe("no API key set");
  });

  it("rejects an unknown command with its name", async () => {
    installFake({});
    await expect(ipc.getUsageHistory()).rejects.toBe("Command get_usage_history not found");
  });

  it("reports no update, and a following install calls nothing", async () => {
    const fake = installFake({ updater_check: { result: null } });
    await expect(ipc.checkForUpdate()).resolves.toEqual({ available: false });
    await ipc.installUpdate();
    expect(fake.__calls.map((c) => c.name)).toEqual(["updater_check"]);
  });

  it("installs a found update, then restarts, in that order", async () => {
    const fake = installFake({
      updater_check: { result: { version: "0.3.0", currentVersion: "0.2.24", handle: 7 } },
      updater_download_and_install: { result: null },
      process_restart: { result: null },
    });
    await expect(ipc.checkForUpdate()).resolves.toEqual({ available: true, version: "0.3.0", currentVersion: "0.2.24" });
    await ipc.installUpdate();
    expect(fake.__calls.map((c) => c.name)).toEqual(["updater_check", "updater_download_and_install", "process_restart"]);
    expect(fake.__calls[1].args).toEqual({ handle: 7 });
  });

  it("keeps the pending update when a later check fails", async () => {
    const fake = installFake({
      updater_check: [{ result: { version: "0.3.0", currentVersion: "0.2.24", handle: 1 } }, { error: "offline" }],
      updater_download_and_install: { result: null },
      process_restart: { result: null },
    });
    await ipc.checkForUpdate();
    await expect(ipc.checkForUpdate()).rejects.toBe("offline");
    await ipc.installUpdate();
    expect(fake.__callsOf("updater_download_and_install")).toHaveLength(1);
  });
});
