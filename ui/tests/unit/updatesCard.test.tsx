import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { UpdatesCard, useUpdateCheck } from "../../src/settings/UpdatesCard";
import { installFake } from "../support/installFake";
import type { FakeAnswer } from "../support/fakeNative.js";

const flush = () => act(async () => {});

function Card() {
  const state = useUpdateCheck();
  return <UpdatesCard {...state} />;
}

const NOTE = "Installed from the zorvo-capture package: updates come through the system's package manager.";
const offer: FakeAnswer = { result: { version: "0.3.0", currentVersion: "0.2.24", handle: "update-1" } };
const noServer: FakeAnswer = { error: "this build has no update server configured" };

describe("the updates card", () => {
  // What the card shows for each answer of the check, with the program installed by the package
  // manager or not (no answer at all counts as not).
  const cases: { name: string; check: FakeAnswer; fromPackage?: FakeAnswer; shown: string[]; absent: string[]; button: boolean }[] = [
    { name: "package, no server", check: noServer, fromPackage: { result: true }, shown: [NOTE], absent: ["Could not check for updates"], button: false },
    { name: "package, up to date", check: { result: null }, fromPackage: { result: true }, shown: ["Up to date", NOTE], absent: [], button: false },
    { name: "package, update offered", check: offer, fromPackage: { result: true }, shown: ["v0.3.0 is available", "You have v0.2.24", NOTE], absent: [], button: false },
    { name: "own file, no server", check: noServer, fromPackage: { result: false }, shown: ["Could not check for updates"], absent: [NOTE], button: false },
    { name: "own file, update offered", check: offer, shown: ["v0.3.0 is available"], absent: [NOTE], button: true },
  ];

  it.each(cases)("$name", async ({ check, fromPackage, shown, absent, button }) => {
    installFake(fromPackage ? { updater_check: check, updater_installed_by_package: fromPackage } : { updater_check: check });
    render(<Card />);
    await flush();
    await flush();
    for (const text of shown) expect(screen.getByText(text, { normalizer: (s) => s.replace(/\s+/g, " ").trim() })).toBeInTheDocument();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
    expect(screen.queryByRole("button", { name: "Update" }) !== null).toBe(button);
  });
});
