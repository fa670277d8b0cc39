import { renderPage } from "../shared/client/page_root";
import { EditorPage } from "./editor_page";
import { listenForFiles } from "./file_arrivals";
import { startSpareDecoder } from "./image_editor/load";

// The decoder first, so that the first image, which may have arrived already, takes it.
startSpareDecoder();
renderPage(<EditorPage files={listenForFiles(window.electronAPI)} />);
