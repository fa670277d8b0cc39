import { describe, expect, it } from "vitest";
import {
  type DropInput,
  MAX_DROP_FILES,
  type StoreApi,
  storeFromClipboard,
  storeFromDragEvent,
} from "./store_drop";

interface Call {
  method: string;
  args: unknown[];
}

// An API that records every call; stored files come back under storage/<folder>/<name>.
// A fake of one method: whatever parameters it names, the recorder hands it what the page sent.
type FakeMethod = (...args: never[]) => unknown;

function recordingApi(overrides: Partial<Record<keyof StoreApi, FakeMethod>> = {}) {
  const calls: Call[] = [];
  const stored = (name: string, folder: string) => ({ name, path: `storage/${folder}/${name}`, folder, size: 1 });
  const defaults: Record<keyof StoreApi, FakeMethod> = {
    importFilesFromPaths: async (paths: string[], folder: string) => paths.map((p) => stored(p.replace(/\W/g, "_"), folder)),
    storeFile: async (p: { filename: string; folder: string }) => stored(p.filename, p.folder),
    saveImageFromUrl: async () => null,
    saveLinkToStorage: async (_a: string, host: string, folder: string) => stored(`${host}.url`, folder),
    getStorageFolderPath: async (folder: string) => `/data/storage/${folder}`,
    getPathForFile: () => "",
    getDropPaths: async () => [],
    showToast: () => undefined,
    updateToastProgress: () => undefined,
    toastDone: () => undefined,
    toastError: () => undefined,
  };
  const api = Object.fromEntries(
    Object.entries({ ...defaults, ...overrides }).map(([method, fn]) => [
      method,
      (...args: unknown[]) => {
        if (method !== "getPathForFile") calls.push({ method, args: args.map((a) => (a as { buffer?: unknown })?.buffer ? { ...(a as object), buffer: "bytes" } : a) });
        return (fn as (...args: unknown[]) => unknown)(...args);
      },
    ]),
  ) as unknown as StoreApi;
  return { api, calls };
}

function input(entries: Record<string, string>, files: File[] = [], dropId: string | null = null): DropInput {
  const data = {
    types: Object.keys(entries),
    getData: (type: string) => entries[type] ?? "",
    files,
  } as unknown as DropInput["data"];
  return { files, data, dropId };
}

const file = (name: string, size = 3) => new File(["x".repeat(size)], name);

describe("storeFromDragEvent", () => {
  it("saves a dropped web image by its address", async () => {
    const { api, calls } = recordingApi({
      saveImageFromUrl: async () => ({ name: "a.jpg", path: "storage/W/a.jpg", thumbnailPath: ".thumbnails/t.png" }),
    });
    const records = await storeFromDragEvent(api, input({ "text/uri-list": "https://x.test/a.JPG?x=1" }), "W", "");
    expect(calls.map((c) => c.method)).toEqual(["saveImageFromUrl"]);
    expect(records).toMatchObject([{ name: "a.jpg", folder: "W" }]);
    expect(records[0]!.thumbnailPath).toBeUndefined();
  });

  it("keeps a page address as a link, also when its image can't be fetched", async () => {
    const { api, calls } = recordingApi();
    const records = await storeFromDragEvent(api, input({ "text/plain": "https://x.test/p.png" }), "W", "");
    expect(calls).toEqual([
      { method: "saveImageFromUrl", args: ["https://x.test/p.png", "W"] },
      { method: "saveLinkToStorage", args: ["https://x.test/p.png", "x.test", "W"] },
    ]);
    expect(records).toMatchObject([{ name: "x.test.url", width: 0, height: 0, url: "https://x.test/p.png" }]);
  });

  it("never keeps image data as a link and stores plain text not at all", async () => {
    for (const text of ["data:image/png;base64,AA", "hello there"]) {
      const { api, calls } = recordingApi();
      expect(await storeFromDragEvent(api, input({ "text/plain": text }), "W", "")).toEqual([]);
      expect(calls.filter((c) => c.method === "saveLinkToStorage")).toEqual([]);
    }
  });

  it("refuses a drop of more files than it adds at once, and says so", async () => {
    const uris = Array.from({ length: MAX_DROP_FILES + 1 }, (_, i) => `file:///in/f${i}.txt`).join("\r\n");
    const { api, calls } = recordingApi();
    const records = await storeFromDragEvent(api, input({ "text/uri-list": uris }, [], "7"), "W", "");
    expect(records).toEqual([]);
    expect(calls).toEqual([
      { method: "getStorageFolderPath", args: ["W"] },
      { method: "showToast", args: ["100001 files", "W", "/data/storage/W", "Adding"] },
      { method: "toastError", args: ["100001 files dropped: at most 100000 can be added at once"] },
    ]);
  });

  it("adds a drop of as many files as it takes", async () => {
    const uris = Array.from({ length: MAX_DROP_FILES }, (_, i) => `file:///in/f${i}.txt`).join("\n");
    const { api, calls } = recordingApi();
    const records = await storeFromDragEvent(api, input({ "text/uri-list": uris }, [], "7"), "W", "");
    expect(records).toHaveLength(MAX_DROP_FILES);
    expect(calls.map((c) => c.method)).toEqual(["importFilesFromPaths"]);
  });

  it("prefers a Pinterest preview address", async () => {
    const { api, calls } = recordingApi();
    await storeFromDragEvent(
      api,
      input({ "application/x-pinterest-closeup-image": '{"previewImageUrl":"https://i.test/big.jpg"}', "text/uri-list": "https://p.test/pin" }),
      "W",
      "https://p.test/pin",
    );
    expect(calls[0]).toEqual({ method: "saveImageFromUrl", args: ["https://i.test/big.jpg", "W"] });
  });

  it("imports a URI list of files by markers in its order", async () => {
    const { api, calls } = recordingApi();
    const list = "file:///home/u/a.png\r\n# note\r\nfile:///home/u/b%20c.txt\r\nfile:///home/u/d.pdf\r\n";
    const records = await storeFromDragEvent(api, input({ "text/uri-list": list }, [], "7"), "W", list);
    expect(calls).toEqual([
      { method: "importFilesFromPaths", args: [["tovik-drop:7/0", "tovik-drop:7/1", "tovik-drop:7/2"], "W"] },
    ]);
    expect(records).toHaveLength(3);
  });

  it("stores every file of a drop whose URI list the web view keeps to itself, up to the limit", async () => {
    const hidden = input({ "text/uri-list": "" }, [], "2");
    const paths = (n: number) => Array.from({ length: n }, (_, i) => `/in/f${i}.txt`);
    for (const n of [1, MAX_DROP_FILES - 1, MAX_DROP_FILES]) {
      const { api, calls } = recordingApi({ getDropPaths: async () => paths(n) });
      const records = await storeFromDragEvent(api, hidden, "W", "");
      expect(records, String(n)).toHaveLength(n);
      expect(calls.map((c) => c.method)).toEqual(["getDropPaths", "importFilesFromPaths"]);
      expect(calls[0]!.args).toEqual(["2"]);
      expect((calls[1]!.args[0] as string[]).slice(-1)).toEqual([`/in/f${n - 1}.txt`]);
    }
    const { api, calls } = recordingApi({ getDropPaths: async () => paths(MAX_DROP_FILES + 1) });
    expect(await storeFromDragEvent(api, hidden, "W", "")).toEqual([]);
    expect(calls.slice(1)).toEqual([
      { method: "getStorageFolderPath", args: ["W"] },
      { method: "showToast", args: ["100001 files", "W", "/data/storage/W", "Adding"] },
      { method: "toastError", args: ["100001 files dropped: at most 100000 can be added at once"] },
    ]);
  });

  it("imports files the tracker names and stores the others from their bytes", async () => {
    const named = file("named.png");
    const { api, calls } = recordingApi({ getPathForFile: (f: File) => (f === named ? "tovik-drop:1/0" : "") });
    const records = await storeFromDragEvent(api, input({ Files: "" }, [named, file("raw")]), "W", "");
    expect(calls).toEqual([
      { method: "importFilesFromPaths", args: [["tovik-drop:1/0"], "W"] },
      { method: "storeFile", args: [{ buffer: "bytes", filename: "raw", extension: "bin", folder: "W" }] },
    ]);
    expect(records.map((r) => r.name)).toEqual(["tovik_drop_1_0", "raw"]);
  });

  it("goes on with the unnamed files when the import fails", async () => {
    const named = file("named.png");
    const { api } = recordingApi({
      getPathForFile: (f: File) => (f === named ? "tovik-drop:1/0" : ""),
      importFilesFromPaths: async () => {
        throw new Error("import failed");
      },
    });
    const records = await storeFromDragEvent(api, input({}, [named, file("b.png")]), "W", "");
    expect(records.map((r) => r.name)).toEqual(["b.png"]);
  });

  it("shows a toast for twenty files and reports the failed ones", async () => {
    let n = 0;
    const { api, calls } = recordingApi({
      storeFile: async (p: { filename: string }) => (++n % 10 === 0 ? null : { name: p.filename, path: `storage/W/${p.filename}` }),
    });
    const files = Array.from({ length: 20 }, (_, i) => file(`f${i}.png`, 10));
    await storeFromDragEvent(api, input({}, files), "W", "");
    const toast = calls.filter((c) => c.method !== "storeFile");
    expect(toast[0]).toEqual({ method: "getStorageFolderPath", args: ["W"] });
    expect(toast[1]).toEqual({ method: "showToast", args: ["20 files", "W", "/data/storage/W", "Adding"] });
    expect(toast.filter((c) => c.method === "updateToastProgress").map((c) => c.args[0])).toEqual(
      Array.from({ length: 20 }, (_, i) => Math.round(((i + 1) / 20) * 100)),
    );
    expect(toast.at(-1)).toEqual({ method: "toastError", args: ["2 of 20 files failed"] });
  });

  it("shows no toast for nineteen files of 20 MiB together", async () => {
    const { api, calls } = recordingApi();
    const files = Array.from({ length: 19 }, (_, i) => file(`f${i}`, 1));
    Object.defineProperty(files[0], "size", { value: 20971520 - 18 });
    await storeFromDragEvent(api, input({}, files), "W", "");
    expect(calls.filter((c) => c.method !== "storeFile")).toEqual([]);
  });
});

describe("storeFromClipboard", () => {
  it("stores each image item as clipboard.<subtype>", async () => {
    const { api, calls } = recordingApi();
    const records = await storeFromClipboard(
      api,
      [
        { type: "image/png", file: file("a") },
        { type: "image/", file: file("b") },
      ],
      "W",
    );
    expect(calls.map((c) => c.args[0])).toEqual([
      { buffer: "bytes", filename: "clipboard.png", extension: "png", folder: "W" },
      { buffer: "bytes", filename: "clipboard.png", extension: "png", folder: "W" },
    ]);
    expect(records).toHaveLength(2);
  });
});
