import { renderPage } from "../shared/client/page_root";
import { SettingsPage } from "./settings_page";

renderPage(<SettingsPage />);
