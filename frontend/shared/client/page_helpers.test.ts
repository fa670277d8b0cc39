import { describe, expect, it } from "vitest";
import { isHeavyBatch } from "./constants";
import { keepsNativeMenu, suppressContextMenu } from "./context_menu";
import { fromStorageUrl, toStorageUrl } from "./storage_url";
import { applyTheme } from "./theme";

describe("applyTheme", () => {
  it("pins dark and light and lets anything else follow the system", () => {
    const root = document.createElement("html");
    for (const [theme, want] of [
      ["dark", "dark"],
      ["light", "light"],
      ["system", null],
      ["Dark", null],
      [null, null],
    ] as const) {
      root.setAttribute("data-theme", "light");
      applyTheme(root, theme);
      expect(root.getAttribute("data-theme"), String(theme)).toBe(want);
    }
  });
});

describe("context menu", () => {
  it("keeps the native menu only where text can be edited", () => {
    const make = (html: string) => {
      const holder = document.createElement("div");
      holder.innerHTML = html;
      return holder.firstElementChild;
    };
    const cases: [string, Element | null, boolean][] = [
      ["input", make("<input>"), true],
      ["text area", make("<textarea></textarea>"), true],
      ["read-only input", make("<input readonly>"), false],
      ["disabled text area", make("<textarea disabled></textarea>"), false],
      ["editable content", make('<div contenteditable="true"></div>'), true],
      ["button", make("<button>b</button>"), false],
      ["nothing", null, false],
    ];
    for (const [name, element, want] of cases) expect(keepsNativeMenu(element), name).toBe(want);
  });

  it("cancels the context menu elsewhere", () => {
    suppressContextMenu(window);
    document.body.innerHTML = "<p>text</p><input>";
    const open = (target: Element) => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(open(document.querySelector("p")!)).toBe(true);
    expect(open(document.querySelector("input")!)).toBe(false);
  });
});

describe("storage URLs", () => {
  it("encodes each segment behind the prefix", () => {
    expect(toStorageUrl("storage/My Folder/a#1.png")).toBe("/__tovik/storage/storage/My%20Folder/a%231.png");
  });

  it("keeps a backslash as part of a name, percent-encoded", () => {
    expect(toStorageUrl("storage/Tovik/a\\b.png")).toBe("/__tovik/storage/storage/Tovik/a%5Cb.png");
    expect(toStorageUrl("storage/Tovik/a\\b.png")).not.toBe(toStorageUrl("storage/Tovik/a/b.png"));
  });

  it("encodes every printable character as each segment's encoding does", () => {
    for (let code = 0x20; code < 0x7f; code++) {
      const path = `storage/a${String.fromCharCode(code)}b/c.png`;
      const segments = path.split("/").map(encodeURIComponent).join("/");
      expect(toStorageUrl(path)).toBe(`/__tovik/storage/${segments}`);
    }
  });

  it("gives the path back as it was", () => {
    for (const path of ["storage/Tovik/ünï cødé?.png", "storage/100%/a\\b&c=d.txt", ".thumbnails/ab.png"]) {
      expect(fromStorageUrl(toStorageUrl(path))).toBe(path);
    }
  });

  it("gives nothing for other addresses and keeps undecodable segments", () => {
    expect(fromStorageUrl("/other/storage/a.png")).toBe("");
    expect(fromStorageUrl("https://example.com/__tovik/storage/a")).toBe("");
    expect(fromStorageUrl("/__tovik/storage/storage/100%/a%20b")).toBe("storage/100%/a b");
  });
});

describe("isHeavyBatch", () => {
  it("is true above 20 MiB or from 20 files", () => {
    expect(isHeavyBatch(19, 20971520)).toBe(false);
    expect(isHeavyBatch(1, 20971521)).toBe(true);
    expect(isHeavyBatch(20, 20)).toBe(true);
  });
});
