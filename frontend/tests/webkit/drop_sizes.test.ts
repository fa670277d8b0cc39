// File sizes in WebKitGTK, which puts glyphs on whole pixels: at the captions' size the decimal
// point of "12.3KB" keeps room of its own between its digits, so it never reads as "123KB".
import { describe, expect, it } from "vitest";
import { eventScript } from "../event_script.ts";
import { FakeShelf } from "../browser/fake_shelf.ts";
import { EXPANDED } from "../browser/drop_support.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

// In the page once the grid shows: the advance of each size text's decimal point, in pixels.
const measureScript = `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const shown = async (selector) => {
    for (let i = 0; !document.querySelector(selector); i++) {
      if (i > 500) throw new Error(selector + " did not show");
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  const point = (element) => {
    const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.includes("."));
    const at = node.textContent.indexOf(".");
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + 1);
    return { text: element.textContent, width: range.getBoundingClientRect().width };
  };
  addEventListener("load", async () => {
    try {
      await shown(".stored-file");
      ${eventScript("mode-changed", true)}
      await shown(".stored-file__size");
      await shown(".header__title-info");
      await document.fonts.ready;
      post({ points: [...document.querySelectorAll(".stored-file__size, .header__title-info")].map(point) });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

describe("file sizes in WebKitGTK", () => {
  it("give the decimal point room between its digits", async () => {
    native.reset();
    const shelf = new FakeShelf(native, async () => {
      throw new Error("this run sends the page no events");
    });
    shelf.install();
    shelf.add("Tovik", "notes.txt", { size: 12_595 });
    native.syncAnswers.set("get-theme", { result: "dark" });
    native.syncAnswers.set("get-active-folder", { result: "Tovik" });
    const messages = await runInWebKit(webkitRunner(), `${served.url()}/drop_window/index.html`, measureScript, {
      size: EXPANDED,
      software: true,
    });
    const points = messages.find((m) => m.points)?.points as { text: string; width: number }[];
    expect(points).toHaveLength(2);
    // Proportional figures leave it 2 px, one faint pixel of ink touching both digits.
    for (const p of points) {
      expect(p.text).toMatch(/12\.3KB$/);
      expect(p.width, p.text).toBeGreaterThanOrEqual(3);
    }
  });
});
