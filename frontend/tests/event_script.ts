// The script the native side runs in a page to deliver an event: the message as a JSON literal,
// handed to the page client's dispatcher or queued until there is one.
export const eventScriptOf = (json: string) =>
  `(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending=window.__tovikIPCPending||[]).push(m)})(${json});`;

export const eventScript = (channel: string, ...args: unknown[]) => eventScriptOf(JSON.stringify({ c: channel, a: args }));
