// The page facade reaches components through context: the page's root hands it over once, and a
// test hands over a fake.
import { createContext, type ReactNode, useContext } from "react";
import type { ElectronAPI } from "./facade";

const ApiContext = createContext<ElectronAPI | null>(null);

export function ApiProvider({ api, children }: { api: ElectronAPI; children?: ReactNode }) {
  return <ApiContext.Provider value={api}>{children}</ApiContext.Provider>;
}

export function useApi(): ElectronAPI {
  const api = useContext(ApiContext);
  if (!api) throw new Error("useApi outside an ApiProvider");
  return api;
}
