import { beforeEach, describe, expect, it, vi } from "vitest";
import { watchGlobalListeners } from "../../shared/client/testing/listeners";
import type { PageRecord } from "../records";
import { type StoredFileTileProps, TileView } from "./tile_view";

const record = (name: string): PageRecord => ({
  name,
  path: `/shelf/${name}`,
  size: 2048,
  width: 0,
  height: 0,
  folder: "Tovik",
  createdAt: 1,
});

let view: TileView;
const props = (file: PageRecord, more: Partial<StoredFileTileProps> = {}): StoredFileTileProps => ({
  file,
  idx: 0,
  draggable: true,
  isExpanded: true,
  ...more,
});
const $ = <T extends Element>(selector: string) => view.root.querySelector<T>(selector);

beforeEach(() => {
  view = new TileView();
  document.body.replaceChildren(view.root);
});

describe("preview", () => {
  it("keeps one image element and hides it until the new file's picture has loaded", () => {
    view.update(props(record("a.png")));
    const image = $<HTMLImageElement>("img")!;
    image.dispatchEvent(new Event("load"));
    expect(image.hasAttribute("data-loading")).toBe(false);

    view.update(props(record("b.png")));
    expect($("img")).toBe(image);
    expect(image.getAttribute("src")?.split("?")[0]).toBe("/shelf/b.png");
    expect(image.hasAttribute("data-loading")).toBe(true);
    image.dispatchEvent(new Event("load"));
    expect(image.hasAttribute("data-loading")).toBe(false);
  });

  it("keeps a file's picture shown until its fitted copy has loaded, and falls back from a failed copy to the file", async () => {
    // Pictures decode at once here.
    vi.spyOn(HTMLImageElement.prototype, "decode").mockResolvedValue(undefined);
    const shown = () => $<HTMLImageElement>("img")!.getAttribute("src")?.split("?")[0];
    const file = record("photo.jpg");
    const copy = { ...file, thumbnailPath: "/thumbs/k-180x123.png" };
    view.update(props(file));
    $("img")!.dispatchEvent(new Event("load"));

    view.update(props(copy));
    expect(shown()).toBe("/shelf/photo.jpg");
    await vi.waitFor(() => expect(shown()).toBe("/thumbs/k-180x123.png"));
    expect($("img")!.hasAttribute("data-loading")).toBe(false);

    $("img")!.dispatchEvent(new Event("error"));
    await vi.waitFor(() => expect(shown()).toBe("/shelf/photo.jpg"));
    $("img")!.dispatchEvent(new Event("error"));
    expect($("img")).toBeNull();
    expect($(".file-type-icon text")?.textContent).toBe("JPG");
    vi.restoreAllMocks();
  });

  it("shows the file type's icon when the picture fails, and a box while the tile is dragged", () => {
    view.update(props(record("c.png")));
    $("img")!.dispatchEvent(new Event("error"));
    expect($("img")).toBeNull();
    expect($(".file-type-icon text")?.textContent).toBe("PNG");

    view.update(props(record("d.pdf"), { isDraggingSelected: true, isSelected: true }));
    expect($(".stored-file__preview")!.children[0]!.className).toBe("stored-file__placeholder");
    expect($(".stored-file__selected-icon")).toBeNull();
  });
});

describe("rename", () => {
  it("shows the typed name until the list renames the file, and the old one when it fails", async () => {
    let answer!: (ok: boolean) => void;
    const onRenameComplete = vi.fn(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const file = record("notes.txt");
    view.update(props(file, { isRenaming: true, onRenameComplete }));
    const input = $<HTMLInputElement>("input")!;
    expect(input.value).toBe("notes");
    input.value = "plan";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(onRenameComplete).toHaveBeenCalledWith(file, "plan");

    view.update(props(file, { onRenameComplete }));
    expect($(".stored-file__name")?.getAttribute("title")).toBe("plan.txt");
    answer(false);
    await vi.waitFor(() => expect($(".stored-file__name")?.getAttribute("title")).toBe("notes.txt"));

    view.update(props(file, { isRenaming: true, onRenameComplete }));
    $<HTMLInputElement>("input")!.value = "plan";
    $("input")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    view.update(props(record("plan.txt"), { onRenameComplete }));
    answer(true);
    expect($(".stored-file__name")?.getAttribute("title")).toBe("plan.txt");
  });

  it("opens a fresh field when the tile is handed to another file being renamed", () => {
    const onRenameComplete = vi.fn(async () => true);
    view.update(props(record("notes.txt"), { isRenaming: true, onRenameComplete }));
    view.update(props(record("draft.md"), { isRenaming: true, onRenameComplete }));
    expect([...view.root.querySelectorAll("input")].map((i) => i.value)).toEqual(["draft"]);
    expect(onRenameComplete).not.toHaveBeenCalled();
    view.update(props(record("draft.md"), { onRenameComplete }));
    expect(view.root.querySelector("input")).toBeNull();
    expect($(".stored-file__name")?.textContent).toBe("draft.md");
  });

  it("ends once, with null on Escape, and never with a blur after it", () => {
    const onRenameComplete = vi.fn(async () => true);
    const file = record("notes.txt");
    view.update(props(file, { isRenaming: true, onRenameComplete }));
    const input = $<HTMLInputElement>("input")!;
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    input.dispatchEvent(new Event("blur"));
    expect(onRenameComplete.mock.calls).toEqual([[file, null]]);
  });
});

describe("drag", () => {
  const press = (target: Element, x: number) => {
    target.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 10, clientY: 10, bubbles: true }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: x, clientY: 10 }));
    window.dispatchEvent(new PointerEvent("pointerup", {}));
  };

  it("starts past 5 px from the preview and ends when the page's drag-out has ended", () => {
    const onDrag = vi.fn();
    const file = record("e.png");
    view.update(props(file, { onDrag }));
    press($(".stored-file__preview")!, 13);
    expect(onDrag).not.toHaveBeenCalled();
    press($(".stored-file__preview")!, 16);
    expect(onDrag).toHaveBeenCalledWith(file, 0);
    expect($(".stored-file")!.hasAttribute("data-active")).toBe(true);
    // A render before the page has heard of the drag keeps it.
    view.update(props(file, { onDrag }));
    expect($(".stored-file")!.hasAttribute("data-active")).toBe(true);
    view.update(props(file, { onDrag, parentIsDraggingOut: true }));
    view.update(props(file, { onDrag, parentIsDraggingOut: false }));
    expect($(".stored-file")!.hasAttribute("data-active")).toBe(false);
  });

  it("leaves nothing listening on the window when the tile goes mid-press", () => {
    const onDrag = vi.fn();
    view.update(props(record("f.png"), { onDrag }));
    const listeners = watchGlobalListeners();
    try {
      $(".stored-file__preview")!.dispatchEvent(new PointerEvent("pointerdown", { button: 0, clientX: 10, clientY: 10, bubbles: true }));
      expect(listeners.attached()).toEqual(["window pointermove", "window pointerup", "window pointercancel"]);
      view.dispose();
      expect(listeners.attached()).toEqual([]);
      window.dispatchEvent(new PointerEvent("pointermove", { clientX: 40, clientY: 10 }));
      expect(onDrag).not.toHaveBeenCalled();
    } finally {
      listeners.stop();
    }
  });
});
