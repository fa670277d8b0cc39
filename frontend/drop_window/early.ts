// The drop page's list and the settings' active folder, asked for as soon as the page starts:
// this module loads before the framework and the page's own code, so the requests go out while
// they still load and run. The page takes the answers for its first load.
import { ACTIVE_FOLDER_CHANNEL, STORED_FILES_CHANNEL } from "../shared/client/channels";
import { createShellTransport } from "../shared/client/transport";

const transport = createShellTransport();
export const firstLoad = {
  list: transport.invoke(STORED_FILES_CHANNEL),
  activeFolder: transport.invoke(ACTIVE_FOLDER_CHANNEL),
};
// A failure may come before the page takes the answer, which reports it: until then it is no
// unhandled rejection.
firstLoad.list.catch(() => undefined);
firstLoad.activeFolder.catch(() => undefined);
