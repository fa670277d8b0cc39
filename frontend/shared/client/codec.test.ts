import { describe, expect, it } from "vitest";
import { decode, encode } from "./codec";

const bytesOf = (text: string) => new TextEncoder().encode(text);

describe("byte codec", () => {
  it("turns byte values at any depth into $bytes objects and back", () => {
    const value = {
      name: "a.png",
      buffer: bytesOf("hello"),
      nested: [{ raw: bytesOf("x").buffer }, 3, null, "text", true],
    };
    const wire = JSON.parse(JSON.stringify(encode(value)));
    expect(wire).toEqual({
      name: "a.png",
      buffer: { $bytes: "aGVsbG8=" },
      nested: [{ raw: { $bytes: "eA==" } }, 3, null, "text", true],
    });
    const sent = JSON.stringify(wire);
    expect(decode(wire)).toEqual({
      name: "a.png",
      buffer: bytesOf("hello"),
      nested: [{ raw: bytesOf("x") }, 3, null, "text", true],
    });
    expect(JSON.stringify(wire)).toBe(sent);
  });

  it("hands values without bytes back as they came, not copied", () => {
    const list = [{ name: "a.png", size: 1, tags: ["x"] }, { name: "b.pdf", size: 2, tags: [] }];
    expect(decode(list)).toBe(list);
    const mixed = [list[0], { raw: { $bytes: "eA==" } }];
    const decoded = decode(mixed) as unknown[];
    expect(decoded[0]).toBe(list[0]);
    expect(decoded[1]).toEqual({ raw: bytesOf("x") });
    expect(mixed[1]).toEqual({ raw: { $bytes: "eA==" } });
  });

  it("encodes only the bytes a view shows of a larger buffer", () => {
    const whole = bytesOf("0123456789");
    expect(encode(new Uint8Array(whole.buffer, 2, 3))).toEqual({ $bytes: btoa("234") });
    expect(encode(new DataView(whole.buffer, 8))).toEqual({ $bytes: btoa("89") });
    expect(encode(new Uint8Array(0))).toEqual({ $bytes: "" });
  });

  // Every byte value in every position of a group of three, with none, one and two bytes left
  // over, and a buffer of megabytes.
  it.each([1, 2, 3, 256 * 3, 256 * 3 + 1, 256 * 3 + 2, 3 * 1024 * 1024 + 17])("writes standard Base64 for %i bytes and reads it back", (length) => {
    const bytes = new Uint8Array(length).map((_, i) => (i * 31) % 256);
    const wire = encode(bytes) as { $bytes: string };
    expect(wire.$bytes).toBe(Buffer.from(bytes).toString("base64"));
    const back = decode(JSON.parse(JSON.stringify(wire)));
    expect(back).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(back as Uint8Array).equals(Buffer.from(bytes))).toBe(true);
  });

  it("leaves objects that only look like byte values alone", () => {
    expect(decode({ $bytes: "AA==", other: 1 })).toEqual({ $bytes: "AA==", other: 1 });
    expect(decode({ $bytes: 5 })).toEqual({ $bytes: 5 });
    class Point {
      x = 1;
    }
    const point = new Point();
    expect(encode(point)).toBe(point);
    expect(encode(new Date(0))).toBeInstanceOf(Date);
  });

  it("keeps a __proto__ key as data", () => {
    const decoded = decode(JSON.parse('{"__proto__": {"polluted": true}}')) as Record<string, unknown>;
    expect(Object.getPrototypeOf(decoded)).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(decoded)).toEqual(["__proto__"]);
  });
});
