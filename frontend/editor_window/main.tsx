import { renderPage } from "../shared/client/page_root";
import { EditorPage } from "./editor_page";
import { startSpareDecoder } from "./image_editor/load";

startSpareDecoder();
renderPage(<EditorPage />);
