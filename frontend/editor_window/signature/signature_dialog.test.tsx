import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { SignatureDialog } from "./signature_dialog";

let root: Root | undefined;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  // This document has no font loading; faces count as loaded at once.
  Object.defineProperty(document, "fonts", { value: { load: () => Promise.resolve([]) }, configurable: true });
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
});

function render(onPlace = vi.fn(), onCancel = vi.fn()) {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(<SignatureDialog onPlace={onPlace} onCancel={onCancel} />));
  return { container, onPlace, onCancel };
}

const button = (container: HTMLElement, name: string) =>
  [...container.querySelectorAll("button")].find((each) => each.textContent === name || each.getAttribute("aria-label") === name)!;

function typeName(container: HTMLElement, value: string) {
  const field = container.querySelector<HTMLInputElement>('input[aria-label="Your name"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("SignatureDialog", () => {
  it("starts on the draw tab with its hint and nothing to place", () => {
    const { container } = render();
    expect(container.textContent).toContain("Sign here with the mouse or pen");
    expect(button(container, "Place signature").disabled).toBe(true);
    expect(button(container, "Clear").disabled).toBe(true);
  });

  it("a typed name of blanks keeps Place signature disabled; a name enables it", () => {
    const { container } = render();
    act(() => button(container, "Type").click());
    typeName(container, "   ");
    expect(button(container, "Place signature").disabled).toBe(true);
    expect(container.textContent).toContain("Your signature appears here");
    typeName(container, "Ada Lovelace");
    expect(button(container, "Place signature").disabled).toBe(false);
    expect(container.querySelectorAll('input[type="radio"]')).toHaveLength(3);
  });

  it("a GIF is refused and the previous choice kept", () => {
    const { container } = render();
    act(() => button(container, "Upload").click());
    const input = container.querySelector<HTMLInputElement>('input[type="file"]')!;
    const choose = (file: File) => {
      Object.defineProperty(input, "files", { value: [file], configurable: true });
      act(() => input.dispatchEvent(new Event("change", { bubbles: true })));
    };
    choose(new File([new Uint8Array([1])], "sign.png", { type: "image/png" }));
    expect(container.querySelector('img[alt="Signature preview"]')).not.toBeNull();
    choose(new File([new Uint8Array([1])], "sign.gif", { type: "image/gif" }));
    expect(container.textContent).toContain("Use a PNG, JPEG or WebP image");
    expect(container.querySelector('img[alt="Signature preview"]')).not.toBeNull();
    expect(button(container, "Place signature").disabled).toBe(false);
  });

  it("Escape cancels without placing, and the key stays inside the dialog", () => {
    const { container, onPlace, onCancel } = render();
    const outside = vi.fn();
    document.addEventListener("keydown", outside);
    act(() => {
      container.querySelector('[role="dialog"]')!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    document.removeEventListener("keydown", outside);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onPlace).not.toHaveBeenCalled();
    expect(outside).not.toHaveBeenCalled();
  });
});
