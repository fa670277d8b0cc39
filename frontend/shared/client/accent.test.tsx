import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { AccentProvider } from "./accent";
import { ApiProvider } from "./api_context";
import { createElectronAPI } from "./facade";
import { recordingTransport } from "./test_support";

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

afterEach(() => {
  document.documentElement.removeAttribute("style");
});

const accent = () => document.documentElement.style.getPropertyValue("--accent-color");

function mount(answers: Record<string, unknown>) {
  const recorded = recordingTransport((channel) => answers[channel]);
  const api = createElectronAPI(recorded.transport, () => "");
  const container = document.createElement("div");
  const root = createRoot(container);
  return {
    ...recorded,
    root,
    render: () =>
      act(async () =>
        root.render(
          <ApiProvider api={api}>
            <AccentProvider>page</AccentProvider>
          </ApiProvider>,
        ),
      ),
  };
}

describe("AccentProvider", () => {
  it("applies the accent and the font size, and follows accent changes until unmounted", async () => {
    const page = mount({
      "get-accent-color": "green",
      "get-font-size": "20px",
      "get-system-accent-color": "#3584e4",
    });
    await page.render();
    expect(accent()).toBe("var(--accent-mint)");
    expect(document.documentElement.style.fontSize).toBe("20px");

    const cases: [string, string][] = [
      ["red", "var(--accent-red)"],
      ["yellow", "var(--accent-yellow)"],
      ["pink", "var(--accent-pink)"],
      ["system", "#3584e4"],
      ["default", "var(--accent-blue)"],
      ["mauve", "var(--accent-blue)"],
    ];
    for (const [value, want] of cases) {
      await act(async () => page.transport.dispatch({ c: "accent-color-changed", a: [value] }));
      expect(accent(), value).toBe(want);
    }

    act(() => page.root.unmount());
    expect(page.listeners.get("accent-color-changed")?.size).toBe(0);
  });

  it("lets a newer accent win over a slower system colour", async () => {
    let answerSystem: (colour: string) => void = () => {};
    const recorded = recordingTransport((channel) => {
      if (channel === "get-system-accent-color") return new Promise((resolve) => (answerSystem = resolve));
      return channel === "get-accent-color" ? "system" : "16px";
    });
    const api = createElectronAPI(recorded.transport, () => "");
    const root = createRoot(document.createElement("div"));
    await act(async () =>
      root.render(
        <ApiProvider api={api}>
          <AccentProvider />
        </ApiProvider>,
      ),
    );
    await act(async () => recorded.transport.dispatch({ c: "accent-color-changed", a: ["pink"] }));
    await act(async () => answerSystem("#ff0000"));
    expect(accent()).toBe("var(--accent-pink)");
    act(() => root.unmount());
  });
});
