import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { bridgeName, bridgeNameFile, pageBuild, readBridgeName } from "./config.ts";

describe("the bridge name", () => {
  it("comes from the file the native build reads too", () => {
    expect(bridgeName).toBe(readFileSync(bridgeNameFile, "utf8").trim());
    for (const bundle of ["common", "editor"] as const) {
      expect(pageBuild(bundle).define).toEqual({ __TOVIK_BRIDGE_NAME__: JSON.stringify(bridgeName) });
    }
  });

  it("is the first line, trimmed, and never empty", () => {
    expect(readBridgeName("a.b.Bridge\n")).toBe("a.b.Bridge");
    expect(readBridgeName("  a.b.Bridge \r\nsecond\n")).toBe("a.b.Bridge");
    expect(() => readBridgeName("\nname")).toThrow(/no bridge name/);
    expect(() => readBridgeName("")).toThrow(/no bridge name/);
  });
});
