// The editor page's shell: the file it receives, the unsaved mark,
// the save flows and their status texts, the keys, the open request and the title bar.
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { eventScript } from "../event_script.ts";
import { makePdf } from "../pdf_fixtures.ts";
import { makePng, storageUrl } from "./fake_shelf.ts";
import { acceptSends, answerPageStart, argsOf } from "./fake_settings.ts";
import { usePageBrowser } from "./harness.ts";

const browser = usePageBrowser();
const { native } = browser;
let page: Page;

const photo = { name: "photo.png", path: "storage/Tovik/photo.png", folder: "Tovik", size: 4000 };
const other = { name: "other.png", path: "storage/Tovik/other.png", folder: "Tovik", size: 4000 };
const report = { name: "report.pdf", path: "storage/Work/report.pdf", folder: "Work", size: 30 };
const photoPayload = { file: photo, kind: "image" };

// A save the test answers when it chooses.
function holdSaves(channel: string): ((answer: unknown) => void)[] {
  const answers: ((answer: unknown) => void)[] = [];
  native.handlers.set(channel, () => new Promise((resolve) => answers.push(resolve)));
  return answers;
}

beforeEach(async () => {
  page = browser.page();
  answerPageStart(native);
  acceptSends(native, "editor-set-dirty", "editor-confirm-open", "close-editor", "minimize-editor", "toggle-maximize-editor");
  native.served.set(storageUrl(photo.path), { type: "image/png", body: makePng(320, 200, [255, 122, 89], [15, 163, 255]) });
  native.served.set(storageUrl(other.path), { type: "image/png", body: makePng(200, 320, [94, 217, 137], [120, 90, 255]) });
  native.served.set(storageUrl(report.path), { type: "application/pdf", body: makePdf([{}]) });
  await page.setViewportSize({ width: 1100, height: 760 });
  await browser.open("editor");
});

const statusText = () => page.getByRole("status").textContent();
const saveCopy = () => page.getByRole("button", { name: "Save copy" });
const overwrite = () => page.getByRole("button", { name: "Overwrite" });
const dirtyMark = () => page.getByRole("img", { name: "Unsaved changes" });
const dirtyReports = () => argsOf(native, "editor-set-dirty");

async function load(payload: unknown = photoPayload) {
  await browser.emit("editor-data", payload);
  await expect.poll(() => saveCopy().isEnabled()).toBe(true);
}

async function makeDirty() {
  await page.getByRole("button", { name: "Rotate right" }).click();
  await expect.poll(() => dirtyMark().count()).toBe(1);
}

describe("loading a file", () => {
  it("shows a spinner until a file arrives, then the file under its name", async () => {
    expect(await page.getByRole("progressbar", { name: "Loading" }).count()).toBe(1);
    expect(await page.locator(".title-bar__name").textContent()).toBe("Editor");
    expect(await saveCopy().isDisabled()).toBe(true);
    await browser.screenshot("editor-waiting-light");
    await load();
    expect(await page.title()).toBe("photo.png - Tovik Editor");
    expect(await page.locator(".title-bar__name").getAttribute("title")).toBe("photo.png");
    expect(await overwrite().isEnabled()).toBe(true);
    expect(await dirtyMark().count()).toBe(0);
    await browser.screenshot("editor-clean-light");
    await browser.emit("tovik:theme-changed", "dark");
    await browser.screenshot("editor-clean-dark");
  });

  // A window the native side has just made gets its file as the document starts, before the page
  // client is there to take it.
  it.each([
    ["a PDF", { file: report, kind: "pdf" }, true],
    ["an image", photoPayload, false],
  ])("opens %s handed over before the page started, loading pdf.js for a PDF only", async (_kind, payload, pdfjs) => {
    await page.addInitScript(eventScript("editor-data", payload));
    await browser.open("editor");
    await expect.poll(() => saveCopy().isEnabled()).toBe(true);
    expect(await page.locator(".title-bar__name").getAttribute("title")).toBe(payload.file.name);
    const loaded = (name: RegExp) => browser.requested().some((url) => name.test(new URL(url).pathname));
    expect(loaded(/\/pdfjs-[\w-]+\.js$/)).toBe(pdfjs);
    expect(loaded(/\/pdf\.worker\.min\.mjs$/)).toBe(pdfjs);
  });

  it("keeps the save buttons off while the image loads, and Ctrl+S does nothing then", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/photo.png", async (route) => {
      await held;
      await route.continue();
    });
    await browser.emit("editor-data", photoPayload);
    await expect.poll(() => page.locator(".image-canvas").count()).toBe(1);
    await page.keyboard.press("Control+s");
    expect(await saveCopy().isDisabled()).toBe(true);
    release();
    await expect.poll(() => saveCopy().isEnabled()).toBe(true);
    expect(argsOf(native, "editor-save-image")).toEqual([]);
  });

  it("an image that can't be loaded says so and can't be saved", async () => {
    await browser.emit("editor-data", { file: { ...photo, path: "storage/Tovik/gone.png" }, kind: "image" });
    await expect.poll(() => page.getByText("This image can't be opened").count()).toBe(1);
    expect(await saveCopy().isDisabled()).toBe(true);
  });

  it("a second payload for the same file mounts it afresh and clears the status of a save in between", async () => {
    native.handlers.set("editor-save-image", () => ({ file: { ...photo, name: "photo (edited).png" } }));
    await load();
    await makeDirty();
    await page.keyboard.press("Control+s");
    await expect.poll(statusText).toBe("Saved as photo (edited).png");
    await load();
    expect(await statusText()).toBe("");
    expect(await page.getByRole("button", { name: "Undo", exact: true }).isDisabled()).toBe(true);
  });
});

describe("unsaved changes", () => {
  it("reports each change of dirtiness once, and a saved copy clears it", async () => {
    native.handlers.set("editor-save-image", () => ({ file: { ...photo, name: "photo (edited).png" } }));
    await load();
    await makeDirty();
    await browser.screenshot("editor-dirty-light");
    await page.getByRole("button", { name: "Rotate right" }).click();
    expect(dirtyReports()).toEqual([[true]]);
    await page.keyboard.press("Control+s");
    await expect.poll(dirtyReports).toEqual([[true], [false]]);
    expect(await dirtyMark().count()).toBe(0);
  });

  it("Escape closes a clean window, never one with unsaved edits or a focused text field", async () => {
    await load();
    await page.evaluate(() => {
      const field = document.createElement("input");
      field.id = "probe";
      document.body.append(field);
    });
    await page.focus("#probe");
    await page.keyboard.press("Escape");
    await page.locator("#probe").evaluate((field: HTMLElement) => field.blur());
    await makeDirty();
    await page.keyboard.press("Escape");
    expect(argsOf(native, "close-editor")).toEqual([]);
    await page.getByRole("button", { name: "Undo", exact: true }).click();
    await expect.poll(() => dirtyMark().count()).toBe(0);
    await page.keyboard.press("Escape");
    await expect.poll(() => argsOf(native, "close-editor")).toEqual([[]]);
  });
});

describe("saving", () => {
  it("Ctrl+S saves a copy: the button reads Saving… until the answer, then the new name shows", async () => {
    const answers = holdSaves("editor-save-image");
    await load();
    await makeDirty();
    await page.keyboard.press("Control+s");
    await expect.poll(() => saveCopy().count()).toBe(0);
    const saving = page.getByRole("button", { name: "Saving…" });
    expect(await saving.isDisabled()).toBe(true);
    expect(await overwrite().isDisabled()).toBe(true);
    await browser.screenshot("editor-saving-light");
    // A second save while one runs is ignored.
    await page.keyboard.press("Control+s");
    const [request] = argsOf(native, "editor-save-image");
    expect(argsOf(native, "editor-save-image")).toHaveLength(1);
    const sent = request![0] as { file: unknown; mode: string; bytes: { $bytes: string } };
    expect(sent.file).toEqual(photo);
    expect(sent.mode).toBe("copy");
    expect(Buffer.from(sent.bytes.$bytes, "base64").subarray(1, 4).toString()).toBe("PNG");
    answers[0]!({ file: { ...photo, name: "photo (edited).png" } });
    await expect.poll(statusText).toBe("Saved as photo (edited).png");
    expect(await saveCopy().isEnabled()).toBe(true);
    await browser.screenshot("editor-saved-light");
  });

  it("each answer of a save shows its status text", async () => {
    const cases: [string, unknown, string][] = [
      ["Control+Shift+S", { file: photo }, "Saved"],
      ["Control+Shift+S", { file: null, canceled: true }, ""],
      ["Control+s", { file: null, error: "The original file no longer exists" }, "The original file no longer exists"],
    ];
    await load();
    for (const [keys, answer, text] of cases) {
      native.handlers.set("editor-save-image", () => answer);
      await page.keyboard.press(keys);
      await expect.poll(statusText).toBe(text);
      await expect.poll(() => saveCopy().isEnabled()).toBe(true);
    }
    expect(argsOf(native, "editor-save-image").map(([r]) => (r as { mode: string }).mode)).toEqual([
      "overwrite",
      "overwrite",
      "copy",
    ]);
    expect(await page.locator(".title-bar__status--error").count()).toBe(1);
    await browser.screenshot("editor-error-light");
  });

  it("a save that fails outright shows its message, or the general one", async () => {
    await load();
    native.handlers.set("editor-save-image", () => {
      throw new Error("ipc: the editor went away");
    });
    await overwrite().click();
    await expect.poll(statusText).toBe("ipc: the editor went away");
    native.handlers.set("editor-save-image", () => {
      throw new Error("");
    });
    await saveCopy().click();
    await expect.poll(statusText).toBe("Couldn't save the file");
  });

  it("Ctrl+S works on another keyboard layout, and not inside a field that keeps its keys", async () => {
    native.handlers.set("editor-save-image", () => ({ file: photo }));
    await load();
    await page.evaluate(() => {
      const box = document.createElement("textarea");
      box.id = "own";
      box.setAttribute("data-editor-own-keys", "");
      document.body.append(box);
    });
    await page.focus("#own");
    await page.keyboard.press("Control+s");
    await page.locator("#own").evaluate((field: HTMLElement) => field.blur());
    await page.evaluate(() =>
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "ы", code: "KeyS", ctrlKey: true, cancelable: true })),
    );
    await expect.poll(() => argsOf(native, "editor-save-image").length).toBe(1);
  });

  it("a PDF is saved through the PDF channel with the bytes its page operations gave", async () => {
    const turned = makePdf([{ width: 792, height: 612 }]);
    native.handlers.set("editor-apply-page-ops", () => ({ bytes: { $bytes: turned.toString("base64") } }));
    native.handlers.set("editor-save-pdf", () => ({ file: { ...report, name: "report (edited).pdf" } }));
    await load({ file: report, kind: "pdf" });
    await page.getByRole("button", { name: "Rotate right" }).click();
    await expect.poll(() => dirtyMark().count()).toBe(1);
    expect(argsOf(native, "editor-apply-page-ops")[0]![1]).toEqual([{ type: "rotate", pageIndex: 0, degrees: 90 }]);
    await saveCopy().click();
    await expect.poll(statusText).toBe("Saved as report (edited).pdf");
    const [request] = argsOf(native, "editor-save-pdf")[0]! as [{ bytes: { $bytes: string } }];
    // pdf.js saves the reopened document as it was answered, since nothing was annotated.
    expect(Buffer.from(request.bytes.$bytes, "base64").equals(turned)).toBe(true);
  });
});

describe("another file asked for while edits are unsaved", () => {
  it("asks first; Cancel keeps the file and its edits, Discard sends the request back unchanged", async () => {
    await load();
    await makeDirty();
    const request = { file: other, kind: "image" };
    await browser.emit("editor-request-open", request);
    const dialog = page.getByRole("dialog", { name: "Discard unsaved changes?" });
    expect(await dialog.textContent()).toContain("Opening “other.png” will discard your edits to “photo.png”.");
    await browser.screenshot("editor-open-request-light");
    // Escape does not close the window while the question shows.
    await page.keyboard.press("Escape");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await dialog.count()).toBe(0);
    expect(await dirtyMark().count()).toBe(1);
    await browser.emit("editor-request-open", request);
    await dialog.getByRole("button", { name: "Discard" }).click();
    expect(argsOf(native, "editor-confirm-open")).toEqual([[request]]);
    expect(argsOf(native, "close-editor")).toEqual([]);
    await load(request);
    expect(await page.title()).toBe("other.png - Tovik Editor");
    expect(await dirtyMark().count()).toBe(0);
  });
});

describe("modals", () => {
  it("the question opens on Cancel, keeps Tab and Shift+Tab inside and gives the focus back when answered", async () => {
    await load();
    await makeDirty();
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    expect(await focused()).toBe("Rotate right");
    await browser.emit("editor-request-open", { file: other, kind: "image" });
    await expect.poll(focused).toBe("Cancel");
    for (const [key, next] of [
      ["Tab", "Discard"],
      ["Tab", "Cancel"],
      ["Shift+Tab", "Discard"],
      ["Shift+Tab", "Cancel"],
    ] as const) {
      await page.keyboard.press(key);
      expect(await focused()).toBe(next);
    }
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await focused()).toBe("Rotate right");
    expect(argsOf(native, "editor-confirm-open")).toEqual([]);
  });
});

describe("title bar", () => {
  it("the window buttons and a double click on the bar itself move the window", async () => {
    await load();
    await page.getByRole("button", { name: "Minimize" }).click();
    await page.getByRole("button", { name: "Maximize" }).click();
    await page.locator(".title-bar").dblclick({ position: { x: 600, y: 10 } });
    await page.locator(".title-bar__name").dblclick();
    await page.getByRole("button", { name: "Close" }).click();
    expect(argsOf(native, "minimize-editor")).toEqual([[]]);
    expect(argsOf(native, "toggle-maximize-editor")).toEqual([[], []]);
    expect(argsOf(native, "close-editor")).toEqual([[]]);
    await page.getByRole("button", { name: "Close" }).hover();
    await browser.screenshot("editor-close-hover-light");
    // A window's page has no heading; the kit's primary button is white on the fixed accent blue.
    expect(await browser.axeViolations()).toEqual([{ id: "color-contrast", nodes: 1 }, { id: "page-has-heading-one", nodes: 1 }]);
  });
});
