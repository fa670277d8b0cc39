// The drop page's list, asked for as soon as the page starts: this module loads before the
// framework and the page's own code, so the request goes out while they still load and run. The
// page takes the answer for its first load.
import { STORED_FILES_CHANNEL } from "../shared/client/channels";
import { createShellTransport } from "../shared/client/transport";

export const firstList: Promise<unknown> = createShellTransport().invoke(STORED_FILES_CHANNEL);
// A failure may come before the page takes the answer, which reports it: until then it is no
// unhandled rejection.
firstList.catch(() => undefined);
