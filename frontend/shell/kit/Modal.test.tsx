import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { Modal } from "./Modal";

function renderModal(props: Partial<Parameters<typeof Modal>[0]> = {}) {
  const onClose = vi.fn();
  render(
    <Modal open onClose={onClose} title="Rename" footer={<button>Save</button>} {...props}>
      <input aria-label="Name" />
    </Modal>,
  );
  return onClose;
}

describe("Modal closes on Escape and on the backdrop only", () => {
  test.each<{ name: string; act: () => void; closes: boolean }>([
    { name: "Escape", act: () => fireEvent.keyDown(document, { key: "Escape" }), closes: true },
    { name: "a press on the backdrop", act: () => fireEvent.mouseDown(screen.getByTestId("modal-backdrop")), closes: true },
    { name: "the close button", act: () => fireEvent.click(screen.getByRole("button", { name: "Close" })), closes: true },
    { name: "a press inside the dialog", act: () => fireEvent.mouseDown(screen.getByRole("dialog")), closes: false },
    { name: "a press on a field in the body", act: () => fireEvent.mouseDown(screen.getByLabelText("Name")), closes: false },
    { name: "a click on a footer button", act: () => fireEvent.click(screen.getByText("Save")), closes: false },
    { name: "another key", act: () => fireEvent.keyDown(document, { key: "Enter" }), closes: false },
  ])("$name", ({ act, closes }) => {
    const onClose = renderModal();
    act();
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  test("takes the focus when it opens", () => {
    renderModal();
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
  });

  test("leaves the focus on a field inside that takes it as it mounts", () => {
    render(
      <Modal open onClose={() => undefined} title="Name">
        <input aria-label="Workflow name" autoFocus />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByLabelText("Workflow name"));
  });

  test("without a close button when told, and nothing at all when closed", () => {
    renderModal({ hideClose: true });
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  test("a closed modal renders nothing and ignores Escape", () => {
    const onClose = renderModal({ open: false });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
