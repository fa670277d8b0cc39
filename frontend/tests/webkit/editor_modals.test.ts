// The editor's modals in WebKitGTK over a PDF whose page is one link and holds a text field: a
// press on a modal's buttons reaches the button, not the document's layers under it.
import { expect, it } from "vitest";
import { acceptSends, answerPageStart } from "../browser/fake_settings.ts";
import { storageUrl } from "../browser/fake_shelf.ts";
import { makePdf } from "../pdf_fixtures.ts";
import { installFetchBridge, runInWebKit, scriptPrelude, webkitRunner } from "../webkit_runner.ts";
import { servePages } from "./served_pages.ts";

const served = servePages();
const { native } = served;

const file = { name: "form.pdf", path: "storage/Work/form.pdf", folder: "Work" };
const other = { name: "other.pdf", path: "storage/Work/other.pdf", folder: "Work" };

// Opens the PDF, then the signature dialog and the question before another file, and posts, for
// each modal's buttons, what the engine finds at the button's middle.
const pageScript = `(() => {
  ${scriptPrelude}
  (${installFetchBridge.toString()})();
  const until = async (find, what) => {
    for (let i = 0; i < 1000; i++) {
      const found = find();
      if (found) return found;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error(what + " did not show");
  };
  const button = (scope, name) => [...scope.querySelectorAll("button")].find((b) => (b.textContent.trim() || b.getAttribute("aria-label")) === name);
  const hits = (dialog, names) =>
    Object.fromEntries(names.map((name) => {
      const box = button(dialog, name).getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return [name, hit && hit.closest("button") === button(dialog, name) ? "button" : hit ? hit.tagName + "." + hit.className : "nothing"];
    }));
  addEventListener("load", async () => {
    try {
      await until(() => window.__tovikIPCDispatch, "the page client");
      window.__tovikIPCDispatch({ c: "editor-data", a: [{ file: ${JSON.stringify(file)}, kind: "pdf" }] });
      await until(() => document.querySelector(".annotationLayer a") && document.querySelector(".annotationLayer input"), "the link and the field");
      (await until(() => { const sign = button(document, "Sign"); return sign && !sign.disabled && sign; }, "Sign")).click();
      const signature = await until(() => document.querySelector('[role="dialog"][aria-label="Add signature"]'), "the signature dialog");
      const signing = hits(signature, ["Cancel", "Close"]);
      button(signature, "Cancel").click();
      await until(() => !document.querySelector('[role="dialog"]'), "the signature dialog's close");
      window.__tovikIPCDispatch({ c: "editor-request-open", a: [{ file: ${JSON.stringify(other)}, kind: "pdf" }] });
      const question = await until(() => document.querySelector('[role="dialog"][aria-labelledby]'), "the question");
      post({ signing, question: hits(question, ["Cancel", "Discard"]) });
    } catch (err) {
      post({ error: String(err && err.stack || err) });
    }
    done();
  });
})();`;

it("gives presses on the modals' buttons to the buttons, above the PDF's link and field", async () => {
  native.reset();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty");
  native.syncAnswers.set("get-theme", { result: "light" });
  const pdf = makePdf([{ links: [[0, 0, 612, 792]], fields: [{ name: "who", at: [72, 200, 468, 400] }] }]);
  native.served.set(storageUrl(file.path), { type: "application/pdf", body: pdf });
  const messages = await runInWebKit(webkitRunner(), `${served.url()}/editor_window/index.html`, pageScript, {
    size: { width: 1100, height: 760 },
  });
  const result = messages.find((m) => m.signing !== undefined);
  expect(result).toMatchObject({
    signing: { Cancel: "button", Close: "button" },
    question: { Cancel: "button", Discard: "button" },
  });
});
