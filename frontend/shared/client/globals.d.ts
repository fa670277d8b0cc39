import type { ElectronAPI } from "./facade";
import type { EventMessage } from "./transport";

declare global {
  // The bridge's bound name, fixed at build time.
  const __TOVIK_BRIDGE_NAME__: string;

  // What the desktop shell's run-time script offers the page.
  interface TovikShell {
    // Calls a bound native operation by its full name; rejects with the native error's text.
    call(fullName: string, ...args: unknown[]): Promise<unknown>;
    // Tells the shell where files were just dropped; it reads the drop target's attributes.
    postDrop(notice: string): void;
  }

  interface Window {
    __tovikShell?: TovikShell;
    __tovikStorageUrlPrefix?: string;
    __tovikIPCDispatch?: (message: EventMessage) => void;
    __tovikIPCPending?: EventMessage[];
    electronAPI: ElectronAPI;
  }
}

export {};
