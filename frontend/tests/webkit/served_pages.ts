// The built pages served to WebKitGTK against a fake native side, for the runs of one test file:
// the server starts before its first test and stops after its last.
import { afterAll, beforeAll } from "vitest";
import { bridgeName, outDir } from "../../build-setup/config.ts";
import { FakeNative, type PageServer, startPageServer } from "../browser/fake_native.ts";

export interface ServedPages {
  native: FakeNative;
  // The server's address, once it has started.
  url(): string;
}

export function servePages(): ServedPages {
  const native = new FakeNative(bridgeName);
  let server: PageServer | undefined;
  beforeAll(async () => {
    server = await startPageServer(outDir, native);
  });
  afterAll(async () => server?.close());
  return {
    native,
    url: () => {
      if (!server) throw new Error("the page server has not started");
      return server.url;
    },
  };
}
