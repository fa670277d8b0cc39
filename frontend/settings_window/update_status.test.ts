import { describe, expect, it } from "vitest";
import { showsProgressLine, statusLifetimeMs, updateLabel } from "./update_status";

describe("update row", () => {
  it.each([
    [null, null, "Check for updates", 0, false],
    ["checking", null, "Checking...", 35000, false],
    ["update-available", null, "Updating...", 0, true],
    ["update-available", 42, "42% Updating...", 0, true],
    ["update-available", 41.6, "42% Updating...", 0, true],
    ["update-downloaded", 100, "Restarting...", 0, true],
    ["up-to-date", null, "Up to date", 5000, false],
    ["error", null, "Check failed", 5000, false],
  ] as const)("%s at %s%% reads %j", (status, percent, label, lifetime, line) => {
    expect(updateLabel(status, percent)).toBe(label);
    expect(statusLifetimeMs(status) ?? 0).toBe(lifetime);
    expect(showsProgressLine(status)).toBe(line);
  });
});
