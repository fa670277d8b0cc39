import { describe, expect, it, vi } from "vitest";
import { LatestOnly } from "./latest_only";

// A request the test answers by hand.
function manualRequests() {
  const sent: string[] = [];
  const answers: (() => void)[] = [];
  const run = (value: string) => {
    sent.push(value);
    return new Promise<void>((resolve) => answers.push(resolve));
  };
  const answerNext = async () => {
    answers.shift()!();
    await Promise.resolve();
    await Promise.resolve();
  };
  return { sent, run, answerNext };
}

describe("LatestOnly", () => {
  it("keeps one request in flight and sends only the newest waiting value", async () => {
    const r = manualRequests();
    const queue = new LatestOnly(r.run);
    queue.submit("#100000");
    queue.submit("#200000");
    queue.submit("#300000");
    queue.submit("#400000");
    expect(r.sent).toEqual(["#100000"]);
    await r.answerNext();
    expect(r.sent).toEqual(["#100000", "#400000"]);
    await r.answerNext();
    expect(r.sent).toEqual(["#100000", "#400000"]);
    queue.submit("#500000");
    expect(r.sent).toEqual(["#100000", "#400000", "#500000"]);
  });

  it("goes on after a failed request and tells when it is idle", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const sent: string[] = [];
    const queue = new LatestOnly(async (value: string) => {
      sent.push(value);
      if (value === "bad") throw new Error("saving colour: disk full");
    });
    queue.submit("bad");
    queue.submit("good");
    await queue.idle();
    expect(sent).toEqual(["bad", "good"]);
    expect(console.error).toHaveBeenCalledTimes(1);
    await expect(queue.idle()).resolves.toBeUndefined();
  });
});
