import { describe, expect, it } from "vitest";
import { invoke } from "../../src/lib/bridge";
import { errorText } from "../../src/lib/errorText";
import { installFake } from "../support/installFake";

describe("error text", () => {
  it.each([
    ["a native rejection's text", "no API key set", "no API key set"],
    ["an Error's message", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an {error} answer's error", { error: "quota exceeded" }, "quota exceeded"],
    ["an {error} answer's non-text error", { error: 413 }, "413"],
    ["any other object", { message: "x" }, "[object Object]"],
    ["a number", 404, "404"],
    ["nothing", undefined, "undefined"],
    ["null", null, "null"],
    ["an empty text", "", ""],
  ])("reads %s", (_, err, text) => expect(errorText(err)).toBe(text));

  it("is what a failed command rejects with, so callers show it as it is", async () => {
    installFake({ get_settings: { error: { error: "settings are unreadable" } } });
    await expect(invoke("get_settings")).rejects.toBe("settings are unreadable");
  });
});
