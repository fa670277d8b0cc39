import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DROP_PATHS_ROUND,
  DropTracker,
  dropPaths,
  isDropMarker,
  preventDropNavigation,
  withDropImport,
} from "./drop";
import { recordingTransport } from "./test_support";

const file = (name: string, content = "x", lastModified = 1) => new File([content], name, { lastModified });

// `data` holds what the page may read of each type; WebKitGTK reads a list of file: URIs as "".
function dropEvent(files: File[], x = 0, y = 0, types: string[] = [], data: Record<string, string> = {}): Event {
  const event = new Event("drop", { bubbles: true, cancelable: true });
  Object.defineProperties(event, {
    dataTransfer: { value: { files, types, getData: (type: string) => data[type] ?? "" } },
    clientX: { value: x },
    clientY: { value: y },
  });
  return event;
}

afterEach(() => {
  document.documentElement.removeAttribute("data-file-drop-target");
  document.documentElement.removeAttribute("data-tovik-drop-id");
  document.body.innerHTML = "";
});

describe("DropTracker", () => {
  it("marks the page a drop target and posts each drop with the new drop id set", () => {
    const tracker = new DropTracker();
    const posts: { notice: string; files: File[]; dropId: string | null }[] = [];
    tracker.install(document, (notice, files) =>
      posts.push({ notice, files, dropId: document.documentElement.getAttribute("data-tovik-drop-id") }),
    );
    expect(document.documentElement.getAttribute("data-file-drop-target")).toBe("");

    const a = file("a.png");
    const b = file("b.pdf");
    const pageSaw: boolean[] = [];
    document.body.addEventListener("drop", (e) => pageSaw.push(e.defaultPrevented));
    document.body.dispatchEvent(dropEvent([a, b], 10.4, 20.6));
    expect(posts).toEqual([{ notice: "file:drop:10:21", files: [a, b], dropId: "1" }]);
    expect(pageSaw).toEqual([false]);
    expect(tracker.pathFor(b)).toBe("tovik-drop:1/1");
    expect(tracker.fileFor("tovik-drop:1/0")).toBe(a);
  });

  it("ignores drops without files and survives a failing post", () => {
    const tracker = new DropTracker();
    tracker.install(document, () => {
      throw new Error("no shell");
    });
    document.body.dispatchEvent(dropEvent([]));
    expect(document.documentElement.hasAttribute("data-tovik-drop-id")).toBe(false);
    document.body.dispatchEvent(dropEvent([file("a.png")]));
    expect(document.documentElement.getAttribute("data-tovik-drop-id")).toBe("1");
  });

  it("records a drop of a URI list without File objects as a drop", () => {
    const tracker = new DropTracker();
    const posts: { notice: string; files: File[] }[] = [];
    tracker.install(document, (notice, files) => posts.push({ notice, files }));
    document.body.dispatchEvent(dropEvent([], 0, 0, ["text/plain"]));
    expect(posts).toEqual([]);
    document.body.dispatchEvent(dropEvent([], 5, 6, ["text/plain", "text/uri-list"]));
    expect(posts).toEqual([{ notice: "file:drop:5:6", files: [] }]);
    expect(document.documentElement.getAttribute("data-tovik-drop-id")).toBe("1");
    expect(tracker.fileFor("tovik-drop:1/0")).toBeUndefined();
  });

  it("counts a URI list as a drop only when it holds file: URIs", () => {
    const tracker = new DropTracker();
    const posts: string[] = [];
    tracker.install(document, (notice) => posts.push(notice));
    const link = ["text/plain", "text/html", "text/uri-list"];
    const cases: { uris: string; drop: boolean }[] = [
      { uris: "https://example.com/a.png\r\n", drop: false },
      { uris: "# dragged from a browser\r\nhttps://example.com/a\r\nhttp://example.com/b\r\n", drop: false },
      { uris: "https://example.com/b.png\r\nfile:///tmp/first%20file.txt\r\n", drop: true },
      { uris: "FILE:///tmp/a.txt", drop: true },
      { uris: "", drop: true },
    ];
    let id = 0;
    for (const [i, { uris, drop }] of cases.entries()) {
      document.body.dispatchEvent(dropEvent([], i, 0, link, { "text/uri-list": uris }));
      if (drop) id += 1;
      expect(document.documentElement.getAttribute("data-tovik-drop-id"), uris).toBe(id === 0 ? null : String(id));
      expect(posts.length, uris).toBe(id);
    }
    expect(posts).toEqual(["file:drop:2:0", "file:drop:3:0", "file:drop:4:0"]);
  });

  it("posts through the shell's postDrop by default", () => {
    const notices: string[] = [];
    window.__tovikShell = { call: async () => null, postDrop: (n) => notices.push(n) };
    try {
      new DropTracker().install(document);
      document.body.dispatchEvent(dropEvent([file("a.png")], 3, 4));
      expect(notices).toEqual(["file:drop:3:4"]);
    } finally {
      delete window.__tovikShell;
    }
  });

  it("resolves only markers of the most recent drop", () => {
    const tracker = new DropTracker();
    const first = file("same.png", "abc", 5);
    const other = file("other.png");
    tracker.record([first, other]);
    const twin = file("same.png", "abc", 5);
    tracker.record([twin]);

    expect(tracker.fileFor("tovik-drop:1/0")).toBeUndefined();
    expect(tracker.fileFor("tovik-drop:2/0")).toBe(twin);
    // A file of the first drop is found only through an equal file of the second.
    expect(tracker.pathFor(first)).toBe("tovik-drop:2/0");
    expect(tracker.pathFor(other)).toBe("");
    expect(tracker.indexOf(file("same.png", "abc", 6))).toBe(-1);
    for (const marker of [
      "tovik-drop:2/1",
      "tovik-drop:2/",
      "tovik-drop:/0",
      "tovik-drop:2/0x",
      "x-tovik-drop:2/0",
      "tovik-drop:02/0",
    ]) {
      expect(tracker.fileFor(marker)).toBeUndefined();
    }
  });

  it("has no path for anything before the first drop", () => {
    expect(new DropTracker().pathFor(file("a.png"))).toBe("");
    expect(isDropMarker("tovik-drop:1/0")).toBe(true);
    expect(isDropMarker("/home/me/tovik-drop:1/0")).toBe(false);
    expect(isDropMarker(3)).toBe(false);
  });
});

describe("dropPaths", () => {
  // Answers as the native registry does: a recorded position gives its path, one past the end "".
  const registry = (n: number) =>
    recordingTransport((_channel, args) =>
      (args[0] as string[]).map((marker) => {
        const [id, index] = marker.slice("tovik-drop:".length).split("/");
        return id === "4" && Number(index) < n ? `/in/f${index}` : "";
      }),
    );

  it("asks for a drop's paths in rounds until a position past its end", async () => {
    for (const n of [0, 1, DROP_PATHS_ROUND - 1, DROP_PATHS_ROUND, DROP_PATHS_ROUND + 1, 2000]) {
      const { transport, calls } = registry(n);
      const paths = await dropPaths(transport, "4");
      expect(paths, String(n)).toEqual(Array.from({ length: n }, (_, i) => `/in/f${i}`));
      expect(calls, String(n)).toHaveLength(Math.floor(n / DROP_PATHS_ROUND) + 1);
      for (const [round, call] of calls.entries()) {
        expect(call.channel).toBe("tovik:resolve-dropped-files");
        const markers = call.args[0] as string[];
        expect(markers).toHaveLength(DROP_PATHS_ROUND);
        expect(markers[0]).toBe(`tovik-drop:4/${round * DROP_PATHS_ROUND}`);
      }
    }
  });

  it("ends at an answer that is no list", async () => {
    const { transport } = recordingTransport(() => null);
    await expect(dropPaths(transport, "4")).resolves.toEqual([]);
  });
});

describe("preventDropNavigation", () => {
  it("cancels drops and drags no page handler took, after the page's handlers ran", () => {
    preventDropNavigation(window);
    const seen: boolean[] = [];
    document.body.addEventListener("drop", (e) => seen.push(e.defaultPrevented));
    const drop = dropEvent([file("a.png")]);
    document.body.dispatchEvent(drop);
    const over = new Event("dragover", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(over);
    const enter = new Event("dragenter", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(enter);
    expect(seen).toEqual([false]);
    expect(drop.defaultPrevented).toBe(true);
    expect(over.defaultPrevented).toBe(true);
    expect(enter.defaultPrevented).toBe(true);
  });
});

describe("withDropImport", () => {
  const dropped = () => {
    const tracker = new DropTracker();
    const a = file("a.png", "AAA");
    const b = file("notes", "BB");
    const c = file("c.pdf", "C");
    tracker.record([a, b, c]);
    return { tracker, a, b, c };
  };

  it("imports plain paths and resolved markers in one call, then stores the rest from their bytes", async () => {
    const { tracker } = dropped();
    const { transport, calls } = recordingTransport((channel, args) => {
      if (channel === "tovik:resolve-dropped-files") return ["", "/home/me/c.pdf", ""];
      if (channel === "import-files-from-paths") return (args[0] as string[]).map((p) => ({ path: p }));
      const params = args[0] as { filename: string };
      return params.filename === "notes" ? { name: "notes.bin" } : { name: params.filename };
    });
    const result = await withDropImport(transport, tracker).invoke(
      "import-files-from-paths",
      ["tovik-drop:1/0", "/home/me/x.txt", "tovik-drop:1/2", "tovik-drop:1/1"],
      "Work",
    );
    expect(calls.map(({ channel, args }) => [channel, args])).toEqual([
      ["tovik:resolve-dropped-files", [["tovik-drop:1/0", "tovik-drop:1/2", "tovik-drop:1/1"]]],
      ["import-files-from-paths", [["/home/me/x.txt", "/home/me/c.pdf"], "Work"]],
      [
        "save-image-to-storage",
        [{ buffer: new TextEncoder().encode("AAA"), filename: "a.png", extension: "png", folder: "Work" }],
      ],
      [
        "save-image-to-storage",
        [{ buffer: new TextEncoder().encode("BB"), filename: "notes", extension: "bin", folder: "Work" }],
      ],
    ]);
    expect(result).toEqual([
      { path: "/home/me/x.txt" },
      { path: "/home/me/c.pdf" },
      { name: "a.png" },
      { name: "notes.bin" },
    ]);
  });

  it("passes a call without markers through unchanged", async () => {
    const { transport, calls } = recordingTransport(() => ["stored"]);
    const wrapped = withDropImport(transport, new DropTracker());
    await expect(wrapped.invoke("import-files-from-paths", ["/a", "/b"])).resolves.toEqual(["stored"]);
    await wrapped.invoke("import-files-from-paths", "not a list");
    await wrapped.invoke("get-theme");
    expect(calls.map(({ channel, args }) => [channel, args])).toEqual([
      ["import-files-from-paths", [["/a", "/b"]]],
      ["import-files-from-paths", ["not a list"]],
      ["get-theme", []],
    ]);
  });

  it("makes no import call when every marker stays unresolved, and goes on past a failed store", async () => {
    const { tracker } = dropped();
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = new Error("disk full");
    const { transport, calls } = recordingTransport((channel, args) => {
      if (channel === "tovik:resolve-dropped-files") return ["", "", ""];
      if ((args[0] as { filename: string }).filename === "a.png") throw failure;
      return null;
    });
    const result = await withDropImport(transport, tracker).invoke("import-files-from-paths", [
      "tovik-drop:1/0",
      "tovik-drop:1/2",
      "tovik-drop:9/0",
    ]);
    expect(calls.map((c) => c.channel)).toEqual([
      "tovik:resolve-dropped-files",
      "save-image-to-storage",
      "save-image-to-storage",
    ]);
    expect(result).toEqual([]);
    expect(log).toHaveBeenCalledWith("storing dropped a.png failed", failure);
  });
});
