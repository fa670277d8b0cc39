// The editor page's first frames in WebKitGTK: until the page has drawn its frame in the theme's
// colours, it paints nothing of its own over the window's colour for the theme, so a dark editor
// never flashes the light palette.
import { expect, it } from "vitest";
import { acceptSends, answerPageStart } from "../browser/fake_settings.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

// Once the frame (title bar and spinner) is there: the page's backgrounds as the engine computes
// them without the theme, as before the page's client has run, and the frame's own.
const pageScript = `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const backgrounds = () => ({
    body: getComputedStyle(document.body).backgroundColor,
    root: getComputedStyle(document.getElementById("root")).backgroundColor,
  });
  addEventListener("load", async () => {
    try {
      for (let i = 0; !document.querySelector(".editor-page .title-bar"); i++) {
        if (i > 500) throw new Error("the frame did not show");
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      const page = document.querySelector(".editor-page");
      // What the styled document paints before its client has applied the theme.
      const theme = document.documentElement.getAttribute("data-theme");
      document.documentElement.removeAttribute("data-theme");
      const before = backgrounds();
      document.documentElement.setAttribute("data-theme", theme);
      post({ before, page: getComputedStyle(page).backgroundColor, spinner: document.querySelector(".editor-spinner") !== null });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

it("paints nothing over the window's colour until it shows its frame in the dark theme's colours", async () => {
  native.reset();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty");
  native.syncAnswers.set("get-theme", { result: "dark" });
  const messages = await runInWebKit(webkitRunner(), `${served.url()}/editor_window/index.html`, pageScript, {
    size: { width: 1100, height: 760 },
  });
  const result = messages.find((m) => m.page !== undefined);
  expect(result).toEqual({
    before: { body: "rgba(0, 0, 0, 0)", root: "rgba(0, 0, 0, 0)" },
    // --bg-level-1 of the dark palette.
    page: "rgb(32, 33, 34)",
    spinner: true,
  });
});
