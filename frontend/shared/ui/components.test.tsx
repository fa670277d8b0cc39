import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { Button, Input, RoundButton } from "./components";
import { ListButton } from "./list_button";

let root: Root | undefined;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  document.body.innerHTML = "";
});

function render(element: React.ReactNode): HTMLElement {
  const container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root!.render(element));
  return container;
}

describe("UI kit", () => {
  it("Button: variant, start and end content, and the rest on the button", () => {
    const view = render(
      <>
        <Button startContent={<i />} title="Save">
          Save
        </Button>
        <Button variant="secondary" endContent={<i />} className="wide" disabled>
          Cancel
        </Button>
      </>,
    );
    const [save, cancel] = view.querySelectorAll("button");
    expect(save!.className).toBe("button primary start");
    expect(save!.title).toBe("Save");
    expect(cancel!.className).toBe("button secondary end wide");
    expect(cancel!.disabled).toBe(true);
  });

  it("Input: error state and caption around the input, which takes the rest", () => {
    const view = render(<Input error caption="Name taken" placeholder="Name" defaultValue="a" />);
    const wrapper = view.firstElementChild!;
    expect(wrapper.className).toBe("input error");
    expect(wrapper.querySelector("input")!.placeholder).toBe("Name");
    expect(wrapper.querySelector(".input-caption")!.textContent).toBe("Name taken");
    expect(render(<Input />).querySelector(".input-caption")).toBeNull();
  });

  it("RoundButton and ListButton mark their states", () => {
    const view = render(
      <>
        <RoundButton active className="size-28" />
        <RoundButton />
        <ListButton startContent={<i />} remove active progress cancel>
          Delete
        </ListButton>
        <ListButton>Plain</ListButton>
      </>,
    );
    const [activeRound, round, row, plain] = view.querySelectorAll("button");
    expect(activeRound!.className).toBe("round-button size-28");
    expect(activeRound!.hasAttribute("data-active")).toBe(true);
    expect(round!.hasAttribute("data-active")).toBe(false);
    expect(row!.className).toBe("list-button start delete active progress");
    expect(row!.hasAttribute("data-cancel")).toBe(true);
    expect(plain!.className).toBe("list-button");
    expect(plain!.hasAttribute("data-cancel")).toBe(false);
  });

  it("a disabled ListButton takes no clicks", () => {
    const click = vi.fn();
    const view = render(
      <ListButton disabled onClick={click}>
        Zip
      </ListButton>,
    );
    act(() => view.querySelector("button")!.click());
    expect(click).not.toHaveBeenCalled();
  });

  it("shows names from the native side as text", () => {
    const name = '<img src="x" onerror="window.hacked = 1">.png';
    const view = render(<ListButton>{name}</ListButton>);
    expect(view.querySelector("img")).toBeNull();
    expect(view.textContent).toBe(name);
  });
});
