import { createRoot } from "react-dom/client";
import { AccentProvider } from "../shared/client/accent";
import { FolderRename } from "./folder_rename";

createRoot(document.getElementById("root")!).render(
  <AccentProvider>
    <FolderRename />
  </AccentProvider>,
);
