import { renderPage } from "../shared/client/page_root";
import { EditorPage } from "./editor_page";

renderPage(<EditorPage />);
