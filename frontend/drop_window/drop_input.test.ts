import { describe, expect, it } from "vitest";
import { addressAction, fileUriCount, firstAddressLine, hostNameOf, readPinterestImageUrl, storedExtension } from "./drop_input";

const data = (entries: Record<string, string>) => ({
  types: Object.keys(entries),
  getData: (type: string) => entries[type] ?? "",
});

describe("addressAction", () => {
  it.each([
    ["an image address with a query", "https://x.test/a.JPG?x=1", "", { kind: "image", address: "https://x.test/a.JPG?x=1" }],
    ["an image address with a fragment", "http://x.test/b.webp#top", "", { kind: "image", address: "http://x.test/b.webp#top" }],
    ["a page with an <img> in the drag's HTML", "https://x.test/page", "<IMG src=x>", { kind: "image", address: "https://x.test/page" }],
    ["a page without an image", "https://x.test/page", "<a>x</a>", { kind: "link", address: "https://x.test/page" }],
    ["an extension not at the end", "https://x.test/a.png/view", "", { kind: "link", address: "https://x.test/a.png/view" }],
    ["image data", "data:image/png;base64,AAA", "", { kind: "image", address: "data:image/png;base64,AAA" }],
    ["other data", "data:text/plain,hi", "", { kind: "none" }],
    ["plain text", "just some words", "", { kind: "none" }],
    ["a comment line first", "# comment\r\nhttps://x.test/c.gif", "", { kind: "image", address: "https://x.test/c.gif" }],
    ["blank lines and spaces", "\n  \n  HTTPS://X.test/d  \n", "", { kind: "link", address: "HTTPS://X.test/d" }],
  ])("%s", (_, address, html, expected) => {
    expect(addressAction(address, html)).toEqual(expected);
  });
});

describe("drop helpers", () => {
  it("reads the first address line", () => {
    expect(firstAddressLine("#a\n#b\n")).toBe("");
  });

  it("gives a host name or nothing", () => {
    expect(hostNameOf("https://sub.x.test:8080/p")).toBe("sub.x.test");
    expect(hostNameOf("https://")).toBe("");
  });

  it.each([
    ["a preview address", { "application/x-pinterest-closeup-image": '{"previewImageUrl":"https://i.test/p.jpg"}' }, "https://i.test/p.jpg"],
    ["a non-web address", { "application/x-pinterest-closeup-image": '{"previewImageUrl":"file:///p.jpg"}' }, ""],
    ["data that doesn't parse", { "application/x-pinterest-closeup-image": "{" }, ""],
    ["no such type", { "text/plain": "x" }, ""],
  ])("reads a Pinterest image: %s", (_, entries, expected) => {
    expect(readPinterestImageUrl(data(entries))).toBe(expected);
  });

  it("counts the file: lines of a URI list", () => {
    expect(fileUriCount("file:///a\r\n# c\r\nhttps://x\r\nFILE:///b\r\n")).toBe(2);
  });

  it.each([
    ["photo.png", "png"],
    ["archive.tar.gz", "gz"],
    ["README", "bin"],
  ])("stores %s with the extension %s", (name, ext) => {
    expect(storedExtension(name)).toBe(ext);
  });
});
