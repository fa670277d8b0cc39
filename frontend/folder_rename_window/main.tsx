import { renderPage } from "../shared/client/page_root";
import { FolderRename } from "./folder_rename";

renderPage(<FolderRename />);
