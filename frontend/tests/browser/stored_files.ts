// Stored files served from a storage root on disk as the program's storage addresses serve them:
// "storage" and ".thumbnails" beneath the root, streamed with the same headers, and "not
// modified" to a browser that has the file from a date it has not changed since. Ranges are not
// served: images never ask for them.
import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import path from "node:path";

const PREFIX = "/__tovik/storage/";

const types: Record<string, string> = {
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".png": "image/png",
};

// Answers a storage address from `root`; false for any other address.
export async function serveStored(root: string, pathname: string, request: IncomingMessage, response: ServerResponse): Promise<boolean> {
  if (!pathname.startsWith(PREFIX)) return false;
  const guard = { "Content-Security-Policy": "sandbox", "X-Content-Type-Options": "nosniff" };
  const refuse = (status: number, text: string) => {
    response.writeHead(status, { ...guard, "Content-Type": "text/plain; charset=utf-8" });
    response.end(text);
    return true;
  };
  const rel = path.posix.normalize(decodeURIComponent(pathname.slice(PREFIX.length)));
  const top = rel.split("/")[0];
  if (rel.startsWith("..") || (top !== "storage" && top !== ".thumbnails")) return refuse(403, "forbidden");
  const file = path.join(root, rel);
  const st = await stat(file).catch(() => null);
  if (!st?.isFile()) return refuse(404, "404 page not found");
  const modified = new Date(Math.floor(st.mtimeMs / 1000) * 1000);
  const headers = { ...guard, "Cache-Control": "no-cache", "Last-Modified": modified.toUTCString(), "Accept-Ranges": "bytes" };
  const since = request.headers["if-modified-since"];
  if (since && Date.parse(since) >= modified.getTime()) {
    response.writeHead(304, headers);
    response.end();
    return true;
  }
  response.writeHead(200, { ...headers, "Content-Type": types[path.extname(file).toLowerCase()] ?? "application/octet-stream", "Content-Length": st.size });
  createReadStream(file).pipe(response);
  return true;
}
