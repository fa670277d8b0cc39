import { afterEach, describe, expect, it, vi } from "vitest";
import { MOVE_ON_MS, barWidth, busyLabel, providerLabel, runBatch } from "./batch";

describe("cloud action texts", () => {
  it("names the provider in upper case, any other text as it is", () => {
    expect(["drive", "onedrive", "dropbox", "box"].map(providerLabel)).toEqual([
      "GOOGLE DRIVE",
      "ONEDRIVE",
      "DROPBOX",
      "BOX",
    ]);
  });
  it("counts files only when there are several", () => {
    expect(busyLabel("upload", { current: 1, total: 1 })).toBe("Uploading...");
    expect(busyLabel("uploadCopy", { current: 2, total: 3 })).toBe("Uploading 2/3...");
    expect(busyLabel("remove", null)).toBe("Removing...");
    expect(busyLabel("remove", { current: 3, total: 3 })).toBe("Removing 3/3...");
  });
  it("fills the bar with the files already handled", () => {
    expect([1, 2, 3].map((current) => barWidth({ current, total: 3 }))).toEqual([0, 33, 67]);
    expect(barWidth({ current: 1, total: 1 })).toBeNull();
    expect(barWidth(null)).toBeNull();
  });
});

describe("runBatch", () => {
  afterEach(() => vi.useRealTimers());

  it("moves on from a slow request after the wait, leaving it running", async () => {
    vi.useFakeTimers();
    const steps: number[] = [];
    const asked: string[] = [];
    const done = runBatch({
      files: ["a", "b"],
      request: (f) => {
        asked.push(f);
        return f === "a" ? new Promise(() => undefined) : Promise.resolve();
      },
      onStep: (s) => steps.push(s.current),
      cancelled: new Promise(() => undefined),
      isCancelled: () => false,
    });
    await vi.advanceTimersByTimeAsync(MOVE_ON_MS - 1);
    expect(asked).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(asked).toEqual(["a", "b"]);
    expect(steps).toEqual([1, 2]);
  });

  it("ends at a rejection, and at once when cancelled", async () => {
    const asked: string[] = [];
    await expect(
      runBatch({
        files: ["a", "b"],
        request: (f) => (asked.push(f), Promise.reject(new Error("no"))),
        onStep: () => undefined,
        cancelled: new Promise(() => undefined),
        isCancelled: () => false,
      }),
    ).rejects.toThrow("no");
    expect(asked).toEqual(["a"]);

    let cancelled = false;
    let cancel!: () => void;
    const wait = new Promise<void>((resolve) => (cancel = resolve));
    const done = runBatch({
      files: ["a", "b"],
      request: (f) => (asked.push(f), new Promise(() => undefined)),
      onStep: () => undefined,
      cancelled: wait,
      isCancelled: () => cancelled,
    });
    cancelled = true;
    cancel();
    await done;
    expect(asked).toEqual(["a", "a"]);
  });
});
