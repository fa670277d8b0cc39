// What a build without clouds or updates says, in WebKitGTK: the sidebar's sentence wraps inside
// the sidebar and the Clouds rows' sentences stay on one line inside their card.
import { describe, expect, it } from "vitest";
import { fakeSettings } from "../browser/fake_settings.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

// Each sentence's text, its line count and whether it lies inside `within`.
const measureScript = `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const shown = async (test, what) => {
    for (let i = 0; !test(); i++) {
      if (i > 500) throw new Error(what + " did not show");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const measure = (within) => [...document.querySelectorAll(within + " .settings__unavailable")].map((e) => {
    const box = e.getBoundingClientRect();
    const outer = e.closest(within).getBoundingClientRect();
    const lines = Math.round(box.height / parseFloat(getComputedStyle(e).lineHeight));
    const inside = box.left >= outer.left && box.right <= outer.right && e.scrollWidth <= e.clientWidth;
    return { text: e.textContent, lines, inside };
  });
  addEventListener("load", async () => {
    try {
      await shown(() => document.querySelector(".settings__unavailable"), "the update sentence");
      await document.fonts.ready;
      const sidebar = measure(".settings__sidebar");
      [...document.querySelectorAll("[role=tab]")].find((t) => t.textContent === "Clouds").click();
      await shown(() => document.querySelectorAll(".cloud-row .settings__unavailable").length === 2, "the cloud sentences");
      post({ sentences: [...sidebar, ...measure(".settings-card")] });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

describe("a build without clouds or updates in WebKitGTK", () => {
  it("says so in sentences that fit their places", async () => {
    native.reset();
    fakeSettings(native);
    native.syncAnswers.set("get-theme", { result: "light" });
    native.handlers.set("get-platform-capabilities", () => ({ updates: false }));
    native.handlers.set("get-cloud-statuses", () => [
      { provider: "drive", state: "unavailable" },
      { provider: "onedrive", state: "unavailable" },
      { provider: "dropbox", state: "disconnected" },
    ]);
    const messages = await runInWebKit(webkitRunner(), `${served.url()}/settings_window/index.html`, measureScript, {
      size: { width: 800, height: 560 },
    });
    expect(messages.find((m) => m.sentences)?.sentences).toEqual([
      { text: "Updates aren't available in this build.", lines: 2, inside: true },
      { text: "Not available in this build", lines: 1, inside: true },
      { text: "Not available in this build", lines: 1, inside: true },
    ]);
  });
});
