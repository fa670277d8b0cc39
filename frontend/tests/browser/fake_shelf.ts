// A shelf of stored files behind the fake native side: it lists, stores, renames and deletes
// records, answers with the events the real service sends, and serves previews made by code.
import { deflateSync } from "node:zlib";
import type { FakeNative } from "./fake_native.ts";

export interface StoredFile {
  name: string;
  path: string;
  size: number;
  width?: number;
  height?: number;
  folder: string;
  createdAt: number;
  url?: string;
  thumbnailPath?: string;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A width x height PNG: a diagonal blend of two colours with a light square in its middle.
export function makePng(width: number, height: number, from: [number, number, number], to: [number, number, number]): Buffer {
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const t = (x / width + y / height) / 2;
      const inner = Math.abs(x - width / 2) < width / 6 && Math.abs(y - height / 2) < height / 6;
      for (let c = 0; c < 3; c++) {
        const v = from[c]! + (to[c]! - from[c]!) * t;
        row[1 + x * 3 + c] = inner ? Math.min(255, v + 70) : v;
      }
    }
    rows.push(row);
  }
  return png(width, height, 2, rows);
}

// A width x height PNG in which every pixel is fully transparent.
export function makeClearPng(width: number, height: number): Buffer {
  return png(width, height, 6, Array.from({ length: height }, () => Buffer.alloc(1 + width * 4)));
}

// A PNG of 8-bit samples of `colourType` (2 RGB, 6 RGBA) from its filtered rows.
function png(width: number, height: number, colourType: number, rows: Buffer[]): Buffer {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = colourType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const palette: [number, number, number][] = [
  [255, 122, 89],
  [15, 163, 255],
  [94, 217, 137],
  [249, 205, 46],
  [255, 122, 212],
  [120, 90, 255],
];

export const storageUrl = (path: string) => `/__tovik/storage/${path.split("/").map(encodeURIComponent).join("/")}`;

export type Emit = (channel: string, ...args: unknown[]) => Promise<void>;

export class FakeShelf {
  files: StoredFile[] = [];
  activeFolder = "Tovik";
  appBehavior: "stays" | "closes" = "stays";
  // Paths the shell paired with each drop id, as the real drop registry holds them.
  dropPaths = new Map<string, string[]>();
  private clock = 1_700_000_000;
  private previews = new Map<string, Buffer>();

  constructor(
    private readonly native: FakeNative,
    private readonly emit: Emit,
  ) {}

  // A PNG of the given size, shared by every file of that colour and size.
  private preview(width: number, height: number, colour: number): Buffer {
    colour %= palette.length;
    const key = `${width}x${height}/${colour}`;
    let png = this.previews.get(key);
    if (!png) {
      png = makePng(width, height, palette[colour % palette.length]!, palette[(colour + 2) % palette.length]!);
      this.previews.set(key, png);
    }
    return png;
  }

  add(
    folder: string,
    name: string,
    options: { width?: number; height?: number; size?: number; colour?: number; thumbnail?: boolean; fitted?: boolean } = {},
  ): StoredFile {
    this.clock += 1;
    const path = `storage/${folder}/${name}`;
    const file: StoredFile = { name, path, size: options.size ?? 1000, folder, createdAt: this.clock };
    const image = /\.(png|jpe?g|gif|webp)$/i.test(name);
    if (image || options.thumbnail) {
      const width = options.width ?? 270;
      const height = options.height ?? 184;
      const png = this.preview(Math.min(width, 270), Math.min(height, 184), options.colour ?? this.files.length);
      if (image) {
        file.width = width;
        file.height = height;
        this.native.served.set(storageUrl(path), { type: "image/png", body: png });
      } else {
        file.thumbnailPath = `.thumbnails/${name}.png`;
        this.native.served.set(storageUrl(file.thumbnailPath), { type: "image/png", body: png });
      }
    }
    if (image && options.fitted) this.fit(file);
    this.files.push(file);
    return file;
  }

  // Gives an image the copy fitted to its tile that the thumbnail cache makes, in colours of its
  // own so a screenshot tells it from the file; `served` false leaves the copy missing.
  fit(file: StoredFile, served = true): void {
    file.thumbnailPath = `.thumbnails/${file.name}-180x123.png`;
    const colour = palette[file.name.length % palette.length]!;
    if (served) this.native.served.set(storageUrl(file.thumbnailPath), { type: "image/png", body: makePng(180, 135, colour, [255, 255, 255]) });
  }

  addMany(folder: string, count: number, prefix = "photo"): void {
    for (let i = 0; i < count; i++) this.add(folder, `${prefix}-${String(i).padStart(5, "0")}.png`, { colour: i });
  }

  private store(name: string, folder: string, size: number): StoredFile {
    let candidate = name;
    for (let n = 1; this.files.some((f) => f.folder === folder && f.name === candidate); n++) {
      const dot = name.lastIndexOf(".");
      candidate = dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
    }
    return this.add(folder || this.activeFolder, candidate, { size });
  }

  // Registers the handlers of the channels the drop page uses.
  install(): void {
    const h = this.native.handlers;
    this.native.syncAnswers.set("get-active-folder", { result: this.activeFolder });
    h.set("get-all-images-from-storag", () => this.files);
    h.set("set-active-folder", (name) => {
      this.activeFolder = name as string;
      this.native.syncAnswers.set("get-active-folder", { result: this.activeFolder });
    });
    // Messages and requests whose answer the page doesn't use.
    const silent = [
      "set-show-folders",
      "cancel-drag-deletion",
      "hide-drop-window-animated",
      "open-file",
      "open-file-actions",
      "open-multi-file-actions",
      "drag-out-image",
      "drag-out-images",
      "copy-to-clipboard",
      "set-rename-mode",
      "show-toast",
      "update-toast-progress",
      "toast-done",
      "toast-error",
      "expand-drop-window",
      "collapse-drop-window",
    ];
    for (const channel of silent) {
      h.set(channel, () => null);
    }
    h.set("get-quick-action-left", () => "folders");
    h.set("get-quick-action-right", () => "copy-to");
    h.set("get-holder-color", () => "");
    h.set("get-accent-color", () => "default");
    h.set("get-font-size", () => "16px");
    h.set("get-app-behavior", () => this.appBehavior);
    h.set("get-storage-folder-path", (folder) => `/home/user/Tovik/storage/${String(folder)}`);
    h.set("add-from-clipboard", () => []);
    h.set("save-image-to-storage", (params) => {
      const p = params as { buffer: { $bytes: string }; filename: string; folder: string };
      return this.store(p.filename, p.folder, Buffer.from(p.buffer.$bytes, "base64").length);
    });
    h.set("tovik:resolve-dropped-files", (markers) =>
      (markers as string[]).map((m) => {
        const match = /^tovik-drop:(\d+)\/(\d+)$/.exec(m);
        return match ? (this.dropPaths.get(match[1]!)?.[Number(match[2])] ?? "") : "";
      }),
    );
    h.set("import-files-from-paths", (paths, folder) =>
      (paths as string[]).map((p) => this.store(p.split("/").pop()!, folder as string, 10)),
    );
    h.set("save-image-from-url", () => null);
    h.set("save-link-to-storage", (address, _host, folder) => this.store(`${new URL(address as string).hostname}.url`, folder as string, 80));
    h.set("rename-file", async (record, name) => {
      const r = record as StoredFile;
      const file = this.files.find((f) => f.folder === r.folder && f.name === r.name);
      if (!file) return false;
      const from = file.path;
      file.name = name as string;
      file.path = `storage/${file.folder}/${file.name}`;
      await this.emit("stored-files-patched", { removed: [], renamed: [{ from, file }] });
      return true;
    });
    h.set("delete-selected-files", async (records) => {
      const gone = (records as StoredFile[]).map((r) => `storage/${r.folder}/${r.name}`);
      this.files = this.files.filter((f) => !gone.includes(f.path));
      await this.emit("stored-files-patched", { removed: gone, renamed: [] });
      return true;
    });
  }

  sent(channel: string): unknown[][] {
    return this.native.calls.filter((c) => c.channel === channel).map((c) => c.args);
  }
}
