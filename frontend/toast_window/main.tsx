import { renderPage } from "../shared/client/page_root";
import { Toast } from "./toast";

renderPage(<Toast />);
