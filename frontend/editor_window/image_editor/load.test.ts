import { describe, expect, it, vi } from "vitest";
import { isTooLarge, openImage, previewSize, shownBitmap, startSpareDecoder } from "./load";

describe("isTooLarge", () => {
  it.each([
    [20_000, 100, true],
    [16_384, 16_384, false],
    [16_385, 10, true],
  ])("%i x %i: %s", (width, height, tooLarge) => {
    expect(isTooLarge(width, height)).toBe(tooLarge);
  });
});

describe("previewSize", () => {
  const view = { width: 1100, height: 760 };
  it.each([
    ["a 24 MP photo", { width: 6000, height: 4000 }, { width: 1100, height: 733 }],
    ["a portrait photo", { width: 4000, height: 6000 }, { width: 733, height: 1100 }],
    ["an image the size of the view", { width: 1100, height: 500 }, null],
    ["a small image", { width: 300, height: 200 }, null],
    ["a view not laid out yet", { width: 6000, height: 4000 }, null, { width: 0, height: 0 }],
  ])("%s", (_, image, expected, viewport = view) => {
    expect(previewSize(image, viewport)).toEqual(expected);
  });

  it("covers the fitted image at every rotation", () => {
    const image = { width: 6000, height: 4000 };
    const size = previewSize(image, view)!;
    const fit = (w: number, h: number) => Math.min((view.width - 48) / w, (view.height - 48) / h);
    expect(size.width / image.width).toBeGreaterThanOrEqual(fit(image.width, image.height));
    expect(size.width / image.width).toBeGreaterThanOrEqual(fit(image.height, image.width));
  });
});

describe("shownBitmap", () => {
  const full = { width: 6000 } as ImageBitmap;
  const preview = { bitmap: { width: 1100 } as ImageBitmap, scale: 1100 / 6000 };
  it.each([
    ["zoomed to fit", 0.175, 1, preview.bitmap],
    ["at the copy's own scale", 1100 / 6000, 1, preview.bitmap],
    ["zoomed in further", 0.25, 1, full],
    ["fitted on a screen of twice the density", 0.175, 2, full],
  ])("%s", (_, zoom, pixelRatio, shown) => {
    expect(shownBitmap(full, preview, zoom, pixelRatio)).toBe(shown);
  });

  it("the image itself when there is no copy", () => {
    expect(shownBitmap(full, null, 0.1, 1)).toBe(full);
  });
});

describe("the spare decoder", () => {
  // Records each decoder started and what it was sent.
  const decoders = () => {
    const started: { sent: unknown[]; terminated: boolean; onerror: (() => void) | null }[] = [];
    vi.stubGlobal(
      "Worker",
      class {
        sent: unknown[] = [];
        terminated = false;
        onerror: (() => void) | null = null;
        constructor() {
          started.push(this);
        }
        postMessage(message: unknown) {
          this.sent.push(message);
        }
        terminate() {
          this.terminated = true;
        }
      },
    );
    return started;
  };
  // Each file's bytes, as the page's fetch gives them.
  const files = new Map([
    ["/storage/a.png", new Blob(["a"])],
    ["/storage/b.png", new Blob(["b"])],
  ]);
  const serveFiles = () => vi.stubGlobal("fetch", vi.fn(async (url: string) => new Response(files.get(url))));

  it("is the first image's decoder; the next image starts its own", async () => {
    const started = decoders();
    serveFiles();
    startSpareDecoder();
    const first = openImage("/storage/a.png");
    expect(started).toHaveLength(1);
    const second = openImage("/storage/b.png");
    expect(started).toHaveLength(2);
    await vi.waitFor(() => expect(started.map(({ sent }) => sent.length)).toEqual([1, 1]));
    expect(await (started[0]!.sent[0] as Blob).text()).toBe("a");
    expect(await (started[1]!.sent[0] as Blob).text()).toBe("b");
    first.destroy();
    second.destroy();
  });

  it("is dropped when it fails to start, and the image starts a decoder of its own", async () => {
    const started = decoders();
    serveFiles();
    startSpareDecoder();
    started[0]!.onerror!();
    const opening = openImage("/storage/a.png");
    expect(started).toHaveLength(2);
    await vi.waitFor(() => expect(started[1]!.sent).toHaveLength(1));
    expect(started[0]).toMatchObject({ terminated: true, sent: [] });
    opening.destroy();
  });
});

describe("openImage", () => {
  const decoder = () =>
    vi.stubGlobal(
      "Worker",
      class {
        postMessage() {}
        terminate() {}
      },
    );

  it.each([
    ["a status that is no success", async () => new Response(null, { status: 404 }), "HTTP 404"],
    ["a fetch that fails", async () => Promise.reject(new TypeError("Load failed")), "Load failed"],
  ])("reports %s as the bitmap's failure", async (_, answer, message) => {
    decoder();
    vi.stubGlobal("fetch", vi.fn(answer));
    const opening = openImage("/storage/a.png");
    await expect(opening.bitmap).rejects.toThrow(message);
  });

  it("stops the fetch when destroyed", async () => {
    decoder();
    let signal: AbortSignal | undefined;
    vi.stubGlobal(
      "fetch",
      vi.fn((_url: string, init: RequestInit) => {
        signal = init.signal!;
        return new Promise(() => undefined);
      }),
    );
    const opening = openImage("/storage/a.png");
    opening.destroy();
    expect(signal?.aborted).toBe(true);
  });
});
