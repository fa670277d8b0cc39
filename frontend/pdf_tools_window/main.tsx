import { renderPage } from "../shared/client/page_root";
import { PdfToolsApp } from "./app";

renderPage(<PdfToolsApp />);
