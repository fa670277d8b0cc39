// The script the native side runs in a page to deliver an event: the message as JSON text in a
// single-quoted string, handed to the page client's dispatcher or queued until there is one.
export const eventScriptOf = (json: string) =>
  `(window.__tovikIPCDispatch||function(m){(window.__tovikIPCPending=window.__tovikIPCPending||[]).push(m)})(JSON.parse('${json.replace(
    /[\\'\n\r]/g,
    (c) => (c === "\n" ? "\\n" : c === "\r" ? "\\r" : `\\${c}`),
  )}'));`;

export const eventScript = (channel: string, ...args: unknown[]) => eventScriptOf(JSON.stringify({ c: channel, a: args }));
